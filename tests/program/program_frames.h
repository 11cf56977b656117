// The program's own callbacks driven frame by frame, as the framework's loop
// would, for the tests that read its pictures back.
#pragma once

#include "program/main.h"
#include "tests/support/device_fixture.h"

namespace lensora::test {

// The program on the framework as WinMain starts it, without the main loop,
// on the device asked for; skips the test where that device is missing.
void StartProgram(D3DDEVTYPE type);

// The reset a window resize brings: lost, the device's Reset, reset.
void ResetTo(UINT width, UINT height);

// The render target's texels and the back buffer's pixels as they stand.
Image ReadTarget();
Image ReadBack();

}  // namespace lensora::test
