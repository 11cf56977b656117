// Replacing a file through a temporary beside it: the new contents arrive
// whole, and whatever fails leaves the folder exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/base/fault.h"
#include "platform/d3dx9/file_replace.h"
#include "tests/support/file_faults.h"
#include "tests/support/scratch_folder.h"

namespace lensora::test {
namespace {

namespace fs = std::filesystem;
using d3dx9::ReplaceFileContents;

// GoogleTest builds a new fixture for each test, so no test sees another's files. The checks
// compare maps from FolderContents, which hold each relative name with a text such as "file new",
// "folder" or "link to real/file".
class FileReplace : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so an armed fault cannot reach the next test.
    void TearDown() override { fault::DisarmAll(); }
    void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    // The text carries the "file " prefix, and at() throws if the file is missing.
    std::string read(const fs::path& file) { return FolderContents(m_dir).at(file.lexically_relative(m_dir).string()); }
    ScratchFolder m_scratch{"replace"};
    // Must stay declared after m_scratch, because members are initialised in declaration order.
    const fs::path m_dir = m_scratch.path();
};

TEST_F(FileReplace, NewContentsArriveWholeWithTheOldPermissions) {
    const fs::path file = m_dir / "settings";
    write(file, "old\n");
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    std::string error;
    ASSERT_TRUE(ReplaceFileContents(file.string(), "new\n", &error)) << error;
    EXPECT_EQ(read(file), "file new\n");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // A file that was not there yet, and a name without a folder.
    ASSERT_TRUE(ReplaceFileContents((m_dir / "fresh").string(), "", &error)) << error;
    // The working directory belongs to the whole process. The call below is checked with EXPECT,
    // not ASSERT, so a failure still reaches the line that puts it back.
    const fs::path here = fs::current_path();
    fs::current_path(m_dir);
    EXPECT_TRUE(ReplaceFileContents("bare", "b", &error)) << error;
    fs::current_path(here);
    // Comparing the whole folder also catches a temporary left behind.
    EXPECT_EQ(FolderContents(m_dir),
              (std::map<std::string, std::string>{{"bare", "file b"}, {"fresh", "file "}, {"settings", "file new\n"}}));
}

// A link stays a link: the file it names gets the contents.
TEST_F(FileReplace, ALinkIsFollowed) {
    fs::create_directory(m_dir / "real");
    write(m_dir / "real" / "file", "old");
    // The target is relative to the link's own folder, so it names m_dir/real/file.
    fs::create_symlink("real/file", m_dir / "link");
    std::string error;
    ASSERT_TRUE(ReplaceFileContents((m_dir / "link").string(), "new", &error)) << error;
    EXPECT_EQ(FolderContents(m_dir),
              (std::map<std::string, std::string>{
                  {"link", "link to real/file"}, {"real", "folder"}, {"real/file", "file new"}}));
}

TEST_F(FileReplace, WhatFailsLeavesTheFolderAsItWas) {
    const fs::path target = m_dir / "target";
    const struct {
        const char* what;
        std::function<void()> prepare;
        fs::path path;
        rlim_t diskLeft = RLIM_INFINITY;
        const char* fault = nullptr;
    } cases[] = {
        {"a folder of that name", [&] { fs::create_directory(target); }, target},
        {"a FIFO of that name", [&] { mkfifo(target.c_str(), 0600); }, target},
        {"a link to nothing", [&] { fs::create_symlink("nowhere", target); }, target},
        {"a missing folder", [] {}, m_dir / "missing" / "target"},
        {"a file where the folder should be", [&] { write(target, "old"); }, target / "target"},
        {"a full disk", [&] { write(target, "old"); }, target, 2},
        {"a failed rename", [&] { write(target, "old"); }, target, RLIM_INFINITY, "ReplaceFileContents:rename"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_dir);
        fs::create_directory(m_dir);
        c.prepare();
        // Taken after prepare, so whatever the case put there counts as the state to keep.
        const auto before = FolderContents(m_dir);
        std::string error;
        bool replaced = false;
        {
            // The full disk case allows 2 bytes for a text of 4096. The block ends the limit
            // before the checks and the next case's files.
            FileSizeLimit limit(c.diskLeft);
            if (c.fault) fault::Arm(c.fault, 1, E_FAIL);
            replaced = ReplaceFileContents(c.path.string(), std::string(4096, 'n'), &error);
        }
        EXPECT_FALSE(replaced);
        // Searching backwards from position 0 can only match at the start, so the message must
        // begin with the path as it was passed.
        EXPECT_EQ(error.rfind(c.path.string() + ": ", 0), 0u) << error;
        EXPECT_EQ(FolderContents(m_dir), before);
        fault::DisarmAll();
    }
}

}  // namespace
}  // namespace lensora::test
