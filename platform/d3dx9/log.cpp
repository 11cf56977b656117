// The helper library's log book.
#include "platform/d3dx9/log.h"

// Turns each listed item into a log book entry, its name prefixed D3DX9_.
#define LENSORA_D3DX9_LOG_ITEM_INFO(id, hr, kind, message) {"D3DX9_" #id, hr, ::lensora::log::Kind::kind, message},
LENSORA_DEFINE_LOG_BOOK(lensora::d3dx9::LogItem, "d3dx9", LENSORA_D3DX9_LOG_ITEMS(LENSORA_D3DX9_LOG_ITEM_INFO))
