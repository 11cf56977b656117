// Capped whole-file reads for the loaders.
#include "platform/d3dx9/read_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <sys/stat.h>

#include "platform/d3dx9/errors.h"
#include "platform/d3dx9/log.h"

namespace lensora::d3dx9 {

HRESULT readWholeFile(const std::string& utf8Path, std::size_t maxBytes, std::vector<unsigned char>* bytes,
                      std::string* reason) {
    // Cleared first, so every failure below leaves the caller with an empty buffer.
    bytes->clear();
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(utf8Path.c_str(), "rb"));
    if (!file) {
        *reason = std::strerror(errno);
        return D3DXERR_INVALIDDATA;
    }
    struct stat info {};
    // The check is made on the open handle, so it describes the very file that is read. It is
    // needed because fopen can succeed on a directory or a device.
    if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
        *reason = "not a regular file";
        return D3DXERR_INVALIDDATA;
    }
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        *reason = "file of " + std::to_string(info.st_size) + " bytes exceeds the limit of " + std::to_string(maxBytes);
        return D3DXERR_INVALIDDATA;
    }
    try {
        bytes->resize(static_cast<std::size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        // reason is not set on this path; reportReadFailure does not use it for E_OUTOFMEMORY.
        return E_OUTOFMEMORY;
    }
    // An empty file skips the read and succeeds with no bytes. A short read, such as when the file
    // shrank after fstat, counts as a failure, so a partial buffer is not returned.
    if (!bytes->empty() && std::fread(bytes->data(), 1, bytes->size(), file.get()) != bytes->size()) {
        *reason = "read error";
        bytes->clear();
        return D3DXERR_INVALIDDATA;
    }
    return S_OK;
}

HRESULT reportReadFailure(const char* call, HRESULT hr, const std::string& utf8Path, const std::string& reason) {
    if (hr == E_OUTOFMEMORY) return Report(LogItem::OUT_OF_MEMORY, call, utf8Path.c_str());
    return Report(LogItem::UNREADABLE_FILE, call, (utf8Path + ": " + reason).c_str());
}

}  // namespace lensora::d3dx9
