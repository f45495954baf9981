/*
 * Prepares a play session and hands it to RunPlay. Play first checks the files to be read against
 * those to be written, and returns before touching the game if they clash. It then copies the
 * options into a PlayOptions, adding the header lines when a recording is wanted, and the
 * session's result becomes the exit status.
 */
#include "Play.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "ExitCodes.h"
#include "PlaySession.h"
#include "outputs/OutputCheck.h"
#include "platform/Platform.h"
#include "text/Message.h"
#include "text/Utf8.h"

namespace hostsim::app {

namespace {

// A number as a person writes it: 120, 59.94.
std::string Decimal(double value) {
    // %g drops trailing zeros and keeps six significant digits, so 119.8801 becomes 119.88; the
    // longest rate the parser accepts fits easily.
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Every file a session reads, and what it writes: the dump, then the recording.
Result<Done> CheckPlayFiles(const Options& options) {
    std::vector<RunFile> inputs = {{options.module, "", "the plugin module"}};
    AddDataPictures(options.data, inputs);
    std::vector<RunFile> outputs;
    if (!options.dump.empty()) {
        outputs.push_back({options.dump, "--dump", "the dump"});
    }
    if (!options.record.empty()) {
        outputs.push_back({options.record, "--record", "the recording", "", true});
    }
    return CheckOutputs(inputs, outputs);
}

}  // namespace

std::vector<std::string> RecordHeader(const Options& options) {
    // Stays as it is when the time cannot be converted to UTC, so the header is still complete.
    char when[64] = "an unknown time";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (platform::UtcTime(now, &utc)) {
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
    }
    // Fresh defaults to compare with: a flag goes into the replay command only where the session
    // differs from them, which keeps the command short.
    const Options defaults;
    std::string flags;
    if (options.module != defaults.module) {
        flags += " --module " + platform::PathToUtf8(options.module);
    }
    if (options.data != defaults.data) {
        flags += " --data " + platform::PathToUtf8(options.data);
    }
    if (options.missingTexture == MissingTexture::Null) {
        flags += " --missing-texture null";
    }
    std::vector<std::string> lines = {
        std::string("recorded by hostsim play (InputCompass ") + HOSTSIM_VERSION + ") on " + when,
        "module " + platform::PathToUtf8(options.module) + ", data folder " +
            platform::PathToUtf8(options.data),
        options.sync
            ? std::string("--sync: one tick per drawn frame, as a replay ticks: the replay "
                          "draws the same frames")
            : "no --sync: a game thread ticked at " + Decimal(options.rate) +
                  " Hz; a replay ticks once per frame, so ticks may land on other frames",
        "replay: hostsim render --trace " + platform::PathToUtf8(options.record) + flags,
    };
    // Paths come from the command line and may hold control characters such as a line break, which
    // would split a comment line of the trace.
    for (std::string& line : lines) {
        line = EscapedControls(line);
    }
    return lines;
}

int Play(const Options& options, GameParts game) {
    if (const auto checked = CheckPlayFiles(options); !checked) {
        Say(checked.Why());
        return kExitOutputRefused;
    }
    game.textures.SetMissingTexture(options.missingTexture);
    PlayOptions play;
    play.module = options.module;
    play.dataFolder = options.data;
    play.width = options.width;
    play.height = options.height;
    play.ticksPerSecond = options.rate;
    play.sync = options.sync;
    play.dump = options.dump;
    play.record = options.record;
    if (!options.record.empty()) {
        play.recordHeader = RecordHeader(options);
    }
    // Lets the session repeat the check later. The lambda refers to `options`, so it must not be
    // called after Play has returned.
    play.checkOutputs = [&options] { return CheckPlayFiles(options); };
    return RunPlay(game, play);
}

}  // namespace hostsim::app
