// Output files: written whole through a temporary name beside a regular target, or straight
// through to anything else; the temporaries are removed on SIGINT and SIGTERM.

// [SECTION] Platform: the operating system's calls (POSIX)
// [SECTION] Temporaries the signal clean-up removes
// [SECTION] What a name stands for
// [SECTION] OutputFile

#include "OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace hostsim {

namespace fs = std::filesystem;

//-----------------------------------------------------------------------------
// [SECTION] Platform: the operating system's calls (POSIX)
//-----------------------------------------------------------------------------
// Everything below the section uses only these. Each returns 0 or an errno value.
namespace posix {
namespace {

// Creates `path` for writing; fails with EEXIST when something is there.
int CreateExclusive(const fs::path& path, int* fd) {
    *fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return *fd >= 0 ? 0 : errno;
}

// Opens something that is not a regular file for writing, without ever blocking in open (a FIFO
// that no process reads fails with ENXIO), then makes its writes blocking again. `regular` says
// whether it turned out to be a regular file after all (it changed since it was looked at).
int OpenStraightThrough(const fs::path& path, int* fd, bool* regular) {
    *fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (*fd < 0) {
        return errno;
    }
    struct stat info {};
    const int flags = ::fcntl(*fd, F_GETFL);
    if (::fstat(*fd, &info) != 0 || flags == -1 ||
        ::fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int code = errno;
        ::close(*fd);
        *fd = -1;
        return code;
    }
    *regular = S_ISREG(info.st_mode);
    return 0;
}

int WriteAll(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int Close(int fd) {
    return ::close(fd) == 0 ? 0 : errno;
}

int Replace(const fs::path& from, const fs::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void Remove(const fs::path& path) {
    ::unlink(path.c_str());
}

long ProcessId() {
    return static_cast<long>(::getpid());
}

// Async-signal-safe: only unlink.
void RemoveFromSignalHandler(const char* path) {
    ::unlink(path);
}

void InstallHandler(void (*handler)(int), const int* signals, int count) {
    for (int i = 0; i < count; ++i) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        // Back to the default on entry, and not blocked: raising it again ends the process.
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(signals[i], &action, nullptr);
    }
}

void RaiseAgain(int signal) {
    ::raise(signal);
}

}  // namespace
}  // namespace posix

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
    char path[kSlotPath] = {};
};

Slot gSlots[kSlots];

// Tells apart the temporary files of one process.
std::atomic<unsigned> gSerial{0};

int RememberTemporary(const fs::path& path) {
    const std::string& name = path.native();
    if (name.size() >= kSlotPath) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (gSlots[i].taken.compare_exchange_strong(expected, true)) {
            Slot& slot = gSlots[i];
            slot.version.fetch_add(1);
            std::memcpy(slot.path, name.c_str(), name.size() + 1);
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
    char path[kSlotPath];
    for (Slot& slot : gSlots) {
        const unsigned before = slot.version.load();
        if ((before & 1u) != 0 || !slot.live.load()) {
            continue;
        }
        std::memcpy(path, slot.path, kSlotPath);
        path[kSlotPath - 1] = '\0';
        if (slot.version.load() == before && slot.live.load()) {
            posix::RemoveFromSignalHandler(path);
        }
    }
    posix::RaiseAgain(signal);
}

}  // namespace

void RemoveTemporariesOnSignals() {
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
    posix::InstallHandler(&RemoveTemporariesAndEnd, kSignals, 2);
}

//-----------------------------------------------------------------------------
// [SECTION] What a name stands for
//-----------------------------------------------------------------------------
namespace {

enum class Standing { Nothing, RegularFile, Folder, Other };

// What `path` names once every symlink is followed.
Standing StandingOf(const fs::path& path, std::error_code& ec) {
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        ec.clear();
        return Standing::Nothing;
    }
    if (ec) {
        return Standing::Other;
    }
    switch (status.type()) {
        case fs::file_type::regular:
            return Standing::RegularFile;
        case fs::file_type::directory:
            return Standing::Folder;
        default:
            return Standing::Other;
    }
}

// The name at the end of `path`'s chain of symlinks (`path` itself when it is none). A link that
// names nothing yet gives the name it points at, as `cp` writes through it. Fails with ELOOP
// past 40 links.
fs::path FollowLinks(fs::path path, std::error_code& ec) {
    for (int hops = 0; hops < 40; ++hops) {
        if (!fs::is_symlink(fs::symlink_status(path, ec))) {
            ec.clear();
            return path;
        }
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) {
            return path;
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return path;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] OutputFile
//-----------------------------------------------------------------------------

OutputFile::~OutputFile() {
    Discard();
}

std::string OutputFile::Fail(const std::string& what, int code) const {
    return "cannot write " + path_.string() + ": " + what + std::generic_category().message(code);
}

bool OutputFile::Open(const fs::path& path, std::string* error) {
    Discard();
    path_ = path;
    errno_ = 0;
    const auto fail = [&](const std::string& what, int code) {
        if (error != nullptr) {
            *error = Fail(what, code);
        }
        return false;
    };
    std::error_code ec;
    const Standing standing = StandingOf(path, ec);
    if (standing == Standing::Folder) {
        return fail("", EISDIR);
    }
    if (standing == Standing::Other) {
        if (ec) {
            return fail("", ec.value());
        }
        bool regular = false;
        if (const int code = posix::OpenStraightThrough(path, &fd_, &regular); code != 0) {
            return fail(code == ENXIO ? "no process reads it: " : "", code);
        }
        if (!regular) {
            return true;
        }
        // It became a regular file since it was looked at: written whole after all.
        posix::Close(fd_);
        fd_ = -1;
    }
    // Beside the file the name stands for, so that the rename stays on one filesystem and a
    // symlink keeps pointing at it.
    const fs::path target = FollowLinks(path, ec);
    if (ec) {
        return fail("", ec.value());
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // A hidden name that says whose it is; a long name is cut so that the temporary one still
    // fits a folder entry.
    const std::string stem = target.filename().string().substr(0, 200);
    int code = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = folder / ("." + stem + ".hostsim-" + std::to_string(posix::ProcessId()) + "." +
                               std::to_string(gSerial.fetch_add(1)) + ".tmp");
        code = posix::CreateExclusive(temporary_, &fd_);
        if (code != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        temporary_.clear();
        return fail("", code);
    }
    target_ = target;
    slot_ = RememberTemporary(temporary_);
    return true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
    if (fd_ < 0) {
        errno_ = errno_ != 0 ? errno_ : EBADF;
        return false;
    }
    if (errno_ != 0) {
        return false;
    }
    errno_ = posix::WriteAll(fd_, static_cast<const unsigned char*>(data), size);
    return errno_ == 0;
}

bool OutputFile::Commit(std::string* error) {
    const auto fail = [&](const std::string& what, int code) {
        if (error != nullptr) {
            *error = Fail(what, code);
        }
        Discard();
        return false;
    };
    if (fd_ < 0) {
        return fail("", errno_ != 0 ? errno_ : EBADF);
    }
    if (errno_ != 0) {
        return fail("", errno_);
    }
    const int fd = fd_;
    fd_ = -1;
    if (const int code = posix::Close(fd); code != 0) {
        return fail("", code);
    }
    if (temporary_.empty()) {
        return true;
    }
    if (const int code = posix::Replace(temporary_, target_); code != 0) {
        return fail("cannot put it in place: ", code);
    }
    ForgetTemporary();
    return true;
}

void OutputFile::ForgetTemporary() {
    ForgetSlot(slot_);
    slot_ = -1;
    temporary_.clear();
}

void OutputFile::Discard() {
    if (fd_ >= 0) {
        posix::Close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        posix::Remove(temporary_);
        ForgetTemporary();
    }
}

bool WriteFileAtomically(const fs::path& path, const void* data, std::size_t size,
                         std::string* error) {
    OutputFile file;
    if (!file.Open(path, error)) {
        return false;
    }
    file.Write(data, size);
    return file.Commit(error);
}

}  // namespace hostsim
