// Fault injection for tests: make the N-th call of a named operation fail
// with a given HRESULT. Only builds configured with LENSORA_FAULT_INJECTION
// carry it; elsewhere every check compiles to S_OK. Every layer names its own
// operations (for example "IDirect3DDevice9::CreateTexture",
// "D3DXLoadMeshFromXW", "CDXUTDialogResourceManager::OnCreateDevice").
//
// The environment variable LENSORA_FAULT="name:n:0xHRESULT" arms one fault at
// start-up, so end-to-end runs of the real program can reach failure paths;
// "name:n+:0xHRESULT" fails that call and every later one.
#pragma once

#include "platform/win32/win32.h"

namespace lensora::fault {

#ifdef LENSORA_FAULT_INJECTION
// Counts one call of the operation; returns the armed HRESULT when this is the
// armed call, else S_OK.
HRESULT Check(const char* operation);
// Arms one fault: the nth (1-based) call of operation from now fails with hr.
void Arm(const char* operation, unsigned nth, HRESULT hr);
void DisarmAll();
// How many calls of the operation were counted since the last DisarmAll.
unsigned CallCount(const char* operation);
#else
inline HRESULT Check(const char*) { return S_OK; }
#endif

}  // namespace lensora::fault

// At the top of an operation: return the injected failure, if any.
#define LENSORA_FAULT_POINT(name)                                      \
    do {                                                               \
        const HRESULT lensoraFaultHr_ = ::lensora::fault::Check(name); \
        if (FAILED(lensoraFaultHr_)) return lensoraFaultHr_;           \
    } while (0)
