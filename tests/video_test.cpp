// The animated WebP of a render: the writer on its own (frames, size, timings, what unchanged
// frames cost, the whole-file write), hostsim render --video end to end (its refusals and a write
// that fails), and the progress line.

// [SECTION] Helpers
// [SECTION] VideoWriterTest
// [SECTION] RenderVideoTest
// [SECTION] ProgressTest

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/demux.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/Progress.h"
#include "backends/egl_png/VideoWriter.h"
#include "outputs/OutputFile.h"
#include "support/Succeeded.h"
#include "support/TestSupport.h"
#include "trace/Trace.h"
#include "trace/TraceRunner.h"

#include <stb_image.h>

namespace {

//------------------------------------------------------------------------------
// [SECTION] Helpers
//------------------------------------------------------------------------------

namespace fs = std::filesystem;
using testsupport::Slurp;
using testsupport::Succeeded;

// An animation decoded back to whole canvases.
struct Decoded {
    bool ok = false;
    int width = 0;
    int height = 0;
    int frameCount = 0;  // As the file says: frames the encoder kept.
    struct Frame {
        int end = 0;  // Milliseconds at which this canvas stops showing.
        std::vector<unsigned char> rgba;
    };
    std::vector<Frame> frames;

    // The canvas shown at `ms`.
    const Frame* At(long ms) const {
        for (const Frame& frame : frames) {
            if (ms < frame.end) {
                return &frame;
            }
        }
        return nullptr;
    }
};

Decoded Decode(const std::string& bytes) {
    Decoded out;
    WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        return out;
    }
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) {
        return out;
    }
    WebPAnimInfo info;
    if (WebPAnimDecoderGetInfo(decoder, &info)) {
        out.width = static_cast<int>(info.canvas_width);
        out.height = static_cast<int>(info.canvas_height);
        out.frameCount = static_cast<int>(info.frame_count);
        out.ok = true;
        const std::size_t size = static_cast<std::size_t>(out.width) * out.height * 4;
        while (WebPAnimDecoderHasMoreFrames(decoder)) {
            uint8_t* canvas = nullptr;
            int end = 0;
            if (!WebPAnimDecoderGetNext(decoder, &canvas, &end)) {
                out.ok = false;
                break;
            }
            out.frames.push_back({end, std::vector<unsigned char>(canvas, canvas + size)});
        }
    }
    WebPAnimDecoderDelete(decoder);
    return out;
}

// A dark frame with a bright square whose place depends on `index`, so each index differs.
std::vector<unsigned char> MovingSquare(int width, int height, int index) {
    std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            const bool square = x >= index * 11 % (width - 16) &&
                                x < index * 11 % (width - 16) + 16 && y >= 8 && y < 24;
            p[0] = static_cast<unsigned char>(square ? 240 : 20 + x % 7);
            p[1] = square ? 60 : 30;
            p[2] = static_cast<unsigned char>(square ? 40 : 40 + y % 5);
            p[3] = 255;
        }
    }
    return rgba;
}

long MeanDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size() || a.empty()) {
        return 1000;
    }
    long sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    }
    return sum * 1000 / static_cast<long>(a.size());  // In thousandths of a level.
}

//------------------------------------------------------------------------------
// [SECTION] VideoWriterTest
//------------------------------------------------------------------------------

class VideoWriterTest : public ::testing::Test {
protected:
    void SetUp() override { dir = testsupport::FreshTestDir("inputcompass-video"); }
    void TearDown() override { fs::remove_all(dir); }

    // Writes `frames` (each an index for MovingSquare) and returns the file's bytes, or "".
    std::string Write(const std::string& name, const std::vector<int>& frames,
                      hostsim::VideoOptions options = {}) {
        auto started = hostsim::VideoWriter::Create(dir / name, kWidth, kHeight, options);
        EXPECT_TRUE(started) << started.Why();
        if (!started) {
            return "";
        }
        std::unique_ptr<hostsim::VideoWriter> video = std::move(started.Value());
        for (int index : frames) {
            EXPECT_TRUE(Succeeded(video->AddFrame(MovingSquare(kWidth, kHeight, index).data())));
        }
        EXPECT_TRUE(Succeeded(video->Finish()));
        return Slurp(dir / name);
    }

    // Files in the folder other than those named.
    std::vector<std::string> Strays(const std::vector<std::string>& expected) {
        std::vector<std::string> strays;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
                strays.push_back(name);
            }
        }
        return strays;
    }

    static constexpr int kWidth = 96;
    static constexpr int kHeight = 40;
    fs::path dir;
};

TEST_F(VideoWriterTest, FramesSizeAndTimings) {
    struct Row {
        int fps;
        int quality;
        // Thousandths of a level per channel: 0 for lossless. Lossy noise measures about 1400 at
        // 90 and 3200 at 10; the square shown one place off costs about 6000 more.
        long maxMeanDifference;
    };
    const Row rows[] = {{60, 100, 0}, {25, 100, 0}, {1, 100, 0}, {30, 90, 2000}, {60, 10, 4500}};
    const std::vector<int> indices = {0, 1, 2, 3, 4, 5, 6};
    for (const Row& row : rows) {
        SCOPED_TRACE("fps " + std::to_string(row.fps) + " quality " + std::to_string(row.quality));
        const Decoded video = Decode(Write("v.webp", indices, {row.fps, row.quality}));
        ASSERT_TRUE(video.ok) << "the file decodes as an animation";
        EXPECT_EQ(video.width, kWidth);
        EXPECT_EQ(video.height, kHeight);
        ASSERT_EQ(video.frameCount, 7) << "every changed frame is kept";
        ASSERT_EQ(video.frames.size(), 7u);
        for (std::size_t i = 0; i < video.frames.size(); ++i) {
            const long expectedEnd = (static_cast<long>(i + 1) * 1000 + row.fps / 2) / row.fps;
            EXPECT_EQ(video.frames[i].end, expectedEnd) << "frame " << i << " ends on time";
            const long difference =
                MeanDifference(video.frames[i].rgba, MovingSquare(kWidth, kHeight, indices[i]));
            EXPECT_LE(difference, row.maxMeanDifference) << "frame " << i << " looks as drawn";
        }
    }
}

// A lossy quality reaches the encoder: less of it keeps less of the picture, in fewer bytes.
TEST_F(VideoWriterTest, LowerLossyQualityMakesASmallerFile) {
    const std::vector<int> indices = {0, 1, 2, 3};
    const std::string high = Write("q90.webp", indices, {30, 90});
    const std::string low = Write("q10.webp", indices, {30, 10});
    ASSERT_FALSE(high.empty());
    ASSERT_FALSE(low.empty());
    EXPECT_LT(low.size(), high.size()) << "--quality 10 gave as many bytes as --quality 90";
}

TEST_F(VideoWriterTest, UnchangedFramesCostNextToNothing) {
    std::vector<int> changing;
    for (int i = 0; i < 10; ++i) {
        changing.push_back(i);
    }
    std::vector<int> held = changing;
    held.insert(held.end(), 300, 9);  // The last frame again, 300 times.
    std::vector<int> moreChanging = changing;
    for (int i = 10; i < 20; ++i) {
        moreChanging.push_back(i);
    }
    const std::string base = Write("base.webp", changing);
    const std::string withHold = Write("held.webp", held);
    const std::string withChanges = Write("changes.webp", moreChanging);
    ASSERT_FALSE(base.empty());
    const long holdCost = static_cast<long>(withHold.size()) - static_cast<long>(base.size());
    const long changeCost = static_cast<long>(withChanges.size()) - static_cast<long>(base.size());
    std::printf("10 changed frames more: +%ld bytes; 300 unchanged frames more: +%ld bytes\n",
                changeCost, holdCost);
    EXPECT_LT(holdCost, 64) << "300 unchanged frames cost next to nothing";
    EXPECT_GT(changeCost, 20 * std::max(holdCost, 1L)) << "changed frames do cost";

    // The held frame stays on screen for all 301 frames' time.
    const Decoded video = Decode(withHold);
    ASSERT_TRUE(video.ok);
    ASSERT_FALSE(video.frames.empty());
    EXPECT_EQ(video.frames.back().end, (310 * 1000 + 30) / 60) << "the animation's length";
    EXPECT_EQ(MeanDifference(video.frames.back().rgba, MovingSquare(kWidth, kHeight, 9)), 0);
}

TEST_F(VideoWriterTest, RefusesBadSettingsAndFolders) {
    fs::create_directories(dir / "folder");
    struct Row {
        const char* name;
        fs::path path;
        hostsim::VideoOptions options;
        std::string message;
    };
    const Row rows[] = {
        {"fps 0", dir / "v.webp", {0, 100}, "frame rate 0"},
        {"fps 1001", dir / "v.webp", {1001, 100}, "frame rate 1001"},
        {"quality -1", dir / "v.webp", {60, -1}, "quality -1"},
        {"quality 101", dir / "v.webp", {60, 101}, "quality 101"},
        {"missing folder", dir / "nope" / "v.webp", {60, 100}, "does not exist"},
        {"a folder", dir / "folder", {60, 100}, "it is a folder"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto started = hostsim::VideoWriter::Create(row.path, kWidth, kHeight, row.options);
        EXPECT_FALSE(started) << "refused";
        const std::string error = started.Why();
        EXPECT_NE(error.find("\"" + row.path.string() + "\""), std::string::npos)
            << "names the file: " << error;
        EXPECT_NE(error.find(row.message), std::string::npos) << "says why: " << error;
    }

    // An animation with no frame is refused at the end, and nothing is written.
    auto started = hostsim::VideoWriter::Create(dir / "empty.webp", kWidth, kHeight, {});
    ASSERT_TRUE(started) << started.Why();
    std::unique_ptr<hostsim::VideoWriter> video = std::move(started.Value());
    const auto finished = video->Finish();
    EXPECT_FALSE(finished);
    EXPECT_NE(finished.Why().find("no frame"), std::string::npos) << finished.Why();
    EXPECT_FALSE(fs::exists(dir / "empty.webp")) << "no file for an empty animation";
}

TEST_F(VideoWriterTest, WholeFileReplacesOrLeavesAlone) {
    const fs::path path = dir / "out.bin";
    std::ofstream(path) << "old";
    const std::string data(100000, 'x');
    ASSERT_TRUE(Succeeded(hostsim::WriteFileAtomically(path, data.data(), data.size())));
    EXPECT_EQ(Slurp(path), data) << "the new contents replace the old";
    EXPECT_TRUE(Strays({"out.bin"}).empty()) << "no temporary file left";

    // A write cut short by the file size limit: in a child, with SIGXFSZ ignored so that the
    // write fails with EFBIG instead of killing it.
    struct Row {
        const char* name;
        bool existing;
    };
    for (const Row row : {Row{"over an old file", true}, Row{"new file", false}}) {
        SCOPED_TRACE(row.name);
        fs::remove(path);
        if (row.existing) {
            std::ofstream(path) << "old";
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{16384, 16384};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const auto written = hostsim::WriteFileAtomically(path, data.data(), data.size());
            const bool named = written.Why().find(path.string()) != std::string::npos &&
                               written.Why().find(std::strerror(EFBIG)) != std::string::npos;
            ::_exit(written ? 1 : named ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 1) << "the cut write is reported as a failure";
        EXPECT_NE(WEXITSTATUS(status), 2) << "the message names the file and the reason";
        if (row.existing) {
            EXPECT_EQ(Slurp(path), "old") << "the old file is left as it was";
        } else {
            EXPECT_FALSE(fs::exists(path)) << "no file under the name";
        }
        EXPECT_TRUE(
            Strays(row.existing ? std::vector<std::string>{"out.bin"} : std::vector<std::string>{})
                .empty())
            << "no temporary file left";
    }

    // The name taken by a folder between the open and the commit: the rename fails, and the
    // commit reports it with the reason instead of taking the data for written.
    fs::remove(path);
    hostsim::OutputFile file;
    ASSERT_TRUE(Succeeded(file.Open(path)));
    ASSERT_TRUE(file.Write(data.data(), data.size()));
    fs::create_directory(path);
    std::ofstream(path / "kept") << "kept";
    const auto committed = file.Commit();
    EXPECT_FALSE(committed) << "a failed rename is a failed write";
    EXPECT_NE(
        committed.Why().find(path.string() + ": cannot put it in place: " + std::strerror(EISDIR)),
        std::string::npos)
        << committed.Why();
    EXPECT_EQ(Slurp(path / "kept"), "kept") << "the folder is left as it was";
    EXPECT_TRUE(Strays({"out.bin"}).empty()) << "no temporary file left";

    // A folder standing under the name when it is opened: refused at once, with the system's
    // reason.
    hostsim::OutputFile onFolder;
    const auto opened = onFolder.Open(path);
    EXPECT_FALSE(opened) << "a folder taken for an output file";
    EXPECT_NE(opened.Why().find("cannot write " + path.string() + ": " + std::strerror(EISDIR)),
              std::string::npos)
        << opened.Why();
    EXPECT_EQ(Slurp(path / "kept"), "kept") << "the folder is left as it was";
}

// ---- hostsim render --video ----

using RunResult = testsupport::ShellRun;

//------------------------------------------------------------------------------
// [SECTION] RenderVideoTest
//------------------------------------------------------------------------------

class RenderVideoTest : public VideoWriterTest {
protected:
    // Runs `prefix` hostsim `args` through the shell (our own temporary paths and fixed words).
    RunResult Hostsim(const std::string& args, const std::string& prefix = "") {
        return testsupport::RunShell(prefix + "'" + HOSTSIM_EXE + "' " + args, dir);
    }
    fs::path WriteTrace(const std::string& text) {
        const fs::path path = dir / "t.trace";
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(RenderVideoTest, DefaultTraceAnimation) {
    const fs::path out = dir / "preview";
    const fs::path webp = out / "preview.webp";
    // As `make preview` runs it on a fresh clone: the video goes into the output folder that the
    // run itself creates.
    ASSERT_FALSE(fs::exists(out));
    const RunResult run =
        Hostsim("render --out '" + out.string() + "' --video '" + webp.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "silent on stderr when it is not a terminal";
    EXPECT_NE(run.out.find(webp.string() + "\n"), std::string::npos) << "the video is listed";

    const std::string bytes = Slurp(webp);
    std::printf("default trace animation: %zu bytes\n", bytes.size());
    EXPECT_LT(bytes.size(), 2u * 1024 * 1024) << "the preview animation stays under 2 MB";
    const Decoded video = Decode(bytes);
    ASSERT_TRUE(video.ok);
    EXPECT_EQ(video.width, 1280);
    EXPECT_EQ(video.height, 720);

    // Every snapshot is in the animation, pixel for pixel, at the time of its frame.
    hostsim::Trace trace;
    hostsim::TraceError error;
    ASSERT_TRUE(testsupport::Take(
        hostsim::LoadTraceFile(fs::path(TEST_DATA_DIR) / "traces" / "demo.trace"), trace, error))
        << error.Format();
    const long total = hostsim::CountFrames(trace);
    ASSERT_FALSE(video.frames.empty());
    EXPECT_EQ(video.frames.back().end, (total * 1000 + 30) / 60) << "one 60th of a second a frame";
    long drawn = 0;
    int snapshots = 0;
    for (const hostsim::TraceCommand& command : trace.commands) {
        drawn += hostsim::FramesDrawn(command.op);
        const auto* snapshot = std::get_if<hostsim::cmd::Snapshot>(&command.op);
        if (snapshot == nullptr) {
            continue;
        }
        SCOPED_TRACE(snapshot->name);
        int width = 0;
        int height = 0;
        int channels = 0;
        unsigned char* png =
            stbi_load((out / (snapshot->name + ".png")).c_str(), &width, &height, &channels, 4);
        ASSERT_NE(png, nullptr);
        const std::vector<unsigned char> pixels(png,
                                                png + static_cast<std::size_t>(width) * height * 4);
        stbi_image_free(png);
        // Frame number `drawn` (from 1) shows from (drawn - 1) / 60 s on.
        const Decoded::Frame* frame = video.At(((drawn - 1) * 1000 + 30) / 60);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(MeanDifference(frame->rgba, pixels), 0) << "the snapshot's frame, unchanged";
        ++snapshots;
    }
    EXPECT_EQ(snapshots, 14);

    // The animation opens on a frame that shows the whole screen: the status line (hidden on the
    // trace's first frame while Dear ImGui sizes it) and the overlay's resize grip. Nothing moves
    // before the first snapshot, so its picture is that frame's.
    const std::string first = (out / "01-centred.png").string();
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* png = stbi_load(first.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(png, nullptr) << first;
    const std::vector<unsigned char> centred(png,
                                             png + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(png);
    EXPECT_TRUE(video.frames.front().rgba == centred)
        << "the first frame of the animation is not the first snapshot's";
}

// Short traces: the first frame never shows the status line, so the video opens on the second,
// shown for the first too, and each drawn frame keeps its 60th of a second. A trace of one frame
// has none that shows every window whole: that frame makes the video, a still picture.
TEST_F(RenderVideoTest, OpensOnAWholeFrameAndKeepsTheTiming) {
    struct Row {
        const char* trace;
        long frames;  // drawn; 1: the file is a still picture, without a time
    };
    const Row rows[] = {
        {"frames 1\nsnapshot opening\n", 1},
        {"console togglemenu InputCompass\nframes 2\nsnapshot opening\nstick -1 0\nframes 2\n", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.trace);
        const fs::path trace = WriteTrace(row.trace);
        const fs::path out = dir / "o";
        const fs::path webp = dir / "v.webp";
        fs::remove_all(out);
        const RunResult run = Hostsim("render --trace '" + trace.string() + "' --out '" +
                                      out.string() + "' --video '" + webp.string() + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        const Decoded video = Decode(Slurp(webp));
        ASSERT_TRUE(video.ok);
        ASSERT_FALSE(video.frames.empty());
        if (row.frames > 1) {
            EXPECT_EQ(video.frames.back().end, (row.frames * 1000 + 30) / 60);
        } else {
            EXPECT_EQ(video.frames.size(), 1u);
        }
        int width = 0;
        int height = 0;
        int channels = 0;
        unsigned char* png =
            stbi_load((out / "opening.png").c_str(), &width, &height, &channels, 4);
        ASSERT_NE(png, nullptr);
        const std::vector<unsigned char> opening(
            png, png + static_cast<std::size_t>(width) * height * 4);
        stbi_image_free(png);
        EXPECT_TRUE(video.frames.front().rgba == opening) << "the video opens on another frame";
    }
}

TEST_F(RenderVideoTest, RefusesBadOptions) {
    const fs::path trace = WriteTrace("frames 1\n");
    const std::string common = "render --trace '" + trace.string() + "' --out '" +
                               (dir / "o").string() + "' --video '" + (dir / "v.webp").string() +
                               "' ";
    const std::vector<testsupport::Refusal> rows = {
        {"video folder missing", "--video '" + (dir / "nope" / "v.webp").string() + "'", 4,
         "\"" + (dir / "nope" / "v.webp").string() + "\""},
    };
    testsupport::ExpectRefusals(
        rows, [&](const std::string& args) { return Hostsim(common + args); },
        [&] { EXPECT_FALSE(fs::exists(dir / "v.webp")) << "nothing written"; });
}

TEST_F(RenderVideoTest, FailedWriteExits4) {
    // No snapshot, so the video is the only file written; it is far larger than the limit.
    const fs::path trace = WriteTrace("console togglemenu InputCompass\nframes 3\n");
    const fs::path webp = dir / "v.webp";
    // `ulimit -f` counts 512-byte blocks in dash, 1024-byte ones in bash: 8 or 16 KiB.
    const RunResult run = Hostsim("render --trace '" + trace.string() + "' --out '" +
                                      (dir / "o").string() + "' --video '" + webp.string() + "'",
                                  "trap '' XFSZ; ulimit -f 16; exec ");
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.err.find(webp.string()), std::string::npos) << "names the file: " << run.err;
    EXPECT_NE(run.err.find(std::strerror(EFBIG)), std::string::npos) << "says why: " << run.err;
    EXPECT_FALSE(fs::exists(webp)) << "no file under the name";
    EXPECT_TRUE(Strays({"t.trace", "o"}).empty()) << "no temporary file left";

    // The same run without the limit writes it.
    const RunResult whole = Hostsim("render --trace '" + trace.string() + "' --out '" +
                                    (dir / "o").string() + "' --video '" + webp.string() + "'");
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_GT(fs::file_size(webp), 16u * 1024) << "the limit did cut this file short";
}

// ---- progress ----

//------------------------------------------------------------------------------
// [SECTION] ProgressTest
//------------------------------------------------------------------------------

TEST(ProgressTest, FormatsFramesAndTimeLeft) {
    struct Row {
        long done;
        long total;
        double left;
        const char* text;
    };
    const Row rows[] = {
        {1, 100, -1.0, "frame 1/100"},
        {50, 100, 10.0, "frame 50/100, 10 s left"},
        {1, 1000, 999.0, "frame 1/1000, 16 min 39 s left"},
        {3, 10, 2.33, "frame 3/10, 3 s left"},  // Rounded up: never promise too little.
        {100, 100, 0.0, "frame 100/100, 0 s left"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(hostsim::FormatProgress(row.done, row.total, row.left), row.text)
            << row.done << "/" << row.total << " with " << row.left << " s left";
    }
}

TEST(ProgressTest, DrawsOnlyWhenShownAndLongAndThrottled) {
    using Clock = hostsim::Progress::Clock;
    using std::chrono::milliseconds;
    // `frames` frames evenly over `length`, after `load` with no frame.
    const auto runFor = [](bool shown, milliseconds length, long frames,
                           milliseconds load = milliseconds(0)) {
        std::FILE* stream = std::tmpfile();
        const Clock::time_point start = Clock::now();
        {
            hostsim::Progress progress(stream, shown, frames, start);
            for (long i = 1; i <= frames; ++i) {
                progress.Frame(start + load + length * i / frames);
            }
        }
        std::rewind(stream);
        std::string text;
        for (int c; (c = std::fgetc(stream)) != EOF;) {
            text += static_cast<char>(c);
        }
        std::fclose(stream);
        return text;
    };
    const auto count = [](const std::string& text, const std::string& what) {
        long n = 0;
        for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) {
            ++n;
        }
        return n;
    };

    EXPECT_EQ(runFor(false, milliseconds(10000), 1000), "") << "silent when not a terminal";
    EXPECT_EQ(runFor(true, milliseconds(400), 1000), "") << "a short render shows nothing";

    // 10 s over 1000 frames: drawn from 0.5 s on, at most 10 times a second, then cleared.
    const std::string shown = runFor(true, milliseconds(10000), 1000);
    const long lines = count(shown, "hostsim: frame ");
    EXPECT_GE(lines, 90) << "redrawn as it goes";
    EXPECT_LE(lines, 96) << "no more than 10 times a second";
    EXPECT_NE(shown.find("hostsim: frame 50/1000, 10 s left"), std::string::npos)
        << "first line at 0.5 s: " << shown.substr(0, 80);
    EXPECT_NE(shown.find("frame 1000/1000, 0 s left"), std::string::npos) << "the last frame";
    // A slow start (the module loading) does not count against the frames' rate.
    const std::string slowStart = runFor(true, milliseconds(10000), 1000, milliseconds(3000));
    EXPECT_NE(slowStart.find("hostsim: frame 1/1000\r"), std::string::npos)
        << "no time left before there is a rate: " << slowStart.substr(0, 80);
    EXPECT_NE(slowStart.find("hostsim: frame 11/1000, 10 s left"), std::string::npos)
        << "the rate is the frames' own: " << slowStart.substr(0, 120);
    EXPECT_EQ(slowStart.find("min"), std::string::npos) << slowStart.substr(0, 120);

    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.substr(shown.rfind("\r", shown.size() - 2)).find_first_not_of(" \r"),
              std::string::npos)
        << "ends by blanking its line";
}

}  // namespace
