// The failure trace's exact texts and the symbolic names behind them.
#include <gtest/gtest.h>

#include "platform/d3dx9/errors.h"
#include "platform/dxut/framework_state.h"

using namespace lensora::dxut;

namespace {

// Pins the exact output of the failure trace: the one-line form for stderr, the longer form for a
// message box, and the names and exit messages they draw on. FormatTraceLine and FormatTraceBox
// are called directly with chosen file names and line numbers. DXUTTrace and the V_RETURN macro
// are run for real with stderr captured. Tests that reach DXUTTrace first switch message boxes off
// in the shared State().
TEST(Trace, LineFormat) {
    EXPECT_EQ(FormatTraceLine("/src/program/main.cpp", 123, DXUTERR_MEDIANOTFOUND,
                              L"LoadMesh( pd3dDevice, TEXT(\"orlo.x\"), &g_pObjMesh )"),
              "/src/program/main.cpp(123): LoadMesh( pd3dDevice, TEXT(\"orlo.x\"), &g_pObjMesh ) "
              "hr=DXUTERR_MEDIANOTFOUND (0x80040903)");
    // Eight lower-case digits, leading zeros kept.
    EXPECT_EQ(FormatTraceLine("a.cpp", 7, D3DERR_INVALIDCALL, L"g_pEffect->Begin( &cPasses, 0 )"),
              "a.cpp(7): g_pEffect->Begin( &cPasses, 0 ) hr=D3DERR_INVALIDCALL (0x8876086c)");
    // A code without a name still shows its number, padded to eight digits, so 7 becomes
    // 0x00000007.
    EXPECT_EQ(FormatTraceLine("b.cpp", 1, static_cast<HRESULT>(0x00000007), L"x"),
              "b.cpp(1): x hr=Unknown (0x00000007)");
}

TEST(Trace, LineWithoutCallText) {
    // With a null call text the space after it goes too, leaving one space between the colon and
    // "hr=".
    EXPECT_EQ(FormatTraceLine("f.cpp", 9, E_OUTOFMEMORY, nullptr), "f.cpp(9): hr=E_OUTOFMEMORY (0x8007000e)");
}

TEST(Trace, BoxText) {
    EXPECT_EQ(FormatTraceBox("main.cpp", 42, E_FAIL, L"DrawText"),
              "File: main.cpp\nLine: 42\nError Code: E_FAIL (0x80004005)\nCalling: DrawText\n"
              "Do you want to debug the application?");
    // A null call text drops the whole "Calling:" line, not just its value.
    EXPECT_EQ(FormatTraceBox("main.cpp", 42, E_FAIL, nullptr),
              "File: main.cpp\nLine: 42\nError Code: E_FAIL (0x80004005)\nDo you want to debug the application?");
}

TEST(Trace, WritesOneLineToStderrAndReturnsTheCode) {
    // State() is shared by the process. With boxes left on, a failure could open one and wait for
    // an answer.
    State().showMsgBoxes = false;
    ::testing::internal::CaptureStderr();
    const HRESULT hr = DXUTTrace("m.cpp", 5, D3DXERR_INVALIDDATA, L"D3DXLoadMeshFromX( ... )", true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The code comes back unchanged, which lets a caller trace and return in one expression.
    EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
    EXPECT_EQ(err, "m.cpp(5): D3DXLoadMeshFromX( ... ) hr=D3DXERR_INVALIDDATA (0x88760b59)\n");
}

TEST(Trace, VMacroReportsTheCallAsWritten) {
    State().showMsgBoxes = false;
    // Takes an argument only so that the call has inner spaces whose survival can be checked.
    auto failing = [](int) { return D3DERR_NOTAVAILABLE; };
    auto outer = [&]() -> HRESULT {
        // V_RETURN assigns to a variable of this name in the enclosing scope, so it must be
        // declared first. The macro turns its argument into text, which is why the formatter is
        // kept off the odd spacing.
        HRESULT hr;
        // clang-format off
        V_RETURN(failing( 3 ));
        // clang-format on
        return S_OK;
    };
    ::testing::internal::CaptureStderr();
    const HRESULT hr = outer();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(hr, D3DERR_NOTAVAILABLE);
    // Only the end of the path is checked, and no line number, so the test survives another build
    // folder or edits above.
    EXPECT_NE(err.find("trace_test.cpp("), std::string::npos) << err;
    EXPECT_NE(err.find("): failing( 3 ) hr=D3DERR_NOTAVAILABLE (0x8876086a)\n"), std::string::npos) << err;
}

// Rows come from the system, Direct3D, D3DX, framework and string-safe codes; the last has no name
// and must fall back to "Unknown".
TEST(ErrorString, EveryLayerHasNames) {
    const struct {
        HRESULT hr;
        const char* name;
    } cases[] = {
        {S_OK, "S_OK"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
        {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
        {D3DXERR_INVALIDMESH, "D3DXERR_INVALIDMESH"},
        {DXUTERR_NOCOMPATIBLEDEVICES, "DXUTERR_NOCOMPATIBLEDEVICES"},
        {DXUTERR_INCORRECTVERSION, "DXUTERR_INCORRECTVERSION"},
        {STRSAFE_E_INSUFFICIENT_BUFFER, "STRSAFE_E_INSUFFICIENT_BUFFER"},
        {static_cast<HRESULT>(0x80001234u), "Unknown"},
    };
    for (const auto& c : cases) EXPECT_STREQ(DXUTGetErrorString(c.hr), c.name);
}

TEST(ExitCodes, Messages) {
    // Null means there is nothing to tell the user. That holds for kExitFailure too, not only for
    // the two normal endings.
    EXPECT_EQ(ExitCodeMessage(kExitNormal), nullptr);
    EXPECT_EQ(ExitCodeMessage(kExitFailure), nullptr);
    EXPECT_EQ(ExitCodeMessage(kExitNormalOnReference), nullptr);
    EXPECT_STREQ(ExitCodeMessage(kExitNoCompatibleDevices), "Could not find any compatible Direct3D devices.");
    EXPECT_STREQ(ExitCodeMessage(kExitMediaNotFound),
                 "Could not find required media. Ensure that the DirectX SDK is correctly installed.");
    EXPECT_STREQ(ExitCodeMessage(kExitResettingDeviceObjects), "Failed resetting Direct3D device objects.");
}

}  // namespace
