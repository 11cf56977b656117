// ID3DXBuffer: a reference-counted, zero-filled block of bytes.
#include "platform/d3dx9/buffer.h"

#include <new>
#include <vector>

#include "platform/d3d9/ref_counted.h"

namespace lensora::d3dx9 {
namespace {

class Buffer final : public d3d9::RefCounted<ID3DXBuffer> {
public:
    explicit Buffer(DWORD size) : m_bytes(size) {}

    void* GetBufferPointer() override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(m_bytes.size()); }

private:
    std::vector<unsigned char> m_bytes;
};

}  // namespace
}  // namespace lensora::d3dx9

HRESULT D3DXCreateBuffer(DWORD NumBytes, ID3DXBuffer** ppBuffer) {
    if (!ppBuffer) return D3DERR_INVALIDCALL;
    *ppBuffer = nullptr;
    try {
        *ppBuffer = new lensora::d3dx9::Buffer(NumBytes);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
