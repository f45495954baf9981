#include "FrameDumpFile.h"

#include <string>

#include "host/FrameDump.h"

namespace hostsim::app {

Result<Done> FrameDumpFile::Open(const std::filesystem::path& path) {
    std::string why;
    if (!out_.Open(path, &why)) {
        return Failure{why};
    }
    return Done{};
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
    std::string why;
    if (!out_.Commit(&why)) {
        return Failure{why};
    }
    return Done{};
}

}  // namespace hostsim::app
