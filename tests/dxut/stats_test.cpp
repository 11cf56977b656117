// The statistics lines for a table of device settings, without a device.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "platform/dxut/stats.h"

using namespace lensora::dxut;

namespace {

// Checks the text lines that BuildFrameStats and BuildDeviceStats make from a DXUTDeviceSettings,
// along with FormatName and FrameStatsWithFps. No Direct3D device is involved: settings() fills
// the structure by hand, and a table row holds either that structure or the two values that vary
// in it. The parameterized suites compare one built line per row with a literal, so a change in
// wording, spacing or order fails here.
DXUTDeviceSettings settings(D3DDEVTYPE type, DWORD behavior, D3DFORMAT adapter, D3DFORMAT backBuffer, UINT w, UINT h,
                            UINT interval, BOOL autoDepth, D3DFORMAT depth, D3DMULTISAMPLE_TYPE ms) {
    // Zeroes the fields not set below, so a builder that reads one of them sees 0 and not an
    // indeterminate value.
    DXUTDeviceSettings s{};
    s.AdapterOrdinal = 0;
    s.DeviceType = type;
    s.BehaviorFlags = behavior;
    s.AdapterFormat = adapter;
    s.pp.BackBufferFormat = backBuffer;
    s.pp.BackBufferWidth = w;
    s.pp.BackBufferHeight = h;
    s.pp.PresentationInterval = interval;
    s.pp.EnableAutoDepthStencil = autoDepth;
    s.pp.AutoDepthStencilFormat = depth;
    s.pp.MultiSampleType = ms;
    s.pp.Windowed = TRUE;
    return s;
}

constexpr DWORD kHw = D3DCREATE_HARDWARE_VERTEXPROCESSING;
constexpr DWORD kSw = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
constexpr DWORD kMixed = D3DCREATE_MIXED_VERTEXPROCESSING;
// Holds the hardware bit as well as the pure one, so the hardware bit alone cannot tell kPure from
// kHw.
constexpr DWORD kPure = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;

struct FrameCase {
    DXUTDeviceSettings settings;
    const wchar_t* expected;
};

// GoogleTest finds this by argument-dependent lookup and labels the row with it. Each wchar_t is
// narrowed to a char, which keeps the text only while the expected lines stay ASCII.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << std::string(c.expected, c.expected + std::wcslen(c.expected));
}

class FrameStats : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameStats, Text) { EXPECT_EQ(BuildFrameStats(GetParam().settings), GetParam().expected); }

// Equal back buffer and adapter formats are named once, different ones both, as in the 800x600
// row. The depth format needs autoDepth TRUE: the 1024x768 row passes D24S8 with FALSE and its
// line leaves it out. INTERVAL_DEFAULT reads as vsync on, just like INTERVAL_ONE. The casts of
// 12345 and 999 check that a value without a name still gives a full line.
INSTANTIATE_TEST_SUITE_P(
    Settings, FrameStats,
    ::testing::Values(
        FrameCase{settings(D3DDEVTYPE_HAL, kHw, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 512, 512,
                           D3DPRESENT_INTERVAL_IMMEDIATE, TRUE, D3DFMT_D24S8, D3DMULTISAMPLE_NONE),
                  L"Vsync off (512x512), X8R8G8B8 (D24S8)"},
        FrameCase{settings(D3DDEVTYPE_HAL, kHw, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 800, 600, D3DPRESENT_INTERVAL_DEFAULT,
                           TRUE, D3DFMT_D16, D3DMULTISAMPLE_NONE),
                  L"Vsync on (800x600), backbuf A8R8G8B8, adapter X8R8G8B8 (D16)"},
        FrameCase{settings(D3DDEVTYPE_HAL, kHw, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 1024, 768, D3DPRESENT_INTERVAL_ONE,
                           FALSE, D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES),
                  L"Vsync on (1024x768), X8R8G8B8 (4x Multisample)"},
        FrameCase{settings(D3DDEVTYPE_REF, kSw, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, 640, 480, D3DPRESENT_INTERVAL_IMMEDIATE,
                           TRUE, D3DFMT_D24X8, D3DMULTISAMPLE_NONMASKABLE),
                  L"Vsync off (640x480), backbuf R5G6B5, adapter X8R8G8B8 (D24X8) (Nonmaskable Multisample)"},
        FrameCase{settings(D3DDEVTYPE_HAL, kHw, D3DFMT_X8R8G8B8, static_cast<D3DFORMAT>(12345), 1, 1,
                           D3DPRESENT_INTERVAL_IMMEDIATE, TRUE, static_cast<D3DFORMAT>(999), D3DMULTISAMPLE_16_SAMPLES),
                  L"Vsync off (1x1), backbuf Unknown format, adapter X8R8G8B8 (Unknown format) (16x Multisample)"}));

struct DeviceCase {
    D3DDEVTYPE type;
    DWORD behavior;
    const wchar_t* expected;
};

void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << std::string(c.expected, c.expected + std::wcslen(c.expected));
}

class DeviceStats : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceStats, Text) {
    const auto s = settings(GetParam().type, GetParam().behavior, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 512, 512,
                            D3DPRESENT_INTERVAL_IMMEDIATE, TRUE, D3DFMT_D24S8, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(BuildDeviceStats(s, "llvmpipe (LLVM 15.0.6, 256 bits)"), GetParam().expected);
}

// The adapter description follows HAL only; the REF and SW rows end after the bracket. Those two
// say "simulated" for hardware and mixed processing, but REF with kSw does not. The row with
// D3DCREATE_MULTITHREADED shows that an extra flag leaves the text alone.
INSTANTIATE_TEST_SUITE_P(
    Settings, DeviceStats,
    ::testing::Values(DeviceCase{D3DDEVTYPE_HAL, kPure, L"HAL (pure hw vp): llvmpipe (LLVM 15.0.6, 256 bits)"},
                      DeviceCase{D3DDEVTYPE_HAL, kHw, L"HAL (hw vp): llvmpipe (LLVM 15.0.6, 256 bits)"},
                      DeviceCase{D3DDEVTYPE_HAL, kMixed, L"HAL (mixed vp): llvmpipe (LLVM 15.0.6, 256 bits)"},
                      DeviceCase{D3DDEVTYPE_HAL, kSw, L"HAL (sw vp): llvmpipe (LLVM 15.0.6, 256 bits)"},
                      DeviceCase{D3DDEVTYPE_HAL, kSw | D3DCREATE_MULTITHREADED,
                                 L"HAL (sw vp): llvmpipe (LLVM 15.0.6, 256 bits)"},
                      DeviceCase{D3DDEVTYPE_REF, kPure, L"REF (simulated pure hw vp)"},
                      DeviceCase{D3DDEVTYPE_REF, kHw, L"REF (simulated hw vp)"},
                      DeviceCase{D3DDEVTYPE_REF, kMixed, L"REF (simulated mixed vp)"},
                      DeviceCase{D3DDEVTYPE_REF, kSw, L"REF (sw vp)"},
                      DeviceCase{D3DDEVTYPE_SW, kHw, L"SW (simulated hw vp)"}));

TEST(FormatName, NamesWithoutPrefix) {
    EXPECT_STREQ(FormatName(D3DFMT_A8R8G8B8), "A8R8G8B8");
    EXPECT_STREQ(FormatName(D3DFMT_D24S8), "D24S8");
    EXPECT_STREQ(FormatName(D3DFMT_A16B16G16R16F), "A16B16G16R16F");
    EXPECT_STREQ(FormatName(D3DFMT_UNKNOWN), "Unknown format");
}

TEST(FrameStatsWithFps, PutsTheRateInFront) {
    // Two decimals, rounded and not cut off: 59.996 gives 60.00, where cutting would give 59.99.
    EXPECT_EQ(FrameStatsWithFps(59.996f, L"Vsync off (512x512), X8R8G8B8"), L"60.00 fps Vsync off (512x512), X8R8G8B8");
}

}  // namespace
