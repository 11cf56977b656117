// Screen-space quad drawing for the font, immediate (DrawQuads) or batched in
// an ID3DXSprite.
#include "platform/d3dx9/sprite.h"

#include <new>
#include <vector>

#include "platform/base/call.h"
#include "platform/base/ref_counted.h"
#include "platform/d3dx9/log.h"
#include "platform/d3dx9/state_block_2d.h"

namespace lensora::d3dx9 {
namespace {

// Draws textured quads as triangle lists, either at once or queued in a sprite between Begin and
// End. Queued vertices share one array, and each Batch marks a run of them, counted in vertices,
// that uses one texture. Flush and End draw the runs in the order they were queued, then empty the
// queue. Both ways of drawing save the device state, set their own and restore it afterwards.
struct Batch {
    IDirect3DBaseTexture9* texture;  // referenced until drawn
    UINT first;
    UINT count;
};

// Holds a reference on the device for its whole life. m_begun gates the calls: queue, Flush and
// End fail unless Begin came first.
class Sprite final : public RefCounted<ID3DXSprite> {
public:
    explicit Sprite(IDirect3DDevice9* device) : m_device(device) { m_device->AddRef(); }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override {
        if (!ppDevice) return Report(LogItem::NULL_ARGUMENT, "ID3DXSprite::GetDevice");
        m_device->AddRef();
        *ppDevice = m_device;
        return S_OK;
    }

    // The flags argument is ignored. A second Begin without an End between them fails and leaves
    // the queue untouched.
    HRESULT Begin(DWORD) override {
        LENSORA_CALL("ID3DXSprite::Begin");
        if (m_begun) return Report(LogItem::CALL_ORDER, kCall);
        m_begun = true;
        return S_OK;
    }

    // Leaves m_begun set, so more quads can be queued afterwards.
    HRESULT Flush() override {
        LENSORA_CALL("ID3DXSprite::Flush");
        if (!m_begun) return Report(LogItem::CALL_ORDER, kCall);
        return drawQueued();
    }

    HRESULT End() override {
        LENSORA_CALL("ID3DXSprite::End");
        if (!m_begun) return Report(LogItem::CALL_ORDER, kCall);
        // Cleared before drawing, so the pair is closed even when drawing fails and the next Begin
        // is accepted.
        m_begun = false;
        return drawQueued();
    }

    HRESULT OnLostDevice() override { return S_OK; }
    HRESULT OnResetDevice() override { return S_OK; }

    // Merges a call into the last batch only when the texture is the same, which keeps the drawing
    // order. Six vertices each with textures A, A, B, A give the batches {A, 0, 12}, {B, 12, 6}
    // and {A, 18, 6}.
    HRESULT queue(const char* call, IDirect3DBaseTexture9* texture, const QuadVertex* vertices, UINT count) {
        if (!m_begun) return Report(LogItem::CALL_ORDER, call);
        try {
            m_vertices.insert(m_vertices.end(), vertices, vertices + count);
            if (!m_batches.empty() && m_batches.back().texture == texture) {
                m_batches.back().count += count;
            } else {
                m_batches.push_back({texture, static_cast<UINT>(m_vertices.size() - count), count});
                // One reference per batch, not per call; clear releases it.
                if (texture) texture->AddRef();
            }
        } catch (const std::bad_alloc&) {
            return Report(LogItem::OUT_OF_MEMORY, call);
        }
        return S_OK;
    }

private:
    // Quads still queued are dropped undrawn, but their textures are released.
    ~Sprite() override {
        clear();
        m_device->Release();
    }

    HRESULT drawQueued() {
        HRESULT result = S_OK;
        // An empty queue succeeds without touching the device state.
        if (!m_batches.empty()) {
            Saved2DState saved(m_device);
            result = saved.status();
            if (SUCCEEDED(result)) {
                result = Set2DState(m_device, kQuadVertexFvf, Clip::Keep);
                for (const Batch& b : m_batches) {
                    HRESULT hr = m_device->SetTexture(0, b.texture);
                    if (SUCCEEDED(hr))
                        hr = m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, b.count / 3, &m_vertices[b.first],
                                                       sizeof(QuadVertex));
                    // Keeps the first failure while the remaining batches are still tried.
                    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
                }
                const HRESULT restored = saved.restore();
                if (SUCCEEDED(result)) result = restored;
            }
        }
        // Runs after failures too, so texture references are dropped and a failed batch is not
        // drawn again by the next Flush.
        clear();
        return result;
    }

    // Keeps the capacity: a sprite reused every frame stops allocating.
    void clear() {
        for (const Batch& b : m_batches)
            if (b.texture) b.texture->Release();
        m_batches.clear();
        m_vertices.clear();
    }

    IDirect3DDevice9* m_device;
    bool m_begun = false;
    // Batches refer to this array by index, not pointer, so they stay right when it reallocates.
    std::vector<QuadVertex> m_vertices;
    std::vector<Batch> m_batches;
};

}  // namespace

HRESULT DrawQuads(IDirect3DDevice9* pDevice, IDirect3DBaseTexture9* pTexture, const QuadVertex* pVertices,
                  UINT vertexCount) {
    constexpr const char* kCall = "lensora::d3dx9::DrawQuads";
    if (!pDevice || (!pVertices && vertexCount)) return Report(LogItem::NULL_ARGUMENT, kCall);
    // A quad is two separate triangles: 12 vertices make 2 quads, drawn as 12 / 3 = 4 primitives.
    if (vertexCount % 6) return Report(LogItem::BAD_ARGUMENT, kCall, "a vertex count that is no multiple of 6");
    if (vertexCount == 0) return S_OK;
    Saved2DState saved(pDevice);
    HRESULT hr = saved.status();
    if (FAILED(hr)) return hr;
    hr = Set2DState(pDevice, kQuadVertexFvf, Clip::Keep);
    if (SUCCEEDED(hr)) hr = pDevice->SetTexture(0, pTexture);
    if (SUCCEEDED(hr))
        hr = pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, vertexCount / 3, pVertices, sizeof(QuadVertex));
    // Restores the state even when setup or drawing failed; that earlier failure is the one
    // returned.
    const HRESULT restored = saved.restore();
    return FAILED(hr) ? hr : restored;
}

HRESULT QueueQuads(ID3DXSprite* pSprite, IDirect3DBaseTexture9* pTexture, const QuadVertex* pVertices,
                   UINT vertexCount) {
    constexpr const char* kCall = "lensora::d3dx9::QueueQuads";
    if (!pSprite || (!pVertices && vertexCount)) return Report(LogItem::NULL_ARGUMENT, kCall);
    // Refusing partial quads here keeps merged batches whole, so count / 3 in drawQueued loses no
    // vertices.
    if (vertexCount % 6) return Report(LogItem::BAD_ARGUMENT, kCall, "a vertex count that is no multiple of 6");
    // Every ID3DXSprite comes from D3DXCreateSprite below.
    return static_cast<Sprite*>(pSprite)->queue(kCall, pTexture, pVertices, vertexCount);
}

}  // namespace lensora::d3dx9

HRESULT D3DXCreateSprite(IDirect3DDevice9* pDevice, ID3DXSprite** ppSprite) {
    // Cleared first, so the caller sees null after a failure.
    if (ppSprite) *ppSprite = nullptr;
    using lensora::d3dx9::LogItem;
    LENSORA_CALL("D3DXCreateSprite");
    if (!pDevice || !ppSprite) return lensora::d3dx9::Report(LogItem::NULL_ARGUMENT, kCall);
    *ppSprite = new (std::nothrow) lensora::d3dx9::Sprite(pDevice);
    return *ppSprite ? S_OK : lensora::d3dx9::Report(LogItem::OUT_OF_MEMORY, kCall);
}
