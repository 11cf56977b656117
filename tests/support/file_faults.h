// What the tests of the file writers make go wrong, and what they look at
// afterwards: a disk that takes no more, a folder's whole contents, and
// stderr (through a pipe, which no file-size limit stops).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace lensora::test {

// For the length of a scope, every write past the first bytes of a file
// fails (EFBIG) as on a full disk; root's permissions do not get past it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        m_handler = signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    sighandler_t m_handler = SIG_DFL;
};

// Every entry of a folder, recursively: a regular file by its contents, a
// link by its target, anything else by its kind.
inline std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> contents;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink()) {
            contents[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            std::stringstream bytes;
            bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
            contents[name] = "file " + bytes.str();
        } else {
            contents[name] = entry.is_directory() ? "folder" : "other";
        }
    }
    return contents;
}

// Collects what is written to stderr for the length of a scope, up to the
// 64 KiB a pipe holds.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        EXPECT_EQ(pipe(m_pipe), 0);
        m_saved = dup(STDERR_FILENO);
        dup2(m_pipe[1], STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Ends the capture and returns what was written.
    std::string text() {
        restore();
        return m_text;
    }

private:
    void restore() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
        close(m_pipe[1]);
        char buffer[4096];
        ssize_t n;
        while ((n = read(m_pipe[0], buffer, sizeof buffer)) > 0) m_text.append(buffer, static_cast<size_t>(n));
        close(m_pipe[0]);
    }
    int m_pipe[2] = {-1, -1};
    int m_saved = -1;
    std::string m_text;
};

}  // namespace lensora::test
