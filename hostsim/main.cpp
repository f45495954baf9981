// hostsim: the stand-in host. Loads the InputCompass module the way the real host does and drives
// it with a simulated game, headless to PNG (`render`, app/Render.h) or in a window (`play`,
// app/Play.h). The command line is app/Flags.h's table.
//
// Exit status: 0 done; 1 the plugin module failed to load; 2 bad command line, trace or output;
// 3 the renderer or window could not start; 4 an output file could not be written.

#include <cstdio>
#include <string>

#include "app/ExitCodes.h"
#include "app/Flags.h"
#include "app/Play.h"
#include "app/Render.h"
#include "backends/PlayWindow.h"
#include "outputs/OutputFile.h"
#include "platform/Platform.h"
#include "pluginsdk/SimGame.h"
#include "text/Message.h"

int main(int argc, char** argv) {
    using enum hostsim::Exit;
    // Standard streams closed at start stay taken; a write past a file-size limit is reported.
    hostsim::platform::PrepareProcess();
    // An interrupted run leaves no temporary file behind (before SDL, which keeps this handler).
    hostsim::RemoveTemporariesOnSignals();
    hostsim::app::Options options;
    if (const auto parsed =
            hostsim::app::ParseArgs(hostsim::platform::CommandLine(argc, argv), options);
        !parsed) {
        hostsim::Say(parsed.Why());
        // The usage, on stderr, only when no command was given; otherwise the message says what
        // is wrong, and one line says where the usage is.
        if (options.command.empty()) {
            std::fprintf(stderr, "\n%s", hostsim::app::Usage().c_str());
        } else {
            hostsim::Say("see hostsim --help for the usage");
        }
        return kExitBadRequest;
    }
    if (options.command == "--help") {
        std::printf("%s\nplay keys:\n%s\n", hostsim::app::Usage().c_str(), hostsim::PlayKeyHelp());
        return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? kExitOk : kExitOutput;
    }
    // The one reach of the simulated game: its parts are handed on from here. What the SDK
    // reports while no host is bound goes out as every other message does.
    const hostsim::GameParts game = hostsim::SimGame::Get().Parts();
    const hostsim::SinkBinding messages(game.runtime, nullptr,
                                        [](const std::string& message) { hostsim::Say(message); });
    return options.command == "render" ? hostsim::app::Render(options, game)
                                       : hostsim::app::Play(options, game);
}
