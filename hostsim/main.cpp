// hostsim: the stand-in host. Loads the InputCompass module the way the real host does and drives
// it with a simulated game, headless to PNG (`render`) or in a window (`play`).
//
// Exit status: 0 done; 1 the plugin module failed to load; 2 bad command line or trace;
// 3 the renderer or window could not start; 4 an output file could not be written.

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/egl_png/HeadlessRenderer.h"
#include "backends/egl_png/Snapshot.h"
#include "backends/egl_png/VideoWriter.h"
#include "backends/sdl2/Play.h"
#include "host/ExitCodes.h"
#include "host/FrameDump.h"
#include "host/Host.h"
#include "host/Progress.h"
#include "host/Screen.h"
#include "host/Trace.h"
#include "host/TraceRunner.h"

namespace {

namespace fs = std::filesystem;

using enum hostsim::Exit;

const char* const kUsage =
    "usage: hostsim render [--trace FILE] [--out DIR] [--size WxH] [--dump FILE]\n"
    "                      [--data DIR] [--module FILE] [--threads] [--rate HZ]\n"
    "                      [--video FILE] [--fps N] [--quality Q]\n"
    "       hostsim play   [--data DIR] [--module FILE] [--size WxH] [--rate HZ]\n"
    "       hostsim --help\n"
    "\n"
    "render  plays a trace headless and writes a PNG per snapshot plus sheet.png\n"
    "        (default trace: data/traces/demo.trace, default out: out/preview);\n"
    "        --video FILE also writes every drawn frame as an animated WebP\n"
    "play    opens a window driven by a gamepad, or keyboard and mouse\n";

struct Options {
    std::string command;
    fs::path trace = fs::path(HOSTSIM_SOURCE_DIR) / "data" / "traces" / "demo.trace";
    fs::path out = "out/preview";
    fs::path dump;
    fs::path video;
    hostsim::VideoOptions videoOptions;
    fs::path data = fs::path(HOSTSIM_SOURCE_DIR) / "data";
    fs::path module = HOSTSIM_DEFAULT_MODULE;
    int width = 1280;
    int height = 720;
    bool threads = false;
    double rate = 120.0;
};

bool ParseSize(const std::string& text, int* width, int* height) {
    int w = 0;
    int h = 0;
    char x = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X')) {
        return false;
    }
    if (w < 64 || h < 64 || w > 8192 || h > 8192) {
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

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

// Returns false with a message for a bad command line.
bool ParseArgs(int argc, char** argv, Options& options, std::string& error) {
    if (argc < 2) {
        error = "no command given";
        return false;
    }
    options.command = argv[1];
    if (options.command == "--help" || options.command == "-h" || options.command == "help") {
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
        } else if (flag == "--data" || flag == "--module" ||
                   (render && (flag == "--trace" || flag == "--out" || flag == "--dump" ||
                               flag == "--video"))) {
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
                                  : options.video) = text;
        } else if (flag == "--size") {
            if (!value(text)) {
                return false;
            }
            if (!ParseSize(text, &options.width, &options.height)) {
                error = "--size: \"" + text + "\" is not WIDTHxHEIGHT between 64 and 8192";
                return false;
            }
        } else if (flag == "--rate") {
            if (!value(text)) {
                return false;
            }
            char* end = nullptr;
            options.rate = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' ||
                !(options.rate >= 1.0 && options.rate <= 100000.0)) {
                error = "--rate: \"" + text + "\" is not a tick rate between 1 and 100000";
                return false;
            }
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
        } else {
            error = "unknown option \"" + flag + "\" for " + options.command;
            return false;
        }
    }
    if (!videoOnly.empty() && options.video.empty()) {
        error = videoOnly + " is for the animation: it needs --video FILE";
        return false;
    }
    return true;
}

int Render(const Options& options) {
    // The whole trace is checked before anything is loaded or drawn.
    hostsim::Trace trace;
    hostsim::TraceError traceError;
    if (!hostsim::LoadTraceFile(options.trace, trace, traceError)) {
        std::fprintf(stderr, "hostsim: %s\n", traceError.Format().c_str());
        return kExitUsage;
    }

    std::error_code ec;
    fs::create_directories(options.out, ec);
    if (ec) {
        std::fprintf(stderr, "hostsim: cannot create %s: %s\n", options.out.c_str(),
                     ec.message().c_str());
        return kExitOutput;
    }
    std::ofstream dump;
    if (!options.dump.empty()) {
        dump.open(options.dump, std::ios::out | std::ios::trunc);
        if (!dump) {
            std::fprintf(stderr, "hostsim: cannot write %s: %s\n", options.dump.c_str(),
                         std::strerror(errno));
            return kExitOutput;
        }
    }

    hostsim::SimGame::Get().SetDataFolder(options.data);
    hostsim::Host host(options.width, options.height);
    std::string error;
    std::unique_ptr<hostsim::HeadlessRenderer> renderer =
        hostsim::HeadlessRenderer::Create(host, options.width, options.height, &error);
    if (!renderer) {
        std::fprintf(stderr, "hostsim: cannot start the headless renderer: %s\n", error.c_str());
        return kExitRenderer;
    }
    std::unique_ptr<hostsim::VideoWriter> video;
    if (!options.video.empty()) {
        video = hostsim::VideoWriter::Create(options.video, renderer->Width(), renderer->Height(),
                                             options.videoOptions, &error);
        if (!video) {
            std::fprintf(stderr, "hostsim: %s\n", error.c_str());
            return kExitOutput;
        }
    }
    hostsim::Progress progress(stderr, isatty(STDERR_FILENO) != 0, hostsim::CountFrames(trace));
    std::string videoError;

    std::vector<hostsim::SheetEntry> snapshots;
    std::vector<fs::path> written;
    hostsim::TraceRunHooks hooks;
    hooks.frameDrawn = [&] {
        if (dump.is_open()) {
            hostsim::WriteFrameJson(dump, hostsim::CaptureFrame(host));
            dump << '\n';
        }
        if (video && videoError.empty()) {
            renderer->Render();
            const std::vector<unsigned char> rgba = renderer->ReadPixels();
            video->AddFrame(rgba.data(), &videoError);
        }
        progress.Frame();
    };
    hooks.snapshot = [&](const std::string& name, std::string* why) {
        renderer->Render();
        hostsim::SheetEntry entry{name, renderer->ReadPixels(), renderer->Width(),
                                  renderer->Height()};
        const fs::path path = options.out / (name + ".png");
        if (!hostsim::WritePng(path, entry.rgba.data(), entry.width, entry.height, why)) {
            return false;
        }
        written.push_back(path);
        snapshots.push_back(std::move(entry));
        return true;
    };
    hostsim::TraceRunner runner(host, {options.module, options.threads, options.rate}, hooks);
    hostsim::SetUpScreen(host, [&runner] { return runner.State(); });

    const hostsim::TraceRunStatus status = runner.Run(trace, &error);
    progress.Finish();
    // Pictures are GL textures: they go while the renderer still exists.
    host.UnloadAll();
    if (status == hostsim::TraceRunStatus::ModuleFailed) {
        std::fprintf(stderr, "hostsim: %s\n", error.c_str());
        return kExitModule;
    }
    if (status == hostsim::TraceRunStatus::HookFailed) {
        std::fprintf(stderr, "hostsim: %s\n", error.c_str());
        return kExitOutput;
    }
    if (dump.is_open()) {
        dump.flush();
        if (!dump) {
            std::fprintf(stderr, "hostsim: cannot write %s\n", options.dump.c_str());
            return kExitOutput;
        }
    }

    if (video && (!videoError.empty() || !video->Finish(&videoError))) {
        std::fprintf(stderr, "hostsim: %s\n", videoError.c_str());
        return kExitOutput;
    }

    int sheetWidth = 0;
    int sheetHeight = 0;
    const int columns =
        snapshots.size() < 4 ? std::max<int>(1, static_cast<int>(snapshots.size())) : 4;
    const std::vector<unsigned char> sheet =
        hostsim::MakeContactSheet(snapshots, columns, &sheetWidth, &sheetHeight);
    if (!snapshots.empty()) {
        const fs::path sheetPath = options.out / "sheet.png";
        if (!hostsim::WritePng(sheetPath, sheet.data(), sheetWidth, sheetHeight, &error)) {
            std::fprintf(stderr, "hostsim: %s\n", error.c_str());
            return kExitOutput;
        }
        written.push_back(sheetPath);
    }
    for (const fs::path& path : written) {
        std::printf("%s\n", path.c_str());
    }
    if (!options.dump.empty()) {
        std::printf("%s\n", options.dump.c_str());
    }
    if (video) {
        std::printf("%s\n", options.video.c_str());
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseArgs(argc, argv, options, error)) {
        std::fprintf(stderr, "hostsim: %s\n\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    if (options.command == "--help") {
        std::printf("%s\nplay keys:\n%s", kUsage, hostsim::PlayKeyHelp());
        return kExitOk;
    }
    if (options.command == "render") {
        return Render(options);
    }
    hostsim::PlayOptions play;
    play.module = options.module;
    play.dataFolder = options.data;
    play.width = options.width;
    play.height = options.height;
    play.ticksPerSecond = options.rate;
    return hostsim::RunPlay(play);
}
