// The framework's log book.
#include "platform/dxut/log.h"

// Expands the shared item list into table rows, naming NO_DEVICE, for instance, DXUT_NO_DEVICE.
#define LENSORA_DXUT_LOG_ITEM_INFO(id, hr, kind, message) {"DXUT_" #id, hr, ::lensora::log::Kind::kind, message},
LENSORA_DEFINE_LOG_BOOK(lensora::dxut::LogItem, "dxut", LENSORA_DXUT_LOG_ITEMS(LENSORA_DXUT_LOG_ITEM_INFO))
