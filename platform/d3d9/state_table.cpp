// The state rows and their checks.
#include "platform/d3d9/state_table.h"

#include "platform/d3d9/gl/translation.h"

namespace lensora::d3d9 {
namespace {

// Holds the device's render, sampler and texture-stage states as three constant tables and answers
// questions about them. A caller looks up a row by its state number, then hands the row and a
// proposed value to CheckStateValue, which gives D3D_OK or the result of a logged report. Nothing
// here is written at run time and the lookups return pointers into the tables, so a row pointer
// stays valid for the whole program. The order and upper bound of each table are checked at
// compile time.
constexpr DWORD kAllChannels =
    D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA;

// D3DRS_ZENABLE's default follows the auto depth-stencil surface (setDefaultState).
// Rows with no dirty group: D3DRS_SHADEMODE takes Gouraud shading alone, which
// is how GL interpolates; lighting acts on untransformed vertices without a
// vertex shader, which draws refuse, so both of its values hold by themselves;
// D3DSAMP_ADDRESSW addresses volume textures, which the device does not make.
// The scissor test goes to GL at every draw (state_table.h).
// clang-format off
constexpr StateRow kRenderStates[] = {
    {D3DRS_ZENABLE,                  "ZEnable",           D3DZB_FALSE,      0, ValueType::Bool,       kDirtyRaster},
    {D3DRS_FILLMODE,                 "FillMode",          D3DFILL_SOLID,    0, ValueType::Fill,       kDirtyRaster},
    {D3DRS_SHADEMODE,                nullptr,             D3DSHADE_GOURAUD, 0, ValueType::Shade,      0},
    {D3DRS_ZWRITEENABLE,             "ZWriteEnable",      TRUE,             0, ValueType::Bool,       kDirtyRaster},
    {D3DRS_ALPHATESTENABLE,          nullptr,             FALSE,            0, ValueType::Bool,       kDirtyFixedFunction},
    {D3DRS_SRCBLEND,                 "SrcBlend",          D3DBLEND_ONE,     0, ValueType::Blend,      kDirtyRaster},
    {D3DRS_DESTBLEND,                "DestBlend",         D3DBLEND_ZERO,    0, ValueType::Blend,      kDirtyRaster},
    {D3DRS_CULLMODE,                 "CullMode",          D3DCULL_CCW,      0, ValueType::Cull,       kDirtyRaster},
    {D3DRS_ZFUNC,                    "ZFunc",             D3DCMP_LESSEQUAL, 0, ValueType::CmpFunc,    kDirtyRaster},
    {D3DRS_ALPHAREF,                 nullptr,             0,                0, ValueType::Any,        kDirtyFixedFunction},
    {D3DRS_ALPHAFUNC,                nullptr,             D3DCMP_ALWAYS,    0, ValueType::CmpFunc,    kDirtyFixedFunction},
    {D3DRS_ALPHABLENDENABLE,         "AlphaBlendEnable",  FALSE,            0, ValueType::Bool,       kDirtyRaster},
    {D3DRS_STENCILENABLE,            nullptr,             FALSE,            0, ValueType::Bool,       kDirtyRaster},
    {D3DRS_TEXTUREFACTOR,            nullptr,             0xFFFFFFFF,       0, ValueType::Any,        kDirtyFixedFunction},
    {D3DRS_LIGHTING,                 nullptr,             TRUE,             0, ValueType::Bool,       0},
    {D3DRS_COLORWRITEENABLE,         "ColorWriteEnable",  kAllChannels,     0, ValueType::ColorWrite, kDirtyRaster},
    {D3DRS_BLENDOP,                  "BlendOp",           D3DBLENDOP_ADD,   0, ValueType::BlendOp,    kDirtyRaster},
    {D3DRS_SCISSORTESTENABLE,        "ScissorTestEnable", FALSE,            0, ValueType::Bool,       0},
    {D3DRS_SEPARATEALPHABLENDENABLE, nullptr,             FALSE,            0, ValueType::Bool,       kDirtyRaster},
    {D3DRS_SRCBLENDALPHA,            nullptr,             D3DBLEND_ONE,     0, ValueType::Blend,      kDirtyRaster},
    {D3DRS_DESTBLENDALPHA,           nullptr,             D3DBLEND_ZERO,    0, ValueType::Blend,      kDirtyRaster},
    {D3DRS_BLENDOPALPHA,             nullptr,             D3DBLENDOP_ADD,   0, ValueType::BlendOp,    kDirtyRaster},
};

// The border colour and the LOD bias are kept as raw DWORD bits. The bias default of 0 is also the
// bit pattern of 0.0f, so it needs no conversion.
constexpr StateRow kSamplerStates[] = {
    {D3DSAMP_ADDRESSU,      "AddressU",      D3DTADDRESS_WRAP, 0, ValueType::Address,   kDirtySampler},
    {D3DSAMP_ADDRESSV,      "AddressV",      D3DTADDRESS_WRAP, 0, ValueType::Address,   kDirtySampler},
    {D3DSAMP_ADDRESSW,      "AddressW",      D3DTADDRESS_WRAP, 0, ValueType::Address,   0},
    {D3DSAMP_BORDERCOLOR,   "BorderColor",   0,                0, ValueType::Any,       kDirtySampler},
    {D3DSAMP_MAGFILTER,     "MagFilter",     D3DTEXF_POINT,    0, ValueType::Filter,    kDirtySampler},
    {D3DSAMP_MINFILTER,     "MinFilter",     D3DTEXF_POINT,    0, ValueType::Filter,    kDirtySampler},
    {D3DSAMP_MIPFILTER,     "MipFilter",     D3DTEXF_NONE,     0, ValueType::MipFilter, kDirtySampler},
    {D3DSAMP_MIPMAPLODBIAS, nullptr,         0,                0, ValueType::Any,       kDirtySampler},
    {D3DSAMP_MAXMIPLEVEL,   "MaxMipLevel",   0,                0, ValueType::Any,       kDirtySampler},
    {D3DSAMP_MAXANISOTROPY, "MaxAnisotropy", 1,                0, ValueType::Any,       kDirtySampler},
};

// The third column is the default for stages 1 and up, the fourth for stage 0. COLOROP therefore
// starts as D3DTOP_MODULATE on stage 0, which multiplies the texture by the current colour, and as
// D3DTOP_DISABLE on stage 1, which ends the cascade there.
constexpr StateRow kStageStates[] = {
    {D3DTSS_COLOROP,   nullptr, D3DTOP_DISABLE, D3DTOP_MODULATE,   ValueType::ColorOp,  kDirtyFixedFunction},
    {D3DTSS_COLORARG1, nullptr, D3DTA_TEXTURE,  D3DTA_TEXTURE,     ValueType::ColorArg, kDirtyFixedFunction},
    {D3DTSS_COLORARG2, nullptr, D3DTA_CURRENT,  D3DTA_CURRENT,     ValueType::ColorArg, kDirtyFixedFunction},
    {D3DTSS_ALPHAOP,   nullptr, D3DTOP_DISABLE, D3DTOP_SELECTARG1, ValueType::AlphaOp,  kDirtyFixedFunction},
    {D3DTSS_ALPHAARG1, nullptr, D3DTA_TEXTURE,  D3DTA_TEXTURE,     ValueType::AlphaArg, kDirtyFixedFunction},
    {D3DTSS_ALPHAARG2, nullptr, D3DTA_CURRENT,  D3DTA_CURRENT,     ValueType::AlphaArg, kDirtyFixedFunction},
};
// clang-format on

template <size_t N>
constexpr bool Ascending(const StateRow (&rows)[N], DWORD count) {
    // Starts at 1 because each row is compared with the one before it. The comparison refuses
    // equal neighbours too, so a state listed twice does not compile.
    for (size_t i = 1; i < N; ++i) {
        if (rows[i].state <= rows[i - 1].state) return false;
    }
    // In ascending rows the last one is the largest, so it alone has to be below count. For the
    // stage states that is D3DTSS_ALPHAARG2, 6, against a count of 7.
    return rows[N - 1].state < count;
}
// A state number serves as an index into the shadow state's arrays, so a row past the count would
// reach outside them. A new largest state needs its count raised in the header first.
static_assert(Ascending(kRenderStates, kRenderStateCount) && Ascending(kSamplerStates, kSamplerStateCount) &&
                  Ascending(kStageStates, kStageStateCount),
              "rows run in the order of the Direct3D values and fit the shadow state's arrays");

// A linear scan, at most 22 rows for the render states. The result is the address of the table's
// own row, or nullptr when no row has the state.
template <size_t N>
const StateRow* find(const StateRow (&rows)[N], DWORD state) {
    for (const StateRow& row : rows) {
        if (row.state == state) return &row;
    }
    return nullptr;
}

}  // namespace

std::span<const StateRow> RenderStateRows() { return kRenderStates; }
std::span<const StateRow> SamplerStateRows() { return kSamplerStates; }
std::span<const StateRow> StageStateRows() { return kStageStates; }

// The three kinds of state number overlap, so the caller has to pick the matching lookup: 7 is
// D3DRS_ZENABLE here but D3DSAMP_MIPFILTER in FindSamplerState.
const StateRow* FindRenderState(DWORD state) { return find(kRenderStates, state); }
const StateRow* FindSamplerState(DWORD state) { return find(kSamplerStates, state); }
const StateRow* FindStageState(DWORD state) { return find(kStageStates, state); }

// The check goes by the row's value type and not by its state, so rows of one type share one rule.
// The call name is used only in the report of a refusal.
HRESULT CheckStateValue(const StateRow& row, DWORD value, const char* call) {
    switch (row.type) {
        // These types have no range check. A Bool of 2 passes, as do colour-write bits beyond the
        // four channels, so whatever reads the stored value has to cope with any DWORD.
        case ValueType::Any:
        case ValueType::Bool:
        case ValueType::ColorWrite:
            return D3D_OK;
        case ValueType::CmpFunc:
            return Covers(kCompareFunctions, value) ? D3D_OK : Report(LogItem::BAD_STATE_VALUE, call, "a D3DCMPFUNC");
        case ValueType::Cull:
            return Covers(kCullModes, value) ? D3D_OK : Report(LogItem::BAD_STATE_VALUE, call, "D3DRS_CULLMODE");
        case ValueType::Fill:
            return Covers(kFillModes, value) ? D3D_OK : Report(LogItem::BAD_STATE_VALUE, call, "D3DRS_FILLMODE");
        case ValueType::Shade:
            if (value == D3DSHADE_GOURAUD) return D3D_OK;
            // Flat shading is a valid Direct3D value that the device does not offer, so it gets
            // its own log item. Other values, such as 3, are reported as bad ones.
            if (value == D3DSHADE_FLAT) return Report(LogItem::UNSUPPORTED_SHADE_MODE, call);
            return Report(LogItem::BAD_STATE_VALUE, call, "D3DRS_SHADEMODE");
        case ValueType::Blend:
            return Covers(kBlendFactors, value) ? D3D_OK : Report(LogItem::UNSUPPORTED_BLEND_FACTOR, call);
        case ValueType::BlendOp:
            return Covers(kBlendOperations, value) ? D3D_OK : Report(LogItem::BAD_STATE_VALUE, call, "a D3DBLENDOP");
        case ValueType::Filter:
            // The filters run from D3DTEXF_NONE, 0, to D3DTEXF_ANISOTROPIC, 3. The value is
            // unsigned, so the upper bound is enough: 3 passes and 4 is refused.
            return value <= D3DTEXF_ANISOTROPIC ? D3D_OK : Report(LogItem::UNSUPPORTED_TEXTURE_FILTER, call);
        case ValueType::MipFilter:
            // The strict comparison is the whole difference from Filter: 2, linear, passes and 3,
            // anisotropic, is refused between mip levels.
            return value < D3DTEXF_ANISOTROPIC ? D3D_OK : Report(LogItem::UNSUPPORTED_TEXTURE_FILTER, call);
        case ValueType::Address:
            return Covers(kAddressModes, value) ? D3D_OK
                                                : Report(LogItem::BAD_STATE_VALUE, call, "a D3DTEXTUREADDRESS");
        case ValueType::ColorOp:
        case ValueType::AlphaOp:
            // Takes the operations 1 to 4: disable, the two argument selects and modulate.
            // D3DTOP_MODULATE2X, 5, is refused, and so is 0, which is no operation.
            if (value >= D3DTOP_DISABLE && value <= D3DTOP_MODULATE) return D3D_OK;
            return Report(row.type == ValueType::ColorOp ? LogItem::UNSUPPORTED_COLOR_OPERATION
                                                         : LogItem::UNSUPPORTED_ALPHA_OPERATION,
                          call);
        case ValueType::ColorArg:
        case ValueType::AlphaArg:
            // Takes diffuse, current, texture and texture factor, 0 to 3. The modifier flags lie
            // above that range, so D3DTA_TEXTURE with D3DTA_COMPLEMENT, 0x12, is refused as well.
            if (value <= D3DTA_TFACTOR) return D3D_OK;
            return Report(row.type == ValueType::ColorArg ? LogItem::UNSUPPORTED_COLOR_ARGUMENT
                                                          : LogItem::UNSUPPORTED_ALPHA_ARGUMENT,
                          call);
    }
    // Each ValueType returns from its own case. With no default label, a compiler can warn when a
    // new type is added without a check.
    return D3D_OK;
}

}  // namespace lensora::d3d9
