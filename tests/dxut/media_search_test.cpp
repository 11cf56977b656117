// The media search: its folder order, and the public call on a real tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cwchar>
#include <filesystem>
#include <fstream>

#include "platform/d3dx9/utf8.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/media_search.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using namespace lensora::dxut;

namespace {

// Both arguments are made-up paths, so the order is checked without touching the disk. The pattern
// is the current folder, the executable's folder, then a media folder below each; the same four
// follow one parent up. So /w/run/sub is followed, four entries later, by /w/run.
TEST(MediaSearchFolders, OrderCurrentExeMediaThenParents) {
    const auto folders = MediaSearchFolders("/w/run/sub", "/opt/app/bin");
    // Ends the test on a short list, since begin() + 8 below would otherwise run past the end.
    ASSERT_GE(folders.size(), 8u);
    const std::vector<fs::path> head(folders.begin(), folders.begin() + 8);
    EXPECT_EQ(head, (std::vector<fs::path>{"/w/run/sub", "/opt/app/bin", "/w/run/sub/media", "/opt/app/bin/media",
                                           "/w/run", "/opt/app", "/w/run/media", "/opt/app/media"}));
    // The installed data folder comes last.
    EXPECT_EQ(folders.back(), fs::path("/opt/app/share/lensora"));
    // No folder twice, and the root's parent is not climbed past.
    for (size_t i = 0; i < folders.size(); ++i)
        for (size_t j = i + 1; j < folders.size(); ++j) EXPECT_NE(folders[i], folders[j]);
}

// A scratch tree with the current folder moved into it for one test.
class MediaSearch : public ::testing::Test {
protected:
    // The current folder belongs to the whole process, so the old one is saved before the move and
    // TearDown puts it back for later tests. Three nested levels leave parents inside the scratch
    // tree for the search to climb through.
    void SetUp() override {
        m_oldCwd = fs::current_path();
        fs::create_directories(m_root / "a" / "b" / "c");
        fs::current_path(m_root / "a" / "b" / "c");
    }
    void TearDown() override { fs::current_path(m_oldCwd); }
    void touch(const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
    // Allocates eight units more than it tells the call about and fills them all with '#', so a
    // write past cch shows up as a changed guard unit.
    std::wstring find(const wchar_t* name, HRESULT* hr, int cch = MAX_PATH) {
        std::vector<WCHAR> buffer(static_cast<size_t>(cch) + 8, L'#');
        *hr = DXUTFindDXSDKMediaFileCch(buffer.data(), cch, name);
        // Nothing past the given size may be touched.
        for (size_t i = static_cast<size_t>(cch); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], L'#');
        // A '#' still in the first unit means the call wrote nothing, which is returned as an
        // empty string.
        return buffer.data()[0] == L'#' ? L"" : std::wstring(buffer.data());
    }
    // Must stay declared above m_root, whose initialiser reads it: members are initialised in
    // declaration order.
    lensora::test::ScratchFolder m_scratch{"media"};
    const fs::path m_root = m_scratch.path();
    fs::path m_oldCwd;
};

// Files are added from the farthest place to the nearest and none is removed, so each new hit also
// proves that its place wins over all those before it.
TEST_F(MediaSearch, FindsInEachPlaceInOrder) {
    const fs::path cwd = m_root / "a" / "b" / "c";
    HRESULT hr = S_OK;
    touch(m_root / "a" / "media" / "probe-room.x");
    EXPECT_EQ(find(L"probe-room.x", &hr), lensora::d3dx9::fromUtf8((m_root / "a" / "media" / "probe-room.x").string()));
    EXPECT_EQ(hr, S_OK);
    touch(m_root / "a" / "b" / "probe-room.x");
    EXPECT_EQ(find(L"probe-room.x", &hr), lensora::d3dx9::fromUtf8((m_root / "a" / "b" / "probe-room.x").string()));
    touch(cwd / "media" / "probe-room.x");
    EXPECT_EQ(find(L"probe-room.x", &hr), lensora::d3dx9::fromUtf8((cwd / "media" / "probe-room.x").string()));
    touch(cwd / "probe-room.x");
    EXPECT_EQ(find(L"probe-room.x", &hr), lensora::d3dx9::fromUtf8((cwd / "probe-room.x").string()));
    EXPECT_EQ(hr, S_OK);
}

TEST_F(MediaSearch, FindsNextToTheExecutable) {
    // The test binary's own folder is searched: a file put there is found
    // though the current folder is elsewhere.
    const fs::path exeDir = ExecutableFolder();
    // With an empty folder the probe path would be relative and land in the current folder, where
    // it would be found without proving anything.
    ASSERT_FALSE(exeDir.empty());
    const fs::path file = exeDir / "lensora-media-search-probe.txt";
    touch(file);
    HRESULT hr = S_OK;
    const std::wstring found = find(L"lensora-media-search-probe.txt", &hr);
    // The probe lies outside the scratch tree, so it is deleted by hand, before the checks.
    fs::remove(file);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(found, lensora::d3dx9::fromUtf8(file.string()));
}

// A folder named in another encoding than UTF-8: the path found is the file
// system's own, byte for byte, so the loaders open it.
TEST_F(MediaSearch, PathsThatAreNoUtf8StayAsTheyAre) {
    // In UTF-8, 0xE9 opens a three-byte sequence, but a plain 'p' follows, so the name is invalid.
    const fs::path folder = m_root / "r\xE9pertoire" / "media";
    fs::create_directories(folder);
    fs::current_path(m_root / "r\xE9pertoire");
    touch(folder / "probe-room.x");
    HRESULT hr = S_OK;
    const std::wstring found = find(L"probe-room.x", &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(lensora::d3dx9::toUtf8(found), (folder / "probe-room.x").string());
    EXPECT_TRUE(fs::is_regular_file(lensora::d3dx9::toUtf8(found)));
}

// The folder sits in the current folder, the first place searched, so an existence check alone
// would accept it.
TEST_F(MediaSearch, FolderOfTheSameNameIsNotAFile) {
    fs::create_directories(m_root / "a" / "b" / "c" / "probe-main.fx");
    HRESULT hr = S_OK;
    find(L"probe-main.fx", &hr);
    EXPECT_EQ(hr, DXUTERR_MEDIANOTFOUND);
}

TEST_F(MediaSearch, NotFound) {
    HRESULT hr = S_OK;
    // On failure the buffer still receives the name as it was asked for.
    EXPECT_EQ(find(L"no-such-file.bmp", &hr), L"no-such-file.bmp");
    EXPECT_EQ(hr, DXUTERR_MEDIANOTFOUND);
    EXPECT_EQ(static_cast<unsigned>(hr), 0x80040903u);
}

TEST_F(MediaSearch, BufferTooSmallIsAnErrorNotAnOverflow) {
    touch(m_root / "a" / "b" / "c" / "probe-orlo.bmp");
    // The count includes the terminator: a path of 30 characters needs 31, so a size of 30 must
    // fail and 31 must succeed with 30 characters returned.
    const size_t needed = (m_root / "a" / "b" / "c" / "probe-orlo.bmp").string().size() + 1;
    HRESULT hr = S_OK;
    find(L"probe-orlo.bmp", &hr, static_cast<int>(needed) - 1);
    EXPECT_EQ(hr, STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(find(L"probe-orlo.bmp", &hr, static_cast<int>(needed)).size(), needed - 1);
    EXPECT_EQ(hr, S_OK);
}

// Calls the function directly because find() always supplies a real buffer. An empty name counts
// as a bad argument, not as a file that was not found.
TEST_F(MediaSearch, BadArguments) {
    WCHAR buffer[MAX_PATH];
    EXPECT_EQ(DXUTFindDXSDKMediaFileCch(nullptr, MAX_PATH, L"x"), E_INVALIDARG);
    EXPECT_EQ(DXUTFindDXSDKMediaFileCch(buffer, 0, L"x"), E_INVALIDARG);
    EXPECT_EQ(DXUTFindDXSDKMediaFileCch(buffer, MAX_PATH, nullptr), E_INVALIDARG);
    EXPECT_EQ(DXUTFindDXSDKMediaFileCch(buffer, MAX_PATH, L""), E_INVALIDARG);
}

}  // namespace
