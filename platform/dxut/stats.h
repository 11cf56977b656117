// The framework's two statistics lines, built from a device-settings record
// alone so that they can be checked without a device.
#pragma once

#include <string>

#include "platform/dxut/dxut.h"

namespace lensora::dxut {

// The format's constant name without "D3DFMT_" ("A8R8G8B8"), or "Unknown format".
const char* FormatName(D3DFORMAT format);

// "Vsync off (512x512), X8R8G8B8 (D24S8)": presentation interval, back-buffer
// size and format (and the adapter format when it differs), the automatic
// depth-stencil format, multisampling.
std::wstring BuildFrameStats(const DXUTDeviceSettings& settings);

// "HAL (hw vp): <adapter description>": device type, vertex processing
// ("simulated" on every type but HAL), and the description on HAL only.
std::wstring BuildDeviceStats(const DXUTDeviceSettings& settings, const char* adapterDescription);

// The frame line with the frame rate in front: "60.00 fps Vsync off (...)".
std::wstring FrameStatsWithFps(float fps, const std::wstring& frameStats);

}  // namespace lensora::dxut
