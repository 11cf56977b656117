// The framework's one persistent setting, whether to show the
// reference-rasterizer warning, kept in $XDG_CONFIG_HOME/lensora/settings
// (~/.config/lensora/settings) as the line "ShowRefWarning=0" or "=1".
#pragma once

#include <filesystem>

namespace lensora::dxut {

// Empty when neither XDG_CONFIG_HOME nor HOME is set.
std::filesystem::path UserSettingsFile();
// True unless the file says "ShowRefWarning=0" (a line may end in CR LF). A
// missing file shows it; so does anything but a readable regular file of at
// most 64 KiB, after one line on stderr. Reading never waits.
bool ReadShowRefWarning(const std::filesystem::path& file);
// Rewrites that line and keeps every other line, through a temporary file
// renamed over the old one. False, after one line on stderr ("the setting
// could not be saved: ..."), when it was not written: no HOME, a file that
// cannot be read first as above, a folder or a disk that takes no file; the
// old file then stays as it was.
bool WriteShowRefWarning(const std::filesystem::path& file, bool show);

}  // namespace lensora::dxut
