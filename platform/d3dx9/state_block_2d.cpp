// The 2D state block and what it saves.
#include "platform/d3dx9/state_block_2d.h"

#include <iterator>

namespace lensora::d3dx9 {
namespace {

// Puts a device into one fixed set of states for 2D drawing and can put the earlier ones back.
// Tables of state and value rows drive both directions: Set2DState writes their values, while
// Saved2DState uses the same rows as the list of what to read in its constructor and to write in
// restore. A Saved2DState therefore has to be built before Set2DState runs, or it would record the
// 2D block as the caller's state. A row added to a table is saved and restored without further
// code, but its count in the header must grow with it.
struct RenderStateValue {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// Depth writes need no row: with the depth test off GL writes no depth.
constexpr RenderStateValue kRenderStates[] = {
    {D3DRS_ZENABLE, D3DZB_FALSE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_CULLMODE, D3DCULL_NONE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    // The target's alpha as coverage: an opaque target stays opaque.
    {D3DRS_SEPARATEALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCALPHA},
    {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
    {D3DRS_COLORWRITEENABLE,
     D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA},
};

// A stage state is addressed by stage and type together, so a row carries both.
struct StageStateValue {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE type;
    DWORD value;
};

// Disabling stage 1 ends the texture cascade after stage 0, whatever the caller has set up in
// later stages.
constexpr StageStateValue kStageStates[] = {
    {0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
    {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE}, {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
    {1, D3DTSS_COLOROP, D3DTOP_DISABLE},  {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};

// No sampler index is kept: the rows are read and written for sampler 0, the one that samples
// texture 0.
struct SamplerStateValue {
    D3DSAMPLERSTATETYPE type;
    DWORD value;
};

// Glyphs are placed on whole pixels, so bilinear sampling hits texel centres
// and reproduces the atlas exactly.
constexpr SamplerStateValue kSamplerStates[] = {
    {D3DSAMP_MINFILTER, D3DTEXF_LINEAR},   {D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},   {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
    {D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP}, {D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP},
};

// What is saved: the block's states and the scissor test that Clip::Scissor turns on.
constexpr size_t kSavedRenderStates = std::size(kRenderStates) + 1;
// Index 14, one past the 14 table rows, stands for the scissor test, so the save and restore loops
// need no special case for it.
D3DRENDERSTATETYPE savedRenderState(size_t i) {
    return i < std::size(kRenderStates) ? kRenderStates[i].state : D3DRS_SCISSORTESTENABLE;
}

// The loops run over the tables but index member arrays sized by the header's numbers; a table
// longer than its array would be written past the end.
static_assert(Saved2DState::kRenderStateCount == kSavedRenderStates &&
                  Saved2DState::kStageStateCount == std::size(kStageStates) &&
                  Saved2DState::kSamplerStateCount == std::size(kSamplerStates),
              "the saved lists are the block's");

}  // namespace

// After a failure hr keeps its value and the remaining calls are skipped, so the device can be
// left with part of the block set; restore on an earlier Saved2DState undoes that.
HRESULT Set2DState(IDirect3DDevice9* device, DWORD fvf, Clip clip) {
    HRESULT hr = d3d9::SetShaderProgram(device, nullptr);
    for (const RenderStateValue& r : kRenderStates)
        if (SUCCEEDED(hr)) hr = device->SetRenderState(r.state, r.value);
    // Clip::Keep does not turn the test off, so a caller's own clipping still applies. The
    // rectangle is not set here.
    if (SUCCEEDED(hr) && clip == Clip::Scissor) hr = device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    for (const StageStateValue& t : kStageStates)
        if (SUCCEEDED(hr)) hr = device->SetTextureStageState(t.stage, t.type, t.value);
    for (const SamplerStateValue& s : kSamplerStates)
        if (SUCCEEDED(hr)) hr = device->SetSamplerState(0, s.type, s.value);
    if (SUCCEEDED(hr)) hr = device->SetFVF(fvf);
    return hr;
}

Saved2DState::Saved2DState(IDirect3DDevice9* device) : m_device(device) {
    HRESULT hr = S_OK;
    for (size_t i = 0; i < kSavedRenderStates && SUCCEEDED(hr); ++i)
        hr = device->GetRenderState(savedRenderState(i), &m_renderStates[i]);
    for (size_t i = 0; i < std::size(kStageStates) && SUCCEEDED(hr); ++i)
        hr = device->GetTextureStageState(kStageStates[i].stage, kStageStates[i].type, &m_stageStates[i]);
    for (size_t i = 0; i < std::size(kSamplerStates) && SUCCEEDED(hr); ++i)
        hr = device->GetSamplerState(0, kSamplerStates[i].type, &m_samplerStates[i]);
    if (SUCCEEDED(hr)) hr = device->GetFVF(&m_fvf);
    if (SUCCEEDED(hr)) hr = device->GetScissorRect(&m_scissor);
    // Both getters add a reference, as Direct3D's do.
    if (SUCCEEDED(hr)) hr = device->GetTexture(0, &m_texture);
    if (SUCCEEDED(hr)) hr = d3d9::GetShaderProgram(device, &m_program);
    m_status = hr;
    if (FAILED(hr)) {
        // Nothing was changed yet: give back what was taken and restore nothing.
        if (m_texture) m_texture->Release();
        if (m_program) m_program->Release();
        m_texture = nullptr;
        m_program = nullptr;
        m_restored = true;
    }
}

// The flag is set before the writes, so the destructor's call after an explicit one does nothing
// and the two references are released only once.
HRESULT Saved2DState::restore() {
    if (m_restored) return S_OK;
    m_restored = true;
    HRESULT result = S_OK;
    // Unlike in Set2DState, a failure does not stop the sequence: the other states are still
    // written back.
    const auto keep = [&](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    };
    for (size_t i = 0; i < kSavedRenderStates; ++i)
        keep(m_device->SetRenderState(savedRenderState(i), m_renderStates[i]));
    for (size_t i = 0; i < std::size(kStageStates); ++i)
        keep(m_device->SetTextureStageState(kStageStates[i].stage, kStageStates[i].type, m_stageStates[i]));
    for (size_t i = 0; i < std::size(kSamplerStates); ++i)
        keep(m_device->SetSamplerState(0, kSamplerStates[i].type, m_samplerStates[i]));
    keep(m_device->SetFVF(m_fvf));
    keep(m_device->SetScissorRect(&m_scissor));
    keep(m_device->SetTexture(0, m_texture));
    keep(d3d9::SetShaderProgram(m_device, m_program));
    if (m_texture) m_texture->Release();
    if (m_program) m_program->Release();
    return result;
}

}  // namespace lensora::d3dx9
