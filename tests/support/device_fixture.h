// A headless device for tests: an SDL window on the offscreen driver, a
// device on it, read-back of surfaces into RGBA images and pixel probes that
// write the picture next to the test log when they fail.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

struct SDL_Window;

namespace lensora::test {

struct Rgba {
    std::uint8_t r, g, b, a;
};

// Top-down RGBA pixels.
struct Image {
    UINT width = 0;
    UINT height = 0;
    std::vector<Rgba> pixels;
    Rgba at(UINT x, UINT y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Rgba from a D3DCOLOR (0xAARRGGBB).
Rgba FromD3DColor(D3DCOLOR color);

// A pre-transformed, coloured, textured vertex: the device tests' quads.
struct TlVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kTlFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct DeviceOptions {
    D3DDEVTYPE type = D3DDEVTYPE_HAL;
    UINT width = 64;
    UINT height = 64;
    D3DFORMAT backBufferFormat = D3DFMT_A8R8G8B8;
    D3DFORMAT depthFormat = D3DFMT_D24S8;  // D3DFMT_UNKNOWN: no auto depth-stencil
};

class HeadlessDevice {
public:
    HeadlessDevice() = default;
    ~HeadlessDevice();
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;

    // Creates the window (if not yet there), the Direct3D object and the device.
    HRESULT create(const DeviceOptions& options);
    // The device's final Release: the number of objects the test still holds.
    ULONG releaseDevice();

    IDirect3D9* d3d() const { return m_d3d; }
    IDirect3DDevice9* device() const { return m_device; }
    SDL_Window* window() const { return m_window; }
    HWND hwnd() const { return reinterpret_cast<HWND>(m_window); }
    D3DPRESENT_PARAMETERS& presentParameters() { return m_pp; }

private:
    SDL_Window* m_window = nullptr;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    D3DPRESENT_PARAMETERS m_pp = {};
};

// Reads a render-target surface (A8R8G8B8 or X8R8G8B8) through
// GetRenderTargetData; X8 alpha reads as 255.
HRESULT ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface, Image* image);
HRESULT ReadBackBuffer(IDirect3DDevice9* device, Image* image);

// Whether each channel of the pixel is within tolerance of expected; on a
// miss, writes the image as a PNG next to the test log and says where.
::testing::AssertionResult PixelNear(const Image& image, UINT x, UINT y, Rgba expected, int tolerance = 2);
// Largest per-channel difference between two images of one size.
int MaxDifference(const Image& a, const Image& b);
// Two pictures of one size compared away from edges: over the pixels where
// both are locally smooth (no pixel of the 3 x 3 block around bends the
// picture by 8 or more between its neighbours in a row or a column), which
// leaves out triangle edges and sharp texture detail but keeps gradients, the
// largest per-channel difference and where it is. Rows from skipFrom up to
// skipTo, and the outermost two rows and columns, are left out.
struct SmoothComparison {
    int worst = 0;
    UINT x = 0, y = 0;
    UINT compared = 0;  // pixels
};
SmoothComparison CompareAwayFromEdges(const Image& a, const Image& b, UINT skipFrom = 0, UINT skipTo = 0);
// Writes <test name>-<tag>.png next to the test log; returns the path.
std::string WriteFailureImage(const Image& image, const char* tag);

// Parameterised over HAL and REF; REF tests skip where there is no software device.
class DeviceTypeTest : public ::testing::TestWithParam<D3DDEVTYPE> {
protected:
    void SetUp() override;
    void TearDown() override;
    // Re-creates the device with other options (the type stays the test's).
    void recreate(DeviceOptions options);
    IDirect3DDevice9* device() const { return m_headless.device(); }
    HeadlessDevice& headless() { return m_headless; }

    DeviceOptions m_options;
    HeadlessDevice m_headless;
};

std::string DeviceTypeName(const ::testing::TestParamInfo<D3DDEVTYPE>& info);

}  // namespace lensora::test
