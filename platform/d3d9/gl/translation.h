// Direct3D values to GL, one labelled row per Direct3D value. The setters
// take only values a table has (Covers), and the flush looks them up (Lookup);
// the rows of each table run in the order of the Direct3D values, which the
// compiler checks, so a lookup is an index.
#pragma once

#include <epoxy/gl.h>

#include <cassert>
#include <cstddef>

#include "platform/d3d9/d3d9.h"

namespace lensora::d3d9 {

template <class Gl>
struct Row {
    DWORD d3d;
    Gl gl;
};

template <class Gl, std::size_t N>
constexpr bool Contiguous(const Row<Gl> (&rows)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (rows[i].d3d != rows[0].d3d + i) return false;
    }
    return true;
}

template <class Gl, std::size_t N>
constexpr bool Covers(const Row<Gl> (&rows)[N], DWORD value) {
    return value >= rows[0].d3d && value - rows[0].d3d < N;
}

// value must be one Covers accepts.
template <class Gl, std::size_t N>
constexpr Gl Lookup(const Row<Gl> (&rows)[N], DWORD value) {
    assert(Covers(rows, value) && "the setters store only values their state's table covers");
    return rows[value - rows[0].d3d].gl;
}

// clang-format off
constexpr Row<GLenum> kBlendFactors[] = {
    {D3DBLEND_ZERO,         GL_ZERO},
    {D3DBLEND_ONE,          GL_ONE},
    {D3DBLEND_SRCCOLOR,     GL_SRC_COLOR},
    {D3DBLEND_INVSRCCOLOR,  GL_ONE_MINUS_SRC_COLOR},
    {D3DBLEND_SRCALPHA,     GL_SRC_ALPHA},
    {D3DBLEND_INVSRCALPHA,  GL_ONE_MINUS_SRC_ALPHA},
    {D3DBLEND_DESTALPHA,    GL_DST_ALPHA},
    {D3DBLEND_INVDESTALPHA, GL_ONE_MINUS_DST_ALPHA},
    {D3DBLEND_DESTCOLOR,    GL_DST_COLOR},
    {D3DBLEND_INVDESTCOLOR, GL_ONE_MINUS_DST_COLOR},
};

constexpr Row<GLenum> kBlendOperations[] = {
    {D3DBLENDOP_ADD,         GL_FUNC_ADD},
    {D3DBLENDOP_SUBTRACT,    GL_FUNC_SUBTRACT},
    {D3DBLENDOP_REVSUBTRACT, GL_FUNC_REVERSE_SUBTRACT},
    {D3DBLENDOP_MIN,         GL_MIN},
    {D3DBLENDOP_MAX,         GL_MAX},
};

constexpr Row<GLenum> kCompareFunctions[] = {
    {D3DCMP_NEVER,        GL_NEVER},
    {D3DCMP_LESS,         GL_LESS},
    {D3DCMP_EQUAL,        GL_EQUAL},
    {D3DCMP_LESSEQUAL,    GL_LEQUAL},
    {D3DCMP_GREATER,      GL_GREATER},
    {D3DCMP_NOTEQUAL,     GL_NOTEQUAL},
    {D3DCMP_GREATEREQUAL, GL_GEQUAL},
    {D3DCMP_ALWAYS,       GL_ALWAYS},
};

constexpr Row<GLenum> kFillModes[] = {
    {D3DFILL_POINT,     GL_POINT},
    {D3DFILL_WIREFRAME, GL_LINE},
    {D3DFILL_SOLID,     GL_FILL},
};

// The face GL culls; GL_NONE turns culling off. Triangles clockwise on
// Direct3D's screen are counter-clockwise to GL, its front faces under
// glFrontFace(GL_CCW) (device_draw.cpp).
constexpr Row<GLenum> kCullModes[] = {
    {D3DCULL_NONE, GL_NONE},
    {D3DCULL_CW,   GL_FRONT},
    {D3DCULL_CCW,  GL_BACK},
};

constexpr Row<GLint> kAddressModes[] = {
    {D3DTADDRESS_WRAP,   GL_REPEAT},
    {D3DTADDRESS_MIRROR, GL_MIRRORED_REPEAT},
    {D3DTADDRESS_CLAMP,  GL_CLAMP_TO_EDGE},
    {D3DTADDRESS_BORDER, GL_CLAMP_TO_BORDER},
};

// A primitive type's GL mode, and its vertex count for n primitives:
// perPrimitive * n + extra.
struct PrimitiveShape {
    GLenum mode;
    UINT perPrimitive;
    UINT extra;
};
constexpr Row<PrimitiveShape> kPrimitiveTypes[] = {
    {D3DPT_POINTLIST,     {GL_POINTS,         1, 0}},
    {D3DPT_LINELIST,      {GL_LINES,          2, 0}},
    {D3DPT_LINESTRIP,     {GL_LINE_STRIP,     1, 1}},
    {D3DPT_TRIANGLELIST,  {GL_TRIANGLES,      3, 0}},
    {D3DPT_TRIANGLESTRIP, {GL_TRIANGLE_STRIP, 1, 2}},
    {D3DPT_TRIANGLEFAN,   {GL_TRIANGLE_FAN,   1, 2}},
};
// clang-format on

static_assert(Contiguous(kBlendFactors) && Contiguous(kBlendOperations) && Contiguous(kCompareFunctions) &&
                  Contiguous(kFillModes) && Contiguous(kCullModes) && Contiguous(kAddressModes) &&
                  Contiguous(kPrimitiveTypes),
              "every table has one row per Direct3D value, in order");

}  // namespace lensora::d3d9
