// The framework's exit codes: the first one recorded is what DXUTGetExitCode
// gives and what the program returns as the process's exit code.
#pragma once

#include <csignal>

namespace lensora::dxut {

// Unscoped so that a code compares with the int a process reports.
enum ExitCode : int {
    kExitNormal = 0,  // the run ended normally on a hardware device
    // A failure without a code of its own: the loop started without a device,
    // the reference-rasterizer warning declined, the window not created, the
    // connection to the display lost.
    kExitFailure = 1,
    kExitNoDirect3D = 2,              // initialising Direct3D (the video subsystem) failed
    kExitNoCompatibleDevices = 3,     // no device configuration was acceptable
    kExitMediaNotFound = 4,           // a callback returned DXUTERR_MEDIANOTFOUND
    kExitDeviceStillReferenced = 5,   // the device still had references when released
    kExitCreatingDevice = 6,          // creating the Direct3D device failed
    kExitResettingDevice = 7,         // resetting the Direct3D device failed
    kExitCreatingDeviceObjects = 8,   // the device-created callback failed
    kExitResettingDeviceObjects = 9,  // the device-reset callback failed
    kExitIncorrectVersion = 10,       // wrong Direct3D, D3DX (SDL) version
    kExitNormalOnReference = 11,      // the run ended normally on the reference device
    // Ended by SIGHUP, SIGINT or SIGTERM: 128 + the signal's number, as a
    // shell reports a process that a signal ended.
    kExitHangUp = 128 + SIGHUP,
    kExitInterrupted = 128 + SIGINT,
    kExitTerminated = 128 + SIGTERM,
};

}  // namespace lensora::dxut
