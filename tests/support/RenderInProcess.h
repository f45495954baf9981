// `hostsim render` in this process, as main runs it (hostsim/main.cpp): the command line read by
// app::ParseArgs, a refusal said and answered with status 2, then app::Render on the simulated
// game, its messages said as hostsim says them. stdout and stderr are caught for the test. For
// what needs no process of its own: what a run refuses before it starts, and what a run that
// draws for the dump alone (--no-pixels) writes. The status is main's exit status, which is what
// Render returns; the subprocess tests (support/HostsimRun.h) hold main to that.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/ExitCodes.h"
#include "app/Flags.h"
#include "app/Render.h"
#include "host/SinkBinding.h"
#include "pluginsdk/SimGame.h"
#include "text/Message.h"

namespace testsupport {

struct RenderRun {
    int status = -1;
    std::string out;
    std::string err;
};

// `args` after the program's name ("render", ...); a command other than render is not run here.
inline RenderRun RenderInProcess(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"hostsim"};
    argv.insert(argv.end(), args.begin(), args.end());
    hostsim::SimGame& game = hostsim::SimGame::Get();
    game.ResetGame();
    const auto dataFolder = game.Runtime().DataFolder();
    const hostsim::MissingTexture missing = game.Textures().GetMissingTexture();
    RenderRun run;
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    hostsim::app::Options options;
    if (const auto parsed = hostsim::app::ParseArgs(argv, options); !parsed) {
        hostsim::Say(parsed.Why());
        run.status = hostsim::kExitBadRequest;
    } else if (options.command == "render") {
        const hostsim::SinkBinding messages(
            game.Runtime(), nullptr, [](const std::string& message) { hostsim::Say(message); });
        run.status = hostsim::app::Render(options, game.Parts());
    } else {
        ADD_FAILURE() << "not a render: " << options.command;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    run.out = testing::internal::GetCapturedStdout();
    run.err = testing::internal::GetCapturedStderr();
    // What the run set on the game (the data folder, the missing-picture choice) goes with it.
    game.ResetGame();
    game.Textures().SetMissingTexture(missing);
    game.Runtime().SetDataFolder(dataFolder);
    return run;
}

}  // namespace testsupport
