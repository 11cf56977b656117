// The textures draws sample, and a sampler object for each stage whose
// parameters the stage's sampler states give.
#pragma once

#include "platform/d3d9/gl/gl_names.h"
#include "platform/d3d9/gl/state_cache.h"
#include "platform/d3d9/objects.h"

namespace lensora::d3d9 {

class TextureUnits {
public:
    // With context current.
    TextureUnits(GlContext& context, StateCache& cache)
        : m_cache(cache), m_facts(context.facts()), m_samplers(context) {}
    TextureUnits(const TextureUnits&) = delete;
    TextureUnits& operator=(const TextureUnits&) = delete;

    // Binds stage's texture, or none; with a texture and samplerChanged, its
    // sampler takes samplerStates (by D3DSAMPLERSTATETYPE) first.
    void bind(int stage, Texture* texture, const DWORD* samplerStates, bool samplerChanged);

private:
    void applySampler(int stage, const DWORD* samplerStates);

    StateCache& m_cache;
    const GlFacts& m_facts;
    GlNames<GlKind::Sampler, kMaxSamplers> m_samplers;
};

}  // namespace lensora::d3d9
