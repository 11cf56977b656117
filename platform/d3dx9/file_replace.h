// Replacing a file's contents so that a failure or a crash at any point
// leaves either the old contents or the new ones, never a part or nothing.
#pragma once

#include <string>
#include <string_view>

namespace lensora::d3dx9 {

// Writes bytes to a new file beside path, flushes it to the disk and renames
// it over path; the new file keeps the old one's permissions. A symbolic link
// is followed and the file it names replaced, so the link stays; anything
// else that is not a regular file (a folder, a FIFO, a device) is left alone.
// False, with the reason in *pError ("path: why"), when nothing was replaced;
// the temporary file is gone again then.
bool ReplaceFileContents(const std::string& path, std::string_view bytes, std::string* pError);

}  // namespace lensora::d3dx9
