// The LENSORA_TIMING report: Present times and per-frame counters, kept in
// memory while the frames run and written once at shutdown, so that writing
// never lands inside a measured frame.
#include "platform/dxut/frame_timing.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "platform/d3d9/diagnostics.h"
#include "platform/d3dx9/file_replace.h"

namespace lensora::dxut {
namespace {

// Collects one timestamp and two work counts per presented frame and reduces them to medians in a
// single report line. The state lives in one Recorder, built on first use, whose three vectors
// grow together by one entry per frame. RecordFramePresented appends to them, and
// WriteFrameTimingReport passes them through SummarizeFrames and FormatFrameTimingLine to stderr
// or a file. Frames presented after the report are still recorded but no longer reported.
struct Recorder {
    bool requested = false;
    std::string path;
    bool written = false;
    double firstFrameMs = std::nan("");
    std::vector<double> presentSeconds;
    std::vector<UINT> drawCalls;
    std::vector<UINT> stateChanges;
};

// The lambda runs during the static's initialisation, so the variable is looked up once and later
// changes to it have no effect. An empty value counts as unset.
Recorder& recorder() {
    static Recorder r = [] {
        Recorder fresh;
        const char* path = std::getenv("LENSORA_TIMING");
        fresh.requested = path && *path;
        if (fresh.requested) {
            fresh.path = path;
            // A run of a few thousand frames never reallocates mid-run.
            fresh.presentSeconds.reserve(4096);
            fresh.drawCalls.reserve(4096);
            fresh.stateChanges.reserve(4096);
        }
        return fresh;
    }();
    return r;
}

double clockSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Takes its own copy because nth_element reorders it. For {4, 1, 3, 2} mid is 2, and that position
// receives 3; the largest value before it is 2, so the result is 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return std::nan("");
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    if (values.size() % 2) return values[mid];
    const double upper = values[mid];
    return (*std::max_element(values.begin(), values.begin() + mid) + upper) / 2.0;
}

double medianCount(const std::vector<UINT>& counts) {
    return median(std::vector<double>(counts.begin(), counts.end()));
}

}  // namespace

bool FrameTimingRequested() { return recorder().requested; }

void RecordFramePresented(IDirect3DDevice9* pDevice) {
    // Tested before the device is asked, so a run without the report does not read the counters.
    if (!recorder().requested || !pDevice) return;
    const d3d9::FrameCounters counters = d3d9::LastFrameCounters(pDevice);
    RecordFramePresented(counters.drawCalls, counters.stateChanges);
}

void RecordFramePresented(UINT drawCalls, UINT stateChanges) {
    Recorder& r = recorder();
    if (!r.requested) return;
    // Must come before the push below: the empty list is what marks the first frame.
    if (r.presentSeconds.empty()) r.firstFrameMs = MillisecondsSinceProcessStart();
    r.presentSeconds.push_back(clockSeconds(CLOCK_MONOTONIC));
    r.drawCalls.push_back(drawCalls);
    r.stateChanges.push_back(stateChanges);
}

void WriteFrameTimingReport() {
    Recorder& r = recorder();
    if (!r.requested || r.written || r.presentSeconds.empty()) return;
    // Set before writing, so a failed write is not tried again by a later call.
    r.written = true;
    FrameTimingSummary summary = SummarizeFrames(r.firstFrameMs, r.presentSeconds, r.drawCalls, r.stateChanges);
    rusage usage{};
    // Linux gives ru_maxrss in KiB. If the call fails, the summary keeps its NaN.
    if (getrusage(RUSAGE_SELF, &usage) == 0) summary.peakRssMib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const std::string line = FormatFrameTimingLine(summary) + "\n";
    if (r.path == "-") {
        std::fputs(line.c_str(), stderr);
        return;
    }
    std::string error;
    if (!d3dx9::ReplaceFileContents(r.path, line, &error))
        std::fprintf(stderr, "Lensora: cannot write the timing report: %s\n", error.c_str());
}

// Leaves pTicks untouched when it returns false. In "7 (a) b) S 1" the search lands on the second
// closing parenthesis, so S is taken as field 3.
bool ParseProcessStartTicks(const std::string& statLine, unsigned long long* pTicks) {
    // The name is the only field that can hold ')' and spaces; the fields
    // after its last ')' start with field 3, the state.
    const std::size_t close = statLine.rfind(')');
    if (close == std::string::npos) return false;
    const char* p = statLine.c_str() + close + 1;
    for (int field = 3; field <= 22; ++field) {
        while (*p == ' ') ++p;
        if (!*p) return false;
        if (field == 22) {
            char* end = nullptr;
            // strtoull does not clear errno on success, so an old ERANGE would otherwise pass for
            // an overflow here.
            errno = 0;
            const unsigned long long ticks = std::strtoull(p, &end, 10);
            if (end == p || errno == ERANGE || (*end && *end != ' ' && *end != '\n')) return false;
            *pTicks = ticks;
            return true;
        }
        while (*p && *p != ' ') ++p;
    }
    return false;
}

double MillisecondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    unsigned long long ticks = 0;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!std::getline(stat, line) || !ParseProcessStartTicks(line, &ticks) || ticksPerSecond <= 0) return std::nan("");
    // The kernel counts the start time on the boot clock, suspend included.
    const double start = static_cast<double>(ticks) / static_cast<double>(ticksPerSecond);
    // At 100 ticks per second, 12345 ticks are 123.45 s; a boot clock at 124.00 s then gives 550
    // ms.
    return (clockSeconds(CLOCK_BOOTTIME) - start) * 1000.0;
}

// N timestamps give N - 1 durations: 1.000, 1.016 and 1.050 s count as 3 frames, with durations of
// 16 and 34 ms and a median of 25 ms. peakRssMib keeps its default here and is filled in by
// WriteFrameTimingReport.
FrameTimingSummary SummarizeFrames(double firstFrameMs, const std::vector<double>& presentSeconds,
                                   const std::vector<UINT>& drawCalls, const std::vector<UINT>& stateChanges) {
    std::vector<double> frameMs;
    for (std::size_t i = 1; i < presentSeconds.size(); ++i)
        frameMs.push_back((presentSeconds[i] - presentSeconds[i - 1]) * 1000.0);
    return {firstFrameMs, static_cast<UINT>(presentSeconds.size()), median(std::move(frameMs)), medianCount(drawCalls),
            medianCount(stateChanges)};
}

std::string FormatFrameTimingLine(const FrameTimingSummary& summary) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "first_frame_ms=%.1f frames=%u frame_ms_median=%.3f draws_per_frame=%.1f "
                  "state_changes_per_frame=%.1f peak_rss_mib=%.1f",
                  summary.firstFrameMs, summary.frames, summary.frameMsMedian, summary.drawsPerFrame,
                  summary.stateChangesPerFrame, summary.peakRssMib);
    return line;
}

}  // namespace lensora::dxut
