// A one-line progress report on a terminal stream.

#include "Progress.h"

#include <algorithm>
#include <cmath>

namespace hostsim {

// Redraws one terminal line in place by starting each write with a carriage return. Frame counts
// every call, even when nothing is shown, and draws at limited intervals; Finish blanks the line
// and also runs from the destructor.
std::string FormatProgress(long done, long total, double secondsLeft) {
    std::string text = "frame " + std::to_string(done) + "/" + std::to_string(total);
    if (secondsLeft >= 0.0) {
        // Rounded before the split, so 59.2 becomes 60 and reads "1 min 0 s", not "60 s".
        const long seconds = std::lround(std::ceil(secondsLeft));
        if (seconds >= 60) {
            text += ", " + std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) +
                    " s left";
        } else {
            text += ", " + std::to_string(seconds) + " s left";
        }
    }
    return text;
}

Progress::Progress(std::FILE* stream, bool shown, long total, Clock::time_point start)
    : stream_(stream), shown_(shown && stream != nullptr), total_(total), start_(start) {}

Progress::~Progress() {
    Finish();
}

void Progress::Frame(Clock::time_point now) {
    if (++done_ == 1) {
        firstFrame_ = now;
    }
    if (!shown_ || now - start_ < kFirstDraw || (drawn_ && now - lastDraw_ < kRedraw)) {
        return;
    }
    double left = -1.0;
    // The rate is taken over done_ - 1 intervals: if the first frame ended at 2 s and the fifth at
    // 4 s, each takes 0.5 s, and with 11 in total 3 s remain. Past the expected total, left stays
    // negative and is omitted.
    if (done_ > 1 && total_ >= done_) {
        const double perFrame = std::chrono::duration<double>(now - firstFrame_).count() /
                                static_cast<double>(done_ - 1);
        left = perFrame * static_cast<double>(total_ - done_);
    }
    const std::string line = FormatProgress(done_, total_, left);
    // Pad over whatever is left of a longer line before.
    const int pad = static_cast<int>(width_ > line.size() ? width_ - line.size() : 0);
    std::fprintf(stream_, "\rhostsim: %s%*s", line.c_str(), pad, "");
    std::fflush(stream_);
    width_ = std::max(width_, line.size());
    lastDraw_ = now;
    drawn_ = true;
}

void Progress::Finish() {
    if (!drawn_) {
        return;
    }
    const int blank = static_cast<int>(width_ + 9);  // "hostsim: " and the line.
    std::fprintf(stream_, "\r%*s\r", blank, "");
    std::fflush(stream_);
    // Makes a second call, such as the destructor's, write nothing.
    drawn_ = false;
}

}  // namespace hostsim
