// The failure trace, the exit-code messages and the reference-rasterizer
// warning: everything the framework says to the user.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/base/fault.h"
#include "platform/d3dx9/utf8.h"
#include "platform/dxut/framework_state.h"
#include "platform/dxut/user_settings.h"

namespace lensora::dxut {

namespace {

std::string codeText(HRESULT hr) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%s (0x%08x)", DXUTGetErrorString(hr), static_cast<unsigned>(hr));
    return buffer;
}

// SDL's boxes do not wrap: break long lines at blanks, as a desktop's own
// message boxes would. Only the box's copy is wrapped; stderr keeps the text.
std::string wrapForBox(const std::string& text) {
    constexpr size_t kWidth = 78;
    std::string out;
    size_t lineStart = 0;
    size_t lastBlank = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\n') {
            lineStart = out.size();
            lastBlank = std::string::npos;
        } else if (text[i] == ' ') {
            lastBlank = out.size() - 1;
        }
        if (out.size() - lineStart > kWidth && lastBlank != std::string::npos) {
            out[lastBlank] = '\n';
            lineStart = lastBlank + 1;
            lastBlank = std::string::npos;
        }
    }
    return out;
}

bool debuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    return false;
}

// SDL's X11 box centres itself on its parent by adding the parent's position
// twice, which puts it off the screen for a window away from the top-left
// corner, unless a window manager's frame holds the window. A window right on
// the root (not shown yet, or no window manager) gets a box centred on the
// screen instead.
SDL_Window* boxParent() {
    SDL_Window* window = State().window;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return window;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(info.info.x11.display, info.info.x11.window, &root, &parent, &children, &count)) return window;
    if (children) XFree(children);
    return parent == root ? nullptr : window;
}

// A box that cannot open (no X core fonts, say) leaves its message on stderr
// alone; say once that none will come rather than leave the user guessing.
int showBox(const SDL_MessageBoxData& box, int* answer) {
    static bool reported = false;
    const int result = ShowMessageBox(box, answer);
    if (result != 0 && !reported && !EndIfSignalled()) {
        reported = true;
        WriteDebugLine(std::string("Message boxes cannot be shown (") + SDL_GetError() +
                       "); messages go to stderr only.");
    }
    return result;
}

}  // namespace

const char* ExitCodeMessage(ExitCode exitCode) {
    switch (exitCode) {
        case kExitNoDirect3D:
            return "Could not initialize Direct3D. You may want to check that the latest version of DirectX is "
                   "correctly installed on your system.  Also make sure that this program was compiled with header "
                   "files that match the installed DirectX DLLs.";
        case kExitNoCompatibleDevices:
            return "Could not find any compatible Direct3D devices.";
        case kExitMediaNotFound:
            return "Could not find required media. Ensure that the DirectX SDK is correctly installed.";
        case kExitDeviceStillReferenced:
            return "The D3D device has a non-zero reference count, meaning some objects were not released.";
        case kExitCreatingDevice:
            return "Failed creating the Direct3D device.";
        case kExitResettingDevice:
            return "Failed resetting the Direct3D device.";
        case kExitCreatingDeviceObjects:
            return "Failed creating Direct3D device objects.";
        case kExitResettingDeviceObjects:
            return "Failed resetting Direct3D device objects.";
        case kExitIncorrectVersion:
            return "Incorrect version of Direct3D and/or D3DX.";
        default:
            return nullptr;
    }
}

void WriteDebugLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

bool CanShowMessageBoxes() {
    const FrameworkState& s = State();
    // SDL would fall back to another driver's box and could block on a
    // display nobody looks at.
    return s.showMsgBoxes && s.videoStarted && !s.headless;
}

void ShowErrorBox(const std::string& text) {
    if (!CanShowMessageBoxes()) return;
    const std::string wrapped = wrapForBox(text);
    const SDL_MessageBoxButtonData ok{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                                      0, "OK"};
    const SDL_MessageBoxData box{
        SDL_MESSAGEBOX_ERROR, boxParent(), State().caption.c_str(), wrapped.c_str(), 1, &ok, nullptr};
    int answer = 0;
    showBox(box, &answer);
}

void Fail(ExitCode exitCode) {
    RecordExitCode(exitCode);
    if (const char* message = ExitCodeMessage(exitCode)) {
        WriteDebugLine(message);
        ShowErrorBox(message);
    }
}

std::string FormatTraceLine(const char* file, DWORD line, HRESULT hr, const WCHAR* callText) {
    std::string text = std::string(file ? file : "") + "(" + std::to_string(line) + "): ";
    if (callText && callText[0]) text += d3dx9::toUtf8(callText) + " ";
    return text + "hr=" + codeText(hr);
}

std::string FormatTraceBox(const char* file, DWORD line, HRESULT hr, const WCHAR* callText) {
    std::string text = "File: " + std::string(file ? file : "") + "\nLine: " + std::to_string(line) +
                       "\nError Code: " + codeText(hr) + "\n";
    if (callText && callText[0]) text += "Calling: " + d3dx9::toUtf8(callText) + "\n";
    return text + "Do you want to debug the application?";
}

}  // namespace lensora::dxut

using namespace lensora::dxut;

HRESULT DXUTTrace(const char* strFile, DWORD dwLine, HRESULT hr, const WCHAR* strMsg, bool bPopMsgBox) {
    WriteDebugLine(FormatTraceLine(strFile, dwLine, hr, strMsg));
    if (bPopMsgBox && CanShowMessageBoxes()) {
        const std::string text = wrapForBox(FormatTraceBox(strFile, dwLine, hr, strMsg));
        const SDL_MessageBoxButtonData buttons[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
        };
        const SDL_MessageBoxData box{
            SDL_MESSAGEBOX_ERROR, boxParent(), "Unexpected error encountered", text.c_str(), 2, buttons, nullptr};
        int answer = 0;
        // Without a debugger there is nothing to break into: yes then does nothing.
        if (showBox(box, &answer) == 0 && answer == 1 && debuggerAttached()) std::raise(SIGTRAP);
    }
    return hr;
}

void DXUTOutputDebugString(LPCWSTR strMsg) {
    if (!strMsg) return;
    std::fputs(lensora::d3dx9::toUtf8(strMsg).c_str(), stderr);
    std::fflush(stderr);
}

void DXUTDisplaySwitchingToREFWarning() {
    // Counted in test builds, so tests can tell when the warning was asked for.
    lensora::fault::Check("DXUTDisplaySwitchingToREFWarning");
    // Headless or with boxes off there is nobody to ask: the switch goes on.
    if (!CanShowMessageBoxes()) return;
    const auto settingsFile = UserSettingsFile();
    if (!ReadShowRefWarning(settingsFile)) return;
    // SDL's boxes have no check box: "don't show again" is a third answer.
    enum { kNo = 0, kYes = 1, kYesDontShowAgain = 2 };
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kYes, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kNo, "No"},
        {0, kYesDontShowAgain, "Yes, don't show again"},
    };
    const char* text =
        "Switching to the reference rasterizer, a software device\nthat renders everything but runs very "
        "slowly.\n\nDo you want to continue?";
    const SDL_MessageBoxData box{
        SDL_MESSAGEBOX_WARNING, boxParent(), State().caption.c_str(), text, 3, buttons, nullptr};
    int answer = kYes;
    if (showBox(box, &answer) != 0) return;  // no box could be shown: go on
    if (answer == kYesDontShowAgain) WriteShowRefWarning(settingsFile, false);
    if (answer == kNo) {
        RecordExitCode(kExitFailure);
        State().quitting = true;
    }
}
