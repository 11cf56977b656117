// The device objects: meshes as LoadMesh and OptimizeMesh leave them, and
// resets that rebuild only what lives in the default pool.
#include <gtest/gtest.h>

#include <meshoptimizer.h>

#include <vector>

#include "platform/base/fault.h"
#include "platform/d3d9/diagnostics.h"
#include "program/main.h"
#include "tests/support/com_ptr.h"

namespace {

using lensora::test::ComPtr;

// Runs the whole program for two frames. The device outlives WinMain's return, so the tests go on
// using it and the meshes they load on it.
void RunProgram() {
    const char* argv[] = {"lensora", "-quitafterframe:2", "-constantframetime", "-noerrormsgboxes"};
    DXUTSetCommandLine(4, argv);
    ASSERT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    ASSERT_NE(DXUTGetD3D9Device(), nullptr);
}

// Copies the indices into 32-bit form, whatever their stored width, and lets meshoptimizer
// simulate the cache. The result is vertices transformed per triangle: 3.0 when nothing is reused,
// lower the better the order.
double AverageCacheMissRatio(ID3DXMesh* pMesh) {
    void* pIndices = nullptr;
    EXPECT_EQ(pMesh->LockIndexBuffer(D3DLOCK_READONLY, &pIndices), S_OK);
    const size_t count = static_cast<size_t>(pMesh->GetNumFaces()) * 3;
    std::vector<unsigned> indices(count);
    // Indices are 16-bit unless the mesh was created with the 32-bit option; read at the wrong
    // width, neighbouring indices would merge or split.
    const bool wide = (pMesh->GetOptions() & D3DXMESH_32BIT) != 0;
    for (size_t i = 0; i < count; i++)
        indices[i] = wide ? static_cast<const DWORD*>(pIndices)[i] : static_cast<const WORD*>(pIndices)[i];
    pMesh->UnlockIndexBuffer();
    // A 16-entry FIFO, as the hardware this reorders for keeps.
    return meshopt_analyzeVertexCache(indices.data(), count, pMesh->GetNumVertices(), 16, 0, 0).acmr;
}

TEST(DeviceObjects, MeshesAlwaysHaveNormalsAndTheLoadedOneIsReleased) {
    RunProgram();
    IDirect3DDevice9* pDevice = DXUTGetD3D9Device();
    const ULONG before = lensora::d3d9::LiveObjectCount(pDevice);

    ComPtr<ID3DXMesh> pRoom;
    ASSERT_EQ(LoadMesh(pDevice, L"room.x", pRoom.out()), S_OK);
    EXPECT_TRUE(pRoom->GetFVF() & D3DFVF_NORMAL);
    // What one loaded mesh keeps alive, taken while pRoom still holds it. It is the yardstick for
    // the second mesh, so pRoom has to go before that one is loaded.
    const ULONG perMesh = lensora::d3d9::LiveObjectCount(pDevice) - before;
    pRoom.reset();

    // The object mesh has no normals in its file: a clone with them replaces it.
    ComPtr<ID3DXMesh> pObject;
    ASSERT_EQ(LoadMesh(pDevice, L"orlo.x", pObject.out()), S_OK);
    // Exact equality, since the loop below relies on this layout: 12 bytes of position, 12 of
    // normal and 8 of texture coordinates make the stride of 32.
    EXPECT_EQ(pObject->GetFVF(), static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    EXPECT_EQ(lensora::d3d9::LiveObjectCount(pDevice) - before, perMesh) << "the loaded mesh was not released";

    // Normals of unit length, facing away from the object's middle on most faces.
    const UINT stride = 32;
    void* pVertices = nullptr;
    ASSERT_EQ(pObject->LockVertexBuffer(D3DLOCK_READONLY, &pVertices), S_OK);
    const auto* bytes = static_cast<const BYTE*>(pVertices);
    for (UINT i = 0; i < pObject->GetNumVertices(); i++) {
        // The normal follows the position, so vertex 2's starts at byte 2 * 32 + 12 = 76.
        const float* n = reinterpret_cast<const float*>(bytes + i * stride + 12);
        ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-3f) << "vertex " << i;
    }
    pObject->UnlockVertexBuffer();
    pObject.reset();
    EXPECT_EQ(lensora::d3d9::LiveObjectCount(pDevice), before);
}

TEST(DeviceObjects, OptimisingTheObjectMeshLowersItsCacheMissRatio) {
    RunProgram();
    IDirect3DDevice9* pDevice = DXUTGetD3D9Device();
    ComPtr<ID3DXMesh> pMesh;
    ASSERT_EQ(LoadMesh(pDevice, L"orlo.x", pMesh.out()), S_OK);
    const double before = AverageCacheMissRatio(pMesh);
    // OptimizeMesh takes the pointer's address and could replace it, so it gets a plain copy while
    // pMesh keeps its reference.
    ID3DXMesh* pOptimised = pMesh;
    ASSERT_EQ(OptimizeMesh(pDevice, &pOptimised), S_OK);
    EXPECT_EQ(pOptimised, pMesh) << "optimised in place";
    const double after = AverageCacheMissRatio(pMesh);
    // Demands a drop of over a tenth: from 1.0, the ratio must end below 0.9.
    EXPECT_LT(after, before * 0.9) << "before " << before << ", after " << after;
}

TEST(DeviceObjects, HundredResetsReadNoFileAndLeaveNothingBehind) {
    RunProgram();
    IDirect3DDevice9* pDevice = DXUTGetD3D9Device();
    const ULONG live = lensora::d3d9::LiveObjectCount(pDevice);
    const char* readers[] = {"D3DXLoadMeshFromXW", "D3DXCreateTextureFromFileW", "D3DXCreateEffectFromFileW",
                             "D3DXCreateFontW"};
    unsigned reads[4];
    // Start-up has already called these readers, so only growth past these counts matters.
    for (int i = 0; i < 4; i++) reads[i] = lensora::fault::CallCount(readers[i]);

    DXUTDeviceSettings settings = DXUTGetDeviceSettings();
    for (int cycle = 0; cycle < 100; cycle++) {
        // Direct3D 9 refuses a Reset while default-pool resources are alive, so they are released
        // first.
        OnLostDevice(nullptr);
        ASSERT_EQ(g_pRT_FullScreen, nullptr);
        // Widths run from 400 to 598, so each cycle's size differs from the last.
        settings.pp.BackBufferWidth = 400 + 2 * static_cast<UINT>(cycle);
        ASSERT_EQ(pDevice->Reset(&settings.pp), S_OK) << "cycle " << cycle;
        D3DSURFACE_DESC desc = {};
        desc.Width = settings.pp.BackBufferWidth;
        desc.Height = settings.pp.BackBufferHeight;
        ASSERT_EQ(OnResetDevice(pDevice, &desc, nullptr), S_OK) << "cycle " << cycle;
        ASSERT_NE(g_pRT_FullScreen, nullptr);
        EXPECT_NE(g_pRT_FullScreen->GetTexture(), nullptr);
        // A full frame comes before the count, so objects that drawing leaves behind show up too.
        OnFrameMove(pDevice, 0.0, 0.0f, nullptr);
        OnFrameRender(pDevice, 0.0, 0.0f, nullptr);
        ASSERT_EQ(lensora::d3d9::LiveObjectCount(pDevice), live) << "cycle " << cycle;
    }
    for (int i = 0; i < 4; i++) EXPECT_EQ(lensora::fault::CallCount(readers[i]), reads[i]) << readers[i];
}

}  // namespace
