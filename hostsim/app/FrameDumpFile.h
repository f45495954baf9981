// The dump as `render` and `play` both write it: opened once the run has started, one JSON line
// per drawn frame (host/FrameDump.h) into a DumpOutput (host/DumpOutput.h), committed at the end.
// Not opened, it takes no frame and commits nothing.
#pragma once

#include <filesystem>
#include <sstream>

#include "host/DumpOutput.h"
#include "host/Result.h"

namespace hostsim {
class Host;
}

namespace hostsim::app {

class FrameDumpFile {
public:
    // Starts writing `path`; the message of a failure names the file and the reason.
    Result<Done> Open(const std::filesystem::path& path);
    bool IsOpen() const { return out_.IsOpen(); }
    // The frame `host` drew last, as one line; nothing when not open. A failure is kept for
    // Commit.
    void Frame(const Host& host);
    // Puts the file in place, whole.
    Result<Done> Commit();

private:
    DumpOutput out_;
    std::ostringstream line_;  // kept between frames, so that its buffer is reused
};

}  // namespace hostsim::app
