// The control panel's state: the curvature slider and its caption, PAUSE,
// and the device-choice callbacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "platform/base/fault.h"
#include "program/main.h"

namespace {

// Moves the slider as a user would, as far as the program can tell: the new position is stored
// first, then the handler is called directly, so no mouse input or message loop is needed. The
// assertion ends only this helper when the slider is missing; the calling test runs on and fails
// at its own checks. InitApp must have run before.
void MoveSlider(int position) {
    CDXUTSlider* pSlider = g_SampleUI.GetSlider(IDC_CURVATURE);
    ASSERT_NE(pSlider, nullptr);
    pSlider->SetValue(position);
    OnGUIEvent(EVENT_SLIDER_VALUE_CHANGED, IDC_CURVATURE, pSlider, nullptr);
}

// Returns a copy of the caption text. A missing control gives an empty string, so the comparison
// in the test fails instead of a null pointer being read.
std::wstring Caption() {
    CDXUTStatic* pStatic = g_SampleUI.GetStatic(IDC_CURVATURE_TEXT);
    return pStatic ? std::wstring(pStatic->GetText()) : std::wstring();
}

// No event is sent here, so InitApp alone must leave slider and caption in step: position 200
// stands for (200 - 100) / 100 = 1.00.
TEST(ControlPanel, StartsAtCurvatureOne) {
    InitApp();
    EXPECT_EQ(g_dwBackgroundColor, 0x00003F3Fu);
    EXPECT_EQ(g_SampleUI.GetSlider(IDC_CURVATURE)->GetValue(), 200);
    EXPECT_EQ(Caption(), L"Curvature: 1.00");
    EXPECT_FALSE(g_SampleUI.GetCheckBox(IDC_PAUSE)->GetChecked());
}

TEST(ControlPanel, SliderPositionsGiveCurvatureAndCaption) {
    InitApp();
    struct {
        int position;
        float curvature;
        const wchar_t* caption;
    } cases[] = {{0, -1.0f, L"Curvature: -1.00"},
                 {100, 0.0f, L"Curvature: 0.00"},
                 {200, 1.0f, L"Curvature: 1.00"},
                 {300, 2.0f, L"Curvature: 2.00"}};
    for (const auto& c : cases) {
        MoveSlider(c.position);
        // Exact comparison is possible because these four curvatures are whole numbers, which a
        // float holds without rounding.
        EXPECT_EQ(g_fCurvature, c.curvature) << c.position;
        EXPECT_EQ(Caption(), c.caption) << c.position;
    }
}

TEST(ControlPanel, EveryPositionShowsItsOwnHundredth) {
    InitApp();
    for (int position = 0; position <= 300; position++) {
        MoveSlider(position);
        // A hundredth a step from -1, to float precision; the caption shows
        // that hundredth exactly, so never "-0.00" nor a neighbour's value.
        const int hundredths = position - 100;
        // Most hundredths have no exact float value, hence the tolerance. It is far smaller than
        // the 0.01 between neighbouring positions, so a value one step off still fails.
        EXPECT_NEAR(g_fCurvature, hundredths / 100.0, 1e-6) << position;
        wchar_t expected[32];
        // The sign is printed apart from the digits because integer division drops it between -1
        // and 0: position 95 gives -5 hundredths, and -5 / 100 is 0. Built this way it reads
        // "-0.05", while position 100 reads "0.00" and position 250 reads "1.50".
        swprintf(expected, 32, L"Curvature: %ls%d.%02d", hundredths < 0 ? L"-" : L"", std::abs(hundredths) / 100,
                 std::abs(hundredths) % 100);
        EXPECT_EQ(Caption(), expected) << position;
    }
}

TEST(ControlPanel, PauseFollowsTheCheckBox) {
    InitApp();
    CDXUTCheckBox* pPause = g_SampleUI.GetCheckBox(IDC_PAUSE);
    ASSERT_NE(pPause, nullptr);
    pPause->SetChecked(true);
    EXPECT_FALSE(g_bPause) << "a value the program sets calls no handler";
    // Only this call carries the box's state into g_bPause. The same pair of steps follows with
    // the box cleared, so a handler that could only switch the pause on would fail.
    OnGUIEvent(EVENT_CHECKBOX_CHANGED, IDC_PAUSE, pPause, nullptr);
    EXPECT_TRUE(g_bPause);
    pPause->SetChecked(false);
    OnGUIEvent(EVENT_CHECKBOX_CHANGED, IDC_PAUSE, pPause, nullptr);
    EXPECT_FALSE(g_bPause);
}

TEST(ControlPanel, UnknownControlsAreIgnored) {
    // A dialog without the curvature controls: the handler must not reach for them.
    g_fCurvature = 1.0f;
    // InitApp is not called in this test, so the curvature is set by hand above. The first two
    // events carry known ids with a null control; the third has an id of its own and no control
    // either.
    OnGUIEvent(EVENT_SLIDER_VALUE_CHANGED, IDC_CURVATURE, nullptr, nullptr);
    OnGUIEvent(EVENT_CHECKBOX_CHANGED, IDC_PAUSE, nullptr, nullptr);
    OnGUIEvent(EVENT_BUTTON_CLICKED, 999, nullptr, nullptr);
    EXPECT_EQ(g_fCurvature, 1.0f);
    EXPECT_FALSE(g_bPause);
}

// One row of the table: the device's capabilities, the behaviour flags proposed for it, and the
// flags ModifyDeviceSettings must leave behind. The name becomes the test's suffix, so it must be
// unique and made of letters, digits or underscores.
struct VertexProcessingCase {
    const char* name;
    DWORD devCaps;
    DWORD vertexShaderVersion;
    DWORD flagsIn;
    DWORD flagsOut;
};

class ModifySettings : public ::testing::TestWithParam<VertexProcessingCase> {};

// The capabilities are filled in by hand, so the outcome does not depend on the machine's graphics
// hardware.
TEST_P(ModifySettings, FallsBackToSoftwareVertexProcessingOnWeakHardware) {
    const VertexProcessingCase& c = GetParam();
    D3DCAPS9 caps = {};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.DevCaps = c.devCaps;
    caps.VertexShaderVersion = c.vertexShaderVersion;
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    DXUTDeviceSettings settings = {};
    settings.DeviceType = D3DDEVTYPE_HAL;
    settings.BehaviorFlags = c.flagsIn;
    // Weak hardware must still be accepted: the answer is a change of flags, not a refusal.
    EXPECT_TRUE(ModifyDeviceSettings(&settings, &caps, nullptr));
    // The whole flag word is compared, so a bit left over from flagsIn fails the case.
    EXPECT_EQ(settings.BehaviorFlags, c.flagsOut);
}

// Either shortfall alone forces software processing: the first row has hardware transform but
// vertex shader 1.1, the last has shader 3.0 but no hardware transform. In the last row the
// pure-device and multithreaded flags go too, since the result is the software flag alone. The
// middle row meets both needs and keeps its flags untouched.
INSTANTIATE_TEST_SUITE_P(
    Table, ModifySettings,
    ::testing::Values(VertexProcessingCase{"HwTnLWithVs11", D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(1, 1),
                                           D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
                      VertexProcessingCase{"HwTnLWithVs20Kept", D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(2, 0),
                                           D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE,
                                           D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE},
                      VertexProcessingCase{
                          "NoHwTnLWithVs30", 0, D3DVS_VERSION(3, 0),
                          D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE | D3DCREATE_MULTITHREADED,
                          D3DCREATE_SOFTWARE_VERTEXPROCESSING}),
    [](const ::testing::TestParamInfo<VertexProcessingCase>& info) { return std::string(info.param.name); });

struct AcceptCase {
    const char* name;
    DWORD pixelShaderVersion;
    D3DFORMAT backBufferFormat;
    bool accepted;
};

class AcceptDevice : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptDevice, NeedsPixelShader20AndBlendableBackBuffer) {
    // Must come first: the format check below goes through the Direct3D object.
    ASSERT_TRUE(SUCCEEDED(DXUTInit(false, false, false, false)));
    const AcceptCase& c = GetParam();
    // Every case's format is a texture the device offers: only its blending
    // or the shader version can refuse it.
    ASSERT_EQ(DXUTGetD3DObject()->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE,
                                                    c.backBufferFormat),
              D3D_OK);
    D3DCAPS9 caps = {};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.AdapterOrdinal = 0;
    caps.PixelShaderVersion = c.pixelShaderVersion;
    EXPECT_EQ(IsDeviceAcceptable(&caps, D3DFMT_X8R8G8B8, c.backBufferFormat, true, nullptr), c.accepted);
}

// Each refusal has one cause. Ps14Refused and Ps20Accepted share a back buffer format, so the
// shader version decides; UnblendableFormatRefused has the same shader version as Ps30Accepted, so
// the format decides.
INSTANTIATE_TEST_SUITE_P(Table, AcceptDevice,
                         ::testing::Values(AcceptCase{"Ps14Refused", D3DPS_VERSION(1, 4), D3DFMT_A8R8G8B8, false},
                                           AcceptCase{"Ps20Accepted", D3DPS_VERSION(2, 0), D3DFMT_A8R8G8B8, true},
                                           AcceptCase{"Ps30Accepted", D3DPS_VERSION(3, 0), D3DFMT_X8R8G8B8, true},
                                           // A8 is a texture but no render target, so it blends into nothing.
                                           AcceptCase{"UnblendableFormatRefused", D3DPS_VERSION(3, 0), D3DFMT_A8,
                                                      false}),
                         [](const ::testing::TestParamInfo<AcceptCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Passes the device types to ModifyDeviceSettings in the order given and reads the warning count
// once, after the last call. Capabilities and settings are built afresh each round, so anything
// remembered between calls is the program's own state.
unsigned WarningsAfter(std::initializer_list<D3DDEVTYPE> types) {
    for (D3DDEVTYPE type : types) {
        D3DCAPS9 caps = {};
        caps.DeviceType = type;
        caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
        caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
        DXUTDeviceSettings settings = {};
        settings.DeviceType = type;
        ModifyDeviceSettings(&settings, &caps, nullptr);
    }
    return lensora::fault::CallCount("DXUTDisplaySwitchingToREFWarning");
}

// Each case runs in a process of its own, so the first-call flag starts set.
TEST(ReferenceWarning, FirstCallOnTheReferenceDeviceWarnsOnce) {
    // The first call gives the one warning. The later reference calls add none, not even the one
    // that follows a switch to hardware and back.
    EXPECT_EQ(WarningsAfter({D3DDEVTYPE_REF, D3DDEVTYPE_REF, D3DDEVTYPE_HAL, D3DDEVTYPE_REF}), 1u);
}

// The hardware call comes first and uses up the first-call flag without a warning, so the
// reference calls after it stay silent.
TEST(ReferenceWarning, LaterSwitchToTheReferenceDeviceWarnsNever) {
    EXPECT_EQ(WarningsAfter({D3DDEVTYPE_HAL, D3DDEVTYPE_REF, D3DDEVTYPE_REF}), 0u);
}

}  // namespace
