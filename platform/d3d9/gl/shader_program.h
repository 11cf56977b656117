// The device's programmable path, for the helper library's effects: GLSL
// programs bound in place of the fixed-function stages. Direct3D 9 takes shader
// byte code here; this platform takes GLSL 330 core source instead, and keeps
// every GL name behind these calls.
//
// Shader interface, fixed by the device:
// - Vertex inputs, bound by name before linking and fed from the current FVF:
//     in vec4 in_Position;   XYZ: (x, y, z, 1); XYZRHW: (x, y, z, rhw) as stored
//     in vec3 in_Normal;     D3DFVF_NORMAL
//     in vec4 in_Color;      D3DFVF_DIFFUSE, as (r, g, b, a) in 0..1
//     in vec2 in_TexCoord0;  the first texture-coordinate set
// - A vertex shader writes gl_Position in Direct3D's clip space (z from 0 to w,
//   y up); the device maps it to the bound surface, rows top-down.
// - A program without a vertex shader gets the device's own pre-transformed
//   stage (XYZRHW only, Direct3D's pixel-centre rule), which writes
//     out vec4 v_Color;  out vec2 v_TexCoord0;
// - The fragment shader writes  out vec4 o_Color;
// - Matrices are uploaded as Direct3D stores them, row by row, so GLSL reads
//   them as written: position * mWorldViewProjection for row vectors.
#pragma once

#include <string>

#include "platform/d3d9/d3d9.h"

namespace lensora::d3d9 {

enum class UniformType {
    Float,
    Vec2,
    Vec3,
    Vec4,
    Mat4,
    Int,
    Bool,
    Sampler2D,
    Other,
};

struct UniformDesc {
    std::string name;  // without any "[0]" suffix
    UniformType type;
    int arraySize;  // 1 for a non-array
};

struct IShaderProgram : IUnknown {
    virtual UINT GetUniformCount() = 0;
    virtual HRESULT GetUniformDesc(UINT index, UniformDesc* pDesc) = 0;
    // Index of the uniform with that name, or -1.
    virtual int FindUniform(const char* name) = 0;
    // Values are kept by the program and uploaded at the next draw that uses it.
    // floatCount must fit the uniform's type and array size.
    virtual HRESULT SetFloats(int uniform, const float* values, UINT floatCount) = 0;
    // Integers, booleans and samplers (a sampler's value is its texture stage).
    virtual HRESULT SetInt(int uniform, int value) = 0;
};

// vertexSource may be null: the device's pre-transformed stage is used. On a
// compile or link failure, returns D3DERR_INVALIDCALL and writes the GL log
// (with the source line numbers the driver reports) into *pLog when given.
HRESULT CreateShaderProgram(IDirect3DDevice9* pDevice, const char* vertexSource, const char* fragmentSource,
                            IShaderProgram** ppProgram, std::string* pLog);

// Binds the program for the draws that follow; null returns to fixed function.
// The device holds a reference while it is bound.
HRESULT SetShaderProgram(IDirect3DDevice9* pDevice, IShaderProgram* pProgram);
HRESULT GetShaderProgram(IDirect3DDevice9* pDevice, IShaderProgram** ppProgram);

}  // namespace lensora::d3d9
