// The device states of 2D drawing, one block for the sprite's text and the
// framework's panels alike: fixed-function stage 0 = texture x diffuse,
// bilinear clamped sampling, alpha blending with the target's alpha as
// coverage, no depth or stencil test, no culling. On llvmpipe, which compiles
// a shader for each combination of these, text and panels then share one.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/gl/shader_program.h"

namespace lensora::d3dx9 {

// Whether the drawing clips to the scissor rectangle it sets (the panels) or
// leaves the scissor test as the caller has it (the text).
enum class Clip { Keep, Scissor };

// Sets the block, no shader program and the vertex format; the texture is the
// caller's to set. The first failure is returned.
HRESULT Set2DState(IDirect3DDevice9* device, DWORD fvf, Clip clip);

// Everything Set2DState and the draws after it change, read on construction
// and written back by restore (or the destructor): render, stage and sampler
// states, texture 0, vertex format, scissor rectangle and shader program.
class Saved2DState {
public:
    // A failed read holds nothing and restores nothing: see status.
    explicit Saved2DState(IDirect3DDevice9* device);
    ~Saved2DState() { restore(); }
    Saved2DState(const Saved2DState&) = delete;
    Saved2DState& operator=(const Saved2DState&) = delete;

    HRESULT status() const { return m_status; }
    // Writes back what was read, once; returns the first failure.
    HRESULT restore();

    // Lengths of the saved lists (state_block_2d.cpp has the lists).
    static constexpr size_t kRenderStateCount = 15;
    static constexpr size_t kStageStateCount = 8;
    static constexpr size_t kSamplerStateCount = 5;

private:
    IDirect3DDevice9* m_device;
    HRESULT m_status;
    bool m_restored = false;
    DWORD m_renderStates[kRenderStateCount] = {};
    DWORD m_stageStates[kStageStateCount] = {};
    DWORD m_samplerStates[kSamplerStateCount] = {};
    DWORD m_fvf = 0;
    RECT m_scissor = {};
    IDirect3DBaseTexture9* m_texture = nullptr;
    d3d9::IShaderProgram* m_program = nullptr;
};

}  // namespace lensora::d3dx9
