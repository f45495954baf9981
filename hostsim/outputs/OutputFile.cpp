// Output files: written whole through a temporary name beside a regular target, or straight
// through to anything else; the temporaries are removed on SIGINT and SIGTERM.

// [SECTION] Temporaries the signal clean-up removes
// [SECTION] OutputFile

#include "OutputFile.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <system_error>

#include "OutputCheck.h"
#include "platform/Platform.h"

namespace hostsim {

namespace fs = std::filesystem;

// The operating system's calls are the platform layer's (platform/Platform.h): file creation,
// writes, the rename into place, the signal handler.

//-----------------------------------------------------------------------------
// [SECTION] Temporaries the signal clean-up removes
//-----------------------------------------------------------------------------
// A fixed table the handler can read without a lock or an allocation. A slot's version is odd
// while its name is being written; the handler takes a name only when the version it read before
// and after copying it is the same even number and the slot was in use.
namespace {

constexpr int kSlots = 16;
constexpr std::size_t kSlotPath = 4096;

struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<bool> live{false};
    std::atomic<unsigned> version{0};
    fs::path::value_type path[kSlotPath] = {};
};

Slot gSlots[kSlots];

// Tells apart the temporary files of one process.
std::atomic<unsigned> gSerial{0};

int RememberTemporary(const fs::path& path) {
    const fs::path::string_type& name = path.native();
    if (name.size() >= kSlotPath) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (gSlots[i].taken.compare_exchange_strong(expected, true)) {
            Slot& slot = gSlots[i];
            slot.version.fetch_add(1);
            std::memcpy(slot.path, name.c_str(), (name.size() + 1) * sizeof(fs::path::value_type));
            slot.version.fetch_add(1);
            slot.live.store(true);
            return i;
        }
    }
    return -1;
}

void ForgetSlot(int index) {
    if (index >= 0) {
        gSlots[index].live.store(false);
        gSlots[index].taken.store(false);
    }
}

void RemoveTemporariesAndEnd(int signal) {
    fs::path::value_type path[kSlotPath];
    for (Slot& slot : gSlots) {
        const unsigned before = slot.version.load();
        if ((before & 1u) != 0 || !slot.live.load()) {
            continue;
        }
        std::memcpy(path, slot.path, sizeof path);
        path[kSlotPath - 1] = '\0';
        if (slot.version.load() == before && slot.live.load()) {
            platform::RemoveFileFromSignalHandler(path);
        }
    }
    platform::RaiseAgain(signal);
}

}  // namespace

void RemoveTemporariesOnSignals() {
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
    platform::InstallOneShotHandler(&RemoveTemporariesAndEnd, kSignals, 2);
}

//-----------------------------------------------------------------------------
// [SECTION] OutputFile
//-----------------------------------------------------------------------------

OutputFile::~OutputFile() {
    Discard();
}

std::string OutputFile::Fail(const std::string& what, int code) const {
    return "cannot write " + platform::PathToUtf8(path_) + ": " + what + platform::ErrorText(code);
}

Result<Done> OutputFile::Open(const fs::path& path) {
    Discard();
    path_ = path;
    errno_ = 0;
    const auto fail = [&](const std::string& what, int code) -> Result<Done> {
        return Failure{Fail(what, code)};
    };
    // What the name stands for, as the system resolves it (platform::KindOf follows every link).
    int looked = 0;
    const platform::FileKind kind = platform::KindOf(path, &looked);
    if (kind == platform::FileKind::Folder) {
        return fail("", platform::ErrorIsFolder());
    }
    if (kind == platform::FileKind::Unknown) {
        return fail("", looked);
    }
    // Held against what is loaded now, not only at the output check: a library loaded since (a
    // GL driver) is never replaced, nor written through.
    if (const auto free = CheckNotLoadedNow(path); !free) {
        return Failure{"cannot write " + platform::PathToUtf8(path_) + ": " + free.Why()};
    }
    if (kind == platform::FileKind::Other) {
        bool regular = false;
        if (const int code = platform::OpenStraightThrough(path, &fd_, &regular); code != 0) {
            // A FIFO or pipe no process reads says so; a socket fails the same way, but is none.
            const bool unread = code == platform::ErrorNoReader() && platform::IsPipe(path);
            return fail(unread ? "no process reads it: " : "", code);
        }
        if (!regular) {
            return Done{};
        }
        // It became a regular file since it was looked at: written whole after all.
        platform::CloseFile(fd_);
        fd_ = platform::kNoFile;
    }
    // Beside the file the name finally stands for (every link followed, a dangling one to the
    // name it points at), so that the rename stays on one filesystem and a symlink keeps
    // pointing at it.
    const fs::path target = platform::FinalName(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // A hidden name that says whose it is; a long name is cut so that the temporary one still
    // fits a folder entry.
    const std::string stem = platform::PathToUtf8(target.filename()).substr(0, 200);
    int code = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = folder / platform::PathFromUtf8("." + stem + ".hostsim-" +
                                                     std::to_string(platform::ProcessId()) + "." +
                                                     std::to_string(gSerial.fetch_add(1)) + ".tmp");
        code = platform::CreateExclusive(temporary_, &fd_);
        if (code != platform::ErrorExists()) {
            break;
        }
    }
    if (fd_ == platform::kNoFile) {
        temporary_.clear();
        return fail("", code);
    }
    target_ = target;
    slot_ = RememberTemporary(temporary_);
    return Done{};
}

bool OutputFile::Write(const void* data, std::size_t size) {
    if (fd_ == platform::kNoFile) {
        errno_ = errno_ != 0 ? errno_ : platform::ErrorNotOpen();
        return false;
    }
    if (errno_ != 0) {
        return false;
    }
    errno_ = platform::WriteAll(fd_, static_cast<const unsigned char*>(data), size);
    return errno_ == 0;
}

Result<Done> OutputFile::Commit() {
    const auto fail = [&](const std::string& what, int code) -> Result<Done> {
        std::string why = Fail(what, code);
        Discard();
        return Failure{std::move(why)};
    };
    if (fd_ == platform::kNoFile) {
        return fail("", errno_ != 0 ? errno_ : platform::ErrorNotOpen());
    }
    if (errno_ != 0) {
        return fail("", errno_);
    }
    const platform::FileHandle fd = fd_;
    fd_ = platform::kNoFile;
    if (const int code = platform::CloseFile(fd); code != 0) {
        return fail("", code);
    }
    if (temporary_.empty()) {
        return Done{};
    }
    if (const int code = platform::RenameOver(temporary_, target_); code != 0) {
        return fail("cannot put it in place: ", code);
    }
    ForgetTemporary();
    return Done{};
}

void OutputFile::ForgetTemporary() {
    ForgetSlot(slot_);
    slot_ = -1;
    temporary_.clear();
}

void OutputFile::Discard() {
    if (fd_ != platform::kNoFile) {
        platform::CloseFile(fd_);
        fd_ = platform::kNoFile;
    }
    if (!temporary_.empty()) {
        platform::RemoveFile(temporary_);
        ForgetTemporary();
    }
}

Result<Done> WriteFileAtomically(const fs::path& path, const void* data, std::size_t size) {
    OutputFile file;
    if (Result<Done> opened = file.Open(path); !opened) {
        return opened;
    }
    file.Write(data, size);
    return file.Commit();
}

}  // namespace hostsim
