// CRenderTarget on the real device: what Create makes, the Begin/End bracket
// on slot 0 and slot 2, the saved state, and what its failures leave.
#include <gtest/gtest.h>

#include "platform/base/fault.h"
#include "platform/d3d9/diagnostics.h"
#include "program/rendertarget.h"
#include "tests/support/com_ptr.h"
#include "tests/support/device_fixture.h"

namespace {

using lensora::test::ComPtr;
using lensora::test::HeadlessDevice;
using lensora::test::RefCount;

// Gives each test its own headless device with a 64x48 back buffer, and holds a reference to the
// back buffer and its depth surface. Tests compare these two pointers with what is bound to see
// whether a bracket restored the device.
class RenderTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        lensora::test::DeviceOptions options;
        options.width = 64;
        options.height = 48;
        ASSERT_EQ(m_headless.create(options), S_OK);
        m_device = m_headless.device();
        ASSERT_EQ(m_device->GetRenderTarget(0, m_backBuffer.out()), S_OK);
        ASSERT_EQ(m_device->GetDepthStencilSurface(m_backDepth.out()), S_OK);
    }
    // The order matters: the held surfaces go first because the device's count is expected to
    // reach zero. Disarming here also covers a test that an ASSERT ended while a fault was still
    // armed.
    void TearDown() override {
        m_backBuffer.reset();
        m_backDepth.reset();
        lensora::fault::DisarmAll();
        EXPECT_EQ(m_headless.releaseDevice(), 0u) << "objects left alive";
    }
    // The getter adds a reference, which is dropped at once so that reference and object counts
    // stay undisturbed. The result is for comparing only; it is null when no depth surface is
    // bound.
    IDirect3DSurface9* boundDepth() {
        IDirect3DSurface9* p = nullptr;
        m_device->GetDepthStencilSurface(&p);
        if (p) p->Release();
        return p;
    }
    // Works as boundDepth does. An empty slot makes the getter fail and leaves the pointer null,
    // which is how a test sees that End cleared slot 2.
    IDirect3DSurface9* boundTarget(DWORD slot) {
        IDirect3DSurface9* p = nullptr;
        m_device->GetRenderTarget(slot, &p);
        if (p) p->Release();
        return p;
    }
    // The state outside a bracket: no active slot (-1), no flags, and both globals null. A global
    // that is not null here means a saved reference was not given up.
    void expectIdle(const CRenderTarget* pTarget) {
        EXPECT_EQ(pTarget->GetActiveMrt(), -1);
        EXPECT_EQ(pTarget->GetFlags(), 0u);
        EXPECT_EQ(g_apOriginalRenderTarget[0], nullptr);
        EXPECT_EQ(g_pOriginalZbuffer, nullptr);
    }

    HeadlessDevice m_headless;
    IDirect3DDevice9* m_device = nullptr;
    ComPtr<IDirect3DSurface9> m_backBuffer;
    ComPtr<IDirect3DSurface9> m_backDepth;
};

TEST_F(RenderTargetTest, CreatesTheProgramsTarget) {
    ComPtr<CRenderTarget> pTarget(CRenderTarget::Create(m_device, 1024, 1024, RTFMT_A8R8G8B8, RTFMT_D16, 0));
    ASSERT_NE(pTarget, nullptr);
    ASSERT_NE(pTarget->GetTexture(), nullptr);
    EXPECT_EQ(pTarget->GetDevice(), m_device);
    // A 1024x1024 texture could have 11 levels, and D3DXCreateTexture makes them all when asked
    // for 0, so Create has to ask for exactly one.
    EXPECT_EQ(pTarget->GetTexture()->GetLevelCount(), 1u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(pTarget->GetTexture()->GetLevelDesc(0, &desc), S_OK);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(desc.Height, 1024u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Usage, D3DUSAGE_RENDERTARGET);
    // Render targets must live in the default pool, so the target has to be released before a
    // device Reset and made again after it.
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);

    ASSERT_NE(pTarget->GetDepthSurface(), nullptr);
    ASSERT_EQ(pTarget->GetDepthSurface()->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(desc.Format, D3DFMT_D16);
    EXPECT_EQ(desc.MultiSampleType, D3DMULTISAMPLE_NONE);

    const D3DVIEWPORT9& vp = pTarget->GetViewport();
    EXPECT_EQ(vp.X, 0u);
    EXPECT_EQ(vp.Y, 0u);
    EXPECT_EQ(vp.Width, 1024u);
    EXPECT_EQ(vp.Height, 1024u);
    EXPECT_EQ(vp.MinZ, 0.0f);
    EXPECT_EQ(vp.MaxZ, 1.0f);
    expectIdle(pTarget);
}

TEST_F(RenderTargetTest, FormatKindsAndFlags) {
    // Each row gives Create's arguments and the formats and usage they must lead to. Colour kinds
    // 0, 8 and -3 fall back to A8R8G8B8. Depth kind 6 gives D16 and 7 gives D24S8, while 0 and 5
    // give no depth surface and still no failure.
    struct {
        int colourKind;
        int depthKind;
        DWORD createFlags;
        D3DFORMAT colour;
        D3DFORMAT depth;  // D3DFMT_UNKNOWN: no depth surface of its own
        // The mipmap row expects 0x401, which is D3DUSAGE_AUTOGENMIPMAP (0x400) with
        // D3DUSAGE_RENDERTARGET (0x1). A create flag of 2 leaves the usage at plain render target.
        DWORD usage;
    } cases[] = {
        {0, 6, 0, D3DFMT_A8R8G8B8, D3DFMT_D16, D3DUSAGE_RENDERTARGET},
        {8, 7, 0, D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3DUSAGE_RENDERTARGET},
        {-3, 0, 0, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, D3DUSAGE_RENDERTARGET},
        {RTFMT_A16B16G16R16F, 5, 0, D3DFMT_A16B16G16R16F, D3DFMT_UNKNOWN, D3DUSAGE_RENDERTARGET},
        {RTFMT_R32F, 6, 0, D3DFMT_R32F, D3DFMT_D16, D3DUSAGE_RENDERTARGET},
        {RTFMT_A8R8G8B8, 0, RTCREATE_MIPMAP, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0x401},
        {RTFMT_A8R8G8B8, 0, 2, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, D3DUSAGE_RENDERTARGET},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "kinds " << c.colourKind << "/" << c.depthKind << " flags " << c.createFlags);
        ComPtr<CRenderTarget> pTarget(
            CRenderTarget::Create(m_device, 64, 32, c.colourKind, c.depthKind, c.createFlags));
        ASSERT_NE(pTarget, nullptr);
        ASSERT_NE(pTarget->GetTexture(), nullptr);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(pTarget->GetTexture()->GetLevelDesc(0, &desc), S_OK);
        EXPECT_EQ(desc.Format, c.colour);
        EXPECT_EQ(desc.Usage, c.usage);
        if (c.depth == D3DFMT_UNKNOWN) {
            EXPECT_EQ(pTarget->GetDepthSurface(), nullptr);
        } else {
            ASSERT_NE(pTarget->GetDepthSurface(), nullptr);
            ASSERT_EQ(pTarget->GetDepthSurface()->GetDesc(&desc), S_OK);
            EXPECT_EQ(desc.Format, c.depth);
        }
    }
}

TEST_F(RenderTargetTest, SlotZeroBracketBindsSavesAndRestores) {
    // At 128x128 the target differs from the 64x48 back buffer, so the viewport's width alone
    // tells which of the two is in effect.
    ComPtr<CRenderTarget> pTarget(CRenderTarget::Create(m_device, 128, 128, RTFMT_A8R8G8B8, RTFMT_D16, 0));
    // Counts taken before the bracket; Begin's getters each add a reference that End has to
    // release.
    const ULONG backRefs = RefCount(m_backBuffer);
    const ULONG depthRefs = RefCount(m_backDepth);

    ASSERT_EQ(pTarget->Begin(0, 0), S_OK);
    EXPECT_EQ(pTarget->GetActiveMrt(), 0);
    EXPECT_EQ(boundTarget(0), pTarget->GetSurface());
    EXPECT_EQ(boundDepth(), pTarget->GetDepthSurface());
    EXPECT_EQ(g_apOriginalRenderTarget[0], m_backBuffer);
    EXPECT_EQ(g_pOriginalZbuffer, m_backDepth);
    D3DVIEWPORT9 vp;
    m_device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 128u);
    // Direct3D 9 refuses a second BeginScene while a scene is open, so this refusal proves that
    // Begin opened one without disturbing it.
    EXPECT_EQ(m_device->BeginScene(), D3DERR_INVALIDCALL) << "Begin opened a scene";
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), S_OK);

    pTarget->End();
    expectIdle(pTarget);
    EXPECT_EQ(boundTarget(0), m_backBuffer);
    EXPECT_EQ(boundDepth(), m_backDepth);
    // Binding slot 0 sets the viewport to the whole of the new surface, so after End it must read
    // 64x48 again.
    m_device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 64u);
    EXPECT_EQ(vp.Height, 48u);
    EXPECT_EQ(RefCount(m_backBuffer), backRefs) << "the saved reference was released";
    EXPECT_EQ(RefCount(m_backDepth), depthRefs);
    // The same probe the other way round: success means no scene was open. It opens one itself, so
    // the EndScene that follows is needed.
    EXPECT_EQ(m_device->BeginScene(), S_OK) << "End closed its scene";
    m_device->EndScene();

    lensora::test::Image image;
    ASSERT_EQ(lensora::test::ReadSurface(m_device, pTarget->GetSurface(), &image), S_OK);
    // The clear colour 0xFF102030 is ARGB, so the pixel in the middle reads red 0x10, green 0x20,
    // blue 0x30 and alpha 0xFF, with no tolerance.
    EXPECT_TRUE(lensora::test::PixelNear(image, 64, 64, {0x10, 0x20, 0x30, 0xFF}, 0));
}

// The target has a D16 surface of its own, but with this flag Begin must neither bind it nor save
// the device's depth surface.
TEST_F(RenderTargetTest, KeepDepthLeavesTheDeviceDepthAlone) {
    ComPtr<CRenderTarget> pTarget(CRenderTarget::Create(m_device, 64, 64, RTFMT_A8R8G8B8, RTFMT_D16, 0));
    ASSERT_EQ(pTarget->Begin(0, RTBEGIN_KEEPDEPTH), S_OK);
    EXPECT_EQ(pTarget->GetFlags(), RTBEGIN_KEEPDEPTH);
    EXPECT_EQ(boundDepth(), m_backDepth);
    // Nothing was saved, so End has to go by the flag; taking the null pointer as the surface to
    // restore would unbind the device's depth.
    EXPECT_EQ(g_pOriginalZbuffer, nullptr);
    pTarget->End();
    EXPECT_EQ(boundDepth(), m_backDepth);
    expectIdle(pTarget);
}

// A target made with depth kind 0 must not draw against the device's depth surface, which at 64x48
// is too small for a 64x64 target. Begin therefore binds null, and End brings the saved surface
// back.
TEST_F(RenderTargetTest, TargetWithoutDepthBindsNoneForThePass) {
    ComPtr<CRenderTarget> pTarget(CRenderTarget::Create(m_device, 64, 64, RTFMT_A8R8G8B8, 0, 0));
    ASSERT_EQ(pTarget->Begin(0, 0), S_OK);
    EXPECT_EQ(boundDepth(), nullptr);
    pTarget->End();
    EXPECT_EQ(boundDepth(), m_backDepth);
}

TEST_F(RenderTargetTest, SlotTwoBindsOnlyItsColourSurface) {
    // The size equals the back buffer's because Direct3D 9 wants targets that are bound together
    // to have the same dimensions.
    ComPtr<CRenderTarget> pTarget(CRenderTarget::Create(m_device, 64, 48, RTFMT_A8R8G8B8, RTFMT_D16, 0));
    ASSERT_EQ(pTarget->Begin(2, 0), S_OK);
    EXPECT_EQ(pTarget->GetActiveMrt(), 2);
    EXPECT_EQ(boundTarget(2), pTarget->GetSurface());
    EXPECT_EQ(boundTarget(0), m_backBuffer);
    // The target's own D16 surface stays unused: on slot 2 Begin leaves depth, slot 0 and the
    // scene to whoever set them up.
    EXPECT_EQ(boundDepth(), m_backDepth);
    EXPECT_EQ(g_apOriginalRenderTarget[0], nullptr) << "nothing saved for slot 2";
    EXPECT_EQ(m_device->BeginScene(), S_OK) << "no scene was opened";
    m_device->EndScene();
    pTarget->End();
    // With nothing saved for this slot, End empties it instead of restoring a surface.
    EXPECT_EQ(boundTarget(2), nullptr);
    expectIdle(pTarget);
}

// Works on differences in the device's live object count. If the target with depth adds n objects,
// the one without must add n - 1, and releasing either must bring the count back to where it
// began.
TEST_F(RenderTargetTest, ReleaseGivesUpOnlyWhatTheTargetHolds) {
    const ULONG before = lensora::d3d9::LiveObjectCount(m_device);
    ComPtr<CRenderTarget> pWithDepth(CRenderTarget::Create(m_device, 64, 64, RTFMT_A8R8G8B8, RTFMT_D16, 0));
    const ULONG withDepth = lensora::d3d9::LiveObjectCount(m_device) - before;
    // Released before the second target is made, so that both are measured from the same starting
    // count.
    pWithDepth.reset();
    ComPtr<CRenderTarget> pWithout(CRenderTarget::Create(m_device, 64, 64, RTFMT_A8R8G8B8, 0, 0));
    EXPECT_EQ(lensora::d3d9::LiveObjectCount(m_device) - before, withDepth - 1) << "no depth surface";
    pWithout.reset();
    EXPECT_EQ(lensora::d3d9::LiveObjectCount(m_device), before);
}

// Makes one call fail per row and looks for its trace on stderr. The call texts are compared
// character by character, spacing included, so a changed call in the render target code needs the
// same change here.
TEST_F(RenderTargetTest, FailuresAreTracedWithTheirCallTexts) {
    struct {
        const char* fault;
        // Tells whether the failing call belongs to Begin or to Create, and so which of the two
        // runs while the fault is armed.
        bool inBegin;
        const char* callText;
    } cases[] = {
        {"D3DXCreateTexture", false,
         "D3DXCreateTexture( pd3dDevice, width, height, uMip, uUsage, format, D3DPOOL_DEFAULT, &m_pTexture )"},
        {"IDirect3DTexture9::GetSurfaceLevel", false, "m_pTexture->GetSurfaceLevel(0, &m_pSurface )"},
        {"IDirect3DDevice9::CreateDepthStencilSurface", false,
         "pd3dDevice->CreateDepthStencilSurface(width, height, formatZ, D3DMULTISAMPLE_NONE, 0, TRUE, &m_pSurfaceZ, "
         "0)"},
        {"IDirect3DDevice9::SetRenderTarget", true, "m_pd3dDevice->SetRenderTarget( mrt, m_pSurface )"},
        {"IDirect3DDevice9::SetDepthStencilSurface", true, "m_pd3dDevice->SetDepthStencilSurface( m_pSurfaceZ )"},
        {"IDirect3DDevice9::BeginScene", true, "m_pd3dDevice->BeginScene()"},
        {"IDirect3DDevice9::SetViewport", true, "m_pd3dDevice->SetViewport(&m_Viewport)"},
        {"IDirect3DDevice9::GetRenderTarget", true,
         "m_pd3dDevice->GetRenderTarget( mrt, &g_apOriginalRenderTarget[mrt] )"},
        {"IDirect3DDevice9::GetDepthStencilSurface", true,
         "m_pd3dDevice->GetDepthStencilSurface( &g_pOriginalZbuffer )"},
    };
    const auto create = [&] {
        return ComPtr<CRenderTarget>(CRenderTarget::Create(m_device, 64, 64, RTFMT_A8R8G8B8, RTFMT_D16, 0));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ComPtr<CRenderTarget> pTarget;
        // Made before the fault is armed, so that only Begin can run into it.
        if (c.inBegin) pTarget = create();
        lensora::fault::Arm(c.fault, 1, E_OUTOFMEMORY);
        ::testing::internal::CaptureStderr();
        if (c.inBegin) {
            // Some rows make Begin fail and others let it carry on, so End is called only for a
            // bracket that really opened. The trace is expected in both cases.
            const HRESULT hr = pTarget->Begin(0, 0);
            // Getting the originals is only reported; Begin goes on.
            if (SUCCEEDED(hr)) pTarget->End();
        } else {
            pTarget = create();
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string(c.callText) + " hr=E_OUTOFMEMORY (0x8007000e)"), std::string::npos) << err;
        ASSERT_NE(pTarget, nullptr) << "Create returns the target whatever Init did";
        if (!c.inBegin) {
            // A null device marks a target whose Init failed. Create still hands such a target
            // out, so a caller cannot rely on a null check alone and has to look at Begin's
            // result.
            EXPECT_EQ(pTarget->GetDevice(), nullptr);
            EXPECT_EQ(pTarget->Begin(0, 0), D3DERR_INVALIDCALL) << "a target whose Init failed cannot begin";
        }
        lensora::fault::DisarmAll();
        // Without the saved depth surface, End binds none.
        m_device->SetDepthStencilSurface(m_backDepth);
    }
}

TEST_F(RenderTargetTest, TextureFailureStillGivesATargetWithoutTexture) {
    lensora::fault::Arm("D3DXCreateTexture", 1, E_OUTOFMEMORY);
    ComPtr<CRenderTarget> pTarget(CRenderTarget::Create(m_device, 64, 64, RTFMT_A8R8G8B8, RTFMT_D16, 0));
    ASSERT_NE(pTarget, nullptr);
    EXPECT_EQ(pTarget->GetTexture(), nullptr);
    // Read beforehand to show that a refused Begin does not store the RTBEGIN_KEEPDEPTH it was
    // given.
    const DWORD flags = pTarget->GetFlags();
    EXPECT_EQ(pTarget->Begin(0, RTBEGIN_KEEPDEPTH), D3DERR_INVALIDCALL);
    EXPECT_EQ(pTarget->GetFlags(), flags) << "touches nothing";
    EXPECT_EQ(boundTarget(0), m_backBuffer);
    pTarget->End();  // idle: nothing happens
    expectIdle(pTarget);
}

// Whichever step of Begin fails, the device is left as it was: the back
// buffer and its depth bound, the viewport and the scene state unchanged, no
// saved reference held; and the next bracket works.
TEST_F(RenderTargetTest, AFailedBeginPutsBackWhatItChanged) {
    // Listed from the least to the most that Begin has to undo. A new step in Begin that can fail
    // needs a row here.
    const char* const faults[] = {
        "IDirect3DDevice9::GetRenderTarget",         // the colour surface to bind again cannot be saved
        "IDirect3DDevice9::SetRenderTarget",         // nothing bound yet
        "IDirect3DDevice9::SetDepthStencilSurface",  // the colour surface bound
        "IDirect3DDevice9::BeginScene",              // both surfaces bound
        "IDirect3DDevice9::SetViewport",             // and the scene open
    };
    // One target serves all rounds, so state left behind by one failure would show up in the next.
    ComPtr<CRenderTarget> pTarget(CRenderTarget::Create(m_device, 64, 64, RTFMT_A8R8G8B8, RTFMT_D16, 0));
    // Deliberately not the full 64x48: binding slot 0 resets the viewport to the whole surface, so
    // only an explicit restore brings these values back. It still fits, as 3 + 40 is 43 of 64 and
    // 4 + 30 is 34 of 48.
    const D3DVIEWPORT9 viewport = {3, 4, 40, 30, 0.25f, 0.75f};
    const ULONG backRefs = RefCount(m_backBuffer);
    const ULONG depthRefs = RefCount(m_backDepth);
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        // Set again in each round, because the working bracket at the end of the last one rebinds
        // the back buffer and so resets the viewport.
        ASSERT_EQ(m_device->SetViewport(&viewport), S_OK);
        lensora::fault::Arm(fault, 1, E_FAIL);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(pTarget->Begin(0, 0), E_FAIL);
        ::testing::internal::GetCapturedStderr();
        // Comes before the checks, since they call some of the same device methods that were made
        // to fail.
        lensora::fault::DisarmAll();

        expectIdle(pTarget);
        EXPECT_EQ(boundTarget(0), m_backBuffer);
        EXPECT_EQ(boundDepth(), m_backDepth);
        D3DVIEWPORT9 now = {};
        m_device->GetViewport(&now);
        EXPECT_TRUE(now.X == viewport.X && now.Y == viewport.Y && now.Width == viewport.Width &&
                    now.Height == viewport.Height && now.MinZ == viewport.MinZ && now.MaxZ == viewport.MaxZ)
            << now.X << " " << now.Y << " " << now.Width << " " << now.Height;
        EXPECT_EQ(RefCount(m_backBuffer), backRefs) << "a saved reference is still held";
        EXPECT_EQ(RefCount(m_backDepth), depthRefs);
        EXPECT_EQ(m_device->BeginScene(), S_OK) << "a scene was left open";
        m_device->EndScene();

        // A full bracket on the same target shows that the failure left nothing behind that would
        // block or spoil the next Begin.
        ASSERT_EQ(pTarget->Begin(0, 0), S_OK);
        EXPECT_EQ(boundTarget(0), pTarget->GetSurface());
        pTarget->End();
        expectIdle(pTarget);
        EXPECT_EQ(boundTarget(0), m_backBuffer);
    }
}

// BeginDepth and EndDepth save and restore through the same global as Begin does, so a depth-only
// bracket cannot be nested with one that saves depth: the global holds a single surface.
TEST_F(RenderTargetTest, DepthOnlyBracketSwapsTheDepthSurface) {
    ComPtr<CRenderTarget> pTarget(CRenderTarget::Create(m_device, 64, 48, RTFMT_A8R8G8B8, RTFMT_D16, 0));
    const ULONG depthRefs = RefCount(m_backDepth);
    pTarget->BeginDepth();
    EXPECT_EQ(boundDepth(), pTarget->GetDepthSurface());
    EXPECT_EQ(g_pOriginalZbuffer, m_backDepth);
    pTarget->EndDepth();
    EXPECT_EQ(boundDepth(), m_backDepth);
    EXPECT_EQ(g_pOriginalZbuffer, nullptr);
    // The getter in BeginDepth added a reference; an unchanged count shows that EndDepth released
    // it as well as clearing the global.
    EXPECT_EQ(RefCount(m_backDepth), depthRefs);
}

}  // namespace
