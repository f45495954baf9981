// What the command line asks of hostsim: one Options that the flag table (Flags.h) fills in and
// `render` (Render.h) and `play` (Play.h) read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backends/PixelOutputs.h"
#include "host/Host.h"

namespace hostsim::app {

struct Flag;

// The flags a command line gave, in the order given (a flag given twice is there twice): what the
// rules between flags and the commands ask where a flag's value alone cannot tell (a default
// given).
class GivenFlags {
public:
    // `flag` was given: it goes last.
    void Add(const Flag& flag);
    // Whether the flag of the table named `name` ("--size") was given.
    bool Has(std::string_view name) const;
    // The flags given, the last given last.
    const std::vector<const Flag*>& InOrder() const { return flags_; }

private:
    std::vector<const Flag*> flags_;
};

struct Options {
    std::string command;  // "render", "play", "--help"; empty when none was given
    // The system's own separators in the defaults, as in the paths made from them.
    std::filesystem::path trace =
        (std::filesystem::path(HOSTSIM_SOURCE_DIR) / "data" / "traces" / "demo.trace")
            .make_preferred();
    std::filesystem::path out = "out/preview";
    std::filesystem::path dump;
    std::filesystem::path record;
    std::filesystem::path video;
    PictureSettings pictures;  // the flags of the pictures (--fps...), for the backend as they are
    std::filesystem::path data =
        (std::filesystem::path(HOSTSIM_SOURCE_DIR) / "data").make_preferred();
    std::filesystem::path module = std::filesystem::path(HOSTSIM_DEFAULT_MODULE).make_preferred();
    int width = 1280;
    int height = 720;
    bool threads = false;
    bool sync = false;
    // No renderer: frames are drawn for the dump alone (--no-pixels, or a build without one).
    bool noPixels = false;
    double rate = 120.0;
    MissingTexture missingTexture = MissingTexture::Clear;
    GivenFlags given;
};

}  // namespace hostsim::app
