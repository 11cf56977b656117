// The framework's command-line switches: "/name" or "-name", any case,
// optionally ":value" up to the first blank. Pure parsing, no side effects.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace lensora::dxut {

struct CommandLineOptions {
    std::optional<UINT> adapter;
    bool windowed = false;
    bool fullScreen = false;
    bool forceHal = false;
    bool forceRef = false;
    bool forcePureHwvp = false;
    bool forceHwvp = false;
    bool forceSwvp = false;
    std::optional<bool> vsync;  // "forcevsync:0" / "forcevsync:1"
    std::optional<int> width;   // 1 to kMaxBackBufferSide
    std::optional<int> height;  // 1 to kMaxBackBufferSide
    std::optional<int> startX;  // may be negative (screens left of the primary one)
    std::optional<int> startY;
    std::optional<double> constantFrameTime;  // seconds per frame, > 0
    std::optional<unsigned> quitAfterFrame;   // at least 1
    bool noErrorMsgBoxes = false;
    bool noStats = false;
    bool relaunchMce = false;  // accepted; there is no media-centre shell to start on Linux
    bool automation = false;
};

struct CommandLineParse {
    CommandLineOptions options;
    // Each refused argument as written, for "Unrecognized flag: %s".
    std::vector<std::string> unrecognized;
};

constexpr double kDefaultConstantFrameTime = 0.0333;
// The largest back-buffer side a switch may ask for (a surface of 8192 x 8192
// already takes a quarter of a gigabyte); beyond it the switch is refused.
constexpr int kMaxBackBufferSide = 8192;

// args are the process arguments after the program name. An argument holding
// blanks is split at them, the way one command-line string would be. Switches
// that take no value refuse one; a number that does not parse, overflows or is
// out of its range refuses the whole argument.
CommandLineParse ParseCommandLine(const std::vector<std::string>& args);

}  // namespace lensora::dxut
