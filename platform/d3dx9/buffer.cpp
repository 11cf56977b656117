// ID3DXBuffer: a reference-counted, zero-filled block of bytes.
#include "platform/d3dx9/buffer.h"

#include <new>
#include <vector>

#include "platform/base/ref_counted.h"
#include "platform/d3dx9/log.h"

namespace lensora::d3dx9 {
namespace {

// Provides the byte block behind ID3DXBuffer, which D3DXCreateBuffer allocates at a fixed size and
// hands out through the interface.
class Buffer final : public RefCounted<ID3DXBuffer> {
public:
    explicit Buffer(DWORD size) : m_bytes(size) {}

    // An empty vector's data() may or may not be null, so a zero-byte buffer answers nullptr
    // explicitly.
    void* GetBufferPointer() override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(m_bytes.size()); }

private:
    std::vector<unsigned char> m_bytes;
};

}  // namespace
}  // namespace lensora::d3dx9

HRESULT D3DXCreateBuffer(DWORD NumBytes, ID3DXBuffer** ppBuffer) {
    using lensora::d3dx9::LogItem;
    constexpr const char* kCall = "D3DXCreateBuffer";
    if (!ppBuffer) return lensora::d3dx9::Report(LogItem::NULL_ARGUMENT, kCall);
    *ppBuffer = nullptr;
    // Allocating the object or its bytes may throw; *ppBuffer is still null then.
    try {
        *ppBuffer = new lensora::d3dx9::Buffer(NumBytes);
    } catch (const std::bad_alloc&) {
        return lensora::d3dx9::Report(LogItem::OUT_OF_MEMORY, kCall);
    }
    return S_OK;
}
