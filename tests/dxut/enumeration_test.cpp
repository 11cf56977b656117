// The choice of the best device configuration for a request, over a
// hand-built enumeration.
#include <gtest/gtest.h>

#include "platform/dxut/enumeration.h"

using namespace lensora::dxut;

namespace {

// Builds a small machine by hand and checks which combo FindBestDevice picks for a request and
// which settings SettingsForChoice makes of that pick. The combos share one display format and
// list D24S8 ahead of D16; machine() arranges them into two adapters, and request() and required()
// shape what is asked for. A choice refers to its combo by pointer, so the tests that look into
// one keep the adapters in a local variable beside it.
DXUTDeviceCombo combo(UINT adapter, D3DDEVTYPE type, D3DFORMAT backBuffer, bool windowed) {
    DXUTDeviceCombo c{};
    c.AdapterOrdinal = adapter;
    c.DeviceType = type;
    c.AdapterFormat = D3DFMT_X8R8G8B8;
    c.BackBufferFormat = backBuffer;
    c.Windowed = windowed;
    c.depthStencilFormats = {D3DFMT_D24S8, D3DFMT_D16};
    return c;
}

// Two adapters; adapter 0 has HAL and REF, adapter 1 only HAL full screen.
std::vector<DXUTAdapterInfo> machine() {
    std::vector<DXUTAdapterInfo> adapters(2);
    for (UINT a = 0; a < 2; ++a) adapters[a].AdapterOrdinal = a;
    DXUTDeviceInfo hal0{};
    hal0.DeviceType = D3DDEVTYPE_HAL;
    hal0.Caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
    // A8R8G8B8 goes in first, so a result of X8R8G8B8 shows that the match with the display format
    // decided and not the position in the list.
    for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8})
        for (bool w : {true, false}) hal0.deviceCombos.push_back(combo(0, D3DDEVTYPE_HAL, f, w));
    DXUTDeviceInfo ref0{};
    ref0.DeviceType = D3DDEVTYPE_REF;
    ref0.Caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    ref0.deviceCombos.push_back(combo(0, D3DDEVTYPE_REF, D3DFMT_A8R8G8B8, true));
    // The device infos are copied here, so they must be complete by now.
    adapters[0].deviceInfos = {hal0, ref0};
    DXUTDeviceInfo hal1{};
    // The capabilities stay zero from the braces above: this device has no hardware transform,
    // which the last test depends on.
    hal1.DeviceType = D3DDEVTYPE_HAL;
    hal1.deviceCombos.push_back(combo(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, false));
    adapters[1].deviceInfos = {hal1};
    return adapters;
}

// When found is false the test ends before it reads the fields below it, so their values in such
// rows have no effect.
struct Case {
    const char* name;
    DeviceRequest request;
    bool found;
    UINT adapter;
    D3DDEVTYPE type;
    D3DFORMAT backBuffer;
    bool windowed;
};

// Unless told otherwise, HAL and the windowed mode are only preferred: something else may be
// chosen when they are not to be had.
DeviceRequest request(UINT adapter, bool windowed, D3DDEVTYPE type = D3DDEVTYPE_HAL, bool typeRequired = false,
                      bool windowedRequired = false) {
    DeviceRequest r;
    r.adapter = adapter;
    r.windowed = windowed;
    r.deviceType = type;
    r.deviceTypeRequired = typeRequired;
    r.windowedRequired = windowedRequired;
    return r;
}

// Takes and returns a copy, so it can wrap a call to request() inside the table.
DeviceRequest required(DeviceRequest r) {
    r.adapterRequired = true;
    return r;
}

class BestDevice : public ::testing::TestWithParam<Case> {};

TEST_P(BestDevice, Choice) {
    const auto adapters = machine();
    const Case& c = GetParam();
    const DeviceChoice choice = FindBestDevice(adapters, c.request);
    // Ends the test when the presence of a combo is not as expected, so a null pointer is never
    // followed below.
    ASSERT_EQ(choice.combo != nullptr, c.found);
    if (!c.found) return;
    EXPECT_EQ(choice.combo->AdapterOrdinal, c.adapter);
    EXPECT_EQ(choice.combo->DeviceType, c.type);
    EXPECT_EQ(choice.combo->BackBufferFormat, c.backBuffer);
    EXPECT_EQ(choice.combo->Windowed, c.windowed);
}

// The name in each row becomes part of the test's name, so it must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Requests, BestDevice,
    ::testing::Values(
        // Windowed HAL on adapter 0: the back buffer matches the desktop's format.
        Case{"windowed", request(0, true), true, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, true},
        Case{"fullscreen", request(0, false), true, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, false},
        // The adapter outranks the windowed mode: adapter 1 has only full screen.
        Case{"adapter1", request(1, true), true, 1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, false},
        // An adapter that does not exist: the best of the rest, unless it must be that one.
        Case{"noadapter", request(7, true), true, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, true},
        Case{"noadapterrequired", required(request(7, true)), false, 0, D3DDEVTYPE_HAL, D3DFMT_UNKNOWN, true},
        Case{"adapter1required", required(request(1, false)), true, 1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, false},
        Case{"forceref", request(0, true, D3DDEVTYPE_REF, true), true, 0, D3DDEVTYPE_REF, D3DFMT_A8R8G8B8, true},
        // REF exists only windowed: a full-screen REF that must stay full screen does not.
        Case{"reffull", request(0, false, D3DDEVTYPE_REF, true, true), false, 0, D3DDEVTYPE_REF, D3DFMT_UNKNOWN, false},
        // A preference, not a requirement: REF windowed is what there is.
        Case{"reffullpref", request(0, false, D3DDEVTYPE_REF, true), true, 0, D3DDEVTYPE_REF, D3DFMT_A8R8G8B8, true},
        Case{"sw", request(0, true, D3DDEVTYPE_SW, true), false, 0, D3DDEVTYPE_SW, D3DFMT_UNKNOWN, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(BestDevice, EmptyEnumerationFindsNothing) { EXPECT_EQ(FindBestDevice({}, DeviceRequest{}).combo, nullptr); }

TEST(SettingsForChoice, FromRequestAndSwitches) {
    const auto adapters = machine();
    DeviceRequest r = request(0, true);
    r.width = 800;
    r.height = 600;
    const DeviceChoice choice = FindBestDevice(adapters, r);
    ASSERT_NE(choice.combo, nullptr);
    const D3DDISPLAYMODE desktop{1920, 1080, 60, D3DFMT_X8R8G8B8};
    CommandLineOptions o;
    DXUTDeviceSettings s = SettingsForChoice(choice, r, o, nullptr, desktop);
    EXPECT_EQ(s.pp.BackBufferWidth, 800u);
    EXPECT_EQ(s.pp.BackBufferHeight, 600u);
    // The device also offers the pure mode, but it is not used until the switch asks for it.
    EXPECT_EQ(s.BehaviorFlags, D3DCREATE_HARDWARE_VERTEXPROCESSING);
    EXPECT_EQ(s.pp.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_TRUE(s.pp.EnableAutoDepthStencil);
    // D24S8 is the first depth format in the combo's list.
    EXPECT_EQ(s.pp.AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(s.pp.MultiSampleType, D3DMULTISAMPLE_NONE);

    o.forcePureHwvp = true;
    o.vsync = true;
    s = SettingsForChoice(choice, r, o, nullptr, desktop);
    EXPECT_EQ(s.BehaviorFlags, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE);
    EXPECT_EQ(s.pp.PresentationInterval, D3DPRESENT_INTERVAL_DEFAULT);
    // The pure switch is still set from above, so this shows that software processing wins over it
    // and drops the pure flag.
    o.forceSwvp = true;
    EXPECT_EQ(SettingsForChoice(choice, r, o, nullptr, desktop).BehaviorFlags, D3DCREATE_SOFTWARE_VERTEXPROCESSING);

    // Full screen takes the desktop mode's size whatever the request.
    const DeviceChoice full = FindBestDevice(adapters, request(0, false));
    // The request still says 800 by 600 and windowed, yet the chosen combo is full screen, so size
    // and refresh rate come from the desktop mode: 1920 by 1080 at 60.
    s = SettingsForChoice(full, r, CommandLineOptions{}, nullptr, desktop);
    EXPECT_FALSE(s.pp.Windowed);
    EXPECT_EQ(s.pp.BackBufferWidth, 1920u);
    EXPECT_EQ(s.pp.BackBufferHeight, 1080u);
    EXPECT_EQ(s.pp.FullScreen_RefreshRateInHz, 60u);
}

TEST(SettingsForChoice, WithoutHardwareTransformVertexProcessingIsSoftware) {
    const auto adapters = machine();
    const DeviceChoice choice = FindBestDevice(adapters, request(1, false));
    ASSERT_NE(choice.combo, nullptr);
    CommandLineOptions o;
    // Even the switch that forces hardware processing cannot bring it about on adapter 1, whose
    // capabilities lack hardware transform.
    o.forceHwvp = true;
    EXPECT_EQ(SettingsForChoice(choice, request(1, false), o, nullptr, D3DDISPLAYMODE{640, 480, 0, D3DFMT_X8R8G8B8})
                  .BehaviorFlags,
              D3DCREATE_SOFTWARE_VERTEXPROCESSING);
}

}  // namespace
