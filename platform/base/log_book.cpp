// The log engine: counts per item, and which calls printed which error already.
#include "platform/base/log_book.h"

#include <algorithm>
#include <cstdio>

namespace lensora::log {

Book::Book(const char* prefix, const ItemInfo* items, unsigned count)
    : m_prefix(prefix), m_items(items), m_states(count) {}

HRESULT Book::report(unsigned item, const char* call, const char* detail) {
    const ItemInfo& info = m_items[item];
    State& state = m_states[item];
    ++state.count;
    // Bounded, since reasons of outside input (a file's) are many: past the
    // bound an item says only that it goes on unsaid.
    constexpr size_t kMostSaid = 64;
    if (info.kind == Kind::Error && state.said.size() <= kMostSaid) {
        std::string said = call;
        if (detail) said.append(": ").append(detail);
        if (std::find(state.said.begin(), state.said.end(), said) == state.said.end()) {
            if (state.said.size() < kMostSaid) {
                std::fprintf(stderr, "%s: %s: %s%s%s [%s]\n", m_prefix, call, info.message, detail ? ": " : "",
                             detail ? detail : "", info.name);
            } else {
                std::fprintf(stderr, "%s: %s: more reports of [%s] go unsaid\n", m_prefix, call, info.name);
            }
            state.said.push_back(std::move(said));
        }
    }
    return info.hr;
}

void Book::reset() {
    for (State& state : m_states) state = {};
}

}  // namespace lensora::log
