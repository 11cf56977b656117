// The device layer's log items: one named item for each thing it refuses or
// cannot do, with the HRESULT the call returns for it (platform/base/log_book.h
// says how they are reported). Quiet items here: answers to questions (a
// format a Check* call does not offer, a lost device), and a GLSL program that
// did not build, whose log goes back to the caller.
#pragma once

#include "platform/base/call.h"
#include "platform/base/log_book.h"
#include "platform/d3d9/d3d9.h"

namespace lensora::d3d9 {

// clang-format off
#define LENSORA_D3D9_LOG_ITEMS(X) \
    /* Arguments every kind of call checks */ \
    X(NULL_ARGUMENT,               D3DERR_INVALIDCALL,               Error,  "a pointer argument the call needs is null") \
    X(INDEX_OUT_OF_RANGE,          D3DERR_INVALIDCALL,               Error,  "an index (adapter, mode, swap chain, back buffer, render target, stage, sampler, stream, level, uniform) beyond the range there is") \
    X(SHARED_HANDLE,               D3DERR_INVALIDCALL,               Error,  "shared resources (pSharedHandle) are not supported") \
    X(DEVICE_RELEASED,             D3DERR_INVALIDCALL,               Error,  "the device this object belongs to has had its final Release") \
    /* Resources */ \
    X(UNSUITABLE_FORMAT,           D3DERR_INVALIDCALL,               Error,  "a format this device does not have for this kind of resource") \
    X(BAD_SIZE,                    D3DERR_INVALIDCALL,               Error,  "a width, height or length of 0, or beyond the largest the device takes") \
    X(BAD_USAGE,                   D3DERR_INVALIDCALL,               Error,  "usage bits this kind of resource does not take") \
    X(UNKNOWN_POOL,                D3DERR_INVALIDCALL,               Error,  "a pool other than D3DPOOL_DEFAULT, D3DPOOL_MANAGED and D3DPOOL_SYSTEMMEM") \
    X(DYNAMIC_MANAGED,             D3DERR_INVALIDCALL,               Error,  "D3DUSAGE_DYNAMIC in D3DPOOL_MANAGED") \
    X(RENDER_TARGET_USAGE,         D3DERR_INVALIDCALL,               Error,  "D3DUSAGE_RENDERTARGET needs D3DPOOL_DEFAULT and a renderable format") \
    X(AUTOGENMIPMAP_USAGE,         D3DERR_INVALIDCALL,               Error,  "D3DUSAGE_AUTOGENMIPMAP needs a renderable format, a pool other than D3DPOOL_SYSTEMMEM and at most one level") \
    X(BAD_LEVEL_COUNT,             D3DERR_INVALIDCALL,               Error,  "more mip levels than the full chain has") \
    X(BAD_MULTISAMPLE,             D3DERR_INVALIDCALL,               Error,  "a sample count the device does not offer, or a quality level other than 0") \
    X(BAD_INDEX_FORMAT,            D3DERR_INVALIDCALL,               Error,  "index formats are D3DFMT_INDEX16 and D3DFMT_INDEX32") \
    X(UNSUPPORTED_POOL,            D3DERR_INVALIDCALL,               Error,  "not supported: off-screen plain surfaces outside D3DPOOL_SYSTEMMEM") \
    X(OUT_OF_VIDEO_MEMORY,         D3DERR_OUTOFVIDEOMEMORY,          Error,  "GL could not allocate the storage") \
    X(OUT_OF_MEMORY,               E_OUTOFMEMORY,                    Error,  "the system memory could not be allocated") \
    X(NOT_LOCKABLE,                D3DERR_INVALIDCALL,               Error,  "this resource cannot be locked (render targets, default-pool textures without D3DUSAGE_DYNAMIC, video-memory surfaces)") \
    X(ALREADY_LOCKED,              D3DERR_INVALIDCALL,               Error,  "locked again before its UnlockRect or Unlock") \
    X(NOT_LOCKED,                  D3DERR_INVALIDCALL,               Error,  "unlocked without a lock") \
    X(BAD_RECT,                    D3DERR_INVALIDCALL,               Error,  "a rectangle that is empty or reaches outside the surface") \
    X(BAD_LOCK_RANGE,              D3DERR_INVALIDCALL,               Error,  "an offset or size past the end of the buffer") \
    /* Render targets, depth-stencil surfaces, viewport */ \
    X(NOT_A_RENDER_TARGET,         D3DERR_INVALIDCALL,               Error,  "the surface was not made with D3DUSAGE_RENDERTARGET") \
    X(NOT_A_DEPTH_STENCIL,         D3DERR_INVALIDCALL,               Error,  "the surface was not made with D3DUSAGE_DEPTHSTENCIL") \
    X(NO_RENDER_TARGET_ZERO,       D3DERR_INVALIDCALL,               Error,  "render target 0 cannot be unset") \
    X(READBACK_MISMATCH,           D3DERR_INVALIDCALL,               Error,  "the destination is no system-memory surface of the render target's size and format") \
    X(BAD_VIEWPORT,                D3DERR_INVALIDCALL,               Error,  "a viewport of no area, reaching outside the render target, or with MinZ or MaxZ outside 0 to 1") \
    X(INCOMPLETE_FRAMEBUFFER,      D3DERR_INVALIDCALL,               Error,  "not supported: this combination of render targets and depth-stencil surface (sample counts must match)") \
    /* States */ \
    X(UNKNOWN_STATE,               D3DERR_INVALIDCALL,               Error,  "a state this device does not know") \
    X(BAD_STATE_VALUE,             D3DERR_INVALIDCALL,               Error,  "a value this state does not take") \
    X(UNSUPPORTED_SHADE_MODE,      D3DERR_INVALIDCALL,               Error,  "not supported: D3DSHADE_FLAT; the device shades Gouraud only") \
    X(UNSUPPORTED_BLEND_FACTOR,    D3DERR_INVALIDCALL,               Error,  "not supported: blend factors beyond D3DBLEND_INVDESTCOLOR") \
    X(UNSUPPORTED_COLOR_OPERATION, D3DERR_UNSUPPORTEDCOLOROPERATION, Error,  "not supported: texture-stage colour operations other than DISABLE, SELECTARG1, SELECTARG2 and MODULATE") \
    X(UNSUPPORTED_ALPHA_OPERATION, D3DERR_UNSUPPORTEDALPHAOPERATION, Error,  "not supported: texture-stage alpha operations other than DISABLE, SELECTARG1, SELECTARG2 and MODULATE") \
    X(UNSUPPORTED_COLOR_ARGUMENT,  D3DERR_UNSUPPORTEDCOLORARG,       Error,  "not supported: texture-stage colour arguments other than DIFFUSE, CURRENT, TEXTURE and TFACTOR") \
    X(UNSUPPORTED_ALPHA_ARGUMENT,  D3DERR_UNSUPPORTEDALPHAARG,       Error,  "not supported: texture-stage alpha arguments other than DIFFUSE, CURRENT, TEXTURE and TFACTOR") \
    X(TOO_MANY_STAGES,             D3DERR_TOOMANYOPERATIONS,         Error,  "not supported: fixed-function texture stages beyond stage 1") \
    X(UNSUPPORTED_TEXTURE_FILTER,  D3DERR_UNSUPPORTEDTEXTUREFILTER,  Error,  "not supported: this texture filter (an anisotropic mip filter, or beyond D3DTEXF_ANISOTROPIC)") \
    X(UNSUPPORTED_FVF,             D3DERR_INVALIDCALL,               Error,  "not supported: vertex formats other than XYZ or XYZRHW with NORMAL, DIFFUSE, SPECULAR and up to eight TEXn") \
    X(UNSUPPORTED_STREAM,          D3DERR_INVALIDCALL,               Error,  "not supported: vertex streams other than stream 0") \
    /* Scenes, draws, clears */ \
    X(SCENE_ALREADY_BEGUN,         D3DERR_INVALIDCALL,               Error,  "BeginScene inside a scene") \
    X(NO_SCENE,                    D3DERR_INVALIDCALL,               Error,  "EndScene or a draw outside BeginScene and EndScene") \
    X(NO_VERTICES,                 D3DERR_INVALIDCALL,               Error,  "nothing to draw from: no vertex buffer on stream 0, no vertex data, or a stride of 0") \
    X(NO_INDICES,                  D3DERR_INVALIDCALL,               Error,  "an indexed draw without index data") \
    X(BAD_PRIMITIVE,               D3DERR_INVALIDCALL,               Error,  "an unknown primitive type, or more primitives than the device's maximum") \
    X(NO_POSITION,                 D3DERR_INVALIDCALL,               Error,  "a draw with a vertex format that has no position") \
    X(TRANSFORMED_WITHOUT_SHADER,  D3DERR_INVALIDCALL,               Error,  "not supported: untransformed (XYZ) vertices without a shader program that has a vertex shader") \
    X(DRAW_PAST_BUFFER,            D3DERR_INVALIDCALL,               Error,  "the draw reads past the end of its vertex or index data") \
    X(BAD_CLEAR_FLAGS,             D3DERR_INVALIDCALL,               Error,  "Clear with unknown flags, no flags, or a rectangle count without rectangles") \
    X(NO_DEPTH_STENCIL,            D3DERR_INVALIDCALL,               Error,  "clearing depth or stencil without a depth-stencil surface that has them") \
    /* The device: creation, Reset, Present */ \
    X(BAD_PRESENT_PARAMETERS,      D3DERR_INVALIDCALL,               Error,  "presentation parameters this device cannot give") \
    X(BAD_VERTEX_PROCESSING,       D3DERR_INVALIDCALL,               Error,  "the behaviour flags need exactly one of software, hardware and mixed vertex processing") \
    X(NO_GL_WINDOW,                D3DERR_INVALIDCALL,               Error,  "no window, or a window made without SDL_WINDOW_OPENGL") \
    X(UNKNOWN_DEVICE_TYPE,         D3DERR_INVALIDDEVICE,             Error,  "device types are D3DDEVTYPE_HAL and D3DDEVTYPE_REF") \
    X(NO_REFERENCE_DEVICE,         D3DERR_NOTAVAILABLE,              Error,  "this machine has no software rasterizer for the reference device") \
    X(NO_GL_CONTEXT,               D3DERR_NOTAVAILABLE,              Error,  "no OpenGL 3.3 core context could be made") \
    X(ADDRESS_SPACE_SHORT,         E_OUTOFMEMORY,                    Error,  "the address-space limit (ulimit -v) leaves the GL driver too little to make a context and compile its shaders") \
    X(NO_CLIP_CONTROL,             D3DERR_NOTAVAILABLE,              Error,  "the GL driver lacks ARB_clip_control, which this device needs") \
    X(FIXED_FUNCTION_FAILED,       D3DERR_DRIVERINTERNALERROR,       Error,  "the device's own fixed-function program did not build") \
    X(NO_VIDEO,                    E_FAIL,                           Error,  "SDL's video could not start") \
    X(WRONG_SDK_VERSION,           E_FAIL,                           Error,  "Direct3DCreate9 takes D3D_SDK_VERSION") \
    X(NO_DISPLAY_MODE,             D3DERR_INVALIDCALL,               Error,  "SDL could not tell the display mode") \
    X(RESET_WITH_LIVE_RESOURCES,   D3DERR_INVALIDCALL,               Error,  "Reset while default-pool objects, or a held back buffer or depth-stencil surface, are alive") \
    X(UNSUPPORTED_PRESENT_WINDOW,  D3DERR_INVALIDCALL,               Error,  "not supported: Present into another window") \
    X(UNSUPPORTED_PARTIAL_PRESENT, D3DERR_INVALIDCALL,               Error,  "not supported: Present of part of a back buffer drawn straight into the window, or into part of the window") \
    X(DEVICE_LOST,                 D3DERR_DEVICELOST,                Quiet,  "the device is lost until a Reset succeeds") \
    X(DEVICE_NOT_RESET,            D3DERR_DEVICENOTRESET,            Quiet,  "the device waits for a Reset") \
    /* Questions to the Direct3D object */ \
    X(BAD_ADAPTER_FORMAT,          D3DERR_INVALIDCALL,               Error,  "the adapter (display) format is D3DFMT_X8R8G8B8") \
    X(NOT_AVAILABLE,               D3DERR_NOTAVAILABLE,              Quiet,  "the device does not offer this") \
    /* Shader programs */ \
    X(PROGRAM_BUILD_FAILED,        D3DERR_INVALIDCALL,               Quiet,  "the GLSL program did not compile or link") \
    X(BAD_UNIFORM_VALUE,           D3DERR_INVALIDCALL,               Error,  "values of another type or count than the uniform has, or a sampler stage beyond the last") \
    /* GL itself, in test builds */ \
    X(GL_ERROR,                    E_FAIL,                           Error,  "GL reported an error during or after this call")
// clang-format on

enum class LogItem : unsigned { LENSORA_D3D9_LOG_ITEMS(LENSORA_LOG_ITEM_ID) COUNT };

using log::LogItemCount;
using log::LogItemName;
using log::LogItemResult;
using log::Report;
using log::ResetLogItems;

// The device call running now or last, which GL errors are reported under.
// NoteCall returns call.
const char* NoteCall(const char* call);
// Gives back the pointer NoteCall last stored, not a copy, so a noted name has to stay valid until
// another replaces it; a string literal does. Nothing clears it when a device call returns, which
// is why an error found between calls is put down to the call before. A device call made inside
// another replaces the outer name, and the outer one does not come back afterwards. The name is a
// single global, shared by every device in the process.
const char* LastCall();

}  // namespace lensora::d3d9

// The preamble of each call of the device layer's interfaces, which notes the
// call as the one running now before its fault point.
#define LENSORA_D3D9_CALL(name) LENSORA_CALL(::lensora::d3d9::NoteCall(name))
