// The device layer's log items: a table of invalid calls, one for each item
// the interface can reach, each returning its item's HRESULT, counted every
// time and printed once with the call's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/gl/shader_program.h"
#include "platform/d3d9/log.h"
#include "tests/support/com_ptr.h"
#include "tests/support/device_fixture.h"
#include "tests/support/log_cases.h"

namespace lensora::test {
namespace {

using d3d9::LogItem;

// What the cases share: a HAL device and the objects the invalid calls use.
struct Objects {
    // Declared first so that it is destroyed last: members go in reverse order, and the ComPtrs
    // below therefore let go of their objects while the headless device still stands.
    HeadlessDevice headless;
    // Borrowed from headless once it has been created, with no reference of their own; null until
    // the test body fills them in.
    IDirect3DDevice9* d = nullptr;
    IDirect3D9* d3d = nullptr;
    // managed lives for the whole table. renderTarget is empty between cases: a setup fills it and
    // the matching cleanup empties it, because a live default-pool texture makes Reset fail.
    // orphan belongs to a second device that is gone before the table runs.
    ComPtr<IDirect3DTexture9> managed, renderTarget, orphan;
    // systemMemory is 64 x 64 and small is 8 x 8; neither is a render target or a depth buffer,
    // which the binding cases rely on.
    ComPtr<IDirect3DSurface9> systemMemory, small;
    // vertices stays unlocked between calls, while locked is held locked from before the table
    // until after it, so the two lock-state items need no setup.
    ComPtr<IDirect3DVertexBuffer9> vertices, locked;
    ComPtr<d3d9::IShaderProgram> program;
    // Zeroed vertices for the DrawPrimitiveUP cases; the size of this array also sets the size of
    // the vertices buffer.
    TlVertex triangle[3] = {};
};

using Case = LogCase<LogItem, Objects>;

// Takes the parameters by value, so the headless device's own set, which the Reset cases pass
// again, keeps its count.
D3DPRESENT_PARAMETERS withBackBufferCount(D3DPRESENT_PARAMETERS pp, UINT count) {
    pp.BackBufferCount = count;
    return pp;
}

// Leaves the device refusing to work: the default-pool texture is still alive when Reset is
// called, Reset fails, and the device stays lost until a Reset succeeds. A case that uses this as
// setup needs resetAgain as cleanup, or the cases after it run on a lost device.
void refusedReset(Objects& o) {
    ASSERT_EQ(o.d->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, o.renderTarget.out(),
                                 nullptr),
              D3D_OK);
    // Any failure will do here; the exact code of a refused Reset belongs to the
    // RESET_WITH_LIVE_RESOURCES case.
    ASSERT_NE(o.d->Reset(&o.headless.presentParameters()), D3D_OK);
}

// Undoes refusedReset. The texture has to go first, since the same Reset would be refused again
// while it lives.
void resetAgain(Objects& o) {
    o.renderTarget.reset();
    ASSERT_EQ(o.d->Reset(&o.headless.presentParameters()), D3D_OK);
}

// These helpers return void because ASSERT_EQ leaves its function with a bare return. A failed
// assertion ends the helper alone, not the test that called it.
void inScene(Objects& o) { ASSERT_EQ(o.d->BeginScene(), D3D_OK); }
void endScene(Objects& o) { ASSERT_EQ(o.d->EndScene(), D3D_OK); }

// Builds the table: item, call name, the invalid call, then an optional setup and cleanup. The
// cases share one Objects, so a case that binds, unbinds or creates something has to put back what
// later cases count on. Each call is otherwise kept valid, so that the one wrong argument or state
// decides which item is reported.
std::vector<Case> cases() {
    // The handle itself is null; what the call objects to is being given an address for it. The
    // lambda copies it and is mutable so that it can pass a non-const pointer to its own copy,
    // which also keeps the pointer valid after this function returns.
    HANDLE shared = nullptr;
    return {
        {LogItem::NULL_ARGUMENT, "IDirect3DDevice9::GetViewport", [](Objects& o) { return o.d->GetViewport(nullptr); }},
        {LogItem::INDEX_OUT_OF_RANGE, "IDirect3DDevice9::SetTexture",
         [](Objects& o) { return o.d->SetTexture(99, nullptr); }},
        {LogItem::SHARED_HANDLE, "IDirect3DDevice9::CreateTexture",
         [shared](Objects& o) mutable {
             // A local ComPtr in the creation cases releases the object should the call succeed
             // against expectation.
             ComPtr<IDirect3DTexture9> t;
             return o.d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.out(), &shared);
         }},
        {LogItem::DEVICE_RELEASED, "IDirect3DTexture9::GetDevice",
         [](Objects& o) {
             // Stays null if the call refuses; a device returned here would carry a reference.
             IDirect3DDevice9* device = nullptr;
             return o.orphan->GetDevice(&device);
         }},
        {LogItem::UNSUITABLE_FORMAT, "IDirect3DDevice9::CreateTexture",
         [](Objects& o) {
             ComPtr<IDirect3DTexture9> t;
             // A depth format in the managed pool; size, level count and usage are the same as in
             // the fixture's own valid texture.
             return o.d->CreateTexture(4, 4, 1, 0, D3DFMT_D16, D3DPOOL_MANAGED, t.out(), nullptr);
         }},
        {LogItem::BAD_SIZE, "IDirect3DDevice9::CreateTexture",
         [](Objects& o) {
             ComPtr<IDirect3DTexture9> t;
             // Zero width beside a valid height, so one bad dimension is enough.
             return o.d->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.out(), nullptr);
         }},
        {LogItem::BAD_USAGE, "IDirect3DDevice9::CreateVertexBuffer",
         [](Objects& o) {
             ComPtr<IDirect3DVertexBuffer9> b;
             // Render-target usage describes textures and surfaces and has no meaning for a vertex
             // buffer.
             return o.d->CreateVertexBuffer(16, D3DUSAGE_RENDERTARGET, 0, D3DPOOL_MANAGED, b.out(), nullptr);
         }},
        {LogItem::UNKNOWN_POOL, "IDirect3DDevice9::CreateIndexBuffer",
         [](Objects& o) {
             ComPtr<IDirect3DIndexBuffer9> b;
             // The D3DPOOL values run from 0 to 3, so the cast makes one that names no pool.
             return o.d->CreateIndexBuffer(16, 0, D3DFMT_INDEX16, static_cast<D3DPOOL>(7), b.out(), nullptr);
         }},
        {LogItem::DYNAMIC_MANAGED, "IDirect3DDevice9::CreateTexture",
         [](Objects& o) {
             ComPtr<IDirect3DTexture9> t;
             // Direct3D 9 doesn't allow dynamic usage together with the managed pool; each of the
             // two is valid without the other.
             return o.d->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.out(), nullptr);
         }},
        {LogItem::RENDER_TARGET_USAGE, "IDirect3DDevice9::CreateTexture",
         [](Objects& o) {
             ComPtr<IDirect3DTexture9> t;
             // Render targets belong in the default pool. The same call with D3DPOOL_DEFAULT
             // succeeds in the setups further down.
             return o.d->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.out(),
                                       nullptr);
         }},
        {LogItem::AUTOGENMIPMAP_USAGE, "IDirect3DDevice9::CreateTexture",
         [](Objects& o) {
             ComPtr<IDirect3DTexture9> t;
             // A level count of 0 is the usual request for a generated chain, which leaves the
             // system-memory pool as the argument at fault.
             return o.d->CreateTexture(4, 4, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, t.out(),
                                       nullptr);
         }},
        {LogItem::BAD_LEVEL_COUNT, "IDirect3DDevice9::CreateTexture",
         [](Objects& o) {
             ComPtr<IDirect3DTexture9> t;
             // A 4 x 4 texture has three levels, 4, 2 and 1 texels wide, so asking for a fourth is
             // one too many.
             return o.d->CreateTexture(4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.out(), nullptr);
         }},
        {LogItem::BAD_MULTISAMPLE, "IDirect3DDevice9::CreateDepthStencilSurface",
         [](Objects& o) {
             ComPtr<IDirect3DSurface9> s;
             // The sample count is what is wrong here; a 4-sample depth surface is created without
             // complaint in the INCOMPLETE_FRAMEBUFFER setup.
             return o.d->CreateDepthStencilSurface(4, 4, D3DFMT_D16, static_cast<D3DMULTISAMPLE_TYPE>(3), 0, TRUE,
                                                   s.out(), nullptr);
         }},
        {LogItem::BAD_INDEX_FORMAT, "IDirect3DDevice9::CreateIndexBuffer",
         [](Objects& o) {
             ComPtr<IDirect3DIndexBuffer9> b;
             // A colour format where an index format, 16 or 32 bits wide, is required.
             return o.d->CreateIndexBuffer(16, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, b.out(), nullptr);
         }},
        {LogItem::UNSUPPORTED_POOL, "IDirect3DDevice9::CreateOffscreenPlainSurface",
         [](Objects& o) {
             ComPtr<IDirect3DSurface9> s;
             // The fixture makes its plain surfaces with this same call and format in
             // D3DPOOL_SYSTEMMEM, so the pool makes the difference.
             return o.d->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, s.out(), nullptr);
         }},
        {LogItem::NOT_LOCKABLE, "IDirect3DTexture9::LockRect",
         [](Objects& o) {
             D3DLOCKED_RECT locked;
             // Level 0 exists and the whole level is asked for, so the refusal rests on the
             // texture being a default-pool render target.
             return o.renderTarget->LockRect(0, &locked, nullptr, 0);
         },
         [](Objects& o) {
             // Made for this case alone and released in its cleanup: left alive, it would turn the
             // later successful Resets into refusals.
             ASSERT_EQ(o.d->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                          o.renderTarget.out(), nullptr),
                       D3D_OK);
         },
         [](Objects& o) { o.renderTarget.reset(); }},
        {LogItem::ALREADY_LOCKED, "IDirect3DVertexBuffer9::Lock",
         [](Objects& o) {
             void* data = nullptr;
             // The test body already holds this buffer locked. The lock has to be refused, as the
             // single Unlock after the table balances just the first one.
             return o.locked->Lock(0, 0, &data, 0);
         }},
        {LogItem::NOT_LOCKED, "IDirect3DVertexBuffer9::Unlock", [](Objects& o) { return o.vertices->Unlock(); }},
        {LogItem::BAD_RECT, "IDirect3DTexture9::LockRect",
         [](Objects& o) {
             D3DLOCKED_RECT locked;
             // Left 2, top 2, right 1, bottom 3: the height is 1 but the right side lies left of
             // the left side, which makes the width -1.
             const RECT empty = {2, 2, 1, 3};
             return o.managed->LockRect(0, &locked, &empty, 0);
         }},
        {LogItem::BAD_LOCK_RANGE, "IDirect3DVertexBuffer9::Lock",
         [](Objects& o) {
             void* data = nullptr;
             // The offset starts 4 bytes beyond the end of a buffer of exactly sizeof o.triangle
             // bytes. A size of 0 means the rest of the buffer, so the offset alone is out of
             // range.
             return o.vertices->Lock(sizeof o.triangle + 4, 0, &data, 0);
         }},
        {LogItem::NOT_A_RENDER_TARGET, "IDirect3DDevice9::SetRenderTarget",
         [](Objects& o) { return o.d->SetRenderTarget(0, o.systemMemory); }},
        {LogItem::NOT_A_DEPTH_STENCIL, "IDirect3DDevice9::SetDepthStencilSurface",
         [](Objects& o) { return o.d->SetDepthStencilSurface(o.systemMemory); }},
        {LogItem::NO_RENDER_TARGET_ZERO, "IDirect3DDevice9::SetRenderTarget",
         [](Objects& o) { return o.d->SetRenderTarget(0, nullptr); }},
        {LogItem::READBACK_MISMATCH, "IDirect3DDevice9::GetRenderTargetData",
         [](Objects& o) {
             ComPtr<IDirect3DSurface9> backBuffer;
             // EXPECT, since the lambda returns an HRESULT and ASSERT can't be used in a function
             // that returns a value. The ComPtr drops the back buffer on return, so it can't stand
             // in the way of a later Reset.
             EXPECT_EQ(o.d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.out()), D3D_OK);
             // The copy needs a destination of the source's size, and small is just 8 x 8.
             return o.d->GetRenderTargetData(backBuffer, o.small);
         }},
        {LogItem::BAD_VIEWPORT, "IDirect3DDevice9::SetViewport",
         [](Objects& o) {
             // Width 0 with height 8: an empty area, though the depth range from 0 to 1 is valid.
             const D3DVIEWPORT9 none = {0, 0, 0, 8, 0.0f, 1.0f};
             return o.d->SetViewport(&none);
         }},
        {LogItem::INCOMPLETE_FRAMEBUFFER, "IDirect3DDevice9::Clear",
         [](Objects& o) { return o.d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0); },
         [](Objects& o) {
             // Sample counts differ: GL cannot draw into the pair.
             ComPtr<IDirect3DSurface9> depth;
             // Four samples a pixel, against a render target without multisampling. Creating and
             // binding the surface both succeed; the mismatch comes to light at the Clear.
             ASSERT_EQ(o.d->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES, 0, TRUE,
                                                      depth.out(), nullptr),
                       D3D_OK);
             // The device keeps its own reference to the bound surface, so it outlives the local
             // ComPtr.
             ASSERT_EQ(o.d->SetDepthStencilSurface(depth), D3D_OK);
         },
         [](Objects& o) {
             ComPtr<IDirect3DSurface9> depth;
             // Binds a fresh single-sample surface in place of the mismatched one, without which
             // later clears and draws would meet the same incomplete pair.
             ASSERT_EQ(o.d->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, depth.out(),
                                                      nullptr),
                       D3D_OK);
             ASSERT_EQ(o.d->SetDepthStencilSurface(depth), D3D_OK);
         }},
        {LogItem::UNKNOWN_STATE, "IDirect3DDevice9::SetRenderState",
         [](Objects& o) { return o.d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(250), 0); }},
        {LogItem::BAD_STATE_VALUE, "IDirect3DDevice9::SetRenderState",
         [](Objects& o) { return o.d->SetRenderState(D3DRS_CULLMODE, 9); }},
        {LogItem::UNSUPPORTED_SHADE_MODE, "IDirect3DDevice9::SetRenderState",
         [](Objects& o) { return o.d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT); }},
        {LogItem::UNSUPPORTED_BLEND_FACTOR, "IDirect3DDevice9::SetRenderState",
         [](Objects& o) { return o.d->SetRenderState(D3DRS_SRCBLEND, 11); }},  // D3DBLEND_SRCALPHASAT
        {LogItem::UNSUPPORTED_COLOR_OPERATION, "IDirect3DDevice9::SetTextureStageState",
         [](Objects& o) { return o.d->SetTextureStageState(0, D3DTSS_COLOROP, 7); }},  // D3DTOP_ADD
        {LogItem::UNSUPPORTED_ALPHA_OPERATION, "IDirect3DDevice9::SetTextureStageState",
         [](Objects& o) { return o.d->SetTextureStageState(0, D3DTSS_ALPHAOP, 7); }},
        {LogItem::UNSUPPORTED_COLOR_ARGUMENT, "IDirect3DDevice9::SetTextureStageState",
         [](Objects& o) { return o.d->SetTextureStageState(0, D3DTSS_COLORARG1, 4); }},  // D3DTA_SPECULAR
        {LogItem::UNSUPPORTED_ALPHA_ARGUMENT, "IDirect3DDevice9::SetTextureStageState",
         [](Objects& o) { return o.d->SetTextureStageState(0, D3DTSS_ALPHAARG2, 4); }},
        {LogItem::TOO_MANY_STAGES, "IDirect3DDevice9::SetTextureStageState",
         [](Objects& o) { return o.d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE); }},
        {LogItem::UNSUPPORTED_TEXTURE_FILTER, "IDirect3DDevice9::SetSamplerState",
         [](Objects& o) { return o.d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_ANISOTROPIC); }},
        {LogItem::UNSUPPORTED_FVF, "IDirect3DDevice9::SetFVF",
         [](Objects& o) { return o.d->SetFVF(0x006); }},  // D3DFVF_XYZB1
        {LogItem::UNSUPPORTED_STREAM, "IDirect3DDevice9::SetStreamSource",
         [](Objects& o) { return o.d->SetStreamSource(1, nullptr, 0, 0); }},
        {LogItem::SCENE_ALREADY_BEGUN, "IDirect3DDevice9::BeginScene", [](Objects& o) { return o.d->BeginScene(); },
         inScene, endScene},
        {LogItem::NO_SCENE, "IDirect3DDevice9::EndScene", [](Objects& o) { return o.d->EndScene(); }},
        {LogItem::NO_VERTICES, "IDirect3DDevice9::DrawPrimitive",
         [](Objects& o) { return o.d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1); }, inScene, endScene},
        {LogItem::NO_INDICES, "IDirect3DDevice9::DrawIndexedPrimitive",
         [](Objects& o) { return o.d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1); },
         [](Objects& o) {
             // With vertices bound, the index buffer is what the draw lacks: no case in the table
             // sets one.
             ASSERT_EQ(o.d->SetStreamSource(0, o.vertices, 0, sizeof(TlVertex)), D3D_OK);
             inScene(o);
         },
         [](Objects& o) {
             endScene(o);
             // Leaves stream 0 empty again, as it was before the setup, and drops the device's
             // hold on the buffer.
             o.d->SetStreamSource(0, nullptr, 0, 0);
         }},
        {LogItem::BAD_PRIMITIVE, "IDirect3DDevice9::DrawPrimitiveUP",
         [](Objects& o) {
             // Beyond the last primitive type, D3DPT_TRIANGLEFAN, which is 6; the count, data and
             // stride are valid.
             return o.d->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(9), 1, o.triangle, sizeof(TlVertex));
         },
         inScene, endScene},
        {LogItem::NO_POSITION, "IDirect3DDevice9::DrawPrimitiveUP",
         [](Objects& o) { return o.d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, o.triangle, sizeof(TlVertex)); },
         [](Objects& o) {
             // A diffuse colour and no position: SetFVF accepts it, and the draw is what fails.
             // The format isn't restored, so the draw cases that follow set their own.
             ASSERT_EQ(o.d->SetFVF(D3DFVF_DIFFUSE), D3D_OK);
             inScene(o);
         },
         endScene},
        {LogItem::TRANSFORMED_WITHOUT_SHADER, "IDirect3DDevice9::DrawPrimitiveUP",
         [](Objects& o) { return o.d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, o.triangle, sizeof(TlVertex)); },
         [](Objects& o) {
             // An untransformed position needs a vertex shader to place it, and the table binds no
             // program.
             ASSERT_EQ(o.d->SetFVF(D3DFVF_XYZ), D3D_OK);
             inScene(o);
         },
         endScene},
        {LogItem::DRAW_PAST_BUFFER, "IDirect3DDevice9::DrawPrimitive",
         [](Objects& o) { return o.d->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1); },  // the buffer holds 3 vertices
         [](Objects& o) {
             // The format and stream are valid here so that the range check is reached: one
             // triangle from vertex 1 needs vertices 1, 2 and 3, and the buffer ends at vertex 2.
             ASSERT_EQ(o.d->SetFVF(kTlFvf), D3D_OK);
             ASSERT_EQ(o.d->SetStreamSource(0, o.vertices, 0, sizeof(TlVertex)), D3D_OK);
             inScene(o);
         },
         [](Objects& o) {
             endScene(o);
             o.d->SetStreamSource(0, nullptr, 0, 0);
         }},
        {LogItem::BAD_CLEAR_FLAGS, "IDirect3DDevice9::Clear",
         [](Objects& o) { return o.d->Clear(0, nullptr, 0, 0, 1.0f, 0); }},
        {LogItem::NO_DEPTH_STENCIL, "IDirect3DDevice9::Clear",
         [](Objects& o) { return o.d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0); },
         [](Objects& o) { ASSERT_EQ(o.d->SetDepthStencilSurface(nullptr), D3D_OK); },
         [](Objects& o) {
             ComPtr<IDirect3DSurface9> depth;
             // The setup unbound the depth buffer; a new one of the usual format takes its place
             // for the rest of the table.
             ASSERT_EQ(o.d->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, depth.out(),
                                                      nullptr),
                       D3D_OK);
             ASSERT_EQ(o.d->SetDepthStencilSurface(depth), D3D_OK);
         }},
        {LogItem::BAD_PRESENT_PARAMETERS, "IDirect3D9::CreateDevice",
         [](Objects& o) {
             // Direct3D 9 allows at most three back buffers, so 4 is the first count out of range.
             D3DPRESENT_PARAMETERS pp = withBackBufferCount(o.headless.presentParameters(), 4);
             ComPtr<IDirect3DDevice9> device;
             return o.d3d->CreateDevice(0, D3DDEVTYPE_HAL, o.headless.hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                        device.out());
         }},
        {LogItem::BAD_VERTEX_PROCESSING, "IDirect3D9::CreateDevice",
         [](Objects& o) {
             D3DPRESENT_PARAMETERS pp = o.headless.presentParameters();
             ComPtr<IDirect3DDevice9> device;
             // Behaviour flags of 0 choose neither hardware, software nor mixed vertex processing,
             // and one of them is required.
             return o.d3d->CreateDevice(0, D3DDEVTYPE_HAL, o.headless.hwnd(), 0, &pp, device.out());
         }},
        {LogItem::NO_GL_WINDOW, "IDirect3D9::CreateDevice",
         [](Objects& o) {
             D3DPRESENT_PARAMETERS pp = o.headless.presentParameters();
             // The focus window passed below is null too. Both have to be, since either one would
             // give the device a window.
             pp.hDeviceWindow = nullptr;
             ComPtr<IDirect3DDevice9> device;
             return o.d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                        device.out());
         }},
        {LogItem::UNKNOWN_DEVICE_TYPE, "IDirect3D9::CheckDeviceType",
         [](Objects& o) {
             // One past D3DDEVTYPE_REF, which is 2; the formats and the windowed flag are ordinary
             // ones.
             return o.d3d->CheckDeviceType(0, static_cast<D3DDEVTYPE>(3), D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE);
         }},
        {LogItem::WRONG_SDK_VERSION, "Direct3DCreate9",
         [](Objects&) { return Direct3DCreate9(D3D_SDK_VERSION + 1) ? S_OK : E_FAIL; }},
        {LogItem::RESET_WITH_LIVE_RESOURCES, "IDirect3DDevice9::Reset",
         [](Objects& o) { return o.d->Reset(&o.headless.presentParameters()); },
         [](Objects& o) {
             // The Reset is the call under test here, so the setup stops at creating the texture
             // that blocks it, unlike refusedReset.
             ASSERT_EQ(o.d->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                          o.renderTarget.out(), nullptr),
                       D3D_OK);
         },
         resetAgain},
        {LogItem::UNSUPPORTED_PRESENT_WINDOW, "IDirect3DDevice9::Present",
         [](Objects& o) {
             // Stands for a foreign window: any non-null handle other than the device's own
             // serves, and the address of o is one that needs no second window.
             HWND other = reinterpret_cast<HWND>(&o);
             return o.d->Present(nullptr, nullptr, other, nullptr);
         }},
        {LogItem::UNSUPPORTED_PARTIAL_PRESENT, "IDirect3DDevice9::Present",
         [](Objects& o) {
             // One pixel of the back buffer as the source; a null rectangle, meaning all of it, is
             // the form the other cases use.
             const RECT corner = {0, 0, 1, 1};
             return o.d->Present(&corner, nullptr, nullptr, nullptr);
         }},
        {LogItem::DEVICE_LOST, "IDirect3DDevice9::Present",
         [](Objects& o) { return o.d->Present(nullptr, nullptr, nullptr, nullptr); }, refusedReset, resetAgain},
        {LogItem::DEVICE_NOT_RESET, "IDirect3DDevice9::TestCooperativeLevel",
         [](Objects& o) { return o.d->TestCooperativeLevel(); }, refusedReset, resetAgain},
        {LogItem::BAD_ADAPTER_FORMAT, "IDirect3D9::CheckDeviceFormat",
         [](Objects& o) {
             // The adapter format is the argument at fault: the case below asks with
             // D3DFMT_X8R8G8B8 and gets as far as the texture format.
             return o.d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8);
         }},
        {LogItem::NOT_AVAILABLE, "IDirect3D9::CheckDeviceFormat",
         [](Objects& o) {
             // Well-formed arguments this time, so the answer is about the capability itself: an
             // alpha-only texture as a render target.
             return o.d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                             D3DRTYPE_TEXTURE, D3DFMT_A8);
         }},
        {LogItem::PROGRAM_BUILD_FAILED, "lensora::d3d9::CreateShaderProgram",
         [](Objects& o) {
             ComPtr<d3d9::IShaderProgram> p;
             // The undeclared name stops the fragment shader from compiling. Both the vertex
             // shader and the log pointer are null, so the failure has to be reported without a
             // log to fill.
             return d3d9::CreateShaderProgram(o.d, nullptr, "#version 330 core\nvoid main() { nothing; }\n", p.out(),
                                              nullptr);
         }},
        {LogItem::BAD_UNIFORM_VALUE, "lensora::d3d9::IShaderProgram::SetFloats",
         [](Objects& o) {
             const float three[3] = {};
             // tint is a vec4 and takes four floats; the count of three is refused.
             return o.program->SetFloats(o.program->FindUniform("tint"), three, 3);
         }},
    };
}

// Items no call through the interface reaches on a machine that works: GL and
// the system refusing their part (the address-space limit's item is run into
// by the program's end-to-end runs), and GL errors, which are the device's own
// mistakes.
const std::set<LogItem> kLeftOut = {
    LogItem::OUT_OF_VIDEO_MEMORY,   LogItem::OUT_OF_MEMORY,
    LogItem::ADDRESS_SPACE_SHORT,   LogItem::NO_REFERENCE_DEVICE,
    LogItem::NO_GL_CONTEXT,         LogItem::NO_CLIP_CONTROL,
    LogItem::FIXED_FUNCTION_FAILED, LogItem::NO_VIDEO,
    LogItem::NO_DISPLAY_MODE,       LogItem::GL_ERROR,
};

// Sets up one device and one set of objects for the whole table, then hands table and exceptions
// to CheckLogCases. The lasting objects are in the managed or system-memory pool, because a
// default-pool object alive here would make the Resets in the table fail.
TEST(DeviceLog, EveryRefusalNamesItsItemOnceWithTheCall) {
    Objects o;
    ASSERT_EQ(o.headless.create({}), D3D_OK);
    o.d = o.headless.device();
    o.d3d = o.headless.d3d();
    ASSERT_EQ(o.d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, o.managed.out(), nullptr), D3D_OK);
    ASSERT_EQ(
        o.d->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, o.systemMemory.out(), nullptr),
        D3D_OK);
    ASSERT_EQ(o.d->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, o.small.out(), nullptr),
              D3D_OK);
    // Room for exactly three vertices, the figure that the BAD_LOCK_RANGE and DRAW_PAST_BUFFER
    // cases depend on.
    ASSERT_EQ(o.d->CreateVertexBuffer(sizeof o.triangle, 0, kTlFvf, D3DPOOL_MANAGED, o.vertices.out(), nullptr),
              D3D_OK);
    ASSERT_EQ(o.d->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, o.locked.out(), nullptr), D3D_OK);
    void* data = nullptr;
    // Held until the table is done, for the ALREADY_LOCKED case.
    ASSERT_EQ(o.locked->Lock(0, 0, &data, 0), D3D_OK);
    // main has to read tint: a GLSL compiler may drop an unused uniform, and the lookup in
    // BAD_UNIFORM_VALUE would then find nothing.
    ASSERT_EQ(d3d9::CreateShaderProgram(o.d, nullptr,
                                        "#version 330 core\nuniform vec4 tint;\nout vec4 o_Color;\n"
                                        "void main() { o_Color = tint; }\n",
                                        o.program.out(), nullptr),
              D3D_OK);
    {
        // A texture that outlives its device.
        D3DPRESENT_PARAMETERS pp = o.headless.presentParameters();
        // Goes out of scope at the end of this block, before the table runs, and releases the
        // second device while o.orphan still holds its texture.
        ComPtr<IDirect3DDevice9> other;
        ASSERT_EQ(o.d3d->CreateDevice(0, D3DDEVTYPE_HAL, o.headless.hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                      other.out()),
                  D3D_OK);
        ASSERT_EQ(other->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, o.orphan.out(), nullptr), D3D_OK);
    }

    CheckLogCases(o, cases(), kLeftOut, "d3d9");
    // Has to follow the table, since unlocking sooner would let the ALREADY_LOCKED call succeed.
    o.locked->Unlock();
}

// The engine itself: a report is said once for each call and detail, and an
// item with reasons without end (a fuzzer's files) stops saying them.
TEST(LogBook, SaysEachReportOnceAndBoundsWhatItRemembers) {
    // A table of a single item, which the reports below name by its index, 0.
    const log::ItemInfo items[] = {{"TEST_ITEM", E_FAIL, log::Kind::Error, "it failed"}};
    log::Book book("test", items, 1);
    ::testing::internal::CaptureStderr();
    // A report hands back the item's HRESULT, so a caller can log and return in one statement. A
    // null detail leaves the message without a reason.
    EXPECT_EQ(book.report(0, "Call", nullptr), E_FAIL);
    // Same call, same missing detail: counted but not printed. The next line differs in its call
    // name and is printed.
    book.report(0, "Call", nullptr);
    book.report(0, "Other", nullptr);
    // Eighty reports with 70 different details: i % 70 gives 0 to 69, then 0 to 9 a second time.
    for (int i = 0; i < 80; ++i) book.report(0, "Call", std::to_string(i % 70).c_str());
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Three reports without a detail and 80 with one; those left unprinted count as well.
    EXPECT_EQ(book.count(0), 83u);
    // rfind with position 0 can match at the very start only, which makes this a test of how the
    // output begins.
    EXPECT_EQ(err.rfind("test: Call: it failed [TEST_ITEM]\ntest: Other: it failed [TEST_ITEM]\n"
                        "test: Call: it failed: 0 [TEST_ITEM]\n",
                        0),
              0u)
        << err;
    // Two lines without a detail, 62 with details 0 to 61, and one closing notice make 65. The
    // book thus remembers 64 reports, and details 62 to 69 go unprinted.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 65) << err;
    EXPECT_NE(err.find("test: Call: more reports of [TEST_ITEM] go unsaid\n"), std::string::npos) << err;
    book.reset();
    EXPECT_EQ(book.count(0), 0u);
}

}  // namespace
}  // namespace lensora::test
