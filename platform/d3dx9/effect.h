// Effects: an effect file (parameters, samplers, GLSL code blocks, techniques
// of passes with render states) compiled into one device program per pass.
//
// Handles: a D3DXHANDLE is either a handle this effect returned or the name
// itself; every call that takes one accepts both. A null or unknown handle
// fails with D3DERR_INVALIDCALL when it is used.
//
// Drawing follows one pattern: SetTechnique, the parameters, Begin, then for
// each pass BeginPass / draw / EndPass, then End. Begin with flags 0 records
// every device state the technique's passes set (render states, the program,
// the textures and sampler states of the stages its samplers use) and End
// puts it back. BeginPass binds the pass's program, sets its render states,
// gives each sampler the pass uses a texture stage (0, 1, ... in declaration
// order), binds the sampler's texture and states there and uploads the
// current parameter values.
//
// Errors in the source (syntax, unknown states or names, GLSL compile and
// link errors) go to stderr as "FILE(LINE): error: MESSAGE"; creation then
// fails with D3DXERR_INVALIDDATA (source) or E_FAIL (GLSL).
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/buffer.h"
#include "platform/d3dx9/errors.h"
#include "platform/d3dx9/math.h"

using D3DXHANDLE = const char*;

struct D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
};
// Taken only so that the creation calls keep their shape: a non-null macro
// list, include handler or pool is refused with E_NOTIMPL.
struct ID3DXInclude;
struct ID3DXEffectPool;

// Begin flags.
constexpr DWORD D3DXFX_DONOTSAVESTATE = 1u << 0;
constexpr DWORD D3DXFX_DONOTSAVESHADERSTATE = 1u << 1;
constexpr DWORD D3DXFX_DONOTSAVESAMPLERSTATE = 1u << 2;

// Creation flags. Every one is accepted; none changes what is built.
constexpr DWORD D3DXFX_NOT_CLONEABLE = 1u << 11;
constexpr DWORD D3DXSHADER_DEBUG = 1u << 0;
constexpr DWORD D3DXSHADER_SKIPVALIDATION = 1u << 1;
constexpr DWORD D3DXSHADER_SKIPOPTIMIZATION = 1u << 2;
constexpr DWORD D3DXSHADER_FORCE_VS_SOFTWARE_NOOPT = 1u << 6;
constexpr DWORD D3DXSHADER_FORCE_PS_SOFTWARE_NOOPT = 1u << 7;
constexpr DWORD D3DXSHADER_NO_PRESHADER = 1u << 8;

struct ID3DXEffect : IUnknown {
    // hParameter must be null (parameters have no members). Null when the
    // effect has no such parameter.
    virtual D3DXHANDLE GetParameterByName(D3DXHANDLE hParameter, LPCSTR pName) = 0;
    virtual D3DXHANDLE GetTechniqueByName(LPCSTR pName) = 0;

    // The first technique is current after creation. A null or unknown
    // technique fails and leaves none current, so the next Begin fails too.
    virtual HRESULT SetTechnique(D3DXHANDLE hTechnique) = 0;
    virtual D3DXHANDLE GetCurrentTechnique() = 0;

    // Each setter needs a parameter of a fitting type: SetMatrix a float4x4,
    // SetVector a float..float4 (as many components as it has), SetFloat a
    // float, SetInt an int or bool, SetBool a bool or int, SetTexture a
    // texture (the effect holds a reference on it until it is replaced or the
    // effect is released).
    virtual HRESULT SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) = 0;
    virtual HRESULT SetFloat(D3DXHANDLE hParameter, FLOAT f) = 0;
    virtual HRESULT SetInt(D3DXHANDLE hParameter, INT n) = 0;
    virtual HRESULT SetBool(D3DXHANDLE hParameter, BOOL b) = 0;
    virtual HRESULT SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector) = 0;
    virtual HRESULT SetTexture(D3DXHANDLE hParameter, IDirect3DBaseTexture9* pTexture) = 0;

    // Begin writes *pPasses (0 on failure); BeginPass takes 0..passes-1 and
    // needs the previous pass ended; CommitChanges uploads parameters set
    // inside a pass; End also ends a pass left open.
    virtual HRESULT Begin(UINT* pPasses, DWORD Flags) = 0;
    virtual HRESULT BeginPass(UINT Pass) = 0;
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;

    // The device refuses Reset while default-pool resources live, so
    // OnLostDevice lets go of the default-pool textures set on parameters
    // (they read as null until set again); everything else is kept.
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
    // Adds a reference, as Direct3D's GetDevice calls do.
    virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
};

// ppCompilationErrors, when given, receives the messages (a null-terminated
// string) on failure, and null on success.
HRESULT D3DXCreateEffect(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                         ID3DXInclude* pInclude, DWORD Flags, ID3DXEffectPool* pPool, ID3DXEffect** ppEffect,
                         ID3DXBuffer** ppCompilationErrors);
HRESULT D3DXCreateEffectFromFileW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile, const D3DXMACRO* pDefines,
                                  ID3DXInclude* pInclude, DWORD Flags, ID3DXEffectPool* pPool, ID3DXEffect** ppEffect,
                                  ID3DXBuffer** ppCompilationErrors);
#define D3DXCreateEffectFromFile D3DXCreateEffectFromFileW
