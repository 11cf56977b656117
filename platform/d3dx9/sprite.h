// ID3DXSprite: batches screen-space textured quads between Begin and End so
// that many DrawText calls reach the device as few draws. Drawing always
// blends with the source alpha and puts back every device state it changes.
#pragma once

#include "platform/d3d9/d3d9.h"

// Begin flags: every one is accepted; the sprite always alpha-blends, keeps
// submission order and saves the state it changes.
constexpr DWORD D3DXSPRITE_DONOTSAVESTATE = 1u << 0;
constexpr DWORD D3DXSPRITE_DONOTMODIFY_RENDERSTATE = 1u << 1;
constexpr DWORD D3DXSPRITE_ALPHABLEND = 1u << 4;
constexpr DWORD D3DXSPRITE_SORT_TEXTURE = 1u << 5;

struct ID3DXSprite : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
    // Begin inside Begin, and End or Flush outside, fail with D3DERR_INVALIDCALL.
    virtual HRESULT Begin(DWORD Flags) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT End() = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
};

HRESULT D3DXCreateSprite(IDirect3DDevice9* pDevice, ID3DXSprite** ppSprite);

namespace lensora::d3dx9 {

// Pre-transformed, coloured, textured vertex; quads are 6 vertices of a
// triangle list.
struct QuadVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kQuadVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Draws the quads at once: fixed-function stage 0 = texture x diffuse, bilinear
// sampling, alpha blending, no depth test, no culling; then every state it
// changed (render, stage and sampler states, texture 0, FVF, program) is
// put back.
HRESULT DrawQuads(IDirect3DDevice9* pDevice, IDirect3DBaseTexture9* pTexture, const QuadVertex* pVertices,
                  UINT vertexCount);

// Queues the quads into a begun sprite (copied; drawn at its Flush or End).
// Returns D3DERR_INVALIDCALL when the sprite is not begun.
HRESULT QueueQuads(ID3DXSprite* pSprite, IDirect3DBaseTexture9* pTexture, const QuadVertex* pVertices,
                   UINT vertexCount);

}  // namespace lensora::d3dx9
