// Output files that never destroy what stands under their name by mistake.
//
// What the name is decides how it is written:
// - a regular file, or a name that does not exist yet: the bytes go to a temporary file beside it,
//   which is renamed over it only once everything was written and closed without an error. A
//   failed write thus never leaves a cut-short file under the name;
// - a symlink: followed to what it names (through every link), and written as that is. A link to
//   a regular file gets its temporary beside the target, so the link stays a link;
// - anything else that exists (a character device, a FIFO or pipe, a socket): written straight
//   through, as `cp` and shells do, with every write checked. It is opened without blocking, so a
//   FIFO that no process reads is refused at once instead of hanging the run;
// - a folder: refused.
//
// Temporary names are `.NAME.hostsim-PID.N.tmp`. Once RemoveTemporariesOnSignals ran, SIGINT and
// SIGTERM remove every temporary file still open before the process ends by that signal.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Platform.h"
#include "platform/Result.h"

namespace hostsim {

class OutputFile {
public:
    OutputFile() = default;
    // Discards the temporary file unless Commit succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Starts writing `path`: creates its temporary file, or opens what is written straight
    // through. Fails naming the file and the reason.
    Result<Done> Open(const std::filesystem::path& path);
    // Appends bytes. The first failure sticks: later writes do nothing and Commit reports it.
    bool Write(const void* data, std::size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    // Closes the file and, for a temporary one, renames it over the target. Fails on any failure
    // since Open, naming the file; a target written through a temporary file is then left as it
    // was.
    Result<Done> Commit();
    // Removes the temporary file (the target is left as it was), or closes what was written
    // straight through.
    void Discard();

    bool IsOpen() const { return fd_ != platform::kNoFile; }
    // The name as given to Open.
    const std::filesystem::path& Path() const { return path_; }
    // True when the bytes go straight to the target (no temporary file, nothing to rename).
    bool WritesThrough() const { return IsOpen() && temporary_.empty(); }

private:
    std::string Fail(const std::string& what, int code) const;
    void ForgetTemporary();

    std::filesystem::path path_;
    std::filesystem::path target_;  // what the temporary file is renamed to
    std::filesystem::path temporary_;
    platform::FileHandle fd_ = platform::kNoFile;
    int slot_ = -1;  // the temporary's entry for the signal clean-up, -1 when none
    int errno_ = 0;  // the first write error (the system's number, see platform::ErrorText)
};

// Writes `size` bytes to `path` through an OutputFile. Fails naming the file and the reason.
Result<Done> WriteFileAtomically(const std::filesystem::path& path, const void* data,
                                 std::size_t size);

// From now on SIGINT and SIGTERM remove the temporary files of every OutputFile still open, then
// end the process by the same signal (a shell shows 130 and 143). Call once, early in main,
// before any library installs handlers of its own (SDL keeps a handler it finds).
void RemoveTemporariesOnSignals();

}  // namespace hostsim
