// The fault sweep: build/lensora run headless with one device, helper or
// framework operation failed through LENSORA_FAULT (or one media file left
// out), once for every call site of start-up, reset and the first frames
// that reports a failure. Each run must end with the exit code that failure
// leads to (or go on to a normal end), write the trace line with that site's
// call text and the injected code and no other, keep the sanitizers quiet,
// and release every device object unless the failing step is one that leaves
// them held. A run that goes on shows the fault-free run's picture again a
// few frames later, unless the failure changes what there is to draw.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/errors.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/exit_code.h"
#include "tests/e2e/run_program.h"

namespace lensora::e2e {
namespace {

namespace fs = std::filesystem;

enum class Held {
    No,   // everything is released: the framework must not find references
    Yes,  // the failing step leaves objects in the program's globals
};

enum class Picture {
    Again,    // a few frames later the picture is the fault-free run's
    Changed,  // for good, not compared: a target without its objects, a mesh without normals
};

struct Code {
    HRESULT hr;
    const char* name;
};
constexpr Code kFail{E_FAIL, "E_FAIL"};
constexpr Code kOutOfMemory{E_OUTOFMEMORY, "E_OUTOFMEMORY"};
constexpr Code kOutOfVideoMemory{D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"};
constexpr Code kInvalidCall{D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"};
constexpr Code kInvalidData{D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA"};
constexpr Code kMediaNotFound{DXUTERR_MEDIANOTFOUND, "DXUTERR_MEDIANOTFOUND"};

struct Trace {
    const char* file;  // the source file of the call site
    const char* text;  // its call text, exactly
};

struct SweepCase {
    const char* id;
    const char* fault;          // "operation:n" to fail, or null
    const char* omitMedia;      // a media file left out, or null
    Code code;                  // the injected code (or the one a missing file gives)
    dxut::ExitCode exitCode;    // kExitNormal: the run goes on to its normal end
    std::vector<Trace> traces;  // in the order they must appear, and the only ones
    Held held;
    Picture picture = Picture::Again;  // when the run goes on
};

// The fault strikes in start-up or the first frame. A few frames later the
// picture is compared, and the frame after it must report nothing.
constexpr unsigned kPictureFrame = 3;
constexpr unsigned kLastFrame = kPictureFrame + 1;

constexpr const char* kMain = "program/main.cpp";
constexpr const char* kTarget = "program/rendertarget.cpp";

// "which call": counted from the start of the process, so a row names the
// n-th call of the operation in start-up, the first reset and the frames.
// clang-format off
const std::vector<SweepCase> kSweep = {
    // OnCreateDevice: report and return; exit 8, or 4 for the media code.
    {"CreateDialogResources", "CDXUTDialogResourceManager::OnCreateDevice:1", nullptr, kFail, dxut::kExitCreatingDeviceObjects,
     {{kMain, "g_DialogResourceManager.OnCreateDevice( pd3dDevice )"}}, Held::No},
    {"CreateSettingsDialog", "CD3DSettingsDlg::OnCreateDevice:1", nullptr, kOutOfMemory, dxut::kExitCreatingDeviceObjects,
     {{kMain, "g_SettingsDlg.OnCreateDevice( pd3dDevice )"}}, Held::Yes},
    // The first font is the dialog resource manager's.
    {"CreateFont", "D3DXCreateFontW:2", nullptr, kFail, dxut::kExitCreatingDeviceObjects,
     {{kMain, "D3DXCreateFont( pd3dDevice, 15, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, "
              "DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L\"Arial\", &g_pFont )"}},
     Held::Yes},
    {"LoadObjectMesh", "D3DXLoadMeshFromXW:1", nullptr, kOutOfMemory, dxut::kExitCreatingDeviceObjects,
     {{kMain, "D3DXLoadMeshFromX(str, D3DXMESH_MANAGED, pd3dDevice, NULL, NULL, NULL, NULL, &pMesh)"},
      {kMain, "LoadMesh( pd3dDevice, TEXT(\"orlo.x\"), &g_pObjMesh )"}},
     Held::Yes},
    {"LoadRoomMesh", "D3DXLoadMeshFromXW:2", nullptr, kInvalidData, dxut::kExitCreatingDeviceObjects,
     {{kMain, "D3DXLoadMeshFromX(str, D3DXMESH_MANAGED, pd3dDevice, NULL, NULL, NULL, NULL, &pMesh)"},
      {kMain, "LoadMesh( pd3dDevice, TEXT(\"room.x\"), &g_pMapMesh )"}},
     Held::Yes},
    {"ObjectMeshMissing", nullptr, "orlo.x", kMediaNotFound, dxut::kExitMediaNotFound,
     {{kMain, "DXUTFindDXSDKMediaFileCch( str, MAX_PATH, strFileName )"},
      {kMain, "LoadMesh( pd3dDevice, TEXT(\"orlo.x\"), &g_pObjMesh )"}},
     Held::Yes},
    {"RoomMeshMissing", nullptr, "room.x", kMediaNotFound, dxut::kExitMediaNotFound,
     {{kMain, "DXUTFindDXSDKMediaFileCch( str, MAX_PATH, strFileName )"},
      {kMain, "LoadMesh( pd3dDevice, TEXT(\"room.x\"), &g_pMapMesh )"}},
     Held::Yes},
    {"ObjectTextureMissing", nullptr, "orlo.bmp", kMediaNotFound, dxut::kExitMediaNotFound,
     {{kMain, "DXUTFindDXSDKMediaFileCch( str, MAX_PATH, L\"orlo.bmp\" )"}}, Held::Yes},
    {"ObjectTexture", "D3DXCreateTextureFromFileW:1", nullptr, kOutOfVideoMemory, dxut::kExitCreatingDeviceObjects,
     {{kMain, "D3DXCreateTextureFromFile( pd3dDevice, str, &g_pObjMeshTexture)"}}, Held::Yes},
    // The media code travels by value: whoever returns it gets exit code 4.
    {"ObjectTextureMediaCode", "D3DXCreateTextureFromFileW:1", nullptr, kMediaNotFound, dxut::kExitMediaNotFound,
     {{kMain, "D3DXCreateTextureFromFile( pd3dDevice, str, &g_pObjMeshTexture)"}}, Held::Yes},
    {"RoomTextureMissing", nullptr, "room.bmp", kMediaNotFound, dxut::kExitMediaNotFound,
     {{kMain, "DXUTFindDXSDKMediaFileCch( str, MAX_PATH, L\"room.bmp\" )"}}, Held::Yes},
    {"RoomTexture", "D3DXCreateTextureFromFileW:2", nullptr, kInvalidData, dxut::kExitCreatingDeviceObjects,
     {{kMain, "D3DXCreateTextureFromFile( pd3dDevice, str, &g_pMapMeshTexture)"}}, Held::Yes},
    {"EffectMissing", nullptr, "main.fx", kMediaNotFound, dxut::kExitMediaNotFound,
     {{kMain, "DXUTFindDXSDKMediaFileCch( str, MAX_PATH, L\"main.fx\" )"}}, Held::Yes},
    {"Effect", "D3DXCreateEffectFromFileW:1", nullptr, kFail, dxut::kExitCreatingDeviceObjects,
     {{kMain, "D3DXCreateEffectFromFile( pd3dDevice, str, NULL, NULL, dwShaderFlags, NULL, &g_pEffect, NULL )"}},
     Held::Yes},

    // LoadMesh and OptimizeMesh: report and go on. Only the object mesh lacks normals.
    {"CloneWithNormals", "ID3DXMesh::CloneMeshFVF:1", nullptr, kOutOfMemory, dxut::kExitNormal,
     {{kMain, "pMesh->CloneMeshFVF( pMesh->GetOptions(), pMesh->GetFVF() | D3DFVF_NORMAL, pd3dDevice, &pTempMesh )"}},
     Held::No},
    // The zero normals of the clone shade as the driver takes normalize(0).
    {"ComputeNormals", "D3DXComputeNormals:1", nullptr, kInvalidCall, dxut::kExitNormal,
     {{kMain, "D3DXComputeNormals( pTempMesh, NULL )"}}, Held::No, Picture::Changed},
    {"ObjectAdjacency", "ID3DXMesh::GenerateAdjacency:1", nullptr, kOutOfMemory, dxut::kExitNormal,
     {{kMain, "pMesh->GenerateAdjacency(1e-6f,rgdwAdjacency)"}}, Held::No},
    {"RoomAdjacency", "ID3DXMesh::GenerateAdjacency:2", nullptr, kFail, dxut::kExitNormal,
     {{kMain, "pMesh->GenerateAdjacency(1e-6f,rgdwAdjacency)"}}, Held::No},
    {"ObjectVertexCache", "ID3DXMesh::OptimizeInplace:1", nullptr, kFail, dxut::kExitNormal,
     {{kMain, "pMesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, rgdwAdjacency, NULL, NULL, NULL)"}}, Held::No},
    {"RoomVertexCache", "ID3DXMesh::OptimizeInplace:2", nullptr, kOutOfMemory, dxut::kExitNormal,
     {{kMain, "pMesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, rgdwAdjacency, NULL, NULL, NULL)"}}, Held::No},

    // OnResetDevice right after creation: report and return; exit 9. The
    // framework then destroys the device objects without a lost call.
    {"ResetDialogResources", "CDXUTDialogResourceManager::OnResetDevice:1", nullptr, kOutOfVideoMemory, dxut::kExitResettingDeviceObjects,
     {{kMain, "g_DialogResourceManager.OnResetDevice()"}}, Held::No},
    {"ResetSettingsDialog", "CD3DSettingsDlg::OnResetDevice:1", nullptr, kFail, dxut::kExitResettingDeviceObjects,
     {{kMain, "g_SettingsDlg.OnResetDevice()"}}, Held::No},
    // The first font reset is the dialog resource manager's.
    {"ResetFont", "ID3DXFont::OnResetDevice:2", nullptr, kOutOfVideoMemory, dxut::kExitResettingDeviceObjects,
     {{kMain, "g_pFont->OnResetDevice()"}}, Held::No},
    {"ResetEffect", "ID3DXEffect::OnResetDevice:1", nullptr, kFail, dxut::kExitResettingDeviceObjects, {{kMain, "g_pEffect->OnResetDevice()"}},
     Held::No},
    // The render target made at step 7 stays in g_pRT_FullScreen.
    {"BindTargetTexture", "ID3DXEffect::SetTexture:1", nullptr, kInvalidCall, dxut::kExitResettingDeviceObjects,
     {{kMain, "g_pEffect->SetTexture(\"RenderTargetTexture\", g_pRT_FullScreen->GetTexture())"}}, Held::Yes},
    // The render target's own creation: reported; a target without its
    // objects stays in use.
    {"TargetTexture", "D3DXCreateTexture:1", nullptr, kOutOfVideoMemory, dxut::kExitNormal,
     {{kTarget, "D3DXCreateTexture( pd3dDevice, width, height, uMip, uUsage, format, D3DPOOL_DEFAULT, &m_pTexture )"}},
     Held::No, Picture::Changed},
    {"TargetSurface", "IDirect3DTexture9::GetSurfaceLevel:1", nullptr, kInvalidCall, dxut::kExitNormal,
     {{kTarget, "m_pTexture->GetSurfaceLevel(0, &m_pSurface )"}}, Held::No, Picture::Changed},
    {"TargetDepthSurface", "IDirect3DDevice9::CreateDepthStencilSurface:1", nullptr, kOutOfVideoMemory, dxut::kExitNormal,
     {{kTarget, "pd3dDevice->CreateDepthStencilSurface(width, height, formatZ, D3DMULTISAMPLE_NONE, 0, TRUE, "
                "&m_pSurfaceZ, 0)"}},
     Held::No, Picture::Changed},

    // The first frame: report and go on. The first GetRenderTarget is the
    // dialogs' (unreported), the second the frame's, the third the target's.
    {"FrameSaveColour", "IDirect3DDevice9::GetRenderTarget:2", nullptr, kFail, dxut::kExitNormal,
     {{kMain, "pd3dDevice->GetRenderTarget( 0, &pOriginalRenderTarget )"}}, Held::No},
    {"FrameSaveDepth", "IDirect3DDevice9::GetDepthStencilSurface:1", nullptr, kFail, dxut::kExitNormal,
     {{kMain, "pd3dDevice->GetDepthStencilSurface( &pOriginalZbuffer )"}}, Held::No},
    {"TargetSaveDepth", "IDirect3DDevice9::GetDepthStencilSurface:2", nullptr, kFail, dxut::kExitNormal,
     {{kTarget, "m_pd3dDevice->GetDepthStencilSurface( &g_pOriginalZbuffer )"}}, Held::No},
    // The first GetViewport is the reset's own (g_Viewport, untested); the second the target's.
    {"TargetSaveViewport", "IDirect3DDevice9::GetViewport:2", nullptr, kFail, dxut::kExitNormal,
     {{kTarget, "m_pd3dDevice->GetViewport(&g_aViewport[mrt])"}}, Held::No},
    // Without the surface to bind again, Begin binds nothing and the pass is skipped.
    {"TargetSaveColour", "IDirect3DDevice9::GetRenderTarget:3", nullptr, kFail, dxut::kExitNormal,
     {{kTarget, "m_pd3dDevice->GetRenderTarget( mrt, &g_apOriginalRenderTarget[mrt] )"}}, Held::No},
    {"TargetBindColour", "IDirect3DDevice9::SetRenderTarget:1", nullptr, kInvalidCall, dxut::kExitNormal,
     {{kTarget, "m_pd3dDevice->SetRenderTarget( mrt, m_pSurface )"}}, Held::No},
    {"TargetBindDepth", "IDirect3DDevice9::SetDepthStencilSurface:1", nullptr, kInvalidCall, dxut::kExitNormal,
     {{kTarget, "m_pd3dDevice->SetDepthStencilSurface( m_pSurfaceZ )"}}, Held::No},
    {"TargetBeginScene", "IDirect3DDevice9::BeginScene:1", nullptr, kFail, dxut::kExitNormal,
     {{kTarget, "m_pd3dDevice->BeginScene()"}}, Held::No},
    // Begin closes the scene it opened and binds the saved surfaces again.
    {"TargetViewport", "IDirect3DDevice9::SetViewport:1", nullptr, kInvalidCall, dxut::kExitNormal,
     {{kTarget, "m_pd3dDevice->SetViewport(&m_Viewport)"}}, Held::No},
    {"SceneClear", "IDirect3DDevice9::Clear:1", nullptr, kFail, dxut::kExitNormal,
     {{kMain, "pd3dDevice->Clear(0, NULL, D3DCLEAR_TARGET|D3DCLEAR_ZBUFFER, g_dwBackgroundColor, 1.0f, 0)"}},
     Held::No},
    {"SceneTechnique", "ID3DXEffect::SetTechnique:1", nullptr, kInvalidCall, dxut::kExitNormal,
     {{kMain, "g_pEffect->SetTechnique( g_hTechScene )"}}, Held::No},
    {"ObjectWorld", "ID3DXEffect::SetMatrix:1", nullptr, kFail, dxut::kExitNormal, {{kMain, "g_pEffect->SetMatrix( g_hWorld, &g_matObjWorld)"}},
     Held::No},
    {"ObjectWorldViewProjection", "ID3DXEffect::SetMatrix:2", nullptr, kFail, dxut::kExitNormal,
     {{kMain, "g_pEffect->SetMatrix( g_hWorldViewProjection, &matWorldViewProj)"}}, Held::No},
    {"ObjectTextureBinding", "ID3DXEffect::SetTexture:2", nullptr, kFail, dxut::kExitNormal,
     {{kMain, "g_pEffect->SetTexture( g_hMeshTexture, g_pObjMeshTexture)"}}, Held::No},
    {"ObjectBegin", "ID3DXEffect::Begin:1", nullptr, kFail, dxut::kExitNormal, {{kMain, "g_pEffect->Begin(&cPasses, 0)"}}, Held::No},
    {"ObjectBeginPass", "ID3DXEffect::BeginPass:1", nullptr, kFail, dxut::kExitNormal, {{kMain, "g_pEffect->BeginPass(iPass)"}},
     Held::No},
    {"ObjectDraw", "IDirect3DDevice9::DrawIndexedPrimitive:1", nullptr, kInvalidCall, dxut::kExitNormal,
     {{kMain, "g_pObjMesh->DrawSubset(0)"}}, Held::No},
    {"ObjectEndPass", "ID3DXEffect::EndPass:1", nullptr, kFail, dxut::kExitNormal, {{kMain, "g_pEffect->EndPass()"}}, Held::No},
    {"ObjectEnd", "ID3DXEffect::End:1", nullptr, kFail, dxut::kExitNormal, {{kMain, "g_pEffect->End()"}}, Held::No},
    {"RoomWorld", "ID3DXEffect::SetMatrix:3", nullptr, kFail, dxut::kExitNormal, {{kMain, "g_pEffect->SetMatrix( g_hWorld, &g_matMapWorld)"}},
     Held::No},
    {"RoomWorldViewProjection", "ID3DXEffect::SetMatrix:4", nullptr, kFail, dxut::kExitNormal,
     {{kMain, "g_pEffect->SetMatrix( g_hWorldViewProjection, &matWorldViewProj)"}}, Held::No},
    {"RoomTextureBinding", "ID3DXEffect::SetTexture:3", nullptr, kFail, dxut::kExitNormal,
     {{kMain, "g_pEffect->SetTexture( g_hMeshTexture, g_pMapMeshTexture)"}}, Held::No},
    {"RoomBegin", "ID3DXEffect::Begin:2", nullptr, kFail, dxut::kExitNormal, {{kMain, "g_pEffect->Begin(&cPasses, 0)"}}, Held::No},
    {"RoomDraw", "IDirect3DDevice9::DrawIndexedPrimitive:2", nullptr, kFail, dxut::kExitNormal, {{kMain, "g_pMapMesh->DrawSubset(0)"}},
     Held::No},
    {"TargetRestoreColour", "IDirect3DDevice9::SetRenderTarget:2", nullptr, kFail, dxut::kExitNormal,
     {{kTarget, "m_pd3dDevice->SetRenderTarget( mrt, g_apOriginalRenderTarget[mrt] )"}}, Held::No},
    {"TargetRestoreDepth", "IDirect3DDevice9::SetDepthStencilSurface:2", nullptr, kFail, dxut::kExitNormal,
     {{kTarget, "m_pd3dDevice->SetDepthStencilSurface( g_pOriginalZbuffer )"}}, Held::No},
    {"TargetRestoreViewport", "IDirect3DDevice9::SetViewport:2", nullptr, kFail, dxut::kExitNormal,
     {{kTarget, "m_pd3dDevice->SetViewport(&g_aViewport[mrt])"}}, Held::No},
    {"FrameRestoreColour", "IDirect3DDevice9::SetRenderTarget:3", nullptr, kFail, dxut::kExitNormal,
     {{kMain, "pd3dDevice->SetRenderTarget( 0, pOriginalRenderTarget )"}}, Held::No},
    {"FrameRestoreDepth", "IDirect3DDevice9::SetDepthStencilSurface:3", nullptr, kFail, dxut::kExitNormal,
     {{kMain, "pd3dDevice->SetDepthStencilSurface( pOriginalZbuffer )"}}, Held::No},
    {"LensTechnique", "ID3DXEffect::SetTechnique:2", nullptr, kInvalidCall, dxut::kExitNormal,
     {{kMain, "g_pEffect->SetTechnique(hTech)"}}, Held::No},
    // The two before it are the meshes' own.
    {"LensVertexFormat", "IDirect3DDevice9::SetFVF:3", nullptr, kFail, dxut::kExitNormal, {{kMain, "pd3dDevice->SetFVF(VERTEX::FVF)"}},
     Held::No},
    {"LensBegin", "ID3DXEffect::Begin:3", nullptr, kFail, dxut::kExitNormal, {{kMain, "g_pEffect->Begin(&cPasses, 0)"}}, Held::No},
    {"LensBeginPass", "ID3DXEffect::BeginPass:3", nullptr, kFail, dxut::kExitNormal, {{kMain, "g_pEffect->BeginPass(iPass)"}},
     Held::No},
    {"LensDraw", "IDirect3DDevice9::DrawPrimitiveUP:1", nullptr, kInvalidCall, dxut::kExitNormal,
     {{kMain, "pd3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, g_Vertex, sizeof(VERTEX))"}}, Held::No},
    {"LensEndPass", "ID3DXEffect::EndPass:3", nullptr, kFail, dxut::kExitNormal, {{kMain, "g_pEffect->EndPass()"}}, Held::No},
    {"LensEnd", "ID3DXEffect::End:3", nullptr, kFail, dxut::kExitNormal, {{kMain, "g_pEffect->End()"}}, Held::No},
    {"HudRender", "CDXUTDialog::OnRender:1", nullptr, kFail, dxut::kExitNormal, {{kMain, "g_HUD.OnRender( fElapsedTime )"}}, Held::No},
    {"SampleUiRender", "CDXUTDialog::OnRender:2", nullptr, kOutOfMemory, dxut::kExitNormal,
     {{kMain, "g_SampleUI.OnRender( fElapsedTime )"}}, Held::No},
};
// clang-format on

const char* const kReferencesHeld =
    "The D3D device has a non-zero reference count, meaning some objects were not released.";

const char* FrameworkMessage(dxut::ExitCode exitCode) {
    switch (exitCode) {
        case dxut::kExitMediaNotFound:
            return "Could not find required media. Ensure that the DirectX SDK is correctly installed.";
        case dxut::kExitCreatingDeviceObjects:
            return "Failed creating Direct3D device objects.";
        case dxut::kExitResettingDeviceObjects:
            return "Failed resetting Direct3D device objects.";
        default:
            return nullptr;
    }
}

// The position just past the trace line "<...file>(<line>): <text> hr=<name>
// (0x<code>)" at or after from, or npos.
size_t FindTrace(const std::string& err, const Trace& trace, const Code& code, size_t from) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(code.hr));
    const std::string tail = std::string("): ") + trace.text + " hr=" + code.name + " (" + hex + ")";
    for (size_t at = err.find(tail, from); at != std::string::npos; at = err.find(tail, at + 1)) {
        const size_t lineStart = err.rfind('\n', at) == std::string::npos ? 0 : err.rfind('\n', at) + 1;
        const std::string head = err.substr(lineStart, at - lineStart);
        const size_t open = head.rfind('(');
        if (open == std::string::npos || open + 1 >= head.size()) continue;
        if (head.find_first_not_of("0123456789", open + 1) != std::string::npos) continue;
        const std::string file = head.substr(0, open);
        if (file.size() >= std::char_traits<char>::length(trace.file) &&
            file.compare(file.size() - std::char_traits<char>::length(trace.file), std::string::npos, trace.file) == 0)
            return at + tail.size();
    }
    return std::string::npos;
}

// The trace lines in a run's output.
size_t TraceLines(const std::string& err) {
    static const std::regex kLine(R"(\(\d+\): .* hr=\w+ \(0x[0-9a-f]{8}\))");
    return static_cast<size_t>(
        std::distance(std::sregex_iterator(err.begin(), err.end(), kLine), std::sregex_iterator()));
}

// The statistics line's frame rate differs from run to run; nothing else
// may. A pixel differs when one of its channels does by more than a little.
bool SamePicture(const test::Image& a, const test::Image& b) {
    if (a.width != b.width || a.height != b.height) return false;
    size_t different = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const test::Rgba p = a.pixels[i], q = b.pixels[i];
        different += std::abs(p.r - q.r) > 8 || std::abs(p.g - q.g) > 8 || std::abs(p.b - q.b) > 8;
    }
    return different * 100 <= a.pixels.size();
}

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.id; }

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, EndsAsTheFailureLeadsAndTracesTheCallSite) {
    const SweepCase& c = GetParam();
    const std::string sandbox =
        MakeSandbox(c.omitMedia ? std::vector<std::string>{c.omitMedia} : std::vector<std::string>{});
    RunOptions options;
    options.program = sandbox + "/lensora";
    options.workingDirectory = sandbox;
    options.args = {"-quitafterframe:" + std::to_string(kLastFrame), "-constantframetime", "-noerrormsgboxes"};
    FrameDump reference;
    std::string missing;
    if (c.exitCode == dxut::kExitNormal) {
        const RunResult normal = RunAndDump(options, kPictureFrame, &reference, &missing);
        ASSERT_EQ(normal.exitCode, dxut::kExitNormal) << normal.err;
        ASSERT_EQ(missing, "") << normal.err;
    }
    if (c.fault) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(c.code.hr));
        options.env.push_back(std::string("LENSORA_FAULT=") + c.fault + ":" + hex);
    }
    FrameDump dump;
    const RunResult r = RunAndDump(options, kPictureFrame, &dump, &missing);
    fs::remove_all(sandbox);

    ASSERT_FALSE(r.timedOut) << r.err;
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    size_t from = 0;
    for (const Trace& trace : c.traces) {
        const size_t found = FindTrace(r.err, trace, c.code, from);
        EXPECT_NE(found, std::string::npos) << "no trace \"" << trace.text << "\" with " << c.code.name << " from "
                                            << trace.file << " after the ones before it in:\n"
                                            << r.err;
        if (found != std::string::npos) from = found;
    }
    if (const char* message = FrameworkMessage(c.exitCode)) {
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
    if (c.held == Held::No) {
        EXPECT_EQ(r.err.find(kReferencesHeld), std::string::npos) << r.err;
    } else {
        EXPECT_NE(r.err.find(kReferencesHeld), std::string::npos) << r.err;
    }
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        EXPECT_EQ(r.err.find(report), std::string::npos) << r.err;

    if (c.exitCode != dxut::kExitNormal) return;
    // Nothing fails for good: the last frame, after the dump's line, reports nothing.
    const size_t dumped = r.err.find("LENSORA_DUMP: frame " + std::to_string(kPictureFrame) + " written");
    ASSERT_NE(dumped, std::string::npos) << r.err;
    EXPECT_EQ(TraceLines(r.err.substr(dumped)), 0u) << "still failing in frame " << kLastFrame << ":\n" << r.err;
    if (c.picture == Picture::Changed) return;
    ASSERT_EQ(missing, "") << r.err;
    if (!SamePicture(dump.backBuffer, reference.backBuffer) ||
        !SamePicture(dump.renderTarget, reference.renderTarget)) {
        ADD_FAILURE() << "frame " << kPictureFrame << " is not the fault-free run's; images: "
                      << test::WriteFailureImage(dump.backBuffer, "backbuffer") << ", "
                      << test::WriteFailureImage(reference.backBuffer, "expected-backbuffer");
    }
}

INSTANTIATE_TEST_SUITE_P(CallSites, FaultSweep, ::testing::ValuesIn(kSweep),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.id); });

// The table against the sources: every call site with a call text has a row
// that traces it, but those no run of the program can fail.
TEST(FaultSweepTable, CoversEveryCallSite) {
    const std::set<std::string> unreachable = {
        // They return S_OK unless the adjacency array cannot be allocated.
        "OptimizeMesh( pd3dDevice, &g_pObjMesh )",
        "OptimizeMesh( pd3dDevice, &g_pMapMesh )",
        // The program renders to one target only.
        "m_pd3dDevice->SetRenderTarget( mrt, 0 )",
    };
    std::set<std::string> traced;
    for (const SweepCase& c : kSweep)
        for (const Trace& trace : c.traces) traced.insert(std::string(trace.file) + ": " + trace.text);

    const char* dir = std::getenv("LENSORA_SOURCE_DIR");
    ASSERT_NE(dir, nullptr);
    const std::regex call(R"(\bV(?:_RETURN)?\((.*)\);\s*$)");
    size_t sites = 0;
    for (const char* file : {kMain, kTarget}) {
        std::ifstream in(fs::path(dir) / file);
        ASSERT_TRUE(in) << file;
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, m, call)) continue;
            ++sites;
            if (unreachable.count(m[1])) continue;
            EXPECT_TRUE(traced.count(std::string(file) + ": " + m[1].str()))
                << "no row traces " << file << ": " << m[1];
        }
    }
    EXPECT_GE(sites, kSweep.size() / 2);  // the pattern still finds the call sites
}

// The object, the room and the lens share their pass calls' texts: only the
// line tells which draw failed, so each call site has a line of its own.
TEST(FaultSweepTable, EachDrawTracesItsPassCallsFromLinesOfItsOwn) {
    const struct {
        const char* operation;
        const char* text;
    } calls[] = {
        {"ID3DXEffect::Begin", "g_pEffect->Begin(&cPasses, 0)"},
        {"ID3DXEffect::BeginPass", "g_pEffect->BeginPass(iPass)"},
        {"ID3DXEffect::EndPass", "g_pEffect->EndPass()"},
        {"ID3DXEffect::End", "g_pEffect->End()"},
    };
    for (const auto& call : calls) {
        RunOptions options;
        options.args = {"-quitafterframe:1", "-constantframetime", "-noerrormsgboxes"};
        options.env = {std::string("LENSORA_FAULT=") + call.operation + ":1+:0x80004005"};
        const RunResult r = RunProgram(options);
        ASSERT_EQ(r.exitCode, dxut::kExitNormal) << r.err;
        const std::regex line(std::string(R"(program/main\.cpp\((\d+)\): )") +
                              std::regex_replace(call.text, std::regex(R"([()&*])"), R"(\$&)") + " hr=E_FAIL");
        std::set<std::string> lines;
        size_t traces = 0;
        for (std::sregex_iterator it(r.err.begin(), r.err.end(), line), end; it != end; ++it, ++traces)
            lines.insert((*it)[1]);
        EXPECT_EQ(traces, 3u) << call.text << " in:\n" << r.err;
        EXPECT_EQ(lines.size(), 3u) << call.text << ": the object's, the room's and the lens's from lines "
                                    << ::testing::PrintToString(lines);
    }
}

}  // namespace
}  // namespace lensora::e2e
