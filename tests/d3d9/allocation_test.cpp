// Draws allocate nothing: after a warm-up frame, a frame of user-pointer,
// buffer and program draws makes no C++ heap allocation in the device layer.
// (Sanitizer builds keep their own operator new, so the count runs elsewhere.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/gl/shader_program.h"
#include "tests/support/com_ptr.h"
#include "tests/support/device_fixture.h"

#if !defined(__SANITIZE_ADDRESS__)
namespace {
// The switch that limits the count to the measured frame. The operator new below serves the whole
// test program, so without it allocations by gtest, the headless device and the warm-up frame
// would be counted too.
std::atomic<bool> g_counting{false};
// Atomic like the switch, because a library or driver thread may call operator new while the test
// thread reads or resets the value.
std::atomic<long> g_allocations{0};
}  // namespace

// Replaces the global operator new. The default array and nothrow forms forward to it and so are
// counted as well, while a direct malloc, as C libraries use, is not.
void* operator new(std::size_t size) {
    if (g_counting) ++g_allocations;
    // A request for zero bytes must still yield a valid pointer, but malloc(0) may return null,
    // which would end in bad_alloc here. Asking for one byte avoids that.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// GCC cannot see that this operator new pairs with the free below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#endif

namespace lensora::test {
namespace {

#if !defined(__SANITIZE_ADDRESS__)
// Runs twice with the same arguments, first to let the device layer build what these draws need
// and then under the count. A kind of draw added here is therefore warmed up as well.
void drawFrame(IDirect3DDevice9* device, IDirect3DTexture9* texture, IDirect3DVertexBuffer9* vb,
               d3d9::IShaderProgram* program) {
    const TlVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
                              {32, 0, 0.5f, 1, 0xFFFF0000, 1, 0},
                              {0, 32, 0.5f, 1, 0xFFFF0000, 0, 1},
                              {32, 32, 0.5f, 1, 0xFFFF0000, 1, 1}};
    const WORD indices[6] = {0, 1, 2, 2, 1, 3};
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device->BeginScene();
    device->SetFVF(kTlFvf);
    for (int i = 0; i < 50; ++i) {
        // The two remainders have periods 2 and 3, so six passes go through each pairing of
        // texture on or off with blending on or off.
        device->SetTexture(0, i % 2 ? texture : nullptr);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, i % 3 == 0);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TlVertex));
        device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, quad, sizeof(TlVertex));
        device->SetStreamSource(0, vb, 0, sizeof(TlVertex));
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
    d3d9::SetShaderProgram(device, program);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TlVertex));
    d3d9::SetShaderProgram(device, nullptr);
    // Direct3D 9 bindings hold references. Clearing them lets the test's own resets be the last
    // releases and starts the second frame with nothing bound, like the first.
    device->SetTexture(0, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}
#endif

TEST(Allocation, DrawsAllocateNothingAfterWarmUp) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's operator new is in place";
#else
    HeadlessDevice headless;
    ASSERT_EQ(headless.create({}), D3D_OK);
    IDirect3DDevice9* device = headless.device();
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    ComPtr<IDirect3DVertexBuffer9> vb;
    ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(TlVertex), 0, 0, D3DPOOL_MANAGED, vb.out(), nullptr), D3D_OK);
    ComPtr<d3d9::IShaderProgram> program;
    ASSERT_EQ(d3d9::CreateShaderProgram(device, nullptr,
                                        "#version 330 core\nin vec4 v_Color;\nout vec4 o_Color;\n"
                                        "void main() { o_Color = v_Color; }\n",
                                        program.out(), nullptr),
              D3D_OK);
    drawFrame(device, texture, vb, program);
    // The counter is zeroed before the switch goes on, and the switch goes off before the
    // expectation runs, so that gtest's own allocations stay out of the result.
    g_allocations = 0;
    g_counting = true;
    drawFrame(device, texture, vb, program);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    // The program, buffer and texture go before the device, whose final reference count is then
    // expected to be zero.
    program.reset();
    vb.reset();
    texture.reset();
    EXPECT_EQ(headless.releaseDevice(), 0u);
#endif
}

}  // namespace
}  // namespace lensora::test
