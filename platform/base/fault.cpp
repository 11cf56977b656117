// Fault injection for test builds: counts the calls of named operations and
// fails the armed one. LENSORA_FAULT="name:n:0xHRESULT" arms one fault at the
// first check ("name:n+:0xHRESULT": that call and every later one); names may
// contain "::", so the fields are split from the right.
#ifdef LENSORA_FAULT_INJECTION

#include "platform/base/fault.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace lensora::fault {
namespace {

struct Entry {
    std::string name;
    const char* literal;  // the last pointer seen, for a lookup without compares
    unsigned calls;
    unsigned armedAt;
    bool repeat;  // every call from armedAt on fails
    HRESULT hr;
};

std::vector<Entry>& entries() {
    // Never destroyed: the framework's shutdown runs from an exit handler and
    // still passes fault points after function-local statics are gone.
    static auto* list = new std::vector<Entry>;
    return *list;
}

Entry& find(const char* operation) {
    std::vector<Entry>& list = entries();
    for (Entry& e : list) {
        if (e.literal == operation && e.name == operation) return e;
    }
    for (Entry& e : list) {
        if (e.name == operation) {
            e.literal = operation;
            return e;
        }
    }
    list.push_back({operation, operation, 0, 0, false, S_OK});
    return list.back();
}

void armFromEnvironment() {
    static bool done = false;
    if (done) return;
    done = true;
    const char* value = std::getenv("LENSORA_FAULT");
    if (!value || !*value) return;
    const std::string text = value;
    const size_t hrColon = text.rfind(':');
    const size_t nColon =
        hrColon == std::string::npos || hrColon == 0 ? std::string::npos : text.rfind(':', hrColon - 1);
    if (nColon == std::string::npos || nColon == 0) {
        std::fprintf(stderr, "LENSORA_FAULT: expected name:n:0xHRESULT, got \"%s\"\n", value);
        return;
    }
    char* end = nullptr;
    const unsigned long nth = std::strtoul(text.c_str() + nColon + 1, &end, 10);
    const bool repeat = *end == '+';
    const bool countEnds = end == text.c_str() + hrColon - (repeat ? 1 : 0);
    const unsigned long hr = std::strtoul(text.c_str() + hrColon + 1, &end, 0);
    if (nth == 0 || !countEnds || *end != '\0') {
        std::fprintf(stderr, "LENSORA_FAULT: bad count or HRESULT in \"%s\"\n", value);
        return;
    }
    const std::string name = text.substr(0, nColon);
    Arm(name.c_str(), static_cast<unsigned>(nth), static_cast<HRESULT>(hr));
    for (Entry& e : entries()) e.repeat = e.repeat || (repeat && e.name == name);
}

}  // namespace

HRESULT Check(const char* operation) {
    armFromEnvironment();
    Entry& e = find(operation);
    ++e.calls;
    if (e.armedAt != 0 && (e.calls == e.armedAt || (e.repeat && e.calls > e.armedAt))) {
        if (!e.repeat) e.armedAt = 0;
        return e.hr;
    }
    return S_OK;
}

void Arm(const char* operation, unsigned nth, HRESULT hr) {
    if (!operation || nth == 0) return;
    Entry& e = find(operation);
    // The entry may hold a pointer to a caller's temporary string.
    e.literal = nullptr;
    e.armedAt = e.calls + nth;
    e.repeat = false;
    e.hr = hr;
}

void DisarmAll() {
    armFromEnvironment();
    entries().clear();
}

unsigned CallCount(const char* operation) {
    for (const Entry& e : entries()) {
        if (e.name == operation) return e.calls;
    }
    return 0;
}

}  // namespace lensora::fault

#endif  // LENSORA_FAULT_INJECTION
