// The device layer's log: counts per item, and which calls printed which
// error already. Everything runs on the one thread.
#include "platform/d3d9/log.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace lensora::d3d9 {
namespace {

enum class Kind { Error, Quiet };

struct ItemInfo {
    const char* name;
    HRESULT hr;
    Kind kind;
    const char* message;
};

constexpr ItemInfo kItems[] = {
#define LENSORA_D3D9_LOG_ITEM_INFO(id, hr, kind, message) {"D3D9_" #id, hr, Kind::kind, message},
    LENSORA_D3D9_LOG_ITEMS(LENSORA_D3D9_LOG_ITEM_INFO)
#undef LENSORA_D3D9_LOG_ITEM_INFO
};
static_assert(sizeof kItems / sizeof kItems[0] == static_cast<unsigned>(LogItem::COUNT), "one row per item");

struct ItemState {
    unsigned count = 0;
    std::vector<const char*> printedBy;  // calls whose first report went to stderr
};

ItemState* states() {
    // Never destroyed: devices are released from exit handlers too.
    static auto* items = new ItemState[static_cast<unsigned>(LogItem::COUNT)];
    return items;
}

const char* g_call = "";

}  // namespace

HRESULT Report(LogItem item, const char* call, const char* detail) {
    const ItemInfo& info = kItems[static_cast<unsigned>(item)];
    ItemState& state = states()[static_cast<unsigned>(item)];
    ++state.count;
    if (info.kind == Kind::Error) {
        bool printed = false;
        for (const char* c : state.printedBy) printed = printed || std::strcmp(c, call) == 0;
        if (!printed) {
            state.printedBy.push_back(call);
            std::fprintf(stderr, "d3d9: %s: %s%s%s [%s]\n", call, info.message, detail ? ": " : "",
                         detail ? detail : "", info.name);
        }
    }
    return info.hr;
}

unsigned LogItemCount(LogItem item) { return states()[static_cast<unsigned>(item)].count; }

void ResetLogItems() {
    for (unsigned i = 0; i < static_cast<unsigned>(LogItem::COUNT); ++i) states()[i] = {};
}

const char* LogItemName(LogItem item) { return kItems[static_cast<unsigned>(item)].name; }

HRESULT LogItemResult(LogItem item) { return kItems[static_cast<unsigned>(item)].hr; }

void NoteCall(const char* call) { g_call = call; }

const char* LastCall() { return g_call; }

}  // namespace lensora::d3d9
