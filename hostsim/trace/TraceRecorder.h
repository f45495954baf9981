// A live session taken down as a trace, frame by frame: what changed before each drawn frame
// (game changes as the game loop's observer sees them, the settings page, the pointer and its
// button, keys held, typed text, console lines), then `frames N` for the run of frames since. The
// file is whole after every frame: each frame's lines go out in one write once the frame is drawn,
// so a session ended by a signal or a crash leaves a trace that replays up to its last frame.
//
// The frames line closing the file is rewritten in place as quiet frames pass (its count only
// grows, so the new line is never shorter than the one it covers), and a frame with changes
// writes them after it followed by a fresh `frames 1`. Every write thus leaves a file that ends
// with a complete frames line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/Host.h"
#include "platform/Platform.h"
#include "platform/Result.h"
#include "pluginsdk/GameStateStore.h"

namespace hostsim {

class TraceRecorder {
public:
    TraceRecorder() = default;
    // Closes the file (Close).
    ~TraceRecorder();
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    // Creates `path` (emptying the regular file that stood there; anything else, a FIFO say, is
    // refused without blocking) and writes the header: `screen WxH`, then
    // `header`'s lines as comments. Fails naming the file and the reason.
    Result<Done> Open(const std::filesystem::path& path, int width, int height,
                      const std::vector<std::string>& header);
    bool IsOpen() const { return fd_ != platform::kNoFile; }

    // A change to the game (the game loop's observer; from any thread).
    void Game(const GameChange& change);
    // A console line the user ran (not one a plugin sent: the replayed plugin sends that itself).
    void Console(std::string_view line);

    // Just before a frame draws: what the host shows Dear ImGui (`input`, before the frame takes
    // its text) and the settings page, against what the trace holds so far. What is recorded
    // after this belongs to the next frame.
    void BeforeFrame(const InputState& input, bool settingsShown);
    // After the frame: its lines and the run of frames, in one write. Returns false once a write
    // failed: the file was cut back to the end of the last frame written whole, nothing more is
    // written, and Close reports the failure. The session should end then.
    bool AfterFrame();

    // Writes the last run of frames and closes. Fails on any failed write since Open (the first
    // one is kept).
    Result<Done> Close();

private:
    // Typed code points as UTF-8 without line ends: no line of a trace can hold them, and
    // single-line fields ignore them. Empty when nothing is left to write.
    static std::string TypedText(std::u32string_view typed);

    void Add(std::string_view line);
    // Writes at tail_; on a failed or short write keeps the error and cuts the file back.
    bool WriteAt(std::string_view bytes);
    void CutBackToLastFrame();
    std::string FramesLine() const;

    std::filesystem::path path_;
    platform::FileHandle fd_ = platform::kNoFile;
    int errno_ = 0;  // the first write error (the system's number, see platform::ErrorText)

    // Guards pending_ and sealed_: game changes may be posted from another thread than the frame.
    std::mutex mutex_;
    std::string pending_;
    // The bytes of pending_ that belong to the frame being drawn.
    std::size_t sealed_ = 0;
    std::string frame_;  // scratch for one write

    // Where the closing frames line starts, and the frames it counts.
    std::int64_t tail_ = 0;
    long run_ = 0;
    // The file as the last whole frame left it: where its closing frames line starts, and that
    // line ("" before the first frame).
    std::int64_t wholeTail_ = 0;
    std::string wholeLine_;

    // What a replay holds so far.
    InputState held_;
    bool settingsShown_ = false;
};

}  // namespace hostsim
