// The timing report for benchmarks: when LENSORA_TIMING names a file ("-" for
// stderr), the time from process start to the first Present, every frame's
// duration (Present to Present) and the device's work per frame, written as
// one line at shutdown:
//   first_frame_ms=... frames=N frame_ms_median=... draws_per_frame=... state_changes_per_frame=...
//   peak_rss_mib=...
// Process start is the kernel's start time of the process (/proc/self/stat,
// in clock ticks of 10 ms here, against CLOCK_BOOTTIME), so loading the
// program and its libraries counts too. Without the variable nothing is
// recorded: one test of a cached flag per frame.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace lensora::dxut {

struct FrameTimingSummary {
    double firstFrameMs;  // NaN when the process start time is unknown
    UINT frames;
    double frameMsMedian;  // NaN with fewer than two frames
    double drawsPerFrame;  // medians over the frames
    double stateChangesPerFrame;
    double peakRssMib = std::nan("");  // the process's high-water mark when the line is written
};

// Whether LENSORA_TIMING asks for the report (read once, at the first call).
bool FrameTimingRequested();

// Right after each Present: the framework passes its device, whose last-frame
// counters are read; a program of its own passes its counts.
void RecordFramePresented(IDirect3DDevice9* pDevice);
void RecordFramePresented(UINT drawCalls, UINT stateChanges);

// Writes the line once, when requested and at least one frame was presented.
void WriteFrameTimingReport();

// Milliseconds between the process's start and now, NaN when /proc cannot tell.
double MillisecondsSinceProcessStart();

// The start time in clock ticks since boot, field 22 of a /proc/<pid>/stat
// line; the command name before it may hold spaces and parentheses.
bool ParseProcessStartTicks(const std::string& statLine, unsigned long long* pTicks);

FrameTimingSummary SummarizeFrames(double firstFrameMs, const std::vector<double>& presentSeconds,
                                   const std::vector<UINT>& drawCalls, const std::vector<UINT>& stateChanges);
std::string FormatFrameTimingLine(const FrameTimingSummary& summary);

}  // namespace lensora::dxut
