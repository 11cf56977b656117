// Reference counting for the COM-style objects of every layer.
#pragma once

#include "platform/win32/win32.h"

namespace lensora {

// An object starts with one reference, its creator's. A Release at zero does
// nothing, so an object whose count the owner keeps at zero (the implicit
// surfaces) survives a caller's surplus Release.
template <class Interface>
class RefCounted : public Interface {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        if (m_refs == 0) return 0;
        const ULONG refs = --m_refs;
        if (refs == 0) finalRelease();
        return refs;
    }

protected:
    virtual void finalRelease() { delete this; }
    ULONG m_refs = 1;
};

}  // namespace lensora
