// GL storage of textures and surfaces: a texture's mip chain with its lock
// uploads, and a renderbuffer with the single-sampled copy a multisampled
// colour one is read through. Made with the context's state cache, which
// binds them; rows run top-down in memory and in GL alike.
#pragma once

#include <memory>

#include "platform/d3d9/format_table.h"
#include "platform/d3d9/gl/gl_names.h"

namespace lensora::d3d9 {

class TextureStorage {
public:
    TextureStorage(GlContext& context, StateCache& cache) : m_texture(context, &cache), m_cache(cache) {}

    // levels mip levels of format, the format's swizzle applied; false when
    // GL refuses the storage.
    bool allocate(const FormatInfo* format, UINT width, UINT height, UINT levels);
    GLuint name() const { return m_texture.get(); }
    // Writes rect of level from rows rowLength pixels long, first at its top-left pixel.
    void upload(UINT level, const RECT& rect, UINT rowLength, const BYTE* first);
    void generateMips();

private:
    GlNames<GlKind::Texture> m_texture;
    StateCache& m_cache;
    const FormatInfo* m_format = nullptr;
};

class RenderbufferStorage {
public:
    RenderbufferStorage(GlContext& context, StateCache& cache) : m_renderbuffer(context), m_cache(cache) {}

    // samples: 0 for a single-sampled renderbuffer. False when GL refuses it.
    bool allocate(const FormatInfo* format, UINT width, UINT height, UINT samples);
    GLuint name() const { return m_renderbuffer.get(); }
    // A single-sampled texture holding the colour pixels as they are now;
    // context: the one that made the renderbuffer.
    GLuint resolve(GlContext& context);

private:
    struct Resolve {
        Resolve(GlContext& context, StateCache& cache) : texture(context, &cache), framebuffers(context) {}
        GlNames<GlKind::Texture> texture;
        GlNames<GlKind::Framebuffer, 2> framebuffers;  // read, draw
    };
    GlNames<GlKind::Renderbuffer> m_renderbuffer;
    StateCache& m_cache;
    const FormatInfo* m_format = nullptr;
    UINT m_width = 0;
    UINT m_height = 0;
    std::unique_ptr<Resolve> m_resolve;  // made at the first resolve
};

}  // namespace lensora::d3d9
