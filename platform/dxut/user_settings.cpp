// Reading and writing the framework's settings file.
#include "platform/dxut/user_settings.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace lensora::dxut {

namespace {
constexpr const char* kKey = "ShowRefWarning=";
}

fs::path UserSettingsFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // XDG: a relative value is invalid and must be ignored.
    if (xdg && xdg[0] == '/') return fs::path(xdg) / "lensora" / "settings";
    const char* home = std::getenv("HOME");
    if (home && home[0]) return fs::path(home) / ".config" / "lensora" / "settings";
    return {};
}

bool ReadShowRefWarning(const fs::path& file) {
    if (file.empty()) return true;
    std::ifstream in(file);
    std::string line;
    bool show = true;
    while (std::getline(in, line)) {
        if (line.rfind(kKey, 0) == 0) show = line.substr(std::string(kKey).size()) != "0";
    }
    return show;
}

bool WriteShowRefWarning(const fs::path& file, bool show) {
    if (file.empty()) return false;
    std::vector<std::string> lines;
    {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(kKey, 0) != 0) lines.push_back(line);
    }
    lines.push_back(std::string(kKey) + (show ? "1" : "0"));
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    return static_cast<bool>(out.flush());
}

}  // namespace lensora::dxut
