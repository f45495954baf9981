// What the command line asks of hostsim: one Options that the flag table (Flags.h) fills in and
// `render` (Render.h) and `play` (Play.h) read.
#pragma once

#include <filesystem>
#include <string>

#include "backends/PixelOutputs.h"
#include "host/Host.h"

namespace hostsim::app {

struct Options {
    std::string command;  // "render", "play", "--help"; empty when none was given
    // The system's own separators in the defaults, as in the paths made from them.
    std::filesystem::path trace =
        (std::filesystem::path(HOSTSIM_SOURCE_DIR) / "data" / "traces" / "demo.trace")
            .make_preferred();
    std::filesystem::path out = "out/preview";
    bool outGiven = false;  // --out was given: the run is asked for pictures
    std::filesystem::path dump;
    std::filesystem::path record;
    std::filesystem::path video;
    VideoOptions videoOptions;
    std::string videoOnly;  // the last --fps or --quality given; they need --video
    std::filesystem::path data =
        (std::filesystem::path(HOSTSIM_SOURCE_DIR) / "data").make_preferred();
    bool dataGiven = false;
    std::filesystem::path module = std::filesystem::path(HOSTSIM_DEFAULT_MODULE).make_preferred();
    int width = 1280;
    int height = 720;
    bool sizeGiven = false;  // --size was given: it wins over a trace's `screen`
    bool threads = false;
    bool sync = false;
    // No renderer: frames are drawn for the dump alone (--no-pixels, or a build without one).
    bool noPixels = false;
    double rate = 120.0;
    bool rateGiven = false;  // --rate was given: refused where no game thread runs
    MissingTexture missingTexture = MissingTexture::Clear;
};

}  // namespace hostsim::app
