// Render targets, depth surfaces, textures, read-back, reference counts,
// live objects and Reset.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/diagnostics.h"
#include "platform/d3d9/gl/shader_program.h"
#include "tests/support/com_ptr.h"
#include "tests/support/device_fixture.h"

namespace lensora::test {
namespace {

using d3d9::LiveObjectCount;

// Adds nothing to DeviceTypeTest; the separate type gives these tests a suite name of their own,
// which the instantiation at the end pairs with the two device types. Tests reach the device
// through device(), and the two that need its owner go through headless(), to release the device
// or to copy its present parameters.
class ResourceTest : public DeviceTypeTest {};

// Gives three areas their own colours and reads them back: green in the back buffer, red in the
// texture, blue in the texture's corner. A clear that lands on the wrong surface then shows up as
// a wrong colour in one of the two read-backs.
TEST_P(ResourceTest, RenderTargetBindRestoreAndReadBack) {
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(device()->CreateTexture(32, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture.out(),
                                      nullptr),
              D3D_OK);
    ComPtr<IDirect3DSurface9> target;
    ASSERT_EQ(texture->GetSurfaceLevel(0, target.out()), D3D_OK);
    ComPtr<IDirect3DSurface9> depth;
    // The depth surface has the same 32x16 size as the colour target it is bound beside.
    ASSERT_EQ(
        device()->CreateDepthStencilSurface(32, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, depth.out(), nullptr),
        D3D_OK);

    // Save what is bound (references are added), bind the target, draw, restore.
    ComPtr<IDirect3DSurface9> savedColour;
    ComPtr<IDirect3DSurface9> savedDepth;
    // These getters hand out references, so the saved surfaces stay valid while other surfaces are
    // bound in their place.
    ASSERT_EQ(device()->GetRenderTarget(0, savedColour.out()), D3D_OK);
    ASSERT_EQ(device()->GetDepthStencilSurface(savedDepth.out()), D3D_OK);
    D3DVIEWPORT9 savedViewport;
    ASSERT_EQ(device()->GetViewport(&savedViewport), D3D_OK);
    // Painted before the switch, so the last read-back can tell whether the clears meant for the
    // texture touched the back buffer.
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);

    ASSERT_EQ(device()->SetRenderTarget(0, target), D3D_OK);
    D3DVIEWPORT9 viewport;
    ASSERT_EQ(device()->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.Width, 32u);  // binding slot 0 resets the viewport to the target
    EXPECT_EQ(viewport.Height, 16u);
    ASSERT_EQ(device()->SetDepthStencilSurface(depth), D3D_OK);
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0), D3D_OK);
    // Right and bottom edges are exclusive: the rectangle covers pixels 0 to 3 each way. Pixel (1,
    // 1) therefore reads blue and (20, 10) keeps the red of the full clear.
    const D3DRECT corner = {0, 0, 4, 4};
    ASSERT_EQ(device()->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);

    // The colour target goes back before the viewport, because binding slot 0 overwrites the
    // viewport. In the other order the saved viewport would be lost again.
    ASSERT_EQ(device()->SetRenderTarget(0, savedColour), D3D_OK);
    ASSERT_EQ(device()->SetDepthStencilSurface(savedDepth), D3D_OK);
    ASSERT_EQ(device()->SetViewport(&savedViewport), D3D_OK);
    savedColour.reset();
    savedDepth.reset();

    Image image;
    ASSERT_EQ(ReadSurface(device(), target, &image), D3D_OK);
    EXPECT_EQ(image.width, 32u);
    // Also catches a flipped image: with 16 rows upside down, row 1 would come from row 14, which
    // lies outside the corner and is red.
    EXPECT_TRUE(PixelNear(image, 1, 1, {0, 0, 255, 255}));  // row 0 is the top row
    EXPECT_TRUE(PixelNear(image, 20, 10, {255, 0, 0, 255}));
    ASSERT_EQ(ReadBackBuffer(device(), &image), D3D_OK);
    EXPECT_TRUE(PixelNear(image, 20, 10, {0, 255, 0, 255}));

    // Read-back wants a system-memory surface of the same size and format.
    ComPtr<IDirect3DSurface9> wrongSize;
    ASSERT_EQ(
        device()->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, wrongSize.out(), nullptr),
        D3D_OK);
    // The format and pool fit here, but the width is 16 against the target's 32, so the size alone
    // causes the refusal.
    EXPECT_EQ(device()->GetRenderTargetData(target, wrongSize), D3DERR_INVALIDCALL);
}

// Binds a second target in slot 2 and checks that slot 0 and the viewport stay as they were, then
// that one clear fills both surfaces.
TEST_P(ResourceTest, SlotTwoBindingLeavesSlotZeroAlone) {
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(device()->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture.out(),
                                      nullptr),
              D3D_OK);
    ComPtr<IDirect3DSurface9> target;
    ASSERT_EQ(texture->GetSurfaceLevel(0, target.out()), D3D_OK);
    ComPtr<IDirect3DSurface9> backBuffer;
    ASSERT_EQ(device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.out()), D3D_OK);
    // A viewport unlike a full-surface one, so that a reset could be seen: taking over the 64x64
    // target would give X 0 and Width 64 instead of 8 and 16.
    const D3DVIEWPORT9 viewport = {8, 8, 16, 16, 0.0f, 1.0f};
    ASSERT_EQ(device()->SetViewport(&viewport), D3D_OK);

    ASSERT_EQ(device()->SetRenderTarget(2, target), D3D_OK);
    ComPtr<IDirect3DSurface9> slot;
    ASSERT_EQ(device()->GetRenderTarget(0, slot.out()), D3D_OK);
    EXPECT_EQ(slot, backBuffer);
    ASSERT_EQ(device()->GetRenderTarget(2, slot.out()), D3D_OK);
    EXPECT_EQ(slot, target);
    slot.reset();
    D3DVIEWPORT9 got;
    ASSERT_EQ(device()->GetViewport(&got), D3D_OK);
    EXPECT_EQ(got.X, 8u);  // only slot 0 resets the viewport
    EXPECT_EQ(got.Width, 16u);

    // A clear reaches every bound target.
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1.0f, 0), D3D_OK);
    // Null unbinds slot 2, after which its getter reports not found. Slot 0 must keep a target, so
    // the same call with null is refused there a few lines below.
    ASSERT_EQ(device()->SetRenderTarget(2, nullptr), D3D_OK);
    EXPECT_EQ(device()->GetRenderTarget(2, slot.out()), D3DERR_NOTFOUND);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(device()->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    // Slots run from 0 to 3, so 4 is the first index out of range.
    EXPECT_EQ(device()->SetRenderTarget(4, target), D3DERR_INVALIDCALL);

    Image image;
    ASSERT_EQ(ReadSurface(device(), target, &image), D3D_OK);
    // The clear colour is ARGB, so 0xFF123456 reads as red 0x12, green 0x34, blue 0x56. Pixel (10,
    // 10) is inside the viewport, which spans 8 to 23 and still limits the clear.
    EXPECT_TRUE(PixelNear(image, 10, 10, {0x12, 0x34, 0x56, 255}));
    ASSERT_EQ(ReadBackBuffer(device(), &image), D3D_OK);
    EXPECT_TRUE(PixelNear(image, 10, 10, {0x12, 0x34, 0x56, 255}));
}

TEST_P(ResourceTest, NullDepthStencilIsAllowedAndZClearsThenFail) {
    ASSERT_EQ(device()->SetDepthStencilSurface(nullptr), D3D_OK);
    // Starts as a non-null junk value, so the null check below proves that the failing getter
    // wrote to it. A raw pointer is used because a smart pointer might try to release the junk
    // address.
    IDirect3DSurface9* depth = reinterpret_cast<IDirect3DSurface9*>(1);
    EXPECT_EQ(device()->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
    EXPECT_EQ(depth, nullptr);
    // With no depth surface bound a depth clear has nothing to act on and fails, while the colour
    // clear after it still works.
    EXPECT_EQ(device()->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
}

// Binds each depth format in turn and uses a stencil clear to find out whether it really has
// stencil bits. D24X8 is the telling case: it has the same layout size as D24S8, but its spare
// eight bits must not pass for stencil.
TEST_P(ResourceTest, DepthStencilFormatsAndStencilClears) {
    struct Case {
        D3DFORMAT format;
        bool stencil;
    };
    for (const Case c : {Case{D3DFMT_D16, false}, Case{D3DFMT_D24S8, true}, Case{D3DFMT_D24X8, false}}) {
        SCOPED_TRACE(c.format);
        ComPtr<IDirect3DSurface9> depth;
        ASSERT_EQ(
            device()->CreateDepthStencilSurface(64, 64, c.format, D3DMULTISAMPLE_NONE, 0, FALSE, depth.out(), nullptr),
            D3D_OK);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(depth->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Format, c.format);
        EXPECT_EQ(desc.Usage, D3DUSAGE_DEPTHSTENCIL);
        EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
        ASSERT_EQ(device()->SetDepthStencilSurface(depth), D3D_OK);
        // Asking for stencil on a format without it fails the whole call, even though the depth
        // half could have been done.
        EXPECT_EQ(device()->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0),
                  c.stencil ? D3D_OK : D3DERR_INVALIDCALL);
        // Depth alone succeeds for all three formats, which pins the refusal above on the stencil
        // flag.
        EXPECT_EQ(device()->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
        // Drops the device's reference, so the surface can go when this round's pointer does and
        // the next round starts with nothing bound.
        ASSERT_EQ(device()->SetDepthStencilSurface(nullptr), D3D_OK);
    }
    ComPtr<IDirect3DSurface9> depth;
    // A colour format is no depth format: creation fails and leaves the caller's pointer null.
    EXPECT_EQ(device()->CreateDepthStencilSurface(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, depth.out(),
                                                  nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(depth, nullptr);
}

// Table of creation requests, valid ones first. For those that succeed, the smallest level is
// checked against the size, format, usage and pool asked for.
TEST_P(ResourceTest, TextureCreationLevelsAndDescriptions) {
    struct Case {
        UINT width, height, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
        HRESULT hr;
        // The count GetLevelCount must return. In rows that expect failure it is 0 and is not
        // read.
        DWORD levelCount;
    };
    // Zero levels asks for the full chain down to 1x1: 256x64 halves from 256 to 1 in 9 levels. A
    // 64x64 texture has 7, so asking for 8 is refused. The other refused rows break one rule each:
    // render target or dynamic usage in the managed pool, a format that can't be a target or a
    // plain texture here, or a zero width.
    const Case cases[] = {
        {256, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3D_OK, 9},
        {256, 64, 3, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, D3D_OK, 3},
        {64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, D3D_OK, 1},
        {64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT, D3D_OK, 1},
        {64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R16F, D3DPOOL_DEFAULT, D3D_OK, 1},
        {64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, D3D_OK, 1},
        {64, 64, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8, D3DPOOL_DEFAULT, D3D_OK, 1},
        // Auto-generated chains show only their top level.
        {64, 64, 0, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3D_OK, 1},
        {64, 64, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
        {64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
        {64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL, 0},
        {64, 64, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
        {0, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
        {64, 64, 1, 0, D3DFMT_D16, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
        {64, 64, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " levels " << c.levels << " usage " << c.usage
                                        << " format " << c.format << " pool " << c.pool);
        ComPtr<IDirect3DTexture9> texture;
        ASSERT_EQ(
            device()->CreateTexture(c.width, c.height, c.levels, c.usage, c.format, c.pool, texture.out(), nullptr),
            c.hr);
        // Nothing was created, so there is no texture to query; the row ends after checking that
        // the pointer stayed null.
        if (FAILED(c.hr)) {
            EXPECT_EQ(texture, nullptr);
            continue;
        }
        EXPECT_EQ(texture->GetLevelCount(), c.levelCount);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(texture->GetLevelDesc(c.levelCount - 1, &desc), D3D_OK);
        // Each level halves the size and stops at 1. For 256x64 with 9 levels the last index is 8:
        // 256 >> 8 is 1, but 64 >> 8 is 0 and must be raised to 1. With 3 levels it is 64x16.
        EXPECT_EQ(desc.Width, std::max(1u, c.width >> (c.levelCount - 1)));
        EXPECT_EQ(desc.Height, std::max(1u, c.height >> (c.levelCount - 1)));
        EXPECT_EQ(desc.Format, c.format);
        EXPECT_EQ(desc.Usage, c.usage);
        EXPECT_EQ(desc.Pool, c.pool);
        // Levels count from 0, so the level count itself is the first index past the end.
        EXPECT_EQ(texture->GetLevelDesc(c.levelCount, &desc), D3DERR_INVALIDCALL);
        EXPECT_EQ(texture->GetPool(), c.pool);
        EXPECT_EQ(texture->GetType(), D3DRTYPE_TEXTURE);
    }
}

// Covers which levels and rectangles can be locked, how locks pair with unlocks, and which pools
// refuse. The sizes are small enough to check each pitch by hand.
TEST_P(ResourceTest, LockRectRulesAndPartialUpload) {
    ComPtr<IDirect3DTexture9> managed;
    ASSERT_EQ(device()->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, managed.out(), nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    const RECT rect = {2, 3, 6, 5};
    ASSERT_EQ(managed->LockRect(0, &locked, &rect, 0), D3D_OK);
    // The pitch is that of the whole level, 8 texels of 4 bytes, not of the 4 columns locked. Code
    // that steps down the rows must use it rather than the rectangle's width.
    EXPECT_EQ(locked.Pitch, 32);
    EXPECT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
    // The refused second lock did not count: one unlock balanced the first lock, and another has
    // nothing to undo.
    EXPECT_EQ(managed->UnlockRect(0), D3DERR_INVALIDCALL);
    // The right edge is 9 on a level 8 wide, one texel too far.
    const RECT outside = {4, 4, 9, 6};
    EXPECT_EQ(managed->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
    // The texture was made with two levels, 0 and 1.
    EXPECT_EQ(managed->LockRect(2, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(managed->LockRect(1, &locked, nullptr, 0), D3D_OK);  // level 1 is 4x4
    EXPECT_EQ(locked.Pitch, 16);
    ASSERT_EQ(managed->UnlockRect(1), D3D_OK);

    ComPtr<IDirect3DTexture9> defaultPool;
    ASSERT_EQ(device()->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, defaultPool.out(), nullptr),
              D3D_OK);
    // A default-pool texture without dynamic usage can't be locked, nor can the render target
    // below.
    EXPECT_EQ(defaultPool->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    ComPtr<IDirect3DTexture9> target;
    ASSERT_EQ(device()->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, target.out(),
                                      nullptr),
              D3D_OK);
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    // A level surface locks through its texture.
    ComPtr<IDirect3DSurface9> level;
    ASSERT_EQ(managed->GetSurfaceLevel(1, level.out()), D3D_OK);
    ASSERT_EQ(level->LockRect(&locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, 16);
    ASSERT_EQ(level->UnlockRect(), D3D_OK);
}

// Follows one texture's count through each way of holding it: 1 when created, 2 with its level
// surface, 3 when bound, 4 with GetTexture's reference. Exact numbers matter here, because one
// missing or extra reference means an early free or a leak.
TEST_P(ResourceTest, ReferenceCountsAndLiveObjects) {
    EXPECT_EQ(LiveObjectCount(device()), 0u);
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(device()->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture.out(),
                                      nullptr),
              D3D_OK);
    EXPECT_EQ(RefCount(texture), 1u);
    EXPECT_EQ(LiveObjectCount(device()), 1u);

    // Level surfaces count with their texture.
    ComPtr<IDirect3DSurface9> level;
    ASSERT_EQ(texture->GetSurfaceLevel(0, level.out()), D3D_OK);
    EXPECT_EQ(RefCount(texture), 2u);
    EXPECT_EQ(LiveObjectCount(device()), 1u);

    // The device holds a reference while the object is bound; GetTexture adds one.
    ASSERT_EQ(device()->SetTexture(0, texture), D3D_OK);
    EXPECT_EQ(RefCount(texture), 3u);
    ComPtr<IDirect3DBaseTexture9> bound;
    ASSERT_EQ(device()->GetTexture(0, bound.out()), D3D_OK);
    EXPECT_EQ(bound, texture);
    EXPECT_EQ(RefCount(texture), 4u);
    bound.reset();
    ASSERT_EQ(device()->SetRenderTarget(1, level), D3D_OK);
    // Binding the level surface as a target raises the texture's own count: 3 after the getter's
    // reference was dropped, now 4. Undoing both bindings leaves 2, the caller's texture and level
    // pointers.
    EXPECT_EQ(RefCount(texture), 4u);
    ASSERT_EQ(device()->SetRenderTarget(1, nullptr), D3D_OK);
    ASSERT_EQ(device()->SetTexture(0, nullptr), D3D_OK);
    EXPECT_EQ(RefCount(texture), 2u);

    // Released by the caller but still bound: alive until unbound.
    ASSERT_EQ(device()->SetTexture(0, texture), D3D_OK);
    level.reset();
    // detach gives up the pointer without releasing it, so this explicit Release is the caller's
    // last one. The 1 that remains is the device's binding in stage 0.
    EXPECT_EQ(texture.detach()->Release(), 1u);
    EXPECT_EQ(LiveObjectCount(device()), 1u);
    ASSERT_EQ(device()->SetTexture(0, nullptr), D3D_OK);
    EXPECT_EQ(LiveObjectCount(device()), 0u);

    // Getters of the implicit surfaces add a reference the caller must give back.
    ComPtr<IDirect3DSurface9> backBuffer;
    ASSERT_EQ(device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.out()), D3D_OK);
    // The device uses the back buffer too, but the count shows only references handed out to
    // callers.
    EXPECT_EQ(RefCount(backBuffer), 1u);
    ComPtr<IDirect3DSurface9> rt;
    ASSERT_EQ(device()->GetRenderTarget(0, rt.out()), D3D_OK);
    EXPECT_EQ(rt, backBuffer);
    EXPECT_EQ(RefCount(backBuffer), 2u);
    // Counts objects, not references: the back buffer is held twice and adds one. It counts as
    // live only while a caller holds it.
    EXPECT_EQ(LiveObjectCount(device()), 1u);
    rt.reset();
    backBuffer.reset();
    EXPECT_EQ(LiveObjectCount(device()), 0u);

    ComPtr<IDirect3DDevice9> owner;
    ComPtr<IDirect3DVertexBuffer9> vb;
    ASSERT_EQ(device()->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, vb.out(), nullptr), D3D_OK);
    ASSERT_EQ(vb->GetDevice(owner.out()), D3D_OK);
    // GetDevice also adds a reference, which the smart pointer gives back at the end of the test.
    EXPECT_EQ(owner, device());
}

// Each object counts the GL names it holds while it lives and gives them back
// as it goes; a fixed-function program the device makes for a new stage
// setting counts once.
TEST_P(ResourceTest, LiveGlNamesFollowTheObjectsHoldingThem) {
    // Each maker returns the new object, or null when the call failed.
    struct Case {
        const char* object;
        // How far the GL name count must rise while the object lives.
        long names;
        // The caller owns the one reference returned, so releasing it has to destroy the object.
        std::function<IUnknown*()> make;
    };
    // A texture takes one name however many levels it has: the managed one asks for a full chain
    // and still counts 1. The system-memory surface takes none.
    const Case cases[] = {
        {"managed texture", 1,
         [&]() -> IUnknown* {
             IDirect3DTexture9* t = nullptr;
             device()->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
             return t;
         }},
        {"render-target texture", 1,
         [&]() -> IUnknown* {
             IDirect3DTexture9* t = nullptr;
             device()->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr);
             return t;
         }},
        {"depth-stencil surface", 1,
         [&]() -> IUnknown* {
             IDirect3DSurface9* s = nullptr;
             device()->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &s, nullptr);
             return s;
         }},
        {"system-memory surface", 0,
         [&]() -> IUnknown* {
             IDirect3DSurface9* s = nullptr;
             device()->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr);
             return s;
         }},
        {"vertex buffer", 1,
         [&]() -> IUnknown* {
             IDirect3DVertexBuffer9* b = nullptr;
             device()->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &b, nullptr);
             return b;
         }},
        {"index buffer", 1,
         [&]() -> IUnknown* {
             IDirect3DIndexBuffer9* b = nullptr;
             device()->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &b, nullptr);
             return b;
         }},
        {"shader program", 1,
         [&]() -> IUnknown* {
             d3d9::IShaderProgram* p = nullptr;
             d3d9::CreateShaderProgram(device(), nullptr,
                                       "#version 330 core\nout vec4 o_Color;\nvoid main() { o_Color = vec4(1.0); }\n",
                                       &p, nullptr);
             return p;
         }},
    };
    // The counter takes no device and may already include names held by the device itself, so the
    // rows compare against this starting value.
    const long base = d3d9::LiveGlObjectCount();
    for (const Case& c : cases) {
        ComPtr<IUnknown> object(c.make());
        ASSERT_TRUE(object.get()) << c.object;
        EXPECT_EQ(d3d9::LiveGlObjectCount() - base, c.names) << c.object;
        // Released by hand rather than at the end of the scope, so the count can be checked for
        // this row before the next object is made.
        object.reset();
        EXPECT_EQ(d3d9::LiveGlObjectCount(), base) << c.object;
    }

    const TlVertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                              {16, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                              {0, 16, 0, 1, 0xFFFFFFFF, 0, 1},
                              {16, 16, 0, 1, 0xFFFFFFFF, 1, 1}};
    ASSERT_EQ(device()->SetFVF(kTlFvf), D3D_OK);
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    ASSERT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TlVertex)), D3D_OK);
    // Taken after one complete draw, so whatever the first draw had to create is already counted
    // and can't blur the difference below.
    const long afterFirst = d3d9::LiveGlObjectCount();
    // The only change between the two otherwise equal draws, so the one extra name must come from
    // the program built for this stage setting.
    ASSERT_EQ(device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2), D3D_OK);
    ASSERT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TlVertex)), D3D_OK);
    EXPECT_EQ(d3d9::LiveGlObjectCount() - afterFirst, 1);
    ASSERT_EQ(device()->EndScene(), D3D_OK);
}

// The device's final Release reports what the caller still holds; the
// leaked objects stay safe to release afterwards.
TEST_P(ResourceTest, FinalDeviceReleaseCountsLeaks) {
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(device()->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    ComPtr<IDirect3DIndexBuffer9> ib;
    ASSERT_EQ(device()->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, ib.out(), nullptr), D3D_OK);
    ComPtr<IDirect3DSurface9> backBuffer;
    ASSERT_EQ(device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.out()), D3D_OK);
    ASSERT_EQ(device()->SetTexture(0, texture), D3D_OK);  // a binding is not a leak
    // Checked to be above zero so that the zero after the release shows a real drop.
    const long glBefore = d3d9::LiveGlObjectCount();
    EXPECT_GT(glBefore, 0);
    // Three objects are still held: the texture, the index buffer and the back buffer. The texture
    // is also bound to stage 0, but that reference belongs to the device and adds nothing.
    EXPECT_EQ(headless().releaseDevice(), 3u);
    EXPECT_EQ(d3d9::LiveGlObjectCount(), 0);
    D3DLOCKED_RECT locked;
    // The managed texture can still be locked without its device, while asking it for the device
    // fails, since there is none left to return.
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    IDirect3DDevice9* owner = nullptr;
    EXPECT_EQ(texture->GetDevice(&owner), D3DERR_INVALIDCALL);
    // Their GL names went with the context: releasing them now counts nothing again.
    texture.reset();
    ib.reset();
    backBuffer.reset();
    EXPECT_EQ(d3d9::LiveGlObjectCount(), 0);
}

// Reset must fail while the caller holds a default-pool object or the back buffer, and succeed
// once both are gone. The managed texture is held throughout, which shows that its pool does not
// block Reset.
TEST_P(ResourceTest, ResetRefusedWhileDefaultPoolObjectsLive) {
    ComPtr<IDirect3DTexture9> target;
    ASSERT_EQ(device()->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, target.out(),
                                      nullptr),
              D3D_OK);
    ComPtr<IDirect3DTexture9> managed;
    ASSERT_EQ(device()->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, managed.out(), nullptr), D3D_OK);
    // Set away from its default so that the check after Reset can tell a restored state from an
    // untouched one.
    device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DPRESENT_PARAMETERS pp = headless().presentParameters();
    pp.BackBufferWidth = 48;
    pp.BackBufferHeight = 32;
    EXPECT_EQ(device()->Reset(&pp), D3DERR_INVALIDCALL);
    // The failed Reset leaves the device in the not-reset state, and it reports OK again only
    // after a Reset that succeeds.
    EXPECT_EQ(device()->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    target.reset();

    // A held back buffer blocks Reset too.
    ComPtr<IDirect3DSurface9> backBuffer;
    ASSERT_EQ(device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.out()), D3D_OK);
    EXPECT_EQ(device()->Reset(&pp), D3DERR_INVALIDCALL);
    backBuffer.reset();

    ASSERT_EQ(device()->Reset(&pp), D3D_OK);
    EXPECT_EQ(device()->TestCooperativeLevel(), D3D_OK);
    DWORD cull = 0;
    ASSERT_EQ(device()->GetRenderState(D3DRS_CULLMODE, &cull), D3D_OK);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));  // state returns to defaults
    D3DVIEWPORT9 viewport;
    ASSERT_EQ(device()->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.Width, 48u);
    EXPECT_EQ(viewport.Height, 32u);
    ASSERT_EQ(device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.out()), D3D_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(backBuffer->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 48u);
    backBuffer.reset();

    // Managed resources survive and still draw.
    D3DLOCKED_RECT locked;
    ASSERT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Writes the level as one run of 256 pixels, which fits only because the pitch equals 16 x 4 =
    // 64 bytes. With padded rows each row would have to start at its own pitch offset.
    for (int i = 0; i < 16 * 16; ++i) static_cast<DWORD*>(locked.pBits)[i] = 0xFF336699;
    ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
    // Direct3D 9 puts pixel centres on whole coordinates, so -0.5 to 47.5 and -0.5 to 31.5 cover
    // the new 48x32 back buffer exactly. The strip starts top left, top right, bottom left, which
    // is clockwise and survives the default culling that Reset brought back.
    struct V {
        float x, y, z, rhw, u, v;
    } quad[4] = {
        {-0.5f, -0.5f, 0, 1, 0, 0}, {47.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, 31.5f, 0, 1, 0, 1}, {47.5f, 31.5f, 0, 1, 1, 1}};
    ASSERT_EQ(device()->BeginScene(), D3D_OK);
    device()->SetTexture(0, managed);
    device()->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    ASSERT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
    ASSERT_EQ(device()->EndScene(), D3D_OK);
    device()->SetTexture(0, nullptr);
    Image image;
    ASSERT_EQ(ReadBackBuffer(device(), &image), D3D_OK);
    // The texture is one flat colour, so filtering and texture coordinates can't alter the result.
    // The vertices carry no diffuse colour, which then counts as white and leaves 0xFF336699
    // unchanged.
    EXPECT_TRUE(PixelNear(image, 40, 20, {0x33, 0x66, 0x99, 255}));
}

TEST_P(ResourceTest, PresentAndFrameCounters) {
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Read after Present, which closes the frame: the counters describe the frame just finished,
    // here one clear and no draws.
    const d3d9::FrameCounters first = d3d9::LastFrameCounters(device());
    EXPECT_EQ(first.clears, 1u);
    EXPECT_EQ(first.drawCalls, 0u);
    // The same frame again: the cache has nothing left to change.
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // An upper bound rather than an exact number: the repeated frame may need fewer state changes
    // than the first, but not more.
    EXPECT_LE(d3d9::LastFrameCounters(device()).stateChanges, first.stateChanges);
}

// The frame dump's question: which off-screen surface did this frame draw into?
TEST_P(ResourceTest, FrameRenderTargetIsTheFramesLastOffscreenTarget) {
    ComPtr<IDirect3DTexture9> textures[2];
    ComPtr<IDirect3DSurface9> levels[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(device()->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                          textures[i].out(), nullptr),
                  D3D_OK);
        ASSERT_EQ(textures[i]->GetSurfaceLevel(0, levels[i].out()), D3D_OK);
    }
    ComPtr<IDirect3DSurface9> backBuffer;
    ASSERT_EQ(device()->GetRenderTarget(0, backBuffer.out()), D3D_OK);
    // FrameRenderTarget returns a counted reference. It is released at once, because keeping it
    // would hold the surface alive and spoil the release check below. The pointer returned is for
    // comparing only, not for use.
    auto frameTarget = [&] {
        IDirect3DSurface9* target = d3d9::FrameRenderTarget(device());
        if (target) target->Release();
        return target;
    };
    EXPECT_EQ(frameTarget(), nullptr);
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(frameTarget(), nullptr) << "the back buffer is no off-screen target";
    // Draws into both textures in turn, so that the answer must be the second, the last one used.
    for (int i : {0, 1}) {
        ASSERT_EQ(device()->SetRenderTarget(0, levels[i]), D3D_OK);
        ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    }
    ASSERT_EQ(device()->SetRenderTarget(0, backBuffer), D3D_OK);
    // Going back to the back buffer and clearing it must not replace the off-screen target already
    // noted.
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(frameTarget(), levels[1]);
    // Released before the frame ends: forgotten, never left dangling.
    levels[1].reset();
    textures[1].reset();
    EXPECT_EQ(frameTarget(), nullptr);
    // Gives the frame an off-screen target again. Without this the answer would already be null
    // and the check after Present would prove nothing.
    ASSERT_EQ(device()->SetRenderTarget(0, levels[0]), D3D_OK);
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device()->SetRenderTarget(0, backBuffer), D3D_OK);
    ASSERT_EQ(device()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(frameTarget(), nullptr) << "Present starts a new frame";
}

// Runs each test above twice, once for the HAL and once for the REF device type, with
// DeviceTypeName supplying the name of each run.
INSTANTIATE_TEST_SUITE_P(Devices, ResourceTest, ::testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF), DeviceTypeName);

}  // namespace
}  // namespace lensora::test
