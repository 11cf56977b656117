// COM-style objects in tests: an owning pointer that releases its reference
// when it goes out of scope, so a failed ASSERT that leaves the test early
// leaks nothing and leaves no live object for the teardown to report; and a
// look at an object's reference count.
#pragma once

#include <ostream>
#include <utility>

#include "platform/d3d9/d3d9.h"

namespace lensora::test {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes over a reference the caller already holds.
    explicit ComPtr(T* p) : m_p(p) {}
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : m_p(other.detach()) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            m_p = other.detach();
        }
        return *this;
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    operator T*() const { return m_p; }

    // For an out parameter: releases what is held and hands out the slot.
    T** out() {
        reset();
        return &m_p;
    }
    // Gives up ownership without a Release, for a test that checks what
    // Release returns.
    T* detach() { return std::exchange(m_p, nullptr); }
    void reset() {
        if (m_p) detach()->Release();
    }

    friend void PrintTo(const ComPtr& p, std::ostream* os) { *os << static_cast<const void*>(p.m_p); }

private:
    T* m_p = nullptr;
};

// The object's reference count, read without changing it.
inline ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

}  // namespace lensora::test
