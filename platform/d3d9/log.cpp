// The device layer's log book, and the call GL errors are reported under.
#include "platform/d3d9/log.h"

#define LENSORA_D3D9_LOG_ITEM_INFO(id, hr, kind, message) {"D3D9_" #id, hr, ::lensora::log::Kind::kind, message},
LENSORA_DEFINE_LOG_BOOK(lensora::d3d9::LogItem, "d3d9", LENSORA_D3D9_LOG_ITEMS(LENSORA_D3D9_LOG_ITEM_INFO))

namespace lensora::d3d9 {
namespace {

const char* g_call = "";

}  // namespace

const char* NoteCall(const char* call) {
    g_call = call;
    return call;
}

const char* LastCall() { return g_call; }

}  // namespace lensora::d3d9
