// The preamble of each call of a layer's interfaces.
#pragma once

#include "platform/base/fault.h"

// At the top of a call: kCall, the name its log reports go under, and its
// fault point. A call that checks its arguments and clears its outputs before
// anything can fail names itself alone and passes its fault point after them,
// so that an injected failure leaves the caller what a real one would.
#define LENSORA_CALL(name)            \
    const char* const kCall = (name); \
    LENSORA_FAULT_POINT(kCall)
