/*
 * Turns a drawn frame into one JSON line, built in a buffer that is emptied and reused, and passes
 * it to the DumpOutput that Commit finishes.
 */
#include "FrameDumpFile.h"

#include <string>

#include "host/FrameDump.h"

namespace hostsim::app {

Result<Done> FrameDumpFile::Open(const std::filesystem::path& path) {
    return out_.Open(path);
}

void FrameDumpFile::Frame(const Host& host) {
    if (!out_.IsOpen()) {
        return;
    }
    line_.str(std::string());
    WriteFrameJson(line_, CaptureFrame(host));
    line_ << '\n';
    out_.WriteFrame(line_.view());
}

Result<Done> FrameDumpFile::Commit() {
    return out_.Commit();
}

}  // namespace hostsim::app
