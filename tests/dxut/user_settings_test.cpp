// The framework's settings file: the reference-rasterizer warning choice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/dxut/user_settings.h"
#include "tests/support/file_faults.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using namespace lensora::dxut;

namespace {

// Checks where the settings file is looked for and how one choice in it is read and rewritten.
// Only the path test goes through the environment; the others hand an explicit path under a
// scratch folder to the read and write functions, then compare the return value, the file's text
// or the lines on stderr. Reads that could block run in a forked child with a time limit. The
// failure tests also check that what stood on disk before is still there.
class UserSettings : public ::testing::Test {
protected:
    lensora::test::ScratchFolder m_scratch{"config"};
    // Initialised from m_scratch, so it must stay declared after it: members are built in
    // declaration order.
    const fs::path m_root = m_scratch.path();
};

TEST_F(UserSettings, FileFollowsXdgThenHome) {
    setenv("XDG_CONFIG_HOME", (m_root / "xdg").c_str(), 1);
    setenv("HOME", (m_root / "home").c_str(), 1);
    EXPECT_EQ(UserSettingsFile(), m_root / "xdg" / "lensora" / "settings");
    // A relative XDG_CONFIG_HOME counts as unset, so the result equals the one after unsetenv
    // below.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(UserSettingsFile(), m_root / "home" / ".config" / "lensora" / "settings");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserSettingsFile(), m_root / "home" / ".config" / "lensora" / "settings");
}

TEST_F(UserSettings, MissingFileShowsTheWarning) { EXPECT_TRUE(ReadShowRefWarning(m_root / "none" / "settings")); }

TEST_F(UserSettings, ChoiceIsKeptAndOtherLinesSurvive) {
    const fs::path file = m_root / "lensora" / "settings";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "Other=yes\nShowRefWarning=1\n";
    ASSERT_TRUE(WriteShowRefWarning(file, false));
    EXPECT_FALSE(ReadShowRefWarning(file));
    std::stringstream content;
    content << std::ifstream(file).rdbuf();
    // Only the value changes: the foreign line keeps its text and its place before the setting.
    EXPECT_EQ(content.str(), "Other=yes\nShowRefWarning=0\n");
    ASSERT_TRUE(WriteShowRefWarning(file, true));
    EXPECT_TRUE(ReadShowRefWarning(file));
}

TEST_F(UserSettings, WritingCreatesTheFolder) {
    const fs::path file = m_root / "new" / "lensora" / "settings";
    ASSERT_TRUE(WriteShowRefWarning(file, false));
    EXPECT_FALSE(ReadShowRefWarning(file));
}

TEST_F(UserSettings, ALineEndingInCarriageReturnIsTheSameSetting) {
    const fs::path file = m_root / "settings";
    std::ofstream(file, std::ios::binary) << "Other=yes\r\nShowRefWarning=0\r\n";
    EXPECT_FALSE(ReadShowRefWarning(file));
    ASSERT_TRUE(WriteShowRefWarning(file, true));
    std::stringstream content;
    content << std::ifstream(file).rdbuf();
    // The rewrite drops the carriage returns from every line, the untouched one included.
    EXPECT_EQ(content.str(), "Other=yes\nShowRefWarning=1\n");
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The exit status of fn run in a child process, or -1 when it had not ended
// after the limit: a read that waits for ever must not stop the suite.
int InChild(const std::function<int()>& fn, std::chrono::seconds limit) {
    // The child inherits the redirected stderr, so its messages land in the parent's capture. It
    // leaves through _exit, which skips the exit handlers and stdio buffers copied from the test
    // process.
    const pid_t pid = fork();
    if (pid == 0) _exit(fn());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs. Past the deadline the child is
    // killed, and the blocking waitpid then reaps it so that no zombie stays behind.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child ended by a signal also gives -1, the same result as one that ran out of time.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whatever stands where the file should be, reading neither waits nor
// swallows memory: the warning shows, one line says why, and writing leaves
// it alone.
TEST_F(UserSettings, AnythingButASmallRegularFileIsNoSetting) {
    const fs::path fifo = m_root / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path sparse = m_root / "sparse";
    // The first line is a valid 0, so a reader that stopped there would hide the warning; the
    // expected 1 shows that the file is refused as a whole.
    std::ofstream(sparse) << "ShowRefWarning=0\n";
    fs::resize_file(sparse, 1ull << 30);  // a gigabyte of zeros after the line, on no disk
    const fs::path longLine = m_root / "long";
    std::ofstream(longLine) << "ShowRefWarning=0" << std::string(100000, '0') << "\n";
    const fs::path folder = m_root / "folder";
    fs::create_directory(folder);
    for (const fs::path& file : {fifo, fs::path("/dev/zero"), sparse, longLine, folder}) {
        SCOPED_TRACE(file);
        ::testing::internal::CaptureStderr();
        // The answer travels as the exit status: 1 for true, 0 for false.
        const int shown = InChild([&] { return ReadShowRefWarning(file) ? 1 : 0; }, std::chrono::seconds(20));
        const int written = InChild([&] { return WriteShowRefWarning(file, false) ? 1 : 0; }, std::chrono::seconds(20));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(shown, 1) << "the warning shows (-1: still reading)";
        EXPECT_EQ(written, 0) << "nothing is written over it (-1: still reading)";
        // One capture covers both children, so a count of 1 means that the write does not repeat
        // the reader's message.
        EXPECT_EQ(Count(err, "Lensora: the settings file " + file.string() + " is not used: "), 1) << err;
        EXPECT_EQ(Count(err, "Lensora: the setting could not be saved: " + file.string() + ": "), 1) << err;
    }
    EXPECT_EQ(fs::file_size(sparse), 1ull << 30);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A choice that cannot be saved is never saved in part: whatever was there
// stays as it was, no temporary is left behind, and one line says so, so
// that a "don't show again" that did not last is no surprise.
TEST_F(UserSettings, AChoiceThatCannotBeSavedLeavesTheOldFileAndSaysSo) {
    const fs::path file = m_root / "lensora" / "settings";
    const struct {
        const char* what;
        fs::path file;
        rlim_t diskLeft;
    } cases[] = {
        {"a full disk", file, 4},
        {"a file where the folder should be", m_root / "blocker" / "lensora" / "settings", RLIM_INFINITY},
        {"neither XDG_CONFIG_HOME nor HOME", fs::path(), RLIM_INFINITY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same tree, and the snapshot is taken after the setup, so any
        // leftover temporary shows up as a difference.
        fs::remove_all(m_root);
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "Other=yes\nShowRefWarning=1\n";
        std::ofstream(m_root / "blocker") << "x";
        const auto before = lensora::test::FolderContents(m_root);
        lensora::test::StderrCapture capture;
        bool saved = true;
        {
            lensora::test::FileSizeLimit limit(c.diskLeft);
            saved = WriteShowRefWarning(c.file, false);
        }
        const std::string err = capture.text();
        EXPECT_FALSE(saved);
        EXPECT_EQ(lensora::test::FolderContents(m_root), before);
        EXPECT_EQ(Count(err, "Lensora: the setting could not be saved: "), 1) << err;
        // This reads the original file, also in the cases that wrote to another path.
        EXPECT_TRUE(ReadShowRefWarning(file));
    }
}

}  // namespace
