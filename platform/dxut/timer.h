// The framework's clock and frame-rate meter. Both take the current time as
// an argument so that pausing and measuring can be driven without waiting.
#pragma once

namespace lensora::dxut {

class FrameClock {
public:
    // Starts over at time 0.
    void reset(double now);
    // One frame: fTime moves on by the real time since the last frame, or by
    // constantStep when it is positive; while paused it stands still and the
    // elapsed time is 0.
    void tick(double now, double constantStep, bool paused);
    double time() const { return m_time; }
    float elapsed() const { return m_elapsed; }

private:
    double m_last = 0.0;
    double m_time = 0.0;
    float m_elapsed = 0.0f;
};

// Frames per second over spans of at least kSpan seconds of real time.
class FrameRateMeter {
public:
    static constexpr double kSpan = 0.3;
    void reset(double now);
    // Counts one presented frame; true when a new figure was computed.
    bool frame(double now);
    float fps() const { return m_fps; }

private:
    double m_spanStart = 0.0;
    unsigned m_frames = 0;
    float m_fps = 0.0f;
};

// Seconds from a monotonic clock.
double MonotonicSeconds();

}  // namespace lensora::dxut
