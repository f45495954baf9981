// The session recorder: changes into trace lines, frame by frame, in one write per frame.

#include "TraceRecorder.h"

#include <algorithm>
#include <variant>

#include "Trace.h"
#include "host/Keys.h"
#include "outputs/OutputCheck.h"
#include "text/Utf8.h"

namespace hostsim {

TraceRecorder::~TraceRecorder() {
    Close();
}

Result<Done> TraceRecorder::Open(const std::filesystem::path& path, int width, int height,
                                 const std::vector<std::string>& header) {
    // Written in place, not through OutputFile's temporary and rename: a recording must be on
    // disk, under its name, while the session runs, so that a session ended by a signal or a
    // crash still leaves everything up to its last frame. Opened without blocking (a FIFO would
    // wait for a reader) and kept only when it is a regular file, the one kind that can be
    // rewritten in place and cut back; only then is it emptied.
    path_ = path;
    const auto fail = [&](int code) -> Result<Done> {
        if (fd_ != platform::kNoFile) {
            platform::CloseFile(fd_);
            fd_ = platform::kNoFile;
        }
        return Failure{
            "cannot write the recording " + platform::PathToUtf8(path) + ": " +
            (code == 0 ? std::string("it is not a regular file") : platform::ErrorText(code))};
    };
    // Held against what is loaded now: a library loaded since the output check is never cut.
    if (const auto free = CheckNotLoadedNow(path); !free) {
        return Failure{"cannot write the recording " + platform::PathToUtf8(path) + ": " +
                       free.Why()};
    }
    bool regular = false;
    if (const int code = platform::OpenInPlace(path, &fd_, &regular); code != 0 || !regular) {
        return fail(code);
    }
    if (const int code = platform::CutTo(fd_, 0); code != 0) {
        return fail(code);
    }
    std::string text = FormatTraceLine(cmd::Screen{width, height}) + "\n";
    for (const std::string& line : header) {
        text += "# " + line + "\n";
    }
    errno_ = 0;
    tail_ = 0;
    run_ = 0;
    wholeTail_ = 0;
    wholeLine_.clear();
    if (!WriteAt(text)) {
        return fail(errno_);
    }
    tail_ = static_cast<std::int64_t>(text.size());
    wholeTail_ = tail_;
    held_ = InputState{};
    settingsShown_ = false;
    return Done{};
}

std::string TraceRecorder::TypedText(std::u32string_view typed) {
    std::string text;
    for (char32_t c : typed) {
        if (c != U'\n' && c != U'\r' && c != 0) {
            AppendEncodedUtf8(c, text);
        }
    }
    return text;
}

void TraceRecorder::Add(std::string_view line) {
    pending_ += line;
    pending_ += '\n';
}

void TraceRecorder::Game(const GameChange& change) {
    if (!IsOpen()) {
        return;
    }
    const std::string line =
        std::visit([](const auto& each) { return FormatTraceLine(each); }, change);
    const std::lock_guard lock(mutex_);
    Add(line);
}

void TraceRecorder::Console(std::string_view line) {
    if (!IsOpen()) {
        return;
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    if (line.empty()) {
        // The host runs nothing for a blank line.
        return;
    }
    const bool controls = std::any_of(line.begin(), line.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 && c != '\t';
    });
    const std::lock_guard lock(mutex_);
    if (line.find('#') != std::string_view::npos || controls || FindInvalidUtf8(line)) {
        // A trace line cannot hold it (a '#' starts a comment). No window or plugin the host
        // knows has such a name, so the host ran it to no effect but its message: kept as a note.
        Add("# console line not replayable: " + EscapedControls(line));
        return;
    }
    Add(FormatTraceLine(cmd::Console{std::string(line)}));
}

void TraceRecorder::BeforeFrame(const InputState& input, bool settingsShown) {
    if (!IsOpen()) {
        return;
    }
    const std::lock_guard lock(mutex_);
    if (settingsShown != settingsShown_) {
        settingsShown_ = settingsShown;
        Add(FormatTraceLine(cmd::Settings{settingsShown}));
    }
    if (input.mouseX != held_.mouseX || input.mouseY != held_.mouseY) {
        held_.mouseX = input.mouseX;
        held_.mouseY = input.mouseY;
        Add(FormatTraceLine(cmd::Mouse{input.mouseX, input.mouseY}));
    }
    // `press` sets Ctrl as it says and `release` clears it; what is left over goes as
    // `keydown ctrl` or `keyup ctrl`.
    if (input.mouseDown != held_.mouseDown) {
        held_.mouseDown = input.mouseDown;
        held_.ctrl = input.mouseDown && input.ctrl;
        Add(input.mouseDown ? FormatTraceLine(cmd::Press{input.ctrl})
                            : FormatTraceLine(cmd::Release{}));
    }
    if (input.ctrl != held_.ctrl) {
        held_.ctrl = input.ctrl;
        Add(input.ctrl ? FormatTraceLine(cmd::KeyDown{-1, true})
                       : FormatTraceLine(cmd::KeyUp{-1, true}));
    }
    const auto holds = [](const std::vector<int>& keys, int key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    for (int key : held_.keysDown) {
        if (!holds(input.keysDown, key)) {
            Add(FormatTraceLine(cmd::KeyUp{key, false}));
        }
    }
    std::erase_if(held_.keysDown, [&](int key) { return !holds(input.keysDown, key); });
    for (int key : input.keysDown) {
        // A key no name reaches cannot be replayed; the window only holds named ones.
        if (!holds(held_.keysDown, key) && !KeyNameOfIndex(key).empty()) {
            held_.keysDown.push_back(key);
            Add(FormatTraceLine(cmd::KeyDown{key, false}));
        }
    }
    if (std::string text = TypedText(input.text); !text.empty()) {
        Add(FormatTraceLine(cmd::Text{std::move(text)}));
    }
    sealed_ = pending_.size();
}

std::string TraceRecorder::FramesLine() const {
    return FormatTraceLine(cmd::Frames{run_}) + "\n";
}

namespace {
const unsigned char* BytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}
}  // namespace

bool TraceRecorder::WriteAt(std::string_view bytes) {
    if (fd_ == platform::kNoFile || errno_ != 0) {
        return false;
    }
    if (const int code = platform::WriteAllAt(fd_, BytesOf(bytes), bytes.size(), tail_);
        code != 0) {
        // A short write ends in a failed one (a full disk, the file size limit): either may have
        // left a cut line, so the file goes back to how the last whole frame left it.
        errno_ = code;
        CutBackToLastFrame();
        return false;
    }
    return true;
}

void TraceRecorder::CutBackToLastFrame() {
    // The failed write started at the closing frames line or after it: everything before that
    // line is as the last whole frame left it. The line itself is written back as it stood (the
    // room it took is there again once the file is cut); if even that fails, the file ends
    // before it, where the frame with the last changes begins its run.
    const std::int64_t tail = wholeTail_;
    if (platform::CutTo(fd_, tail) != 0) {
        return;
    }
    const std::string_view line = wholeLine_;
    if (platform::WriteAllAt(fd_, BytesOf(line), line.size(), tail) != 0) {
        platform::CutTo(fd_, tail);
    }
}

bool TraceRecorder::AfterFrame() {
    if (!IsOpen()) {
        return true;
    }
    const std::lock_guard lock(mutex_);
    if (errno_ != 0) {
        return false;
    }
    const bool changed = sealed_ > 0;
    if (!changed && run_ > 0 && run_ < kMaxTraceFrames) {
        // A quiet frame: the closing frames line counts one more, rewritten where it stands.
        ++run_;
        if (!WriteAt(FramesLine())) {
            return false;
        }
        wholeLine_ = FramesLine();
        return true;
    }
    // The changes (if any) after the closing frames line, then a run of one frame: the frame
    // just drawn.
    if (run_ > 0) {
        tail_ += static_cast<std::int64_t>(FramesLine().size());
    }
    frame_.assign(pending_, 0, sealed_);
    pending_.erase(0, sealed_);
    sealed_ = 0;
    const auto changes = static_cast<std::int64_t>(frame_.size());
    run_ = 1;
    frame_ += FramesLine();
    if (!WriteAt(frame_)) {
        return false;
    }
    tail_ += changes;
    wholeTail_ = tail_;
    wholeLine_ = FramesLine();
    return true;
}

Result<Done> TraceRecorder::Close() {
    if (fd_ == platform::kNoFile) {
        return Done{};
    }
    // Changes made after the last frame never showed; a replay ends where the session did.
    int code = errno_;
    if (const int closed = platform::CloseFile(fd_); closed != 0 && code == 0) {
        code = closed;
    }
    fd_ = platform::kNoFile;
    if (code != 0) {
        return Failure{"cannot write the recording " + platform::PathToUtf8(path_) + ": " +
                       platform::ErrorText(code) +
                       (errno_ != 0 ? " (it ends with the last frame written whole)" : "")};
    }
    return Done{};
}

}  // namespace hostsim
