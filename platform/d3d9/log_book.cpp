// The log engine: counts per item, and which calls printed which error already.
#include "platform/d3d9/log_book.h"

#include <cstdio>
#include <cstring>

namespace lensora::log {

Book::Book(const char* prefix, const ItemInfo* items, unsigned count)
    : m_prefix(prefix), m_items(items), m_states(count) {}

HRESULT Book::report(unsigned item, const char* call, const char* detail) {
    const ItemInfo& info = m_items[item];
    State& state = m_states[item];
    ++state.count;
    if (info.kind == Kind::Error) {
        bool printed = false;
        for (const char* c : state.printedBy) printed = printed || std::strcmp(c, call) == 0;
        if (!printed) {
            state.printedBy.push_back(call);
            std::fprintf(stderr, "%s: %s: %s%s%s [%s]\n", m_prefix, call, info.message, detail ? ": " : "",
                         detail ? detail : "", info.name);
        }
    }
    return info.hr;
}

void Book::reset() {
    for (State& state : m_states) state = {};
}

}  // namespace lensora::log
