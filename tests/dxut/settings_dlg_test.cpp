// The device-settings dialog: its choice kept within what the enumeration
// offers (without a device), then the dialog itself on the framework's real
// device, headless: shown and hidden, F2 and Esc, Cancel, OK applying a
// change, the sizes a window is offered and a grown window kept on screen.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/d3d9/diagnostics.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/framework_state.h"
#include "platform/dxut/gui.h"
#include "platform/dxut/settings_dlg.h"

using lensora::dxut::SettingsChoice;
using lensora::dxut::SettingsItem;

namespace {

// [SECTION] The choice, against a small enumeration of our own
DXUTDeviceCombo makeCombo(D3DDEVTYPE type, bool windowed, D3DFORMAT backBuffer, std::vector<D3DFORMAT> depth,
                          std::vector<D3DMULTISAMPLE_TYPE> ms, std::vector<DWORD> qualities,
                          std::vector<UINT> intervals, std::vector<DWORD> vp) {
    // Fields not set here stay zero. The two multisample lists run in parallel: entry i of the
    // qualities is the number of quality levels for type i, so {NONE, 4_SAMPLES} with {1, 2} gives
    // 4 samples two levels. Both lists must have the same length, since expectOffered indexes one
    // by a position found in the other.
    DXUTDeviceCombo c{};
    c.AdapterOrdinal = 0;
    c.DeviceType = type;
    c.AdapterFormat = D3DFMT_X8R8G8B8;
    c.BackBufferFormat = backBuffer;
    c.Windowed = windowed;
    c.depthStencilFormats = std::move(depth);
    c.multiSampleTypes = std::move(ms);
    c.multiSampleQualities = std::move(qualities);
    c.presentIntervals = std::move(intervals);
    c.vertexProcessingTypes = std::move(vp);
    return c;
}

// A pure device also carries the hardware bit, so these values must be compared whole: testing for
// kHw alone would accept a pure device as well.
constexpr DWORD kPureHw = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
constexpr DWORD kHw = D3DCREATE_HARDWARE_VERTEXPROCESSING;
constexpr DWORD kSw = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
// Masks BehaviorFlags down to the bits that choose vertex processing. FPU_PRESERVE lies outside
// it, which lets the tests compare the kind of processing and check the remaining flag separately.
constexpr DWORD kVpMask = kPureHw | kSw | D3DCREATE_MIXED_VERTEXPROCESSING;

// The combinations differ from each other on purpose: each lacks something another one has, so a
// change of device, window mode or format forces some field below it to move.
std::vector<DXUTAdapterInfo> testEnumeration() {
    DXUTAdapterInfo adapter{};
    adapter.AdapterOrdinal = 0;
    std::snprintf(adapter.AdapterIdentifier.Description, MAX_DEVICE_IDENTIFIER_STRING, "Test adapter");
    // 800 x 600 comes at two rates, to test the choice of refresh rate and the merging of equal
    // sizes. The 0 x 0 entry must never reach the list of resolutions.
    adapter.displayModes = {{640, 480, 60, D3DFMT_X8R8G8B8},
                            {800, 600, 60, D3DFMT_X8R8G8B8},
                            {800, 600, 75, D3DFMT_X8R8G8B8},
                            {1024, 768, 60, D3DFMT_X8R8G8B8},
                            {0, 0, 0, D3DFMT_X8R8G8B8}};
    DXUTDeviceInfo hal{};
    hal.AdapterOrdinal = 0;
    hal.DeviceType = D3DDEVTYPE_HAL;
    // The first combination is the richest. The A8R8G8B8 one drops D16, multisampling, the default
    // interval and the pure device. The full-screen one has INTERVAL_ONE where the windowed one
    // has INTERVAL_DEFAULT, and it has no pure device either.
    hal.deviceCombos = {
        makeCombo(D3DDEVTYPE_HAL, true, D3DFMT_X8R8G8B8, {D3DFMT_D24S8, D3DFMT_D16},
                  {D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_4_SAMPLES}, {1, 2},
                  {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT}, {kPureHw, kHw, kSw}),
        makeCombo(D3DDEVTYPE_HAL, true, D3DFMT_A8R8G8B8, {D3DFMT_D24S8}, {D3DMULTISAMPLE_NONE}, {1},
                  {D3DPRESENT_INTERVAL_IMMEDIATE}, {kHw, kSw}),
        makeCombo(D3DDEVTYPE_HAL, false, D3DFMT_X8R8G8B8, {D3DFMT_D24S8, D3DFMT_D16}, {D3DMULTISAMPLE_NONE}, {1},
                  {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_ONE}, {kHw, kSw}),
    };
    DXUTDeviceInfo ref{};
    ref.AdapterOrdinal = 0;
    ref.DeviceType = D3DDEVTYPE_REF;
    // Windowed, D16 and software processing are all that REF offers. Coming from HAL with D24S8
    // and hardware processing, both of those fields have to change.
    ref.deviceCombos = {makeCombo(D3DDEVTYPE_REF, true, D3DFMT_X8R8G8B8, {D3DFMT_D16}, {D3DMULTISAMPLE_NONE}, {1},
                                  {D3DPRESENT_INTERVAL_IMMEDIATE}, {kSw})};
    adapter.deviceInfos = {hal, ref};

    // An adapter on which the program accepted nothing.
    DXUTAdapterInfo refused{};
    refused.AdapterOrdinal = 1;
    // The device is listed but has no combinations, so neither it nor its adapter can lead to
    // usable settings.
    DXUTDeviceInfo empty{};
    empty.AdapterOrdinal = 1;
    empty.DeviceType = D3DDEVTYPE_HAL;
    refused.deviceInfos = {empty};
    return {adapter, refused};
}

// A start that the first HAL combination offers unchanged. Multisampling, quality and refresh rate
// stay zero, meaning no multisampling and, as a window needs, no rate. 512 x 512 is not among the
// display modes, so going full screen has to pick another size. FPU_PRESERVE is there to show that
// flags outside the vertex-processing bits survive.
DXUTDeviceSettings windowedStart() {
    DXUTDeviceSettings s{};
    s.AdapterOrdinal = 0;
    s.DeviceType = D3DDEVTYPE_HAL;
    s.AdapterFormat = D3DFMT_X8R8G8B8;
    s.BehaviorFlags = kHw | D3DCREATE_FPU_PRESERVE;
    s.pp.BackBufferWidth = 512;
    s.pp.BackBufferHeight = 512;
    s.pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    s.pp.BackBufferCount = 1;
    s.pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    s.pp.Windowed = TRUE;
    s.pp.EnableAutoDepthStencil = TRUE;
    s.pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    s.pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return s;
}

// Every field of the choice is one the enumeration offers for the fields above it.
void expectOffered(const std::vector<DXUTAdapterInfo>& e, const DXUTDeviceSettings& s, const char* what) {
    // Adapter, device type, window mode, adapter format and back-buffer format together identify a
    // combination. In the test enumeration at most one matches, so it doesn't matter that the
    // loops run on after a match.
    const DXUTDeviceCombo* pCombo = nullptr;
    for (const DXUTAdapterInfo& a : e)
        for (const DXUTDeviceInfo& d : a.deviceInfos)
            for (const DXUTDeviceCombo& c : d.deviceCombos)
                if (a.AdapterOrdinal == s.AdapterOrdinal && d.DeviceType == s.DeviceType &&
                    c.Windowed == (s.pp.Windowed != FALSE) && c.AdapterFormat == s.AdapterFormat &&
                    c.BackBufferFormat == s.pp.BackBufferFormat)
                    pCombo = &c;
    // An ASSERT in a void helper returns from the helper only: it protects the dereferences below,
    // while the calling test goes on with its next step.
    ASSERT_NE(pCombo, nullptr) << what;
    auto has = [](const auto& list, auto v) { return std::find(list.begin(), list.end(), v) != list.end(); };
    EXPECT_TRUE(has(pCombo->depthStencilFormats, s.pp.AutoDepthStencilFormat)) << what;
    EXPECT_TRUE(has(pCombo->presentIntervals, s.pp.PresentationInterval)) << what;
    EXPECT_TRUE(has(pCombo->vertexProcessingTypes, s.BehaviorFlags & kVpMask)) << what;
    // Asserted rather than expected, because the position of this type is the index into the
    // quality list below. A type not found would give an index one past the end.
    ASSERT_TRUE(has(pCombo->multiSampleTypes, s.pp.MultiSampleType)) << what;
    const size_t msIndex = static_cast<size_t>(
        std::find(pCombo->multiSampleTypes.begin(), pCombo->multiSampleTypes.end(), s.pp.MultiSampleType) -
        pCombo->multiSampleTypes.begin());
    // Qualities count from zero, so a level count of 2 allows 0 and 1.
    EXPECT_LT(s.pp.MultiSampleQuality, pCombo->multiSampleQualities[msIndex]) << what;
    EXPECT_EQ(s.BehaviorFlags & D3DCREATE_FPU_PRESERVE, D3DCREATE_FPU_PRESERVE) << what << ": other flags kept";
    if (!s.pp.Windowed) {
        bool mode = false;
        // Adapter 0 is the one adapter in the test enumeration with combinations, so its modes are
        // the ones to search. Size, rate and format must all match the same mode: 1024 x 768 at 75
        // Hz fails although both values occur in the list.
        for (const D3DDISPLAYMODE& m : e[0].displayModes)
            mode |= m.Width == s.pp.BackBufferWidth && m.Height == s.pp.BackBufferHeight &&
                    m.RefreshRate == s.pp.FullScreen_RefreshRateInHz && m.Format == s.AdapterFormat;
        EXPECT_TRUE(mode) << what << ": full screen takes a display mode";
    } else {
        // Direct3D 9 takes no refresh rate for a windowed swap chain, so a rate left over from
        // full screen would make device creation fail.
        EXPECT_EQ(s.pp.FullScreen_RefreshRateInHz, 0u) << what;
    }
}

// Settings that are already offered must come through reset() untouched: snapping applies to
// values the enumeration lacks, not to values that merely aren't first.
// D3DCREATE_HARDWARE_VERTEXPROCESSING, for example, is second in its list and stays.
TEST(SettingsChoiceTest, OfferedSettingsAreKeptAsTheyAre) {
    const auto e = testEnumeration();
    SettingsChoice choice;
    ASSERT_TRUE(choice.reset(e, windowedStart()));
    const DXUTDeviceSettings s = choice.settings();
    EXPECT_EQ(s.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(s.pp.BackBufferWidth, 512u);
    EXPECT_EQ(s.pp.BackBufferHeight, 512u);
    EXPECT_EQ(s.pp.AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(s.BehaviorFlags, kHw | D3DCREATE_FPU_PRESERVE);
    EXPECT_EQ(choice.adapters(), std::vector<UINT>{0}) << "an adapter without combinations is not offered";
    EXPECT_EQ(choice.deviceTypes(), (std::vector<D3DDEVTYPE>{D3DDEVTYPE_HAL, D3DDEVTYPE_REF}));
    EXPECT_EQ(choice.backBufferFormats(), (std::vector<D3DFORMAT>{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}));
    EXPECT_STREQ(choice.adapterDescription(0), "Test adapter");
}

TEST(SettingsChoiceTest, ChangesSnapTheFieldsBelowThem) {
    const auto e = testEnumeration();
    // Each case makes its change on a fresh choice and then checks the fields it is about. The
    // lambdas capture nothing, which is what lets them convert to these plain function pointers.
    struct Case {
        const char* what;
        void (*change)(SettingsChoice&);
        void (*check)(const DXUTDeviceSettings&, const SettingsChoice&);
    };
    const Case cases[] = {
        {"REF device", [](SettingsChoice& c) { c.setDeviceType(D3DDEVTYPE_REF); },
         [](const DXUTDeviceSettings& s, const SettingsChoice&) {
             EXPECT_EQ(s.DeviceType, D3DDEVTYPE_REF);
             EXPECT_EQ(s.BehaviorFlags & kVpMask, kSw);
             EXPECT_EQ(s.pp.AutoDepthStencilFormat, D3DFMT_D16);
         }},
        {"full screen", [](SettingsChoice& c) { c.setWindowed(false); },
         [](const DXUTDeviceSettings& s, const SettingsChoice& c) {
             // Full screen needs a real mode. The window covers 262144 pixels, 640 x 480 covers
             // 307200 and 800 x 600 covers 480000, so the first mode wins by a wide margin.
             EXPECT_FALSE(s.pp.Windowed);
             // 640 x 480 is nearest by area to the 512 x 512 window.
             EXPECT_EQ(s.pp.BackBufferWidth, 640u);
             EXPECT_EQ(s.pp.BackBufferHeight, 480u);
             EXPECT_EQ(s.pp.FullScreen_RefreshRateInHz, 60u);
             // Five modes come down to three sizes: the two 800 x 600 entries merge and the 0 x 0
             // one is dropped.
             EXPECT_EQ(c.resolutions().size(), 3u) << "sizes of the modes, none empty";
         }},
        {"full screen 800 x 600", [](SettingsChoice& c) { c.setWindowed(false), c.setResolution(800, 600); },
         [](const DXUTDeviceSettings& s, const SettingsChoice& c) {
             // Going full screen first landed on 640 x 480 at 60 Hz. 800 x 600 has 60 as well as
             // 75, so the change of size leaves the rate alone.
             EXPECT_EQ(s.pp.FullScreen_RefreshRateInHz, 60u) << "the rate it had is offered";
             EXPECT_EQ(c.refreshRates(), (std::vector<UINT>{60, 75}));
         }},
        {"75 Hz, then a mode without it",
         [](SettingsChoice& c) {
             c.setWindowed(false), c.setResolution(800, 600), c.setRefreshRate(75);
             // Checked midway, because the case ends at 60 Hz: a setRefreshRate that did nothing
             // would otherwise pass unnoticed.
             EXPECT_EQ(c.settings().pp.FullScreen_RefreshRateInHz, 75u);
             c.setResolution(1024, 768);
         },
         [](const DXUTDeviceSettings& s, const SettingsChoice&) { EXPECT_EQ(s.pp.FullScreen_RefreshRateInHz, 60u); }},
        {"full screen, unknown size", [](SettingsChoice& c) { c.setWindowed(false), c.setResolution(1000, 700); },
         [](const DXUTDeviceSettings& s, const SettingsChoice&) {
             // 1000 x 700 is 700000 pixels. 1024 x 768 is 86432 away from that and 800 x 600 is
             // 220000 away, so the request moves to the larger mode.
             EXPECT_EQ(s.pp.BackBufferWidth, 1024u);
             EXPECT_EQ(s.pp.BackBufferHeight, 768u);
         }},
        {"windowed keeps any size", [](SettingsChoice& c) { c.setResolution(300, 200); },
         [](const DXUTDeviceSettings& s, const SettingsChoice&) {
             EXPECT_EQ(s.pp.BackBufferWidth, 300u);
             EXPECT_EQ(s.pp.BackBufferHeight, 200u);
         }},
        {"A8R8G8B8 back buffer", [](SettingsChoice& c) { c.setBackBufferFormat(D3DFMT_A8R8G8B8); },
         [](const DXUTDeviceSettings& s, const SettingsChoice& c) {
             EXPECT_EQ(s.pp.BackBufferFormat, D3DFMT_A8R8G8B8);
             // The start has no multisampling, so the setting itself stays; what must change is
             // the list on offer, which would otherwise still show the 4 samples of the other
             // format.
             EXPECT_EQ(c.multiSampleTypes(), std::vector<D3DMULTISAMPLE_TYPE>{D3DMULTISAMPLE_NONE});
         }},
        {"4 samples, quality past the end",
         [](SettingsChoice& c) { c.setMultiSampleType(D3DMULTISAMPLE_4_SAMPLES), c.setMultiSampleQuality(5); },
         [](const DXUTDeviceSettings& s, const SettingsChoice& c) {
             EXPECT_EQ(s.pp.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
             // Four samples have two levels here, so the requested quality 5 is brought down to
             // the last valid one, 2 - 1 = 1.
             EXPECT_EQ(c.multiSampleQualityCount(), 2u);
             EXPECT_EQ(s.pp.MultiSampleQuality, 1u);
         }},
        {"a format nobody offers", [](SettingsChoice& c) { c.setBackBufferFormat(D3DFMT_R5G6B5); },
         [](const DXUTDeviceSettings& s, const SettingsChoice&) { EXPECT_EQ(s.pp.BackBufferFormat, D3DFMT_X8R8G8B8); }},
        {"an interval this combination lacks", [](SettingsChoice& c) { c.setPresentInterval(D3DPRESENT_INTERVAL_ONE); },
         [](const DXUTDeviceSettings& s, const SettingsChoice&) {
             // INTERVAL_ONE exists in this enumeration, but only in the full-screen combination. A
             // window must be held to its own combination's list, not to everything the device can
             // do.
             EXPECT_EQ(s.pp.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
         }},
        {"vsync on", [](SettingsChoice& c) { c.setPresentInterval(D3DPRESENT_INTERVAL_DEFAULT); },
         [](const DXUTDeviceSettings& s, const SettingsChoice&) {
             EXPECT_EQ(s.pp.PresentationInterval, D3DPRESENT_INTERVAL_DEFAULT);
         }},
        {"pure device", [](SettingsChoice& c) { c.setVertexProcessing(kPureHw); },
         [](const DXUTDeviceSettings& s, const SettingsChoice&) { EXPECT_EQ(s.BehaviorFlags & kVpMask, kPureHw); }},
        {"the refused adapter", [](SettingsChoice& c) { c.setAdapter(1); },
         [](const DXUTDeviceSettings& s, const SettingsChoice&) { EXPECT_EQ(s.AdapterOrdinal, 0u); }},
    };
    for (const Case& c : cases) {
        // The check lambdas give most of their expectations no message, so this trace is what
        // names the case in a failure.
        SCOPED_TRACE(c.what);
        SettingsChoice choice;
        ASSERT_TRUE(choice.reset(e, windowedStart()));
        c.change(choice);
        c.check(choice.settings(), choice);
        // The case looked at a few fields; this looks at all of them, so a change that fixes one
        // field and leaves a neighbour outside its list still fails.
        expectOffered(e, choice.settings(), c.what);
    }
}

// Turns the offered sizes into pairs, in the order offered, so that a whole list can be compared
// at once and printed when it differs.
std::vector<std::pair<UINT, UINT>> sizes(const SettingsChoice& choice) {
    std::vector<std::pair<UINT, UINT>> out;
    for (const SettingsChoice::Resolution& r : choice.resolutions()) out.emplace_back(r.width, r.height);
    return out;
}

TEST(SettingsChoiceTest, AWindowIsAlwaysOfferedTheDefaultAndTheCurrentSize) {
    // One display mode, as a single monitor reports it.
    auto e = testEnumeration();
    e[0].displayModes = {{1920, 1080, 60, D3DFMT_X8R8G8B8}};
    using Sizes = std::vector<std::pair<UINT, UINT>>;
    struct Case {
        const char* what;
        UINT width, height;
        // 0 x 0 stands for no default known and must not appear as an entry, as the last case
        // shows.
        SettingsChoice::Resolution windowedDefault;
        Sizes expected;
    };
    // The expected list joins three sources: the display modes, the size in use and the default.
    // Equal sizes appear once, so a window at its default of 512 x 512 gives two entries, not
    // three. The fourth case has equal widths, where the height decides the order.
    const Case cases[] = {
        {"after 1920 x 1080 was applied", 1920, 1080, {512, 512}, {{512, 512}, {1920, 1080}}},
        {"at the default size", 512, 512, {512, 512}, {{512, 512}, {1920, 1080}}},
        {"a size of the user's", 700, 500, {512, 512}, {{512, 512}, {700, 500}, {1920, 1080}}},
        {"sorted by width, then height", 512, 300, {512, 512}, {{512, 300}, {512, 512}, {1920, 1080}}},
        {"no default known", 700, 500, {0, 0}, {{700, 500}, {1920, 1080}}},
    };
    for (const Case& c : cases) {
        DXUTDeviceSettings current = windowedStart();
        current.pp.BackBufferWidth = c.width;
        current.pp.BackBufferHeight = c.height;
        SettingsChoice choice;
        // The size in use is taken from the settings given to reset(), not from later picks. That
        // is why 700 x 500 is still in the list after 1920 x 1080 has been picked below, and the
        // user can go back to it.
        ASSERT_TRUE(choice.reset(e, current, c.windowedDefault)) << c.what;
        EXPECT_EQ(sizes(choice), c.expected) << c.what;
        // Another size picked in the dialog takes none of them away.
        choice.setResolution(1920, 1080);
        EXPECT_EQ(sizes(choice), c.expected) << c.what << ", 1920 x 1080 picked";
        choice.setWindowed(false);
        // The default and the current size are free window sizes, and a display need not support
        // them, so both leave the list once the choice is full screen.
        EXPECT_EQ(sizes(choice), (Sizes{{1920, 1080}})) << c.what << ": full screen takes display modes only";
    }
}

// The loops nest in the order in which the fields depend on each other: device type, window mode,
// back-buffer format, then the fields under them. The second round starts from where the first
// ended, on REF, and so also covers the way from the last options back to the first.
TEST(SettingsChoiceTest, EveryOptionOfferedLeadsToAnOfferedCombination) {
    const auto e = testEnumeration();
    SettingsChoice choice;
    ASSERT_TRUE(choice.reset(e, windowedStart()));
    // Walk every option of every field twice over, checking after each step.
    for (int round = 0; round < 2; ++round) {
        // Each loop here runs over a copy, because the setter in its body can rebuild the very
        // list the options come from.
        for (D3DDEVTYPE t : std::vector<D3DDEVTYPE>(choice.deviceTypes())) {
            choice.setDeviceType(t);
            for (bool w : std::vector<bool>(choice.windowedModes())) {
                choice.setWindowed(w);
                for (D3DFORMAT f : std::vector<D3DFORMAT>(choice.backBufferFormats())) {
                    choice.setBackBufferFormat(f);
                    // Checked before any lower field is set, so this sees what the change of
                    // format alone left behind, with depth, interval and vertex processing still
                    // from the previous combination.
                    expectOffered(e, choice.settings(), "back-buffer format");
                    for (auto r : std::vector<SettingsChoice::Resolution>(choice.resolutions())) {
                        choice.setResolution(r.width, r.height);
                        expectOffered(e, choice.settings(), "resolution");
                    }
                    for (D3DFORMAT d : std::vector<D3DFORMAT>(choice.depthStencilFormats())) {
                        choice.setDepthStencilFormat(d);
                        expectOffered(e, choice.settings(), "depth");
                    }
                    for (DWORD vp : std::vector<DWORD>(choice.vertexProcessingTypes())) {
                        choice.setVertexProcessing(vp);
                        expectOffered(e, choice.settings(), "vertex processing");
                    }
                    for (UINT i : std::vector<UINT>(choice.presentIntervals())) {
                        choice.setPresentInterval(i);
                        expectOffered(e, choice.settings(), "interval");
                    }
                }
            }
        }
    }
}

// With nothing to choose from, reset() has to say so and valid() has to agree; the settings mean
// nothing then.
TEST(SettingsChoiceTest, NoDeviceOfferedIsNotValid) {
    SettingsChoice choice;
    EXPECT_FALSE(choice.reset({}, windowedStart()));
    EXPECT_FALSE(choice.valid());
    auto e = testEnumeration();
    // What remains is the adapter whose device has no combinations. A list that isn't empty but
    // offers nothing counts the same as an empty one.
    e.erase(e.begin());
    EXPECT_FALSE(choice.reset(e, windowedStart()));
}

// [SECTION] The dialog on the framework's device
CDXUTDialogResourceManager* g_pManager = nullptr;
// The device callbacks below are plain functions, so they reach the fixture's objects through
// these two pointers. They own nothing and are set anew by each SetUp.
CD3DSettingsDlg* g_pDialog = nullptr;
// Runs on across the tests and also counts resets made during SetUp. A test must therefore save
// the value first and compare with that, not with zero.
int g_resets = 0;

// The manager goes first because the dialog was initialised with it. If it fails, its error is
// returned and the dialog is not called.
HRESULT onCreate(IDirect3DDevice9* pDevice, const D3DSURFACE_DESC*, void*) {
    HRESULT hr = g_pManager->OnCreateDevice(pDevice);
    if (FAILED(hr)) return hr;
    return g_pDialog->OnCreateDevice(pDevice);
}
HRESULT onReset(IDirect3DDevice9*, const D3DSURFACE_DESC*, void*) {
    // Counted before either call can fail, so an unsuccessful reset shows up too.
    ++g_resets;
    HRESULT hr = g_pManager->OnResetDevice();
    if (FAILED(hr)) return hr;
    return g_pDialog->OnResetDevice();
}
// Direct3D 9 refuses to reset a device while resources in the default pool are alive, so both
// objects must hear of the loss before the reset.
void onLost(void*) {
    g_pManager->OnLostDevice();
    g_pDialog->OnLostDevice();
}
void onDestroy(void*) {
    g_pManager->OnDestroyDevice();
    g_pDialog->OnDestroyDevice();
}

class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL reads this variable when its video part starts, so it has to be set before the
        // framework is initialised. The last argument replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // The pointers, Init and the callbacks all come before DXUTCreateDevice, which runs the
        // callbacks while it creates the device. Set any later, they would miss the creation or
        // follow a pointer to an earlier test's object.
        g_pManager = &manager;
        g_pDialog = &dialog;
        dialog.Init(&manager);
        DXUTSetCallbackD3D9DeviceCreated(onCreate);
        DXUTSetCallbackD3D9DeviceReset(onReset);
        DXUTSetCallbackD3D9DeviceLost(onLost);
        DXUTSetCallbackD3D9DeviceDestroyed(onDestroy);
        const char* args[] = {"lensora", "-noerrormsgboxes"};
        DXUTSetCommandLine(2, args);
        ASSERT_EQ(DXUTInit(true, true, true, true), S_OK);
        ASSERT_EQ(DXUTCreateWindow(L"Lensora"), S_OK);
        ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 512, 512), S_OK);
        // Shows that the created callback really reached the manager; without a device there the
        // dialog tests would fail in less obvious ways.
        ASSERT_NE(manager.GetGuiDevice(), nullptr);
    }
    // Shuts down while the manager and the dialog still exist, since the lost and destroyed
    // callbacks go to them through the globals.
    void TearDown() override { DXUTShutdown(); }

    // Goes straight to the dialog, past the window and its queue, so the framework's own key
    // handling does not run. A result other than 0 means that the dialog took the message.
    LRESULT send(UINT msg, WPARAM wParam, LPARAM lParam) { return dialog.MsgProc(nullptr, msg, wParam, lParam); }
    void clickAt(const RECT& rc) {
        // Aims at the centre, away from the borders: an item from 100 to 140 is hit at 120.
        const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        send(WM_MOUSEMOVE, 0, at);
        send(WM_LBUTTONDOWN, MK_LBUTTON, at);
        send(WM_LBUTTONUP, 0, at);
    }
    // Lays the dialog out once, so that its items have their places.
    void show() {
        // The assertion below leaves only show() when it fails; the test that called it goes on.
        dialog.SetActive(true);
        ASSERT_TRUE(dialog.IsActive());
        send(WM_MOUSEMOVE, 0, MAKELPARAM(0, 0));
    }
    void clickItem(SettingsItem item, int option = 0) {
        // An item without a place ends the helper before the click. Otherwise the centre would be
        // worked out from a rectangle nobody filled.
        RECT rc;
        ASSERT_TRUE(dialog.GetItemRect(item, &rc, option)) << static_cast<int>(item);
        clickAt(rc);
    }

    // Declared before the dialog and so destroyed after it, because the dialog was given its
    // address in SetUp.
    CDXUTDialogResourceManager manager;
    CD3DSettingsDlg dialog;
};

TEST_F(SettingsDialog, HiddenAtStartShownByRequestHiddenByF2) {
    EXPECT_FALSE(dialog.IsActive());
    show();
    EXPECT_EQ(dialog.GetChoice().settings().pp.BackBufferWidth, 512u) << "filled from the current settings";
    // The 1 is the repeat count. The bit for a key that was already down is clear, so this is a
    // fresh press.
    send(WM_KEYDOWN, VK_F2, 1);
    EXPECT_FALSE(dialog.IsActive());
    EXPECT_EQ(send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10)), 0) << "hidden, it takes nothing";
}

TEST_F(SettingsDialog, RepeatedKeyDownsOfAHeldKeyDoNotHideIt) {
    show();
    // The bit marks a key that was already down. The message is still taken, so that nobody else
    // acts on it, but it does not hide the dialog: otherwise one long press of the key that shows
    // it would close it again at once.
    EXPECT_NE(send(WM_KEYDOWN, VK_F2, 1 | KF_REPEAT_LPARAM), 0);
    EXPECT_TRUE(dialog.IsActive()) << "F2 held since before it was shown";
}

// Esc is the framework's hot key (it closes the window), except in an open list.
TEST_F(SettingsDialog, EscapeClosesAnOpenListAndKeepsItFromTheFramework) {
    const int resets = g_resets;
    show();
    clickItem(SettingsItem::Resolution);
    send(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    RECT option;
    ASSERT_TRUE(dialog.GetOptionRect(0, &option)) << "the list is open";
    // Cleared by hand, so that the flag can only come from the key sent next.
    lensora::dxut::State().keyTakenByDialog = false;
    send(WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_TRUE(lensora::dxut::State().keyTakenByDialog);
    send(WM_KEYUP, VK_ESCAPE, 1);
    // The mouse move has the dialog work out its layout again, so that GetOptionRect answers for
    // the list as it is after Esc.
    send(WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    EXPECT_TRUE(dialog.IsActive());
    EXPECT_FALSE(dialog.GetOptionRect(0, &option)) << "the list closed";

    lensora::dxut::State().keyTakenByDialog = false;
    send(WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_FALSE(lensora::dxut::State().keyTakenByDialog) << "without a list the framework acts on it";
    EXPECT_TRUE(dialog.IsActive()) << "the dialog does not hide itself";
    // Neither press of Esc may apply anything to the device.
    EXPECT_EQ(g_resets, resets);
}

// Whatever changes the device while the dialog is shown, it then shows the
// new settings: its OK applies what it shows.
TEST_F(SettingsDialog, FollowsADeviceChangeWhileShown) {
    const bool withRef = lensora::d3d9::IsReferenceDeviceAvailable();
    struct Case {
        const char* what;
        HRESULT (*change)();
        bool skip;
    };
    // The cases run in order on one device, each from the state the previous one left. The two
    // toggles cancel out, but REF is not undone, and the resize then happens on it. The checks
    // after the loop depend on this order.
    const Case cases[] = {
        {"full screen", [] { return DXUTToggleFullScreen(); }, false},
        {"windowed again", [] { return DXUTToggleFullScreen(); }, false},
        {"the reference device", [] { return DXUTToggleREF(); }, !withRef},
        {"a resize",
         [] {
             // Starts from a copy of the current settings and changes the size alone, so that
             // everything else, the device type included, stays as the earlier cases left it.
             DXUTDeviceSettings settings = DXUTGetDeviceSettings();
             settings.pp.BackBufferWidth = 640;
             settings.pp.BackBufferHeight = 480;
             return DXUTCreateDeviceFromSettings(&settings);
         },
         false},
    };
    show();
    for (const Case& c : cases) {
        if (c.skip) continue;
        ASSERT_EQ(c.change(), S_OK) << c.what;
        ASSERT_TRUE(dialog.IsActive()) << c.what;
        // This refers to the dialog's live choice while the line below takes a copy from the
        // framework. Both are read after the change, so a choice still holding the old settings
        // shows up as a difference.
        const DXUTDeviceSettings& shown = dialog.GetChoice().settings();
        const DXUTDeviceSettings current = DXUTGetDeviceSettings();
        EXPECT_EQ(shown.DeviceType, current.DeviceType) << c.what;
        EXPECT_EQ(shown.BehaviorFlags, current.BehaviorFlags) << c.what;
        EXPECT_EQ(shown.pp.Windowed, current.pp.Windowed) << c.what;
        EXPECT_EQ(shown.pp.BackBufferWidth, current.pp.BackBufferWidth) << c.what;
        EXPECT_EQ(shown.pp.BackBufferHeight, current.pp.BackBufferHeight) << c.what;
    }
    // OK now keeps the device as it is.
    send(WM_MOUSEMOVE, 0, MAKELPARAM(0, 0));
    // The mouse move before this click renews the layout: the window is now 640 x 480, and OK need
    // not be where it was when the dialog was first shown.
    clickItem(SettingsItem::Ok);
    EXPECT_FALSE(dialog.IsActive());
    EXPECT_EQ(DXUTGetDeviceSettings().pp.BackBufferWidth, 640u);
    EXPECT_EQ(DXUTGetDeviceSettings().DeviceType, withRef ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL);
}

TEST_F(SettingsDialog, CancelHidesWithoutApplying) {
    const int resets = g_resets;
    show();
    // Sets the choice directly instead of going through the list. A window keeps any size, so 320
    // x 240 needs no display mode behind it.
    dialog.GetChoice().setResolution(320, 240);
    clickItem(SettingsItem::Cancel);
    EXPECT_FALSE(dialog.IsActive());
    // No reset at all is the stricter check: applying the change and then undoing it would also
    // end at a width of 512.
    EXPECT_EQ(g_resets, resets);
    EXPECT_EQ(DXUTGetDeviceSettings().pp.BackBufferWidth, 512u);
    // Shown again, it starts from the framework's settings, not the dropped choice.
    show();
    EXPECT_EQ(dialog.GetChoice().settings().pp.BackBufferWidth, 512u);
}

TEST_F(SettingsDialog, OkAppliesTheChosenResolutionThroughTheFramework) {
    show();
    dialog.GetChoice().setResolution(320, 240);
    clickItem(SettingsItem::Ok);
    EXPECT_FALSE(dialog.IsActive());
    EXPECT_EQ(dialog.GetLastApplyResult(), S_OK);
    EXPECT_EQ(DXUTGetDeviceSettings().pp.BackBufferWidth, 320u);
    EXPECT_EQ(DXUTGetDeviceSettings().pp.BackBufferHeight, 240u);
    // The two checks above read the settings the framework keeps; this one reads the description
    // of the real back buffer, so the device itself must have changed.
    EXPECT_EQ(DXUTGetD3D9BackBufferSurfaceDesc()->Width, 320u);
}

TEST_F(SettingsDialog, OffersTheProgramsDefaultSizeAfterAnotherWasApplied) {
    show();
    dialog.GetChoice().setResolution(320, 240);
    clickItem(SettingsItem::Ok);
    ASSERT_EQ(DXUTGetDeviceSettings().pp.BackBufferWidth, 320u);
    show();
    const auto offered = sizes(dialog.GetChoice());
    // The size in use is now 320 x 240, so the program's 512 x 512 has to be remembered by the
    // framework and passed on when the dialog is shown again.
    EXPECT_NE(std::find(offered.begin(), offered.end(), std::make_pair(512u, 512u)), offered.end());
}

TEST_F(SettingsDialog, AWindowThatGrowsIsMovedOntoItsDisplay) {
    SDL_Window* window = reinterpret_cast<SDL_Window*>(DXUTGetHWND());
    SDL_Rect area;
    // The usable area leaves out what a task bar covers, and its origin need not be 0, so the far
    // edges are the origin plus the size.
    ASSERT_EQ(SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window), &area), 0) << SDL_GetError();
    const int right = area.x + area.w, bottom = area.y + area.h;
    struct Case {
        const char* what;
        UINT width, height;
        int x, y;
        int expectedX, expectedY;
    };
    // Growing to 800 from right - 600 would reach 200 past the edge, so the window moves left to
    // right - 800. One larger than the area cannot fit and goes to the area's origin, which keeps
    // its top left corner reachable. The last one, at right - 300 and 512 wide, still reaches 212
    // past the edge but stays: a window that gets smaller is left where the user put it.
    const Case cases[] = {
        {"grows past the right and bottom edges", 800, 600, right - 600, bottom - 500, right - 800, bottom - 600},
        {"grows and still fits", 640, 480, area.x + 10, area.y + 20, area.x + 10, area.y + 20},
        {"grows larger than the display", static_cast<UINT>(area.w + 64), static_cast<UINT>(area.h + 32), area.x + 50,
         area.y + 50, area.x, area.y},
        {"shrinks", 512, 512, right - 300, bottom - 200, right - 300, bottom - 200},
    };
    for (const Case& c : cases) {
        SDL_SetWindowPosition(window, c.x, c.y);
        show();
        dialog.GetChoice().setResolution(c.width, c.height);
        clickItem(SettingsItem::Ok);
        // Makes sure that the new size was applied first; without it, a window that neither
        // resized nor moved could match the expected position.
        ASSERT_EQ(DXUTGetDeviceSettings().pp.BackBufferWidth, c.width) << c.what;
        int x = 0, y = 0;
        SDL_GetWindowPosition(window, &x, &y);
        EXPECT_EQ(x, c.expectedX) << c.what;
        EXPECT_EQ(y, c.expectedY) << c.what;
    }
}

// Full screen takes the display's size; a window of that size from the
// dialog must not come back where the small window was.
TEST_F(SettingsDialog, AWindowBackFromFullScreenIsMovedOntoItsDisplay) {
    SDL_Window* window = reinterpret_cast<SDL_Window*>(DXUTGetHWND());
    SDL_Rect area;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window), &area), 0) << SDL_GetError();
    // Leaves 600 by 500 pixels to the far corner, far less than a window as large as the display
    // needs.
    SDL_SetWindowPosition(window, area.x + area.w - 600, area.y + area.h - 500);
    ASSERT_EQ(DXUTToggleFullScreen(), S_OK);
    ASSERT_FALSE(DXUTIsWindowed());
    const UINT width = DXUTGetDeviceSettings().pp.BackBufferWidth;
    show();
    // Only the mode changes. A window may have any size, so the choice keeps the full-screen size,
    // which the width check below confirms.
    dialog.GetChoice().setWindowed(true);
    clickItem(SettingsItem::Ok);
    ASSERT_TRUE(DXUTIsWindowed());
    ASSERT_EQ(DXUTGetDeviceSettings().pp.BackBufferWidth, width);
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_GE(x, area.x);
    EXPECT_GE(y, area.y);
    // For a window that fits, the bound is the area's right edge. For one wider than the area it
    // becomes area.x + w, which together with the check of x above leaves x = area.x as the one
    // position allowed. The next line does the same for the height, where a task bar often makes
    // the area shorter than the display.
    EXPECT_LE(x + w, std::max(area.x + area.w, area.x + w));
    EXPECT_LE(y + h, std::max(area.y + area.h, area.y + h));
}

TEST_F(SettingsDialog, VsyncChosenFromTheListIsApplied) {
    show();
    const auto& intervals = dialog.GetChoice().presentIntervals();
    const auto it =
        std::find_if(intervals.begin(), intervals.end(), [](UINT i) { return i != D3DPRESENT_INTERVAL_IMMEDIATE; });
    if (it == intervals.end()) GTEST_SKIP() << "this machine offers one presentation interval only";
    const int index = static_cast<int>(it - intervals.begin());
    // The index and the value are copied now, because the clicks below may rebuild the list that
    // the iterator points into.
    const UINT wanted = *it;

    // Open the list with the mouse, then pick the entry.
    clickItem(SettingsItem::PresentInterval);
    send(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    RECT option;
    ASSERT_TRUE(dialog.GetOptionRect(index, &option)) << "the list is open";
    // Entries of the open list stand in the order of presentIntervals(), so the index found there
    // also finds the rectangle to click.
    clickAt(option);
    EXPECT_EQ(dialog.GetChoice().settings().pp.PresentationInterval, wanted);
    // Picking an entry changes the choice only; the device follows with OK.
    EXPECT_TRUE(dialog.IsActive());

    clickItem(SettingsItem::Ok);
    EXPECT_FALSE(dialog.IsActive());
    EXPECT_EQ(DXUTGetDeviceSettings().pp.PresentationInterval, wanted);
}

TEST_F(SettingsDialog, KeyboardReachesOkAndApplies) {
    show();
    // Set before any key is sent, so an arrow key that altered the resolution on the way down
    // would show in the width checked at the end.
    dialog.GetChoice().setResolution(256, 256);
    auto press = [&](UINT vk) {
        send(WM_KEYDOWN, vk, 1);
        send(WM_KEYUP, vk, 1);
    };
    // Down to the last row (OK, Cancel), left onto OK, Space activates it.
    for (int i = 0; i < 20; ++i) press(VK_DOWN);
    press(VK_LEFT);
    EXPECT_TRUE(dialog.IsActive()) << "moving about chooses nothing";
    press(VK_SPACE);
    EXPECT_FALSE(dialog.IsActive());
    EXPECT_EQ(DXUTGetDeviceSettings().pp.BackBufferWidth, 256u);
}

// Enter is OK's, the default button's, wherever the focus is; in an open
// list it is the list's.
TEST_F(SettingsDialog, EnterPressesOk) {
    const int resets = g_resets;
    show();
    dialog.GetChoice().setResolution(256, 256);
    clickItem(SettingsItem::Resolution);
    send(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    RECT option;
    ASSERT_TRUE(dialog.GetOptionRect(0, &option)) << "the list is open";
    send(WM_KEYDOWN, VK_RETURN, 1);
    send(WM_KEYUP, VK_RETURN, 1);
    EXPECT_TRUE(dialog.IsActive()) << "Enter in the open list";
    EXPECT_EQ(g_resets, resets);

    // Enter in the list may have picked another size. Hiding and showing the dialog again starts
    // over from the framework's settings, with no list open.
    dialog.SetActive(false);
    show();
    dialog.GetChoice().setResolution(256, 256);
    // As with F2, the repeat of a held key is taken but not acted on; only the fresh press below
    // counts as OK.
    EXPECT_NE(send(WM_KEYDOWN, VK_RETURN, 1 | KF_REPEAT_LPARAM), 0);
    EXPECT_TRUE(dialog.IsActive()) << "an Enter held since before it was shown";
    send(WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_FALSE(dialog.IsActive());
    EXPECT_EQ(DXUTGetDeviceSettings().pp.BackBufferWidth, 256u);
}

TEST_F(SettingsDialog, RenderClearsAndDrawsInASceneOfItsOwn) {
    show();
    IDirect3DDevice9* pDevice = DXUTGetD3D9Device();
    ASSERT_EQ(dialog.OnRender(0.016f), S_OK);
    // Its scene is closed: another one opens.
    EXPECT_EQ(pDevice->BeginScene(), S_OK);
    EXPECT_EQ(pDevice->EndScene(), S_OK);
    // Inside an open scene its own BeginScene fails, and so does OnRender.
    ASSERT_EQ(pDevice->BeginScene(), S_OK);
    // Direct3D 9 scenes do not nest. The error has to come back to the caller instead of a frame
    // drawn into somebody else's scene.
    EXPECT_TRUE(FAILED(dialog.OnRender(0.016f)));
    // Closes the scene this test opened, so that TearDown doesn't meet the device in the middle of
    // one.
    pDevice->EndScene();
}

}  // namespace
