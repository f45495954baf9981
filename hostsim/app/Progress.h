// Progress of a long render on one terminal line: frames done out of the total and the time left,
// redrawn in place a few times a second. Silent when not shown (stderr is not a terminal), so a
// log or a pipe never sees it.
//
// Typical use:
//     hostsim::Progress progress(stderr, isatty(STDERR_FILENO) != 0, CountFrames(trace));
//     for (each frame) progress.Frame();
//     progress.Finish();
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace hostsim {

// "frame 120/1500, 12 s left", the seconds rounded up; a negative `secondsLeft` (not known yet)
// is left out.
std::string FormatProgress(long done, long total, double secondsLeft);

class Progress {
public:
    using Clock = std::chrono::steady_clock;

    // Writes to `stream` only when `shown`; `total` frames are expected, from `start` on.
    Progress(std::FILE* stream, bool shown, long total, Clock::time_point start = Clock::now());
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // One more frame done, at time `now`. The line is drawn once the render has run for
    // kFirstDraw and then at most once every kRedraw, so a short render shows nothing. The time
    // left comes from the rate since the first frame: loading the module before it does not
    // count.
    void Frame(Clock::time_point now = Clock::now());
    // Clears the line, if one was drawn. Called by the destructor too.
    void Finish();

    long Done() const { return done_; }

    static constexpr std::chrono::milliseconds kFirstDraw{500};
    static constexpr std::chrono::milliseconds kRedraw{100};

private:
    std::FILE* stream_;
    bool shown_;
    long total_;
    long done_ = 0;
    Clock::time_point start_;
    Clock::time_point firstFrame_;
    Clock::time_point lastDraw_;
    bool drawn_ = false;
    std::size_t width_ = 0;  // Of the last line drawn, to blank it out.
};

}  // namespace hostsim
