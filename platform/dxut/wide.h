// Conversions between the API's wide strings and the UTF-8 that SDL, the file
// system and stderr speak.
#pragma once

#include <string>
#include <string_view>

namespace lensora::dxut {

std::string ToUtf8(std::wstring_view text);
// Invalid sequences become U+FFFD, so a bad file name never truncates a path.
std::wstring FromUtf8(std::string_view text);

}  // namespace lensora::dxut
