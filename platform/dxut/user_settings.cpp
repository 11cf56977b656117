// Reading and writing the framework's settings file.
#include "platform/dxut/user_settings.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/d3dx9/file_replace.h"
#include "platform/dxut/framework_state.h"

namespace fs = std::filesystem;

namespace lensora::dxut {

namespace {

constexpr const char* kKey = "ShowRefWarning=";
// Far above the one line the file holds: anything larger is no settings file.
constexpr off_t kMaxBytes = 64 * 1024;

// The file's lines, a CR before each LF dropped; none for a missing file;
// nothing, with the reason in *pProblem, for anything but a readable regular
// file of at most kMaxBytes. Opening does not wait on a FIFO or a device.
std::optional<std::vector<std::string>> readLines(const fs::path& file, std::string* pProblem) {
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::vector<std::string>{};
        *pProblem = std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    std::string text;
    std::string& problem = *pProblem;
    if (fstat(fd, &info) != 0) {
        problem = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        problem = "it is not a regular file";
    } else if (info.st_size > kMaxBytes) {
        problem = "it is larger than " + std::to_string(kMaxBytes) + " bytes";
    } else {
        // Read to the end, but no further than the limit should the file grow.
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                problem = std::strerror(errno);
                break;
            }
            text.append(buffer, static_cast<size_t>(n));
            if (text.size() > static_cast<size_t>(kMaxBytes)) {
                problem = "it is larger than " + std::to_string(kMaxBytes) + " bytes";
                break;
            }
        }
    }
    close(fd);
    if (!problem.empty()) return std::nullopt;
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace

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
    bool show = true;
    std::string problem;
    const auto lines = readLines(file, &problem);
    if (!lines) {
        WriteDebugLine("Lensora: the settings file " + file.string() + " is not used: " + problem + ".");
        return true;
    }
    for (const std::string& line : *lines)
        if (line.rfind(kKey, 0) == 0) show = line.substr(std::string(kKey).size()) != "0";
    return show;
}

bool WriteShowRefWarning(const fs::path& file, bool show) {
    auto notSaved = [](const std::string& why) {
        WriteDebugLine("Lensora: the setting could not be saved: " + why + ".");
        return false;
    };
    if (file.empty()) return notSaved("neither XDG_CONFIG_HOME nor HOME is set");
    // What cannot be read is not replaced, so no other line is lost.
    std::string problem;
    const auto kept = readLines(file, &problem);
    if (!kept) return notSaved(file.string() + ": " + problem);
    std::string text;
    for (const std::string& line : *kept)
        if (line.rfind(kKey, 0) != 0) text += line + '\n';
    text += std::string(kKey) + (show ? "1" : "0") + '\n';
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return notSaved(file.parent_path().string() + ": " + ec.message());
    if (!d3dx9::ReplaceFileContents(file.string(), text, &problem)) return notSaved(problem);
    return true;
}

}  // namespace lensora::dxut
