// `hostsim render`: the trace checked whole, every file checked before anything is loaded, then
// the run, with the outputs opened once it has started and named as each is put in place.

#include "Render.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ExitCodes.h"
#include "Progress.h"
#include "backends/PixelOutputs.h"
#include "host/StatusLine.h"
#include "outputs/DumpFile.h"
#include "outputs/OutputCheck.h"
#include "platform/Platform.h"
#include "text/Message.h"
#include "trace/Trace.h"
#include "trace/TraceRunner.h"

namespace hostsim::app {

namespace {

namespace fs = std::filesystem;

// Every file the run reads, and everything a render writes, in the order the check takes them:
// the snapshots and the sheet (none without pixels), then the dump and the video.
Result<Done> CheckRenderFiles(const Options& options, const Trace& trace) {
    std::vector<RunFile> inputs = {
        {options.trace, "", "the trace being played"},
        {options.module, "", "the plugin module"},
    };
    AddDataPictures(options.data, inputs);
    // The pictures' folder: a file in its place would fail the first picture, after the frames
    // before it were drawn.
    if (!options.noPixels) {
        int code = 0;
        const platform::FileKind out = platform::KindOf(options.out, &code);
        if (out == platform::FileKind::Regular || out == platform::FileKind::Other) {
            return Failure{"--out: " + platform::PathToUtf8(options.out) + " is not a folder"};
        }
    }
    std::vector<RunFile> outputs;
    bool snapshots = false;
    for (const TraceCommand& command : trace.commands) {
        const auto* snapshot = std::get_if<cmd::Snapshot>(&command.op);
        if (snapshot != nullptr && !options.noPixels) {
            outputs.push_back({options.out / platform::PathFromUtf8(snapshot->name + ".png"),
                               "snapshot " + snapshot->name, "the picture this snapshot writes",
                               trace.file + ":" + std::to_string(command.line) + ": "});
            snapshots = true;
        }
    }
    if (snapshots) {
        outputs.push_back({options.out / (std::string(kSheetName) + ".png"), "the contact sheet",
                           "the contact sheet"});
    }
    if (!options.dump.empty()) {
        outputs.push_back({options.dump, "--dump", "the dump"});
    }
    if (!options.video.empty()) {
        outputs.push_back({options.video, "--video", "the video"});
    }
    return CheckOutputs(inputs, outputs);
}

// Whether an output of the run is what stdout writes to: then stdout carries that output alone.
bool AnOutputIsStdout(const Options& options, const Trace& trace) {
    std::vector<fs::path> outputs = {options.dump, options.video};
    if (!options.noPixels) {
        outputs.push_back(options.out / (std::string(kSheetName) + ".png"));
        for (const TraceCommand& command : trace.commands) {
            if (const auto* snapshot = std::get_if<cmd::Snapshot>(&command.op)) {
                outputs.push_back(options.out / platform::PathFromUtf8(snapshot->name + ".png"));
            }
        }
    }
    return std::any_of(outputs.begin(), outputs.end(), [](const fs::path& output) {
        return !output.empty() && platform::IsStandardOutput(output);
    });
}

// Names each file written as soon as it is whole and in place, one a line on stdout, so that a
// run ended by a signal has named what it left. When stdout is itself an output, the names go to
// stderr as messages instead ("wrote FILE").
class WrittenList {
public:
    explicit WrittenList(bool onStderr) : onStderr_(onStderr) {}

    // Names the files of `written` not named yet.
    void Name(const std::vector<fs::path>& written) {
        for (; named_ < written.size(); ++named_) {
            const std::string path = platform::PathToUtf8(written[named_]);
            if (onStderr_) {
                Say("wrote " + path);
                continue;
            }
            std::fputs(path.c_str(), stdout);
            std::fputc('\n', stdout);
            if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && !failed_) {
                Say(std::string("cannot write the list of files written to stdout: ") +
                    std::strerror(errno));
                failed_ = true;
            }
        }
    }
    // Adds `path`, just put in place, to `written`, and names it.
    void Put(const fs::path& path, std::vector<fs::path>& written) {
        written.push_back(path);
        Name(written);
    }
    // Whether stdout could not take a name.
    bool Failed() const { return failed_; }

private:
    bool onStderr_;
    std::size_t named_ = 0;
    bool failed_ = false;
};

}  // namespace

int Render(Options options, GameParts game) {
    // The whole trace is checked before anything is loaded or drawn.
    auto loaded = LoadTraceFile(options.trace);
    if (!loaded) {
        Say(loaded.Why().Format());
        return kExitBadRequest;
    }
    const Trace trace = std::move(loaded.Value());
    if (!options.video.empty() && CountFrames(trace) == 0) {
        Say("--video: " + trace.file + " draws no frame, so there is nothing to animate");
        return kExitBadRequest;
    }
    // The screen a trace names (a recording names the window's) unless --size says otherwise.
    if (!options.sizeGiven && trace.width > 0) {
        options.width = trace.width;
        options.height = trace.height;
    }
    if (const auto checked = CheckRenderFiles(options, trace); !checked) {
        Say(checked.Why());
        return kExitOutputRefused;
    }

    if (options.noPixels) {
        long snapshots = 0;
        for (const TraceCommand& command : trace.commands) {
            snapshots += std::holds_alternative<cmd::Snapshot>(command.op) ? 1 : 0;
        }
        if (snapshots > 0) {
            Say("no pixels: the " + std::to_string(snapshots) + " snapshot line" +
                (snapshots == 1 ? "" : "s") + " of " + trace.file + " write" +
                (snapshots == 1 ? "s" : "") + " no picture");
        }
    }

    game.runtime.SetDataFolder(options.data);
    game.textures.SetMissingTexture(options.missingTexture);
    Host host(game, options.width, options.height);
    // Without pixels the pictures stay in the SDK's CPU texture table, under the same names.
    std::unique_ptr<PixelOutputs> pixels;
    if (!options.noPixels) {
        PixelOptions pixelOptions{options.out, options.video, options.videoOptions, options.width,
                                  options.height};
        auto started = PixelOutputs::Start(host, pixelOptions);
        if (!started) {
            Say(started.Why());
            return kExitRenderer;
        }
        pixels = std::move(started.Value());
    }
    Progress progress(stderr, platform::IsTerminal(stderr), CountFrames(trace));

    // Outputs are touched only once the module and the renderer run: a run that cannot start
    // leaves the folder and an earlier dump as they were.
    DumpFile dump;
    std::vector<fs::path> written;
    TraceRunHooks hooks;
    WrittenList list(AnOutputIsStdout(options, trace));
    // The check once more, now that the renderer and the module have loaded what they need (Mesa's
    // driver is mapped only when the renderer starts): no output is opened over any of it.
    hooks.outputsAllowed = [&] { return CheckRenderFiles(options, trace); };
    hooks.started = [&]() -> Result<Done> {
        if (!options.dump.empty()) {
            if (auto opened = dump.Open(options.dump); !opened) {
                return opened;
            }
        }
        return pixels ? pixels->StartVideo() : Done{};
    };
    hooks.frameDrawn = [&] {
        dump.Frame(host);
        if (pixels) {
            pixels->FrameDrawn();
        }
        progress.Frame();
    };
    if (pixels) {
        hooks.snapshot = [&](const std::string& name) {
            auto taken = pixels->Snapshot(name, &written);
            list.Name(written);
            return taken;
        };
    }
    TraceRunner runner(host, {options.module, options.threads, options.rate}, hooks);
    ShowStatusLine(host, [&runner] { return runner.State(); });

    const auto run = runner.Run(trace);
    progress.Finish();
    // Pictures may be GL textures: they go while the renderer still exists.
    host.UnloadAll();
    // The files put in place before a failure (a reload that failed, a later write) are whole,
    // and were named as they were put in place.
    const auto failed = [&](const std::string& message, int exitStatus) {
        Say(message);
        return exitStatus;
    };
    if (!run) {
        using Kind = TraceRunFailure::Kind;
        const Kind kind = run.Why().kind;
        return failed(run.Why().message, kind == Kind::ModuleFailed    ? kExitModule
                                         : kind == Kind::OutputRefused ? kExitOutputRefused
                                                                       : kExitOutput);
    }
    // A module that failed after the last step (a tick of the game thread, or its onUnload).
    if (!host.ModuleFailure().empty()) {
        return failed(host.ModuleFailure(), kExitModule);
    }
    if (dump.IsOpen()) {
        if (const auto committed = dump.Commit(); !committed) {
            return failed(committed.Why(), kExitOutput);
        }
        list.Put(options.dump, written);
    }
    if (pixels) {
        if (const auto sheet = pixels->WriteSheet(&written); !sheet) {
            return failed(sheet.Why(), kExitOutput);
        }
        list.Name(written);
        if (const auto video = pixels->FinishVideo(&written); !video) {
            return failed(video.Why(), kExitOutput);
        }
        list.Name(written);
    }
    return list.Failed() ? kExitOutput : kExitOk;
}

}  // namespace hostsim::app
