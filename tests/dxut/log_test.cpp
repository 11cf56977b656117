// The framework's log items: a table of invalid calls, one for each item a
// call reaches without a device of its own.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/dxut/dxut.h"
#include "platform/dxut/gui.h"
#include "platform/dxut/log.h"
#include "tests/support/log_cases.h"

namespace lensora::test {
namespace {

using dxut::LogItem;

struct Objects {
    CDXUTDialogResourceManager manager;
    CDXUTDialog bare;     // no manager
    CDXUTDialog managed;  // with one
    WCHAR path[MAX_PATH] = {};
};

using Case = LogCase<LogItem, Objects>;

std::vector<Case> cases() {
    return {
        {LogItem::NULL_ARGUMENT, "DXUTFindDXSDKMediaFileCch",
         [](Objects&) { return DXUTFindDXSDKMediaFileCch(nullptr, MAX_PATH, L"main.fx"); }},
        {LogItem::BUFFER_TOO_SMALL, "DXUTFindDXSDKMediaFileCch",
         [](Objects& o) { return DXUTFindDXSDKMediaFileCch(o.path, 4, L"/proc/self/status"); }},
        {LogItem::NULL_DEVICE, "CDXUTDialogResourceManager::OnCreateDevice",
         [](Objects& o) { return o.manager.OnCreateDevice(nullptr); }},
        {LogItem::NO_RESOURCE_MANAGER, "CDXUTDialog::AddButton",
         [](Objects& o) { return o.bare.AddButton(1, L"button", 0, 0, 10, 10); }},
        {LogItem::BAD_ARGUMENT, "CDXUTDialog::AddSlider",
         [](Objects& o) { return o.managed.AddSlider(2, 0, 0, -1, 10, 0, 100, 50); }},
        {LogItem::NOT_INITIALISED, "DXUTCreateDevice",
         [](Objects&) { return DXUTCreateDevice(0, true, 64, 64, nullptr, nullptr, nullptr); }},
        {LogItem::NO_DEVICE, "DXUTToggleREF", [](Objects&) { return DXUTToggleREF(); }},
        {LogItem::MEDIA_NOT_FOUND, "DXUTFindDXSDKMediaFileCch",
         [](Objects& o) { return DXUTFindDXSDKMediaFileCch(o.path, MAX_PATH, L"no-such-media-file.xyz"); }},
    };
}

// Left to the framework's own tests (framework_test.cpp, the end-to-end runs),
// which start it with a window and a device: the failures of its start and of
// device changes, announced in its own words, and a dialog font without its
// atlas, which FreeType always gives.
const std::set<LogItem> kLeftOut = {
    LogItem::NO_DIALOG_FONT,         LogItem::NO_DIRECT3D,
    LogItem::INCORRECT_VERSION,      LogItem::NO_WINDOW,
    LogItem::NO_COMPATIBLE_DEVICES,  LogItem::SETTINGS_DECLINED,
    LogItem::CREATING_DEVICE_FAILED, LogItem::RESETTING_DEVICE_FAILED,
    LogItem::ENDED_BEFORE,
};

TEST(FrameworkLog, EveryRefusalNamesItsItemOnceWithTheCall) {
    Objects o;
    o.managed.Init(&o.manager, false);
    CheckLogCases(o, cases(), kLeftOut, "dxut");
}

}  // namespace
}  // namespace lensora::test
