// Every render, sampler and texture-stage state the device takes, one row
// each: the device's defaults, its setters' checks, the dirty group a change
// marks and the effect files' state names all read these rows. A state the
// device cannot honour in some value refuses that value with a named log item;
// none is stored and left unapplied. Adding a state is a row here and, when
// GL has to see it, its apply step in the flush.
#pragma once

#include <span>

#include "platform/d3d9/log.h"

namespace lensora::d3d9 {

constexpr int kMaxTextureStages = 8;
// Stages the fixed-function programs combine; SetTextureStageState refuses
// any operation on the stages after them.
constexpr int kFixedFunctionStages = 2;
// Array sizes of the shadow state: one past the largest state of each kind.
constexpr DWORD kRenderStateCount = D3DRS_BLENDOPALPHA + 1;
// Direct3D's sampler states run to 13; the getters answer for all of them.
constexpr DWORD kSamplerStateCount = 14;
constexpr DWORD kStageStateCount = D3DTSS_ALPHAARG2 + 1;

// Dirty groups: setters set them, the flush applies each marked group and
// clears it. Textures and the scissor test go to GL at every draw instead:
// a texture may have changed its pixels since, and clears, resolves and
// presents take the scissor test over.
enum DirtyBits : unsigned {
    kDirtyFramebuffer = 1u << 0,
    kDirtyViewport = 1u << 1,
    kDirtyRaster = 1u << 2,
    kDirtyFixedFunction = 1u << 3,
    kDirtyAll = kDirtyFramebuffer | kDirtyViewport | kDirtyRaster | kDirtyFixedFunction,
    // Not a bit of the device's groups: a sampler state marks its own
    // sampler's stage (Device::m_dirtySamplers).
    kDirtySampler = 1u << 31,
};

// The values a state takes: its check, and the names effect files give them.
enum class ValueType {
    Any,         // every DWORD: flags, counts, colours and float bits
    Bool,        // TRUE or FALSE; effect files name them, the device takes any
    ColorWrite,  // D3DCOLORWRITEENABLE bits; effect files join names with '|'
    CmpFunc,
    Cull,
    Fill,
    Shade,  // D3DSHADE_GOURAUD only: flat shading is refused
    Blend,
    BlendOp,
    Filter,
    MipFilter,  // a Filter without D3DTEXF_ANISOTROPIC
    Address,
    ColorOp,
    AlphaOp,
    ColorArg,
    AlphaArg,
};

struct StateRow {
    DWORD state;             // D3DRENDERSTATETYPE, D3DSAMPLERSTATETYPE or D3DTEXTURESTAGESTATETYPE
    const char* effectName;  // the name effect files set it by, or nullptr
    DWORD defaultValue;      // for stage states, that of the stages after stage 0
    DWORD stageZeroDefault;  // stage states: stage 0's default; otherwise unused
    ValueType type;
    unsigned dirty;  // the group a change marks; 0: none (nothing follows it, or the scissor test)
};

std::span<const StateRow> RenderStateRows();
std::span<const StateRow> SamplerStateRows();
std::span<const StateRow> StageStateRows();

// The row of a state, or nullptr for a state the device does not take.
const StateRow* FindRenderState(DWORD state);
const StateRow* FindSamplerState(DWORD state);
const StateRow* FindStageState(DWORD state);

// D3D_OK when the state takes value; otherwise the report of its refusal.
HRESULT CheckStateValue(const StateRow& row, DWORD value, const char* call);

}  // namespace lensora::d3d9
