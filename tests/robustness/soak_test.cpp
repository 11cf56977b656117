// The soak: the program's callbacks on the framework in this process, headless,
// through many device resets (new back-buffer sizes) and re-creations (HAL to
// REF and back), with frames rendered between them. At the end every device
// object and every GL object is gone, and resident memory stopped growing
// after the first tenth of the cycles.
//
// CI runs the short form (100 resets, 10 re-creations); LENSORA_SOAK_FULL=1
// runs the full one (1000 and 100).
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/d3d9/diagnostics.h"
#include "platform/dxut/exit_code.h"
#include "program/main.h"

// fontconfig keeps what its first match allocates for the life of the
// process (only FcFini frees it, and nothing calls that); the sanitizer build
// reports it once the soak has released every object that still pointed at it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

struct Counts {
    int created = 0;
    int reset = 0;
    int lost = 0;
    int destroyed = 0;
};
Counts g_counts;

HRESULT CountCreate(IDirect3DDevice9* device, const D3DSURFACE_DESC* desc, void* context) {
    ++g_counts.created;
    return OnCreateDevice(device, desc, context);
}
HRESULT CountReset(IDirect3DDevice9* device, const D3DSURFACE_DESC* desc, void* context) {
    ++g_counts.reset;
    return OnResetDevice(device, desc, context);
}
void CountLost(void* context) {
    ++g_counts.lost;
    OnLostDevice(context);
}
void CountDestroyed(void* context) {
    ++g_counts.destroyed;
    OnDestroyDevice(context);
}

// Resident memory once the allocator has handed its free pages back: without
// the trim, which freed blocks it keeps mapped swings the reading by megabytes.
long ResidentBytes() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// One frame the way the framework's loop runs it.
void RenderFrame(double* time) {
    constexpr float kStep = 1.0f / 30.0f;
    IDirect3DDevice9* device = DXUTGetD3D9Device();
    *time += kStep;
    OnFrameMove(device, *time, kStep, nullptr);
    OnFrameRender(device, *time, kStep, nullptr);
    device->Present(nullptr, nullptr, nullptr, nullptr);
}

TEST(Soak, ResetsAndRecreationsLeaveNothingBehind) {
    const char* full = std::getenv("LENSORA_SOAK_FULL");
    const bool fullForm = full && std::string(full) == "1";
    const int recreations = fullForm ? 100 : 10;
    const int resets = fullForm ? 1000 : 100;
    const int cycles = resets + recreations;
    // The soak is about lifetimes, not pictures: softpipe, the reference
    // device's own rasterizer, would take minutes over its reference frames.
    // With llvmpipe under both devices, two pools of its rasterizer threads
    // touch new stack and heap pages whenever the machine's load lets them,
    // which swings the resident figure by a megabyte and a half; on the
    // calling thread alone it stays steady.
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("LP_NUM_THREADS", "0", 1);
    if (!lensora::d3d9::IsReferenceDeviceAvailable()) GTEST_SKIP() << "no reference device on this machine";

    // The program's callbacks, those of the device's life counted.
    RegisterCallbacks();
    DXUTSetCallbackD3D9DeviceCreated(CountCreate);
    DXUTSetCallbackD3D9DeviceReset(CountReset);
    DXUTSetCallbackD3D9DeviceLost(CountLost);
    DXUTSetCallbackD3D9DeviceDestroyed(CountDestroyed);
    InitApp();
    ASSERT_EQ(DXUTInit(false, false, false, false), S_OK);
    ASSERT_EQ(DXUTCreateWindow(L"Lensora soak"), S_OK);
    ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 512, 512, IsDeviceAcceptable, ModifyDeviceSettings), S_OK);

    // Sizes a user's resizing passes through, odd and even, wide and tall.
    static const UINT kSizes[][2] = {{512, 512}, {640, 360}, {333, 517},  {96, 96},
                                     {800, 600}, {171, 129}, {1024, 256}, {257, 700}};
    double time = 0.0;
    // Memory is compared between two windows of one HAL-REF round trip each,
    // which go through the same sizes and devices: the first after a tenth of
    // the cycles, and the last. Each window's figure is its largest sample.
    const int warmUp = cycles / 10;
    const int window = 2 * (cycles / recreations);
    long warmMemory = 0;
    long endMemory = 0;
    int resetsDone = 0, recreationsDone = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // Re-creations spread evenly among the resets.
        if ((cycle + 1) % (cycles / recreations) == 0 && recreationsDone < recreations) {
            ASSERT_EQ(DXUTToggleREF(), S_OK) << "re-creation " << recreationsDone;
            ++recreationsDone;
        } else {
            DXUTDeviceSettings settings = DXUTGetDeviceSettings();
            const UINT* size = kSizes[resetsDone % (sizeof kSizes / sizeof kSizes[0])];
            settings.pp.BackBufferWidth = size[0];
            settings.pp.BackBufferHeight = size[1];
            ASSERT_EQ(DXUTCreateDeviceFromSettings(&settings), S_OK) << "reset " << resetsDone;
            ASSERT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Width, size[0]);
            ++resetsDone;
        }
        RenderFrame(&time);
        RenderFrame(&time);
        if (cycle >= warmUp && cycle < warmUp + window) warmMemory = std::max(warmMemory, ResidentBytes());
        if (cycle >= cycles - window) endMemory = std::max(endMemory, ResidentBytes());
    }
    EXPECT_EQ(resetsDone, resets);
    EXPECT_EQ(recreationsDone, recreations);
    // Back on the hardware device after an even number of switches.
    EXPECT_EQ(DXUTGetDeviceSettings().DeviceType, recreations % 2 ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL);
    EXPECT_EQ(g_counts.created, 1 + recreations);
    EXPECT_EQ(g_counts.reset, 1 + resets + recreations);

    ::testing::internal::CaptureStderr();
    DXUTShutdown();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_counts.destroyed, g_counts.created);
    EXPECT_EQ(g_counts.lost, g_counts.reset);
    // The device's last release found no object alive (else exit code 5).
    EXPECT_EQ(err.find("non-zero reference count"), std::string::npos) << err;
    EXPECT_NE(DXUTGetExitCode(), lensora::dxut::kExitDeviceStillReferenced) << err;
    EXPECT_EQ(lensora::d3d9::LiveGlObjectCount(), 0);

    const double growthMiB = static_cast<double>(endMemory - warmMemory) / (1024.0 * 1024.0);
    std::printf(
        "soak: %d resets, %d re-creations; resident %.2f MiB in cycles %d-%d, %.2f MiB in the last %d (%+.2f MiB)\n",
        resets, recreations, warmMemory / (1024.0 * 1024.0), warmUp, warmUp + window - 1, endMemory / (1024.0 * 1024.0),
        window, growthMiB);
    RecordProperty("resident_after_warm_up_kib", static_cast<int>(warmMemory / 1024));
    RecordProperty("resident_at_end_kib", static_cast<int>(endMemory / 1024));
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine holds freed memory back: only its leak
    // report at exit speaks for this build.
    (void)growthMiB;
#else
    EXPECT_LT(growthMiB, 1.0) << "resident memory grew after the first " << warmUp << " cycles";
#endif
}

}  // namespace
