// The log that every layer's named items go through: each layer lists what
// can go wrong in it (an X-macro of id, HRESULT, kind and message) and gives
// its list to a Book. A failing call reports its item with its own name (and
// a detail where one tells more) and returns the item's HRESULT; an error
// item goes to stderr the first time a call reports it with that detail,
//   d3d9: IDirect3DDevice9::CreateTexture: a width, height or length of 0, or
//   beyond the largest the device takes [D3D9_BAD_SIZE]
// and every report is counted, so that tests assert which item happened.
// Quiet items are counted and never printed: answers to questions, and
// failures whose details go back to the caller by other means. Everything
// runs on the one thread.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace lensora::log {

enum class Kind { Error, Quiet };

struct ItemInfo {
    const char* name;  // "D3D9_BAD_SIZE"
    HRESULT hr;
    Kind kind;
    const char* message;
};

class Book {
public:
    // prefix opens every printed line ("d3d9"); items has count rows.
    Book(const char* prefix, const ItemInfo* items, unsigned count);
    HRESULT report(unsigned item, const char* call, const char* detail);
    unsigned count(unsigned item) const { return m_states[item].count; }
    const ItemInfo& info(unsigned item) const { return m_items[item]; }
    void reset();

private:
    struct State {
        unsigned count = 0;
        std::vector<std::string> said;  // "call: detail" of the reports printed
    };
    const char* m_prefix;
    const ItemInfo* m_items;
    std::vector<State> m_states;
};

// Each layer's book, for its LogItem enumeration.
template <class Item>
Book& BookOf();

// Counts the item for call, prints it (with detail, when given) if it is an
// error call has not reported so before, and returns its HRESULT.
template <class Item>
HRESULT Report(Item item, const char* call, const char* detail = nullptr) {
    return BookOf<Item>().report(static_cast<unsigned>(item), call, detail);
}
// Reports since the process started or the last ResetLogItems.
template <class Item>
unsigned LogItemCount(Item item) {
    return BookOf<Item>().count(static_cast<unsigned>(item));
}
template <class Item>
const char* LogItemName(Item item) {
    return BookOf<Item>().info(static_cast<unsigned>(item)).name;
}
template <class Item>
HRESULT LogItemResult(Item item) {
    return BookOf<Item>().info(static_cast<unsigned>(item)).hr;
}
template <class Item>
void ResetLogItems() {
    BookOf<Item>().reset();
}

}  // namespace lensora::log

// The enumeration and the table of a layer's list, and its book.
#define LENSORA_LOG_ITEM_ID(id, hr, kind, message) id,
#define LENSORA_DEFINE_LOG_BOOK(Item, prefix, table)                                                               \
    template <>                                                                                                    \
    ::lensora::log::Book& ::lensora::log::BookOf<Item>() {                                                         \
        static constexpr ::lensora::log::ItemInfo kItems[] = {table};                                              \
        static_assert(sizeof kItems / sizeof kItems[0] == static_cast<unsigned>(Item::COUNT), "one row per item"); \
        /* Never destroyed: objects are released from exit handlers too. */                                        \
        static auto* book = new ::lensora::log::Book(prefix, kItems, static_cast<unsigned>(Item::COUNT));          \
        return *book;                                                                                              \
    }
