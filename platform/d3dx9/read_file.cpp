// Capped whole-file reads and wide-to-UTF-8 conversion for the loaders.
#include "platform/d3dx9/read_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <sys/stat.h>

#include "platform/d3dx9/errors.h"

namespace lensora::d3dx9 {

std::string toUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<std::uint32_t>(text[i]);
        // wchar_t is 32-bit here, but names may still arrive as UTF-16 pairs.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00);
            ++i;
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string toUtf8(LPCWSTR text) { return text ? toUtf8(std::wstring_view(text)) : std::string(); }

HRESULT readWholeFile(const std::string& utf8Path, std::size_t maxBytes, std::vector<unsigned char>* bytes,
                      std::string* reason) {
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
        return E_OUTOFMEMORY;
    }
    if (!bytes->empty() && std::fread(bytes->data(), 1, bytes->size(), file.get()) != bytes->size()) {
        *reason = "read error";
        bytes->clear();
        return D3DXERR_INVALIDDATA;
    }
    return S_OK;
}

}  // namespace lensora::d3dx9
