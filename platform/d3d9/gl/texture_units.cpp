/*
 * Readies one texture stage for a draw by binding its texture and a sampler object to the GL unit
 * of the same number. Filtering and addressing live in the sampler object rather than in the
 * texture, so one texture can be read differently on two stages. The translation from Direct3D
 * sampler states runs only when the caller says they changed, and the result goes through the
 * state cache.
 */
#include "platform/d3d9/gl/texture_units.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/d3d9/gl/translation.h"

namespace lensora::d3d9 {

// Sampler states are not looked at while the stage has no texture, so a change passed along with a
// null texture is not applied; the caller has to report it again once a texture is there. stage
// must be below kMaxSamplers.
void TextureUnits::bind(int stage, Texture* texture, const DWORD* samplerStates, bool samplerChanged) {
    // Goes before the bind because texture work such as TextureStorage's binds to unit 0 and would
    // replace a binding already made for stage 0.
    if (texture) texture->prepareForSampling();
    m_cache.bindTexture(stage, texture ? texture->textureName() : 0);
    if (!texture) return;
    if (samplerChanged) applySampler(stage, samplerStates);
    m_cache.bindSampler(stage, m_samplers.get(stage));
}

// Direct3D has separate minification and mip filters where GL has one value for both. A LINEAR
// minification filter with a POINT mip filter, for example, becomes GL_LINEAR_MIPMAP_NEAREST.
void TextureUnits::applySampler(int stage, const DWORD* ss) {
    const bool linearMin = ss[D3DSAMP_MINFILTER] == D3DTEXF_LINEAR || ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC;
    SamplerParameters p = {};
    // Stands when the mip filter is neither POINT nor LINEAR: a filter without a mipmap part reads
    // the base level alone.
    p.minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
    if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
        p.minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_LINEAR)
        p.minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    // An anisotropic magnification filter counts as linear here; its anisotropy is handled
    // separately below.
    p.magFilter =
        ss[D3DSAMP_MAGFILTER] == D3DTEXF_POINT || ss[D3DSAMP_MAGFILTER] == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR;
    // Lookup indexes the table without a fallback, so the stored address modes must already have
    // passed Covers.
    p.wrapS = Lookup(kAddressModes, ss[D3DSAMP_ADDRESSU]);
    p.wrapT = Lookup(kAddressModes, ss[D3DSAMP_ADDRESSV]);
    const bool anisotropic =
        ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    // A requested 0 becomes 1, and 16 on a GL that offers 8 becomes 8. The clamp needs the GL
    // maximum to be at least 1. Without an anisotropic filter the value is 1, which turns the
    // effect off whatever the state says.
    p.anisotropy =
        anisotropic ? std::clamp(static_cast<float>(ss[D3DSAMP_MAXANISOTROPY]), 1.0f, m_facts.maxAnisotropy) : 1.0f;
    // The bias is a float in the DWORD, as Direct3D passes it. The largest
    // level Direct3D may sample, counted from the top, is a lower bound on
    // GL's level of detail; 0 leaves GL's own bound.
    const float bias = std::bit_cast<float>(ss[D3DSAMP_MIPMAPLODBIAS]);
    // The DWORD can hold any bit pattern: 0xBF800000 reads as -1.0, a bias towards larger levels,
    // and one that reads as NaN counts as no bias.
    p.lodBias = std::isnan(bias) ? 0.0f : bias;
    const DWORD maxMipLevel = ss[D3DSAMP_MAXMIPLEVEL];
    // A value of 2 keeps the level of detail at 2.0 or more, so a mipmapped read leaves levels 0
    // and 1 alone.
    p.minLod = maxMipLevel == 0 ? -1000.0f : static_cast<float>(maxMipLevel);
    p.border = ss[D3DSAMP_BORDERCOLOR];
    m_cache.samplerParameters(stage, m_samplers.get(stage), p, m_facts.anisotropic);
}

}  // namespace lensora::d3d9
