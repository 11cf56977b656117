// The media search.
#include "platform/dxut/media_search.h"

#include <algorithm>
#include <cwchar>
#include <system_error>

#include "platform/d3dx9/utf8.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/log.h"

#ifndef LENSORA_DATADIR
// Builds an ordered list of folders and finds the first one that holds a regular file of the
// wanted name. DXUTFindDXSDKMediaFileCch tests an absolute name as it stands and joins a relative
// one to each folder in turn; copyOut then hands the path back as wide text. A build can define
// its own data folder in place of this relative one.
#define LENSORA_DATADIR "share/lensora"
#endif

namespace fs = std::filesystem;

namespace lensora::dxut {

std::vector<fs::path> MediaSearchFolders(const fs::path& currentDir, const fs::path& exeDir) {
    std::vector<fs::path> folders;
    auto add = [&](const fs::path& folder) {
        if (folder.empty()) return;
        // Normalised so that a/./b and a/b count as one folder. This works on the text alone and
        // follows no symbolic links.
        const fs::path normal = folder.lexically_normal();
        if (std::find(folders.begin(), folders.end(), normal) == folders.end()) folders.push_back(normal);
    };
    fs::path cwd = currentDir;
    fs::path exe = exeDir;
    // Five rounds when kParentLevels is 4: the starting folder and four ancestors. From /a/b the
    // chain is /a/b, /a, / and then empty, which add ignores.
    for (int level = 0; level <= kParentLevels; ++level) {
        add(cwd);
        add(exe);
        if (!cwd.empty()) add(cwd / "media");
        if (!exe.empty()) add(exe / "media");
        // The root's parent is the root: stop climbing there.
        cwd = cwd.has_relative_path() ? cwd.parent_path() : fs::path();
        exe = exe.has_relative_path() ? exe.parent_path() : fs::path();
    }
    // With the default value, an executable in /opt/app/bin leads to /opt/app/share/lensora.
    const fs::path dataDir = LENSORA_DATADIR;
    if (dataDir.is_absolute())
        add(dataDir);
    else if (!exeDir.empty())
        add(exeDir.parent_path() / dataDir);
    return folders;
}

fs::path ExecutableFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

}  // namespace lensora::dxut

namespace {
HRESULT copyOut(WCHAR* dest, int cchDest, const std::wstring& text) {
    // The + 1 is the terminator: a buffer of 10 takes 9 characters. The caller has checked that
    // cchDest is at least 1, so dest[0] can be written.
    if (text.size() + 1 > static_cast<size_t>(cchDest)) {
        dest[0] = L'\0';
        return lensora::dxut::Report(lensora::dxut::LogItem::BUFFER_TOO_SMALL, "DXUTFindDXSDKMediaFileCch");
    }
    std::wmemcpy(dest, text.c_str(), text.size() + 1);
    return S_OK;
}
}  // namespace

HRESULT DXUTFindDXSDKMediaFileCch(WCHAR* strDestPath, int cchDest, LPCWSTR strFilename) {
    using namespace lensora::dxut;
    constexpr const char* kCall = "DXUTFindDXSDKMediaFileCch";
    if (!strDestPath || cchDest < 1 || !strFilename || !strFilename[0]) return Report(LogItem::NULL_ARGUMENT, kCall);
    const fs::path name = lensora::d3dx9::toUtf8(strFilename);
    std::error_code ec;
    // Passing an error code makes a missing or unreadable path count as false instead of throwing.
    auto isFile = [&](const fs::path& p) { return fs::is_regular_file(p, ec); };
    if (name.is_absolute()) {
        if (isFile(name)) return copyOut(strDestPath, cchDest, lensora::d3dx9::fromUtf8(name.string()));
    } else {
        const fs::path cwd = fs::current_path(ec);
        for (const fs::path& folder : MediaSearchFolders(ec ? fs::path() : cwd, ExecutableFolder())) {
            const fs::path candidate = folder / name;
            if (isFile(candidate)) return copyOut(strDestPath, cchDest, lensora::d3dx9::fromUtf8(candidate.string()));
        }
    }
    // The bare name goes back (when it fits) so that a report can show what was looked for.
    copyOut(strDestPath, cchDest, strFilename);
    return Report(LogItem::MEDIA_NOT_FOUND, kCall, name.c_str());
}
