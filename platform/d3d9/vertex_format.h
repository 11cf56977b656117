// The flexible vertex formats (D3DFVF_*) decoded once, for the device's vertex
// input and the helper library's meshes alike, and D3DCOLOR as four floats.
#pragma once

#include <array>

#include "platform/d3d9/d3d9.h"

namespace lensora::d3d9 {

// Where each element sits in a vertex, in Direct3D's order: position, normal,
// diffuse, specular, texture coordinates.
struct FvfLayout {
    bool valid = false;     // only these bits, the position none, XYZ or XYZRHW, at most 8 texture sets
    UINT positionSize = 0;  // floats: 3 (XYZ), 4 (XYZRHW), 0 without a position
    int normal = -1;        // byte offsets, -1 when absent
    int diffuse = -1;
    int specular = -1;
    int texCoords = -1;
    UINT texCount = 0;  // two floats each: the texture-size bits above TEXCOUNT must be zero
    UINT stride = 0;
};

constexpr FvfLayout DecodeFvf(DWORD fvf) {
    constexpr DWORD kKnown =
        D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
    FvfLayout layout;
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    const UINT texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if ((fvf & ~kKnown) || (position != 0 && position != D3DFVF_XYZ && position != D3DFVF_XYZRHW) || texCount > 8) {
        return layout;
    }
    layout.positionSize = position == D3DFVF_XYZ ? 3 : position == D3DFVF_XYZRHW ? 4 : 0;
    UINT offset = layout.positionSize * 4;
    if (fvf & D3DFVF_NORMAL) {
        layout.normal = static_cast<int>(offset);
        offset += 12;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        layout.diffuse = static_cast<int>(offset);
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        layout.specular = static_cast<int>(offset);
        offset += 4;
    }
    if (texCount > 0) layout.texCoords = static_cast<int>(offset);
    layout.texCount = texCount;
    layout.stride = offset + texCount * 8;
    layout.valid = true;
    return layout;
}

static_assert(DecodeFvf(D3DFVF_XYZRHW | D3DFVF_TEX1).stride == 24, "x, y, z, rhw, u, v");
static_assert(DecodeFvf(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1).texCoords == 28,
              "x, y, z, nx, ny, nz, colour, then u, v");

// The vertex attributes of every program the device links, at the locations
// its vertex input feeds: what a vertex format lacks reads the device's
// constant value instead (VertexInput).
enum VertexAttribute : unsigned {
    kPositionAttribute,
    kNormalAttribute,
    kColorAttribute,
    kTexCoordAttribute,
    kVertexAttributeCount,
};
// The names GLSL gives them, by location.
constexpr const char* kVertexAttributeNames[kVertexAttributeCount] = {"in_Position", "in_Normal", "in_Color",
                                                                      "in_TexCoord0"};

// D3DCOLOR (0xAARRGGBB) as (r, g, b, a) from 0 to 1.
constexpr std::array<float, 4> ColorToFloat4(D3DCOLOR color) {
    return {static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
            static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>((color >> 24) & 0xFF) / 255.0f};
}

}  // namespace lensora::d3d9
