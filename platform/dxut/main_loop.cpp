// The message and frame loop: SDL events become window messages, which go to
// the program's message callback first and to the framework's own handling
// (hot keys, Alt+Enter, resize, close) when it leaves them; when no message
// waits, one frame.
#include <SDL.h>

#include <vector>

#include "platform/d3d9/wireframe_view.h"
#include "platform/dxut/frame_dump.h"
#include "platform/dxut/frame_timing.h"
#include "platform/dxut/framework_state.h"
#include "platform/dxut/log.h"
#include "platform/dxut/stats.h"

namespace lensora::dxut {

namespace {

// Empties the SDL event queue before each frame: DXUTMainLoop takes one event per pass and calls
// runFrame when none waits. translateAndDispatch turns an event into window messages, and dispatch
// offers each to the program's callback before defaultHandling. Everything meets in State(), and
// since a callback may end the run or change the device, the steps after one look at s.quitting or
// s.device again. A lost device is noted at Present and recovered by later passes, before any more
// drawing.
void dispatch(UINT message, WPARAM wParam, LPARAM lParam);

void handleResize() {
    FrameworkState& s = State();
    if (!s.device || !s.settings.pp.Windowed || s.quitting) return;
    // The size now, not the one the event carried: a later change may already
    // have overtaken it.
    int width = 0, height = 0;
    DrawableSize(&width, &height);
    if (width <= 0 || height <= 0) return;
    // Restoring a minimised window of unchanged size, say 1280 x 720, also arrives here as
    // WM_SIZE; this test spares it a device reset.
    if (static_cast<UINT>(width) == s.settings.pp.BackBufferWidth &&
        static_cast<UINT>(height) == s.settings.pp.BackBufferHeight)
        return;
    DXUTDeviceSettings settings = s.settings;
    settings.pp.BackBufferWidth = static_cast<UINT>(width);
    settings.pp.BackBufferHeight = static_cast<UINT>(height);
    ApplyDeviceSettings(settings, false, true);
}

void toggleWireframe() {
    FrameworkState& s = State();
    s.wireframe = !s.wireframe;
    if (s.device) lensora::d3d9::SetWireframeView(s.device, s.wireframe);
}

void defaultHandling(UINT message, WPARAM wParam, LPARAM lParam) {
    FrameworkState& s = State();
    switch (message) {
        case WM_KEYDOWN:
            if (!s.handleHotkeys || (lParam & KF_REPEAT_LPARAM)) return;  // not on auto-repeat
            switch (wParam) {
                case VK_ESCAPE:
                    // Esc goes back through dispatch instead of calling RequestQuit, so the
                    // program's callback also sees WM_CLOSE and can keep the window open.
                    dispatch(WM_CLOSE, 0, 0);
                    return;
                case VK_PAUSE:
                    s.userPause = !s.userPause;
                    return;
                case VK_F3:
                    DXUTToggleREF();
                    return;
                case VK_F8:
                    toggleWireframe();
                    return;
                default:
                    return;
            }
        case WM_SYSKEYDOWN:
            if (s.handleAltEnter && wParam == VK_RETURN && (lParam & KF_ALTDOWN_LPARAM) && !(lParam & KF_REPEAT_LPARAM))
                DXUTToggleFullScreen();
            return;
        case WM_SIZE:
            if (wParam == SIZE_MINIMIZED) {
                // Returning before handleResize keeps the back buffer at its size, and the flag
                // makes DXUTMainLoop sleep instead of drawing.
                s.minimized = true;
                return;
            }
            s.minimized = false;
            handleResize();
            return;
        case WM_CLOSE:
            RequestQuit();
            return;
        default:
            return;
    }
}

void dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    FrameworkState& s = State();
    // A dialog sets this flag during the callback. Left over from an earlier message, it would
    // swallow this one.
    s.keyTakenByDialog = false;
    if (s.msgProc.fn) {
        bool noFurtherProcessing = false;
        s.msgProc.fn(DXUTGetHWND(), message, wParam, lParam, &noFurtherProcessing, s.msgProc.context);
        if (noFurtherProcessing || s.keyTakenByDialog) return;
    }
    defaultHandling(message, wParam, lParam);
}

void translateAndDispatch(const SDL_Event& event) {
    FrameworkState& s = State();
    if (!s.window) return;
    if (event.type == SDL_WINDOWEVENT && event.window.windowID != SDL_GetWindowID(s.window)) return;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(s.window, &ww, &wh);
    DrawableSize(&dw, &dh);
    // Window units to pixels: a window 800 units wide with a 1600-pixel drawable gives 2.0. A zero
    // size gives 1.0, which also avoids dividing by zero.
    const float sx = ww > 0 && dw > 0 ? static_cast<float>(dw) / ww : 1.0f;
    const float sy = wh > 0 && dh > 0 ? static_cast<float>(dh) / wh : 1.0f;
    std::vector<WindowMessage> messages;
    s.translator.translate(event, sx, sy, dw, dh, messages);
    for (const WindowMessage& m : messages) {
        // One event can yield several messages, and handling the first may already have ended the
        // run.
        if (s.quitting) return;
        dispatch(m.message, m.wParam, m.lParam);
    }
}

void recoverLostDevice() {
    FrameworkState& s = State();
    const HRESULT hr = s.device->TestCooperativeLevel();
    if (hr == D3DERR_DEVICELOST) {
        SDL_Delay(50);  // nothing to draw on until the device can be reset
        return;
    }
    if (hr == D3DERR_DEVICENOTRESET) {
        // The flag stays set on this path, so unless the reset clears it, the next frame tests the
        // device again before drawing.
        ApplyDeviceSettings(s.settings, false, false);
        return;
    }
    s.deviceLostByPresent = false;
}

void runFrame() {
    FrameworkState& s = State();
    if (!s.device) return;
    if (s.deviceLostByPresent) {
        recoverLostDevice();
        return;
    }
    if (!s.deviceObjectsReset) return;
    const double now = MonotonicSeconds();
    s.clock.tick(now, s.options.constantFrameTime.value_or(0.0), DXUTIsTimePaused());
    IDirect3DDevice9* device = s.device;
    if (s.frameMove.fn) s.frameMove.fn(device, s.clock.time(), s.clock.elapsed(), s.frameMove.context);
    // The frame-move callback may have changed or lost the device, so it is read again from the
    // state. Paused rendering stops here, after the move callback has run.
    if (DXUTIsRenderingPaused() || !s.device || !s.deviceObjectsReset) return;
    if (s.frameRender.fn) s.frameRender.fn(s.device, s.clock.time(), s.clock.elapsed(), s.frameRender.context);
    if (!s.device) return;
    // Taken before Present, after which the back buffer's contents need not survive. The count
    // rises later, hence the + 1: the first frame is number 1.
    DumpFrameIfRequested(s.device, s.framesPresented + 1);
    const HRESULT hr = s.device->Present(nullptr, nullptr, nullptr, nullptr);
    RecordFramePresented(s.device);
    if (hr == D3DERR_DEVICELOST) s.deviceLostByPresent = true;
    ++s.framesPresented;
    // Counted when presented: a slow frame's time is its own, not the next one's.
    if (s.frameRate.frame(MonotonicSeconds()) && !s.options.noStats)
        s.frameStatsWithFps = FrameStatsWithFps(s.frameRate.fps(), s.frameStats);
    // With a limit of 3, the third frame raises the count to 3 and sends WM_CLOSE. If the callback
    // keeps that message, each later frame sends it again.
    if (s.options.quitAfterFrame && s.framesPresented >= *s.options.quitAfterFrame) dispatch(WM_CLOSE, 0, 0);
}

}  // namespace

}  // namespace lensora::dxut

using namespace lensora::dxut;

HRESULT DXUTMainLoop(HACCEL) {
    FrameworkState& s = State();
    if (!s.device) {
        if (s.exitCodeSet) return Report(LogItem::ENDED_BEFORE, "DXUTMainLoop");
        Fail(kExitFailure);
        return Report(LogItem::NO_DEVICE, "DXUTMainLoop");
    }
    if (s.quitting) return S_OK;
    const double start = MonotonicSeconds();
    // Starting the clocks here keeps the time spent on setup out of the first frame's elapsed
    // time.
    s.clock.reset(start);
    s.frameRate.reset(start);
    SDL_Event event;
    while (!s.quitting) {
        if (EndIfSignalled()) break;
        if (SDL_PollEvent(&event)) {
            translateAndDispatch(event);
            continue;
        }
        if (s.minimized) {
            // The null argument leaves the event in the queue for SDL_PollEvent to fetch on the
            // next pass.
            SDL_WaitEventTimeout(nullptr, 100);  // nothing to draw: sleep until something happens
            continue;
        }
        runFrame();
    }
    // Every Present happens inside the loop, so the report is complete here.
    WriteFrameTimingReport();
    RecordExitCode(s.device && s.settings.DeviceType == D3DDEVTYPE_REF ? kExitNormalOnReference : kExitNormal);
    return S_OK;
}
