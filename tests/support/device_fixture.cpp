// The headless device and the read-back, probe and failure-image helpers.
#include "tests/support/device_fixture.h"

#include <SDL2/SDL.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/diagnostics.h"
#include "platform/d3d9/log.h"
#include "tests/support/com_ptr.h"

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer defaults for every test binary that uses this library; variables
// in the environment still override them. LeakSanitizer's tracking of
// dynamic TLS trips over the GL driver's threads at exit (a crash in the
// leak checker, not a leak), and the system libraries' exit leaks are listed
// in tests/lsan.supp.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
// LENSORA_LSAN_SUPPRESSIONS has to expand to a string literal, because it is joined to the prefix
// by adjacent-literal concatenation.
extern "C" const char* __lsan_default_options() { return "suppressions=" LENSORA_LSAN_SUPPRESSIONS; }
#endif

namespace lensora::test {
namespace {

// Test builds have GL report its errors to the device layer's log: any GL
// error the device caused fails the test process that caused it.
class GlErrorCheck : public ::testing::Environment {
public:
    // Runs after the last test instead of after each one, so a failure here belongs to no single
    // test.
    void TearDown() override {
        EXPECT_EQ(d3d9::LogItemCount(d3d9::LogItem::GL_ERROR), 0u)
            << "GL reported errors; the d3d9 lines on stderr name the calls";
    }
};
::testing::Environment* const g_glErrorCheck = ::testing::AddGlobalTestEnvironment(new GlErrorCheck);

// The largest single channel counts, not the sum, so the result lies between 0 and 255. The bytes
// promote to int before the subtraction, which lets a difference go negative ahead of abs.
int channelDifference(Rgba p, Rgba q) {
    return std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
}

// SDL's offscreen driver unless the caller chose one; and Mesa asked to hand
// a deleted GL name out again at once, as many drivers do, so that a device
// taking a new object for the deleted one that had its name shows it.
void chooseHeadlessVideo() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("force_gl_names_reuse", "true", 0);
}

}  // namespace

// For example 0x80FF4020 gives r 255, g 64, b 32, a 128.
Rgba FromD3DColor(D3DCOLOR color) {
    return {static_cast<std::uint8_t>((color >> 16) & 0xFF), static_cast<std::uint8_t>((color >> 8) & 0xFF),
            static_cast<std::uint8_t>(color & 0xFF), static_cast<std::uint8_t>((color >> 24) & 0xFF)};
}

// Goes in reverse order of creation: the device was made on the window's handle, so the window
// outlives it.
HeadlessDevice::~HeadlessDevice() {
    if (m_device) releaseDevice();
    if (m_d3d) m_d3d->Release();
    if (m_window) {
        SDL_DestroyWindow(m_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

HRESULT HeadlessDevice::create(const DeviceOptions& options) {
    if (!m_window) {
        chooseHeadlessVideo();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return E_FAIL;
        // The framework's depth and stencil, and an alpha channel, so that
        // the HAL device draws the default A8R8G8B8 + D24S8 back buffer
        // straight into the window.
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        m_window = SDL_CreateWindow("lensora test", 0, 0, static_cast<int>(options.width),
                                    static_cast<int>(options.height), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!m_window) return E_FAIL;
    }
    if (!m_d3d) m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_d3d) return E_FAIL;
    if (m_device) releaseDevice();
    m_pp = {};
    m_pp.BackBufferWidth = options.width;
    m_pp.BackBufferHeight = options.height;
    m_pp.BackBufferFormat = options.backBufferFormat;
    m_pp.BackBufferCount = 1;
    m_pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_pp.hDeviceWindow = hwnd();
    m_pp.Windowed = TRUE;
    m_pp.EnableAutoDepthStencil = options.depthFormat != D3DFMT_UNKNOWN;
    m_pp.AutoDepthStencilFormat = options.depthFormat;
    m_pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return m_d3d->CreateDevice(D3DADAPTER_DEFAULT, options.type, hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &m_pp,
                               &m_device);
}

// Needs a live device. The pointer is cleared whatever the count, so the destructor does not
// release a second time.
ULONG HeadlessDevice::releaseDevice() {
    const ULONG held = m_device->Release();
    m_device = nullptr;
    return held;
}

// Copies the surface into a system-memory twin of the same size and format, then locks that and
// converts it. On failure the image is left untouched.
HRESULT ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface, Image* image) {
    D3DSURFACE_DESC desc;
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr)) return hr;
    // Both accepted formats take four bytes a pixel, which the x * 4 step below relies on.
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) return E_INVALIDARG;
    ComPtr<IDirect3DSurface9> copy;
    hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, copy.out(),
                                             nullptr);
    if (FAILED(hr)) return hr;
    // A failure here skips both the lock and the copy loop, and its code is what the function
    // returns.
    hr = device->GetRenderTargetData(surface, copy);
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(hr)) hr = copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (SUCCEEDED(hr)) {
        image->width = desc.Width;
        image->height = desc.Height;
        image->pixels.resize(static_cast<size_t>(desc.Width) * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y) {
            // Rows are stepped by Pitch, in bytes, because it may be larger than Width * 4.
            const BYTE* row = static_cast<const BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
            for (UINT x = 0; x < desc.Width; ++x) {
                const BYTE* p = row + x * 4;
                // A 0xAARRGGBB pixel lies in little-endian memory as B, G, R, A, hence the indices
                // 2, 1, 0, 3.
                image->pixels[static_cast<size_t>(y) * desc.Width + x] = {
                    p[2], p[1], p[0], static_cast<std::uint8_t>(desc.Format == D3DFMT_X8R8G8B8 ? 255 : p[3])};
            }
        }
        copy->UnlockRect();
    }
    return hr;
}

HRESULT ReadBackBuffer(IDirect3DDevice9* device, Image* image) {
    // The owning pointer drops the back buffer's reference on every return, so reading back does
    // not add to the count releaseDevice reports.
    ComPtr<IDirect3DSurface9> backBuffer;
    const HRESULT hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.out());
    if (FAILED(hr)) return hr;
    return ReadSurface(device, backBuffer, image);
}

std::string WriteFailureImage(const Image& image, const char* tag) {
    // Null when no test is running, which gives the plain name "image".
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "image";
    // Parameterised tests have slashes in their names, which would otherwise be taken for
    // directories: "Types/Suite.Draws/REF" becomes "Types_Suite.Draws_REF".
    std::replace(name.begin(), name.end(), '/', '_');
    const char* binary = std::getenv("LENSORA_BINARY_DIR");
    const std::string directory = binary ? std::string(binary) + "/Testing/Temporary" : ".";
    std::string path = directory + "/" + name + "-" + tag + ".png";
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    // The row stride of 0 means tightly packed rows, as Image stores them. If the write fails, for
    // instance because the directory does not exist, the working directory is tried.
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr)) {
        path = name + "-" + tag + ".png";
        png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr);
    }
    return path;
}

::testing::AssertionResult PixelNear(const Image& image, UINT x, UINT y, Rgba expected, int tolerance) {
    // Image::at does not check its arguments, so the bounds are tested first.
    if (x >= image.width || y >= image.height) {
        return ::testing::AssertionFailure()
               << "probe (" << x << ", " << y << ") outside the " << image.width << "x" << image.height << " image";
    }
    const Rgba got = image.at(x, y);
    if (channelDifference(got, expected) <= tolerance) return ::testing::AssertionSuccess();
    // The tag is fixed, so a later miss in the same test replaces the earlier picture.
    const std::string path = WriteFailureImage(image, "probe");
    // The int casts make the channels print as numbers; a std::uint8_t would be streamed as a
    // character.
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << int(got.r) << ", " << int(got.g)
                                         << ", " << int(got.b) << ", " << int(got.a) << "), expected ("
                                         << int(expected.r) << ", " << int(expected.g) << ", " << int(expected.b)
                                         << ", " << int(expected.a) << ") within " << tolerance << "; image: " << path;
}

int MaxDifference(const Image& a, const Image& b) {
    // 256 is more than two channels can differ by, so a size mismatch exceeds every real result.
    if (a.width != b.width || a.height != b.height) return 256;
    int d = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) d = std::max(d, channelDifference(a.pixels[i], b.pixels[i]));
    return d;
}

namespace {

// |a - 2b + c| per channel, largest: 0 across any straight gradient.
int secondDifference(Rgba a, Rgba b, Rgba c) {
    // 10, 20, 30 gives 0, while a step such as 0, 0, 200 gives 200.
    auto d = [](int p, int q, int r) { return std::abs(p - 2 * q + r); };
    return std::max({d(a.r, b.r, c.r), d(a.g, b.g, c.g), d(a.b, b.b, c.b), d(a.a, b.a, c.a)});
}

// No pixel of the 3 x 3 block around (x, y) bends the picture by 8 or more
// along a row or a column.
bool locallySmooth(const Image& image, UINT x, UINT y) {
    // The block reaches one pixel out and its neighbours one more, so two are needed on each side:
    // in a 64-wide image x runs from 2 to 61.
    if (x < 2 || y < 2 || x + 2 >= image.width || y + 2 >= image.height) return false;
    for (UINT qy = y - 1; qy <= y + 1; ++qy) {
        for (UINT qx = x - 1; qx <= x + 1; ++qx) {
            const Rgba q = image.at(qx, qy);
            // 100, 100, 108 bends by exactly 8 and is rejected; 100, 100, 107 passes.
            if (secondDifference(image.at(qx - 1, qy), q, image.at(qx + 1, qy)) >= 8 ||
                secondDifference(image.at(qx, qy - 1), q, image.at(qx, qy + 1)) >= 8) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// When no pixel qualifies, worst stays 0 just as for equal pictures, so callers should look at
// compared too.
SmoothComparison CompareAwayFromEdges(const Image& a, const Image& b, UINT skipFrom, UINT skipTo) {
    SmoothComparison result;
    if (a.width != b.width || a.height != b.height) {
        result.worst = 256;
        return result;
    }
    for (UINT y = 0; y < a.height; ++y) {
        // The range is half open, so the default of 0 to 0 skips nothing.
        if (y >= skipFrom && y < skipTo) continue;
        for (UINT x = 0; x < a.width; ++x) {
            if (!locallySmooth(a, x, y) || !locallySmooth(b, x, y)) continue;
            ++result.compared;
            const int d = channelDifference(a.at(x, y), b.at(x, y));
            // The strict comparison keeps the first of equal differences in row order. The whole
            // struct is replaced, so the running count is passed along.
            if (d > result.worst) result = {d, x, y, result.compared};
        }
    }
    return result;
}

void DeviceTypeTest::SetUp() {
    m_options.type = GetParam();
    if (m_options.type == D3DDEVTYPE_REF) {
        chooseHeadlessVideo();
        SDL_InitSubSystem(SDL_INIT_VIDEO);
        const bool available = d3d9::IsReferenceDeviceAvailable();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (!available) GTEST_SKIP() << "no software device on this machine";
    }
    ASSERT_EQ(m_headless.create(m_options), D3D_OK);
}

void DeviceTypeTest::TearDown() {
    // There is no device after a skip, or when the test has already released it.
    if (m_headless.device()) {
        EXPECT_EQ(m_headless.releaseDevice(), 0u) << "objects still alive at device release";
    }
}

void DeviceTypeTest::recreate(DeviceOptions options) {
    options.type = m_options.type;
    m_options = options;
    // A failed ASSERT returns from this function only, not from the calling test.
    ASSERT_EQ(m_headless.create(m_options), D3D_OK);
}

std::string DeviceTypeName(const ::testing::TestParamInfo<D3DDEVTYPE>& info) {
    return info.param == D3DDEVTYPE_REF ? "REF" : "HAL";
}

}  // namespace lensora::test
