// hostsim: the stand-in host. Loads the InputCompass module the way the real host does and drives
// it with a simulated game, headless to PNG (`render`) or in a window (`play`).
//
// Exit status: 0 done; 1 the plugin module failed to load; 2 bad command line, trace or output;
// 3 the renderer or window could not start; 4 an output file could not be written.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "backends/PixelOutputs.h"
#include "backends/sdl2/Play.h"
#include "host/DumpOutput.h"
#include "host/ExitCodes.h"
#include "host/FrameDump.h"
#include "host/Host.h"
#include "host/Message.h"
#include "host/OutputCheck.h"
#include "host/OutputFile.h"
#include "host/Progress.h"
#include "host/Screen.h"
#include "host/ScreenSize.h"
#include "host/Trace.h"
#include "host/TraceRunner.h"
#include "host/Utf8.h"
#include "platform/Platform.h"

// [SECTION] Options and the command line
// [SECTION] render: outputs and the run
// [SECTION] main

//-----------------------------------------------------------------------------
// [SECTION] Options and the command line
//-----------------------------------------------------------------------------
namespace {

namespace fs = std::filesystem;

using enum hostsim::Exit;

const char* const kUsage =
    "usage: hostsim render [--trace FILE] [--out DIR] [--size WxH] [--dump FILE]\n"
    "                      [--data DIR] [--module FILE] [--threads] [--rate HZ]\n"
    "                      [--video FILE] [--fps N] [--quality Q]\n"
    "                      [--missing-texture clear|null] [--no-pixels]\n"
    "       hostsim play   [--data DIR] [--module FILE] [--size WxH] [--rate HZ]\n"
    "                      [--sync] [--dump FILE] [--record FILE]\n"
    "                      [--missing-texture clear|null]\n"
    "       hostsim --help\n"
    "\n"
    "render  plays a trace headless and writes a PNG per snapshot, and sheet.png of\n"
    "        them all when there is one (default trace: data/traces/demo.trace of the\n"
    "        repository; default out: out/preview in the current folder);\n"
    "        --video FILE also writes every drawn frame as an animated WebP, opening\n"
    "        on the first frame that shows every window whole;\n"
    "        --no-pixels draws the frames for --dump alone, without a GPU: no PNG,\n"
    "        sheet or video (snapshot lines write nothing)\n"
    "play    opens a window driven by a gamepad, or keyboard and mouse; --sync ticks\n"
    "        the game once per drawn frame on the window's thread, as render does;\n"
    "        --record FILE writes the session as a trace that render replays\n"
    "--dump FILE  one JSON line per drawn frame; a FILE whose name ends in .gz\n"
    "        is written gzip-compressed\n"
    "--missing-texture  what the host gives for a picture that failed to load:\n"
    "        clear (default) a 1 x 1 clear texture, null no texture (ImTextureID 0);\n"
    "        its size is 0 x 0 either way\n";

struct Options {
    std::string command;
    // The system's own separators in the defaults, as in the paths made from them.
    fs::path trace =
        (fs::path(HOSTSIM_SOURCE_DIR) / "data" / "traces" / "demo.trace").make_preferred();
    fs::path out = "out/preview";
    bool outGiven = false;  // --out was given: the run is asked for pictures
    fs::path dump;
    fs::path record;
    fs::path video;
    hostsim::VideoOptions videoOptions;
    fs::path data = (fs::path(HOSTSIM_SOURCE_DIR) / "data").make_preferred();
    bool dataGiven = false;
    fs::path module = fs::path(HOSTSIM_DEFAULT_MODULE).make_preferred();
    int width = 1280;
    int height = 720;
    bool sizeGiven = false;  // --size was given: it wins over a trace's `screen`
    bool threads = false;
    bool sync = false;
    // No renderer: frames are drawn for the dump alone (--no-pixels, or a build without one).
    bool noPixels = false;
    double rate = 120.0;
    bool rateGiven = false;  // --rate was given: refused where no game thread runs
    hostsim::MissingTexture missingTexture = hostsim::MissingTexture::Clear;
};

// A whole decimal integer in [low, high], nothing else.
std::optional<int> ParseInt(const std::string& text, int low, int high) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// Returns false with a message for a bad command line. `argv` is UTF-8, the program's name first.
bool ParseArgs(const std::vector<std::string>& argv, Options& options, std::string& error) {
    const int argc = static_cast<int>(argv.size());
    if (argc < 2) {
        error = "no command given";
        return false;
    }
    options.command = argv[1];
    if (options.command == "--help" || options.command == "-h" || options.command == "help") {
        options.command = "--help";
        return true;
    }
    if (options.command != "render" && options.command != "play") {
        error = "unknown command \"" + options.command + "\"";
        return false;
    }
    const bool render = options.command == "render";
    std::string videoOnly;  // The last --fps or --quality given; they need --video.
    for (int i = 2; i < argc; ++i) {
        const std::string flag = argv[i];
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = flag + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string text;
        if (flag == "--help" || flag == "-h") {
            options.command = "--help";
            return true;
        } else if (flag == "--data" || flag == "--module" || flag == "--dump" ||
                   (render && (flag == "--trace" || flag == "--out" || flag == "--video")) ||
                   (!render && flag == "--record")) {
            if (!value(text)) {
                return false;
            }
            if (text.empty()) {
                error = flag + " needs a value";
                return false;
            }
            (flag == "--data"     ? options.data
             : flag == "--module" ? options.module
             : flag == "--trace"  ? options.trace
             : flag == "--out"    ? options.out
             : flag == "--dump"   ? options.dump
             : flag == "--record" ? options.record
                                  : options.video) = hostsim::platform::PathFromUtf8(text);
            options.outGiven = options.outGiven || flag == "--out";
            options.dataGiven = options.dataGiven || flag == "--data";
        } else if (flag == "--size") {
            if (!value(text)) {
                return false;
            }
            if (!hostsim::ParseScreenSize(text, options.width, options.height)) {
                error = "--size: " + hostsim::NotAScreenSize(text);
                return false;
            }
            options.sizeGiven = true;
        } else if (flag == "--rate") {
            if (!value(text)) {
                return false;
            }
            // Decimal only, parsed completely: no blanks, no hex, no "inf".
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(),
                                                   options.rate, std::chars_format::general);
            if (ec != std::errc{} || end != text.data() + text.size() ||
                !(options.rate >= 1.0 && options.rate <= 100000.0)) {
                error = "--rate: \"" + text + "\" is not a tick rate between 1 and 100000";
                return false;
            }
            options.rateGiven = true;
        } else if (render && (flag == "--fps" || flag == "--quality")) {
            if (!value(text)) {
                return false;
            }
            const bool fps = flag == "--fps";
            const std::optional<int> number =
                fps ? ParseInt(text, 1, 1000) : ParseInt(text, 0, 100);
            if (!number) {
                error = flag + ": \"" + text + "\" is not a whole number between " +
                        (fps ? "1 and 1000 (frames per second)" : "0 and 100");
                return false;
            }
            (fps ? options.videoOptions.fps : options.videoOptions.quality) = *number;
            videoOnly = flag;
        } else if (render && flag == "--threads") {
            options.threads = true;
        } else if (render && flag == "--no-pixels") {
            options.noPixels = true;
        } else if (!render && flag == "--sync") {
            options.sync = true;
        } else if (flag == "--missing-texture") {
            if (!value(text)) {
                return false;
            }
            if (text != "clear" && text != "null") {
                error = "--missing-texture: \"" + text + "\" is neither clear nor null";
                return false;
            }
            options.missingTexture =
                text == "null" ? hostsim::MissingTexture::Null : hostsim::MissingTexture::Clear;
        } else {
            error = "unknown option \"" + flag + "\" for " + options.command;
            return false;
        }
    }
    if (!videoOnly.empty() && options.video.empty()) {
        error = videoOnly + " is for the animation: it needs --video FILE";
        return false;
    }
    // A rate that nothing would run at is refused, never ignored.
    if (options.rateGiven && render && !options.threads) {
        error = "--rate is the game thread's tick rate: it needs --threads";
        return false;
    }
    if (options.rateGiven && !render && options.sync) {
        error = "--rate is the game thread's tick rate: --sync runs no game thread";
        return false;
    }
    if (options.dataGiven) {
        std::error_code ec;
        const fs::file_status data = fs::status(options.data, ec);
        if (!fs::is_directory(data)) {
            error = "--data: " + hostsim::platform::PathToUtf8(options.data) +
                    (data.type() == fs::file_type::not_found ? std::string(" does not exist")
                     : data.type() == fs::file_type::none    ? ": " + ec.message()
                                                             : std::string(" is not a folder"));
            return false;
        }
    }
    if (render && (options.noPixels || !hostsim::BuildMakesPixels())) {
        // Asking for pixels where none are made is an error, never a silent skip.
        const std::string none = options.noPixels
                                     ? std::string("--no-pixels makes no pixels")
                                     : std::string(
                                           "this hostsim has no renderer: render makes "
                                           "no pixels here");
        if (options.outGiven) {
            error = "--out: " + none + ", so no PNG of a snapshot and no sheet";
            return false;
        }
        if (!options.video.empty()) {
            error = "--video: " + none + ", so no video";
            return false;
        }
        if (options.dump.empty()) {
            error = none + " and writes only the dump: give --dump FILE";
            return false;
        }
        options.noPixels = true;
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] render: outputs and the run
//-----------------------------------------------------------------------------
// Every file the run reads, and everything a render writes, in the order the check takes them:
// the snapshots and the sheet (none without pixels), then the dump and the video.
bool CheckRenderFiles(const Options& options, const hostsim::Trace& trace, std::string& error) {
    std::vector<hostsim::RunFile> inputs = {
        {options.trace, "", "the trace being played"},
        {options.module, "", "the plugin module"},
    };
    hostsim::AddDataPictures(options.data, inputs);
    std::vector<hostsim::RunFile> outputs;
    bool snapshots = false;
    for (const hostsim::TraceCommand& command : trace.commands) {
        const auto* snapshot = std::get_if<hostsim::cmd::Snapshot>(&command.op);
        if (snapshot != nullptr && !options.noPixels) {
            outputs.push_back(
                {options.out / hostsim::platform::PathFromUtf8(snapshot->name + ".png"),
                 "snapshot " + snapshot->name, "the picture this snapshot writes",
                 trace.file + ":" + std::to_string(command.line) + ": "});
            snapshots = true;
        }
    }
    if (snapshots) {
        outputs.push_back({options.out / (std::string(hostsim::kSheetName) + ".png"),
                           "the contact sheet", "the contact sheet"});
    }
    if (!options.dump.empty()) {
        outputs.push_back({options.dump, "--dump", "the dump"});
    }
    if (!options.video.empty()) {
        outputs.push_back({options.video, "--video", "the video"});
    }
    error = hostsim::CheckOutputs(inputs, outputs);
    return error.empty();
}

// Whether an output of the run is what stdout writes to: then stdout carries that output alone.
bool AnOutputIsStdout(const Options& options, const hostsim::Trace& trace) {
    std::vector<fs::path> outputs = {options.dump, options.video};
    if (!options.noPixels) {
        outputs.push_back(options.out / (std::string(hostsim::kSheetName) + ".png"));
        for (const hostsim::TraceCommand& command : trace.commands) {
            if (const auto* snapshot = std::get_if<hostsim::cmd::Snapshot>(&command.op)) {
                outputs.push_back(options.out /
                                  hostsim::platform::PathFromUtf8(snapshot->name + ".png"));
            }
        }
    }
    return std::any_of(outputs.begin(), outputs.end(), [](const fs::path& output) {
        return !output.empty() && hostsim::platform::IsStandardOutput(output);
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
            const std::string path = hostsim::platform::PathToUtf8(written[named_]);
            if (onStderr_) {
                hostsim::Say("wrote " + path);
                continue;
            }
            std::fputs(path.c_str(), stdout);
            std::fputc('\n', stdout);
            if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && !failed_) {
                hostsim::Say(std::string("cannot write the list of files written to stdout: ") +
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

int Render(Options options) {
    // The whole trace is checked before anything is loaded or drawn.
    auto loaded = hostsim::LoadTraceFile(options.trace);
    if (!loaded) {
        hostsim::Say(loaded.Why().Format());
        return kExitUsage;
    }
    const hostsim::Trace trace = std::move(loaded.Value());
    if (!options.video.empty() && hostsim::CountFrames(trace) == 0) {
        hostsim::Say("--video: " + trace.file + " draws no frame, so there is nothing to animate");
        return kExitUsage;
    }
    // The screen a trace names (a recording names the window's) unless --size says otherwise.
    if (!options.sizeGiven && trace.width > 0) {
        options.width = trace.width;
        options.height = trace.height;
    }
    std::string error;
    if (!CheckRenderFiles(options, trace, error)) {
        hostsim::Say(error);
        return kExitUsage;
    }

    if (options.noPixels) {
        long snapshots = 0;
        for (const hostsim::TraceCommand& command : trace.commands) {
            snapshots += std::holds_alternative<hostsim::cmd::Snapshot>(command.op) ? 1 : 0;
        }
        if (snapshots > 0) {
            hostsim::Say("no pixels: the " + std::to_string(snapshots) + " snapshot line" +
                         (snapshots == 1 ? "" : "s") + " of " + trace.file + " write" +
                         (snapshots == 1 ? "s" : "") + " no picture");
        }
    }

    hostsim::SimGame::Get().SetDataFolder(options.data);
    hostsim::SimGame::Get().SetMissingTexture(options.missingTexture);
    hostsim::Host host(options.width, options.height);
    // Without pixels the pictures stay in the SDK's CPU texture table, under the same names.
    std::unique_ptr<hostsim::PixelOutputs> pixels;
    if (!options.noPixels) {
        hostsim::PixelOptions pixelOptions{options.out, options.video, options.videoOptions,
                                           options.width, options.height};
        auto started = hostsim::PixelOutputs::Start(host, pixelOptions);
        if (!started) {
            hostsim::Say(started.Why());
            return kExitRenderer;
        }
        pixels = std::move(started.Value());
    }
    hostsim::Progress progress(stderr, hostsim::platform::IsTerminal(stderr),
                               hostsim::CountFrames(trace));

    // Outputs are touched only once the module and the renderer run: a run that cannot start
    // leaves the folder and an earlier dump as they were.
    hostsim::DumpOutput dump;
    std::ostringstream frameJson;
    std::vector<fs::path> written;
    hostsim::TraceRunHooks hooks;
    WrittenList list(AnOutputIsStdout(options, trace));
    hooks.started = [&]() -> hostsim::Result<hostsim::Done> {
        std::string why;
        if (!options.dump.empty() && !dump.Open(options.dump, &why)) {
            return hostsim::Failure{why};
        }
        return pixels ? pixels->StartVideo() : hostsim::Done{};
    };
    hooks.frameDrawn = [&] {
        if (dump.IsOpen()) {
            frameJson.str(std::string());
            hostsim::WriteFrameJson(frameJson, hostsim::CaptureFrame(host));
            frameJson << '\n';
            dump.WriteFrame(frameJson.view());
        }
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
    hostsim::TraceRunner runner(host, {options.module, options.threads, options.rate}, hooks);
    hostsim::SetUpScreen(host, [&runner] { return runner.State(); });

    const auto run = runner.Run(trace);
    progress.Finish();
    // Pictures may be GL textures: they go while the renderer still exists.
    host.UnloadAll();
    // The files put in place before a failure (a reload that failed, a later write) are whole,
    // and were named as they were put in place.
    const auto failed = [&](const std::string& message, int exitStatus) {
        hostsim::Say(message);
        return exitStatus;
    };
    if (!run) {
        using Kind = hostsim::TraceRunFailure::Kind;
        return failed(run.Why().message,
                      run.Why().kind == Kind::ModuleFailed ? kExitModule : kExitOutput);
    }
    // A module that failed after the last step (a tick of the game thread, or its onUnload).
    if (!host.ModuleFailure().empty()) {
        return failed(host.ModuleFailure(), kExitModule);
    }
    if (dump.IsOpen()) {
        if (!dump.Commit(&error)) {
            return failed(error, kExitOutput);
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

// A number as a person writes it: 120, 59.94.
std::string Decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The comment lines atop a recording: when and how it was made, and the render command that
// replays it (with the flags, if any, that the session used beyond the defaults).
std::vector<std::string> RecordHeader(const Options& options) {
    char when[64] = "an unknown time";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (hostsim::platform::UtcTime(now, &utc)) {
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
    }
    const Options defaults;
    std::string flags;
    if (options.module != defaults.module) {
        flags += " --module " + options.module.string();
    }
    if (options.data != defaults.data) {
        flags += " --data " + options.data.string();
    }
    if (options.missingTexture == hostsim::MissingTexture::Null) {
        flags += " --missing-texture null";
    }
    std::vector<std::string> lines = {
        std::string("recorded by hostsim play (InputCompass ") + HOSTSIM_VERSION + ") on " + when,
        "module " + options.module.string() + ", data folder " + options.data.string(),
        options.sync
            ? std::string("--sync: one tick per drawn frame, as a replay ticks: the replay "
                          "draws the same frames")
            : "no --sync: a game thread ticked at " + Decimal(options.rate) +
                  " Hz; a replay ticks once per frame, so ticks may land on other frames",
        "replay: hostsim render --trace " + hostsim::platform::PathToUtf8(options.record) + flags,
    };
    for (std::string& line : lines) {
        line = hostsim::Escaped(line);
    }
    return lines;
}

// Every file a session reads, and what it writes: the dump, then the recording.
bool CheckPlayFiles(const Options& options, std::string& error) {
    std::vector<hostsim::RunFile> inputs = {{options.module, "", "the plugin module"}};
    hostsim::AddDataPictures(options.data, inputs);
    std::vector<hostsim::RunFile> outputs;
    if (!options.dump.empty()) {
        outputs.push_back({options.dump, "--dump", "the dump"});
    }
    if (!options.record.empty()) {
        outputs.push_back({options.record, "--record", "the recording", "", true});
    }
    error = hostsim::CheckOutputs(inputs, outputs);
    return error.empty();
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] main
//-----------------------------------------------------------------------------

int main(int argc, char** argv) {
    // Standard streams closed at start stay taken; a write past a file-size limit is reported.
    hostsim::platform::PrepareProcess();
    // An interrupted run leaves no temporary file behind (before SDL, which keeps this handler).
    hostsim::RemoveTemporariesOnSignals();
    Options options;
    std::string error;
    if (!ParseArgs(hostsim::platform::CommandLine(argc, argv), options, error)) {
        hostsim::Say(error);
        // The usage, on stderr, only when no command was given; otherwise the message says what
        // is wrong, and one line says where the usage is.
        if (options.command.empty()) {
            std::fprintf(stderr, "\n%s", kUsage);
        } else {
            hostsim::Say("see hostsim --help for the usage");
        }
        return kExitUsage;
    }
    if (options.command == "--help") {
        std::printf("%s\nplay keys:\n%s\n", kUsage, hostsim::PlayKeyHelp());
        return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? kExitOk : kExitOutput;
    }
    if (options.command == "render") {
        return Render(options);
    }
    if (!CheckPlayFiles(options, error)) {
        hostsim::Say(error);
        return kExitUsage;
    }
    hostsim::SimGame::Get().SetMissingTexture(options.missingTexture);
    hostsim::PlayOptions play;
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
    return hostsim::RunPlay(play);
}
