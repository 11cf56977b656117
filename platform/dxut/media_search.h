// Where the framework looks for data files.
#pragma once

#include <filesystem>
#include <vector>

namespace lensora::dxut {

// Folders in search order: the current folder, the executable's folder, the
// "media" folder of each, then the same for each of their ancestors (up to
// kParentLevels levels), then the installed data folder beside the executable
// (<exe>/../LENSORA_DATADIR, or LENSORA_DATADIR itself when it is absolute).
// Folders already listed are not repeated.
constexpr int kParentLevels = 4;
std::vector<std::filesystem::path> MediaSearchFolders(const std::filesystem::path& currentDir,
                                                      const std::filesystem::path& exeDir);

// The folder holding the running executable, empty when unknown.
std::filesystem::path ExecutableFolder();

}  // namespace lensora::dxut
