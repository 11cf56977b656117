// Reading PNG files back for checks of what the program and the helper
// library write.
#pragma once

#include <string>

#include "tests/support/device_fixture.h"

namespace lensora::test {

// The file's pixels as RGBA (RGB files read with alpha 255) and its channel
// count; false with a reason when it is no 8-bit RGB or RGBA PNG.
bool ReadPng(const std::string& path, Image* image, int* pChannels, std::string* pReason);

}  // namespace lensora::test
