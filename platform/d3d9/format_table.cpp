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

// clang-format off
const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8", GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     4, true, true, true, false, false, true, true, 0},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8", GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},
     4, true, true, true, false, false, true, true, 0},
    {D3DFMT_A8, "D3DFMT_A8", GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED},
     1, true, false, false, false, false, true, false, 0},
    {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F", GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 8, true, true, true, false, false, true, false, 0},
    {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F", GL_RGBA32F, GL_RGBA, GL_FLOAT,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 16, true, true, true, false, false, true, false, 0},
    {D3DFMT_R16F, "D3DFMT_R16F", GL_R16F, GL_RED, GL_HALF_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE},
     2, true, true, true, false, false, true, false, 0},
    {D3DFMT_R32F, "D3DFMT_R32F", GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE},
     4, true, true, true, false, false, true, false, 0},
    {D3DFMT_D16, "D3DFMT_D16", GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 2, false, false, false, true, false, false, false, 16},
    {D3DFMT_D24S8, "D3DFMT_D24S8", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 4, false, false, false, true, true, false, false, 24},
    {D3DFMT_D24X8, "D3DFMT_D24X8", GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, 4, false, false, false, true, false, false, false, 24},
};
// clang-format on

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
