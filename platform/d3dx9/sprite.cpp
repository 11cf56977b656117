// Screen-space quad drawing for the font, immediate (DrawQuads) or batched in
// an ID3DXSprite.
#include "platform/d3dx9/sprite.h"

#include <new>
#include <vector>

#include "platform/d3d9/fault.h"
#include "platform/d3d9/ref_counted.h"
#include "platform/d3d9/shader_program.h"
#include "platform/d3dx9/log.h"

namespace lensora::d3dx9 {
namespace {

struct RenderStateValue {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

constexpr RenderStateValue kRenderStates[] = {
    {D3DRS_ZENABLE, D3DZB_FALSE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_CULLMODE, D3DCULL_NONE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    // The target's alpha as coverage: a sprite over what is there.
    {D3DRS_SEPARATEALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCALPHA},
    {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
    {D3DRS_COLORWRITEENABLE,
     D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA},
};

struct StageStateValue {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE type;
    DWORD value;
};

// Colour and alpha are both texture times vertex diffuse, so a texel alpha of 0.5 under a vertex
// alpha of 0.5 draws at 0.25. Disabling stage 1 ends the cascade there, whatever the caller had
// set on later stages.
constexpr StageStateValue kStageStates[] = {
    {0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
    {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE}, {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
    {1, D3DTSS_COLOROP, D3DTOP_DISABLE},  {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};

struct SamplerStateValue {
    D3DSAMPLERSTATETYPE type;
    DWORD value;
};

// Glyphs are placed on whole pixels, so bilinear sampling hits texel centres
// and reproduces the atlas exactly. These and the blend above are the
// framework's panels' states too: on llvmpipe, which compiles a shader for
// each combination of them, the text and the panels then share one.
constexpr SamplerStateValue kSamplerStates[] = {
    {D3DSAMP_MINFILTER, D3DTEXF_LINEAR},   {D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},   {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
    {D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP}, {D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP},
};

// The counts come from the tables, and so do the array sizes in SavedState and the loops in save
// and restore. A row added to a table is therefore saved, set and restored with no further change.
constexpr size_t kRenderStateCount = sizeof kRenderStates / sizeof kRenderStates[0];
constexpr size_t kStageStateCount = sizeof kStageStates / sizeof kStageStates[0];
constexpr size_t kSamplerStateCount = sizeof kSamplerStates / sizeof kSamplerStates[0];

// Everything DrawQuads changes, on the stack: drawing allocates nothing.
struct SavedState {
    // Entry i belongs to row i of the matching table.
    DWORD renderStates[kRenderStateCount];
    DWORD stageStates[kStageStateCount];
    DWORD samplerStates[kSamplerStateCount];
    DWORD fvf;
    IDirect3DBaseTexture9* texture = nullptr;
    d3d9::IShaderProgram* program = nullptr;
};

// Reads the current value of each state in the tables, then the vertex format, texture and
// program, and stops at the first failure. On success the caller must call restore exactly once,
// because s then owns references to the texture and the program.
HRESULT save(IDirect3DDevice9* device, SavedState* s) {
    HRESULT hr = S_OK;
    for (size_t i = 0; i < kRenderStateCount && SUCCEEDED(hr); ++i)
        hr = device->GetRenderState(kRenderStates[i].state, &s->renderStates[i]);
    for (size_t i = 0; i < kStageStateCount && SUCCEEDED(hr); ++i)
        hr = device->GetTextureStageState(kStageStates[i].stage, kStageStates[i].type, &s->stageStates[i]);
    for (size_t i = 0; i < kSamplerStateCount && SUCCEEDED(hr); ++i)
        hr = device->GetSamplerState(0, kSamplerStates[i].type, &s->samplerStates[i]);
    if (SUCCEEDED(hr)) hr = device->GetFVF(&s->fvf);
    // Both getters add a reference, as Direct3D's do.
    if (SUCCEEDED(hr)) hr = device->GetTexture(0, &s->texture);
    if (SUCCEEDED(hr)) hr = d3d9::GetShaderProgram(device, &s->program);
    if (FAILED(hr)) {
        // Nothing was changed yet: give back what was taken and restore nothing.
        if (s->texture) s->texture->Release();
        if (s->program) s->program->Release();
    }
    return hr;
}

// Puts back everything save read and gives up its references. It goes on after a failure, so that
// one refused state does not leave the others changed, and returns the first error.
HRESULT restore(IDirect3DDevice9* device, SavedState* s) {
    HRESULT result = S_OK;
    const auto keep = [&](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    };
    for (size_t i = 0; i < kRenderStateCount; ++i)
        keep(device->SetRenderState(kRenderStates[i].state, s->renderStates[i]));
    for (size_t i = 0; i < kStageStateCount; ++i)
        keep(device->SetTextureStageState(kStageStates[i].stage, kStageStates[i].type, s->stageStates[i]));
    for (size_t i = 0; i < kSamplerStateCount; ++i)
        keep(device->SetSamplerState(0, kSamplerStates[i].type, s->samplerStates[i]));
    keep(device->SetFVF(s->fvf));
    keep(device->SetTexture(0, s->texture));
    keep(d3d9::SetShaderProgram(device, s->program));
    // Released only after both have been handed back to the device, so they stay alive through
    // those calls.
    if (s->texture) s->texture->Release();
    if (s->program) s->program->Release();
    return result;
}

// Stops at the first failure, which may leave the state half changed. Callers run restore even
// then.
HRESULT setDrawingState(IDirect3DDevice9* device) {
    // Texture stage states belong to the fixed-function pipeline, so the caller's program is taken
    // off first.
    HRESULT hr = d3d9::SetShaderProgram(device, nullptr);
    for (const RenderStateValue& r : kRenderStates)
        if (SUCCEEDED(hr)) hr = device->SetRenderState(r.state, r.value);
    for (const StageStateValue& t : kStageStates)
        if (SUCCEEDED(hr)) hr = device->SetTextureStageState(t.stage, t.type, t.value);
    for (const SamplerStateValue& s : kSamplerStates)
        if (SUCCEEDED(hr)) hr = device->SetSamplerState(0, s.type, s.value);
    if (SUCCEEDED(hr)) hr = device->SetFVF(kQuadVertexFvf);
    return hr;
}

// A run of vertices in m_vertices drawn with one texture, which may be null.
struct Batch {
    IDirect3DBaseTexture9* texture;  // referenced until drawn
    // An index and not a pointer, because m_vertices may move its storage as it grows.
    UINT first;
    UINT count;
};

class Sprite final : public d3d9::RefCounted<ID3DXSprite> {
public:
    // The sprite holds a reference to the device until its destructor runs.
    explicit Sprite(IDirect3DDevice9* device) : m_device(device) { m_device->AddRef(); }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override {
        if (!ppDevice) return Report(LogItem::NULL_ARGUMENT, "ID3DXSprite::GetDevice");
        m_device->AddRef();
        *ppDevice = m_device;
        return S_OK;
    }

    HRESULT Begin(DWORD) override {
        constexpr const char* kCall = "ID3DXSprite::Begin";
        LENSORA_FAULT_POINT(kCall);
        if (m_begun) return Report(LogItem::CALL_ORDER, kCall);
        m_begun = true;
        return S_OK;
    }

    // Draws what is queued so far and leaves the sprite begun, so more quads may follow. End does
    // the same but closes the sprite.
    HRESULT Flush() override {
        constexpr const char* kCall = "ID3DXSprite::Flush";
        LENSORA_FAULT_POINT(kCall);
        if (!m_begun) return Report(LogItem::CALL_ORDER, kCall);
        return drawQueued();
    }

    HRESULT End() override {
        constexpr const char* kCall = "ID3DXSprite::End";
        LENSORA_FAULT_POINT(kCall);
        if (!m_begun) return Report(LogItem::CALL_ORDER, kCall);
        // Cleared before drawing, so the sprite can be begun again even if the drawing fails.
        m_begun = false;
        return drawQueued();
    }

    // The sprite creates no device resources of its own: its vertices sit in ordinary memory and
    // are passed with each draw call. There is nothing to release or rebuild.
    HRESULT OnLostDevice() override { return S_OK; }
    HRESULT OnResetDevice() override { return S_OK; }

    HRESULT queue(const char* call, IDirect3DBaseTexture9* texture, const QuadVertex* vertices, UINT count) {
        if (!m_begun) return Report(LogItem::CALL_ORDER, call);
        try {
            m_vertices.insert(m_vertices.end(), vertices, vertices + count);
            // Only the latest batch is extended, so quads are drawn in the order they were queued:
            // textures A, A, B, A make three batches, not two.
            if (!m_batches.empty() && m_batches.back().texture == texture) {
                m_batches.back().count += count;
            } else {
                // The vertices are already appended, so the size minus count is where they start:
                // 6 added to 12 gives 18 - 6 = 12.
                m_batches.push_back({texture, static_cast<UINT>(m_vertices.size() - count), count});
                if (texture) texture->AddRef();
            }
        } catch (const std::bad_alloc&) {
            return Report(LogItem::OUT_OF_MEMORY, call);
        }
        return S_OK;
    }

private:
    ~Sprite() override {
        // Gives back the textures of quads that were queued but never drawn.
        clear();
        m_device->Release();
    }

    HRESULT drawQueued() {
        HRESULT result = S_OK;
        // With nothing queued, the device is not touched at all.
        if (!m_batches.empty()) {
            SavedState saved;
            result = save(m_device, &saved);
            if (SUCCEEDED(result)) {
                result = setDrawingState(m_device);
                for (const Batch& b : m_batches) {
                    HRESULT hr = m_device->SetTexture(0, b.texture);
                    if (SUCCEEDED(hr))
                        hr = m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, b.count / 3, &m_vertices[b.first],
                                                       sizeof(QuadVertex));
                    // The first failure is the one returned, but later batches are still tried.
                    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
                }
                const HRESULT restored = restore(m_device, &saved);
                if (SUCCEEDED(result)) result = restored;
            }
        }
        // Runs on failure too, so quads that could not be drawn are dropped and do not turn up
        // again at the next Flush or End.
        clear();
        return result;
    }

    // Keeps the capacity: a sprite reused every frame stops allocating.
    void clear() {
        for (const Batch& b : m_batches)
            if (b.texture) b.texture->Release();
        // clear() on a vector destroys the elements but keeps the storage.
        m_batches.clear();
        m_vertices.clear();
    }

    IDirect3DDevice9* m_device;
    bool m_begun = false;
    std::vector<QuadVertex> m_vertices;
    std::vector<Batch> m_batches;
};

}  // namespace

// Saves the state, draws at once and restores, so the caller's settings survive the call.
HRESULT DrawQuads(IDirect3DDevice9* pDevice, IDirect3DBaseTexture9* pTexture, const QuadVertex* pVertices,
                  UINT vertexCount) {
    constexpr const char* kCall = "lensora::d3dx9::DrawQuads";
    if (!pDevice || (!pVertices && vertexCount)) return Report(LogItem::NULL_ARGUMENT, kCall);
    // A quad is two triangles of three vertices each, so 12 vertices are two quads and go out as
    // 12 / 3 = 4 primitives.
    if (vertexCount % 6) return Report(LogItem::BAD_ARGUMENT, kCall, "a vertex count that is no multiple of 6");
    if (vertexCount == 0) return S_OK;
    SavedState saved;
    HRESULT hr = save(pDevice, &saved);
    if (FAILED(hr)) return hr;
    hr = setDrawingState(pDevice);
    if (SUCCEEDED(hr)) hr = pDevice->SetTexture(0, pTexture);
    if (SUCCEEDED(hr))
        hr = pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, vertexCount / 3, pVertices, sizeof(QuadVertex));
    // Runs even when setting the state or drawing failed, since some states may have changed by
    // then. An earlier failure takes precedence over one from restoring.
    const HRESULT restored = restore(pDevice, &saved);
    return FAILED(hr) ? hr : restored;
}

// The quads are drawn at the sprite's next Flush or End. The vertices are copied into the queue,
// so the caller's array may go once this returns.
HRESULT QueueQuads(ID3DXSprite* pSprite, IDirect3DBaseTexture9* pTexture, const QuadVertex* pVertices,
                   UINT vertexCount) {
    constexpr const char* kCall = "lensora::d3dx9::QueueQuads";
    if (!pSprite || (!pVertices && vertexCount)) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (vertexCount % 6) return Report(LogItem::BAD_ARGUMENT, kCall, "a vertex count that is no multiple of 6");
    // Every ID3DXSprite comes from D3DXCreateSprite below.
    return static_cast<Sprite*>(pSprite)->queue(kCall, pTexture, pVertices, vertexCount);
}

}  // namespace lensora::d3dx9

HRESULT D3DXCreateSprite(IDirect3DDevice9* pDevice, ID3DXSprite** ppSprite) {
    // Set to null before any check, so the caller does not keep a stale pointer when creation
    // fails.
    if (ppSprite) *ppSprite = nullptr;
    using lensora::d3dx9::LogItem;
    constexpr const char* kCall = "D3DXCreateSprite";
    LENSORA_FAULT_POINT(kCall);
    if (!pDevice || !ppSprite) return lensora::d3dx9::Report(LogItem::NULL_ARGUMENT, kCall);
    *ppSprite = new (std::nothrow) lensora::d3dx9::Sprite(pDevice);
    return *ppSprite ? S_OK : lensora::d3dx9::Report(LogItem::OUT_OF_MEMORY, kCall);
}
