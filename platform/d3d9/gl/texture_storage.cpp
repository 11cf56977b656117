/*
 * Gives textures and renderbuffers their GL memory, moves pixels into textures, and turns a
 * multisampled colour buffer into a texture that can be sampled. Allocation comes first: it
 * records the format that later uploads and resolves read back, and reports failure by collecting
 * GL's errors around the calls. Texture work is done on unit 0 through the shared state cache, so
 * each operation leaves its texture bound there. A resolve also moves both framebuffer bindings
 * and switches the scissor test off, and whoever draws next has to set those again through the
 * same cache.
 */
#include "platform/d3d9/gl/texture_storage.h"

#include <algorithm>

#include "platform/d3d9/gl/state_cache.h"

namespace lensora::d3d9 {
namespace {

// Each level halves the one above, rounding down, and no side goes below 1. For a 256 by 64
// texture, level 7 is 256 >> 7 = 2 wide, while 64 >> 7 = 0 is raised to 1 high.
GLsizei levelSize(UINT size, UINT level) { return static_cast<GLsizei>(std::max(1u, size >> level)); }

// Defines the levels of the texture bound to unit 0.
void defineLevels(const FormatInfo* format, UINT width, UINT height, UINT levels) {
    // GL otherwise expects a chain down to 1 by 1 and treats a shorter one as incomplete under a
    // mipmapping filter. levels must be at least 1, since 0 would wrap around in the subtraction.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    for (UINT level = 0; level < levels; ++level) {
        // The null pointer reserves memory without filling it, so a level's pixels are undefined
        // until an upload, a blit or mip generation writes them.
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(format->internalFormat),
                     levelSize(width, level), levelSize(height, level), 0, format->glFormat, format->glType, nullptr);
    }
}

}  // namespace

// GL's error flags are sticky, so errors left by earlier calls are drained first; what the second
// drain finds then belongs to this allocation. The format is stored before GL has accepted
// anything, so it is set even when the result is false.
bool TextureStorage::allocate(const FormatInfo* format, UINT width, UINT height, UINT levels) {
    m_format = format;
    DrainGlErrors();
    m_cache.bindTexture(0, name());
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, format->swizzle);
    defineLevels(format, width, height, levels);
    return !DrainGlErrors();
}

// Needs an earlier allocate, whose format describes the pixels. first points at the rectangle's
// own top-left pixel, not at the start of the level: for a rectangle at left 8, top 4 it is the
// address of pixel (8, 4), and GL steps rowLength pixels from there to reach row 5.
void TextureStorage::upload(UINT level, const RECT& rect, UINT rowLength, const BYTE* first) {
    m_cache.bindTexture(0, name());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowLength));
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, m_format->glFormat, m_format->glType, first);
    // The row length belongs to the context, not to the texture, and the state cache does not
    // shadow it. Left set, it would skew the next upload that expects 0, meaning rows as wide as
    // the rectangle.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Rebuilds the levels below the top from level 0, as far as the maximum level set in defineLevels,
// so level 0 must be up to date and whatever the lower levels held is overwritten.
void TextureStorage::generateMips() {
    m_cache.bindTexture(0, name());
    glGenerateMipmap(GL_TEXTURE_2D);
}

// Size and format are kept because resolve needs them later to make a texture that matches. The
// cache has no renderbuffer binding, so this binds directly and leaves none bound.
bool RenderbufferStorage::allocate(const FormatInfo* format, UINT width, UINT height, UINT samples) {
    m_format = format;
    m_width = width;
    m_height = height;
    DrainGlErrors();
    glBindRenderbuffer(GL_RENDERBUFFER, name());
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(samples), format->internalFormat,
                                     static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return !DrainGlErrors();
}

// The texture and its two framebuffers are built once and reused, but the blit runs on every call,
// so the returned texture is only as fresh as the last resolve. The name stays owned by this
// object and must not be deleted by the caller.
GLuint RenderbufferStorage::resolve(GlContext& context) {
    if (!m_resolve) {
        m_resolve = std::make_unique<Resolve>(context, m_cache);
        m_cache.bindTexture(0, m_resolve->texture.get());
        // A single level also sets the maximum level to 0, which keeps the texture complete even
        // when a sampler asks for mipmaps.
        defineLevels(m_format, m_width, m_height, 1);
        m_cache.bindReadFramebuffer(m_resolve->framebuffers.get(0));
        glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, name());
        m_cache.bindDrawFramebuffer(m_resolve->framebuffers.get(1));
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_resolve->texture.get(), 0);
    }
    // Repeated on every call because draws since the last resolve will have bound other
    // framebuffers. Right after the set-up above, the cache already holds these values and skips
    // them.
    m_cache.bindReadFramebuffer(m_resolve->framebuffers.get(0));
    m_cache.bindDrawFramebuffer(m_resolve->framebuffers.get(1));
    // The scissor test clips blits too; left on, pixels outside its rectangle would keep what an
    // earlier resolve wrote.
    m_cache.enable(GL_SCISSOR_TEST, false);
    const GLint w = static_cast<GLint>(m_width), h = static_cast<GLint>(m_height);
    // Reading from a multisampled buffer combines each pixel's samples into one. GL allows that
    // only between rectangles of equal size, hence the same corners on both sides; nothing is
    // flipped.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    return m_resolve->texture.get();
}

}  // namespace lensora::d3d9
