// The framework's one persistent setting, whether to show the
// reference-rasterizer warning, kept in $XDG_CONFIG_HOME/lensora/settings
// (~/.config/lensora/settings) as the line "ShowRefWarning=0" or "=1".
#pragma once

#include <filesystem>

namespace lensora::dxut {

// Empty when neither XDG_CONFIG_HOME nor HOME is set.
std::filesystem::path UserSettingsFile();
// True unless the file says "ShowRefWarning=0"; a missing or unreadable file shows it.
bool ReadShowRefWarning(const std::filesystem::path& file);
// Rewrites that line and keeps every other line; false when the file cannot be written.
bool WriteShowRefWarning(const std::filesystem::path& file, bool show);

}  // namespace lensora::dxut
