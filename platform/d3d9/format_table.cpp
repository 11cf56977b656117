// The format table. Memory layouts follow Direct3D 9: names list channels from
// the most significant bit, so A8R8G8B8 is B,G,R,A bytes and A16B16G16R16F is
// R,G,B,A halves. Channels a format lacks read as 1 (alpha of X8R8G8B8, G/B/A
// of the one-channel float formats) and A8 reads as (0, 0, 0, a).
//
// Blending: OpenGL 3.3 core blends into every colour-renderable format,
// 32-bit float ones included (blending of float buffers is core since 3.0 and
// has no capability query), so every renderable entry is blendable.
#include "platform/d3d9/format_table.h"

#include <cstdio>

namespace lensora::d3d9 {
namespace {

const FormatInfo kFormats[] = {
    {.format = D3DFMT_A8R8G8B8,
     .name = "D3DFMT_A8R8G8B8",
     .internalFormat = GL_RGBA8,
     .glFormat = GL_BGRA,
     .glType = GL_UNSIGNED_BYTE,
     .bytesPerPixel = 4,
     .texture = true,
     .renderable = true,
     .blendable = true,
     .lockable = true,
     .backBuffer = true},
    {.format = D3DFMT_X8R8G8B8,
     .name = "D3DFMT_X8R8G8B8",
     .internalFormat = GL_RGBA8,
     .glFormat = GL_BGRA,
     .glType = GL_UNSIGNED_BYTE,
     .swizzle = {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},
     .bytesPerPixel = 4,
     .texture = true,
     .renderable = true,
     .blendable = true,
     .lockable = true,
     .backBuffer = true},
    {.format = D3DFMT_A8,
     .name = "D3DFMT_A8",
     .internalFormat = GL_R8,
     .glFormat = GL_RED,
     .glType = GL_UNSIGNED_BYTE,
     .swizzle = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED},
     .bytesPerPixel = 1,
     .texture = true,
     .lockable = true},
    {.format = D3DFMT_A16B16G16R16F,
     .name = "D3DFMT_A16B16G16R16F",
     .internalFormat = GL_RGBA16F,
     .glFormat = GL_RGBA,
     .glType = GL_HALF_FLOAT,
     .bytesPerPixel = 8,
     .texture = true,
     .renderable = true,
     .blendable = true,
     .lockable = true},
    {.format = D3DFMT_A32B32G32R32F,
     .name = "D3DFMT_A32B32G32R32F",
     .internalFormat = GL_RGBA32F,
     .glFormat = GL_RGBA,
     .glType = GL_FLOAT,
     .bytesPerPixel = 16,
     .texture = true,
     .renderable = true,
     .blendable = true,
     .lockable = true},
    {.format = D3DFMT_R16F,
     .name = "D3DFMT_R16F",
     .internalFormat = GL_R16F,
     .glFormat = GL_RED,
     .glType = GL_HALF_FLOAT,
     .swizzle = {GL_RED, GL_ONE, GL_ONE, GL_ONE},
     .bytesPerPixel = 2,
     .texture = true,
     .renderable = true,
     .blendable = true,
     .lockable = true},
    {.format = D3DFMT_R32F,
     .name = "D3DFMT_R32F",
     .internalFormat = GL_R32F,
     .glFormat = GL_RED,
     .glType = GL_FLOAT,
     .swizzle = {GL_RED, GL_ONE, GL_ONE, GL_ONE},
     .bytesPerPixel = 4,
     .texture = true,
     .renderable = true,
     .blendable = true,
     .lockable = true},
    {.format = D3DFMT_D16,
     .name = "D3DFMT_D16",
     .internalFormat = GL_DEPTH_COMPONENT16,
     .glFormat = GL_DEPTH_COMPONENT,
     .glType = GL_UNSIGNED_SHORT,
     .bytesPerPixel = 2,
     .depth = true,
     .depthBits = 16},
    {.format = D3DFMT_D24S8,
     .name = "D3DFMT_D24S8",
     .internalFormat = GL_DEPTH24_STENCIL8,
     .glFormat = GL_DEPTH_STENCIL,
     .glType = GL_UNSIGNED_INT_24_8,
     .bytesPerPixel = 4,
     .depth = true,
     .stencil = true,
     .depthBits = 24},
    {.format = D3DFMT_D24X8,
     .name = "D3DFMT_D24X8",
     .internalFormat = GL_DEPTH_COMPONENT24,
     .glFormat = GL_DEPTH_COMPONENT,
     .glType = GL_UNSIGNED_INT,
     .bytesPerPixel = 4,
     .depth = true,
     .depthBits = 24},
};

}  // namespace

const FormatInfo* FindFormat(D3DFORMAT format) {
    for (const FormatInfo& info : kFormats) {
        if (info.format == format) return &info;
    }
    return nullptr;
}

const char* FormatName(D3DFORMAT format) {
    if (const FormatInfo* info = FindFormat(format)) return info->name;
    switch (format) {
        case D3DFMT_UNKNOWN:
            return "D3DFMT_UNKNOWN";
        case D3DFMT_INDEX16:
            return "D3DFMT_INDEX16";
        case D3DFMT_INDEX32:
            return "D3DFMT_INDEX32";
        case D3DFMT_R5G6B5:
            return "D3DFMT_R5G6B5";
        default:
            break;
    }
    static char buffer[32];
    std::snprintf(buffer, sizeof buffer, "D3DFMT_%u", static_cast<unsigned>(format));
    return buffer;
}

}  // namespace lensora::d3d9
