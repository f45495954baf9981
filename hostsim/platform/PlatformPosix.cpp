// The platform layer on Linux and other POSIX systems.

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <system_error>

#include "Platform.h"

namespace hostsim::platform {

//-----------------------------------------------------------------------------
// Text and paths
//-----------------------------------------------------------------------------
// A POSIX path is bytes, UTF-8 by convention: nothing to convert.
std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    return path.string();
}

//-----------------------------------------------------------------------------
// What a name stands for
//-----------------------------------------------------------------------------
std::filesystem::path AbsolutePath(const std::filesystem::path& path) {
    if (path.is_absolute()) {
        return path;
    }
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    return ec ? path : here / path;
}

std::filesystem::path FinalName(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    // The kernel's own limit on the links of one name (ELOOP past it).
    constexpr int kMaxLinks = 40;
    // The names still to walk, the next one last, so that a link's target goes in front of the
    // names that followed the link.
    std::vector<fs::path> left;
    const fs::path absolute = AbsolutePath(path);
    for (const fs::path& name : absolute.relative_path()) {
        left.push_back(name);
    }
    std::reverse(left.begin(), left.end());
    fs::path done = absolute.root_path();
    // Whether `done` exists: below a missing folder nothing is there to be a link.
    bool there = true;
    int links = 0;
    while (!left.empty()) {
        const fs::path name = std::move(left.back());
        left.pop_back();
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            done = done.parent_path();
            continue;
        }
        const fs::path next = done / name;
        struct stat info {};
        there = there && ::lstat(next.c_str(), &info) == 0;
        if (there && S_ISLNK(info.st_mode) && links < kMaxLinks) {
            std::error_code ec;
            const fs::path target = fs::read_symlink(next, ec);
            if (!ec) {
                ++links;
                if (target.is_absolute()) {
                    done = target.root_path();
                }
                const std::size_t at = left.size();
                for (const fs::path& part : target.relative_path()) {
                    left.push_back(part);
                }
                std::reverse(left.begin() + static_cast<std::ptrdiff_t>(at), left.end());
                continue;
            }
        }
        done = next;
    }
    return done;
}

Result<FileKind, int> KindOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return FileKind::Missing;
        }
        return Failure{errno};
    }
    return S_ISREG(info.st_mode)   ? FileKind::Regular
           : S_ISDIR(info.st_mode) ? FileKind::Folder
                                   : FileKind::Other;
}

std::optional<FileId> IdentityOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::filesystem::path::string_type ComparedName(const std::filesystem::path& name) {
    return name.native();
}

std::vector<std::filesystem::path> LoadedFiles() {
    std::vector<std::filesystem::path> files;
    std::set<std::string> seen;
    const auto add = [&](const std::string& name) {
        if (!name.empty() && seen.insert(name).second) {
            files.emplace_back(name);
        }
    };
    std::error_code ec;
    add(std::filesystem::read_symlink("/proc/self/exe", ec).string());
    // Each line of the map that is a file ends in its absolute path: "ADDRESSES PERMS OFFSET
    // DEVICE INODE /path"; none of the fields before it has a slash.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    bool read = false;
    while (std::getline(maps, line)) {
        read = true;
        if (const std::size_t slash = line.find('/'); slash != std::string::npos) {
            add(line.substr(slash));
        }
    }
    // Without /proc: the objects the dynamic linker has loaded (the program itself has no name).
    if (!read) {
        std::vector<std::string> names;
        ::dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* out) {
                if (info->dlpi_name != nullptr) {
                    static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
                }
                return 0;
            },
            &names);
        for (const std::string& name : names) {
            add(name);
        }
    }
    return files;
}

//-----------------------------------------------------------------------------
// The process and its command line
//-----------------------------------------------------------------------------
void PrepareProcess() {
    // Read-only /dev/null makes any write to a stream closed at start fail, which is then
    // reported like any other failed output.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = ::open("/dev/null", O_RDONLY);
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
    }
    // Past a file-size limit a write fails with EFBIG and is reported, instead of the signal
    // ending the run with nothing said.
    std::signal(SIGXFSZ, SIG_IGN);
    // Likewise a write to a pipe or FIFO whose reader went fails with EPIPE and is reported (and
    // the temporary files go), instead of SIGPIPE ending the run.
    std::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> CommandLine(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool IsTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) != 0;
}

bool IsStandardOutput(const std::filesystem::path& path) {
    // stat follows /dev/stdout to what descriptor 1 holds; nothing is opened.
    struct stat named {};
    struct stat out {};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
           named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

std::optional<std::tm> UtcTime(std::time_t when) {
    std::tm utc{};
    if (::gmtime_r(&when, &utc) == nullptr) {
        return std::nullopt;
    }
    return utc;
}

std::filesystem::path EnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::filesystem::path() : std::filesystem::path(value);
}

//-----------------------------------------------------------------------------
// Plugin modules
//-----------------------------------------------------------------------------
Result<ModuleHandle> OpenModule(const std::filesystem::path& path) {
    // Without a slash dlopen would search the library path instead of the current folder.
    const std::string file =
        path.string().find('/') == std::string::npos ? "./" + path.string() : path.string();
    // RTLD_NOW: every symbol the module needs is bound here, so that one no library defines
    // refuses the module now instead of ending the process at its first call. RTLD_LOCAL: the
    // module's symbols stay its own, as a DLL's do.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        return Failure{std::string(error != nullptr ? error : "unknown error")};
    }
    return handle;
}

void* ModuleSymbol(ModuleHandle module, const char* name) {
    return ::dlsym(module, name);
}

void CloseModule(ModuleHandle module) {
    if (module != nullptr) {
        ::dlclose(module);
    }
}

//-----------------------------------------------------------------------------
// Reading a file
//-----------------------------------------------------------------------------
Result<std::vector<unsigned char>> ReadRegularFile(const std::filesystem::path& path) {
    // O_NONBLOCK: the open never waits for a FIFO's writer. A regular file never blocks anyway,
    // so the reads below need no other flags.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return Failure{std::string(std::strerror(errno))};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Failure{"not a regular file"};
    }
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    unsigned char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            return Failure{std::string(std::strerror(code))};
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

//-----------------------------------------------------------------------------
// Writing a file
//-----------------------------------------------------------------------------
int ErrorExists() {
    return EEXIST;
}
int ErrorNoReader() {
    return ENXIO;
}
int ErrorIsFolder() {
    return EISDIR;
}
int ErrorNotOpen() {
    return EBADF;
}

std::string ErrorText(int code) {
    return std::generic_category().message(code);
}

bool NamesDevice(const std::filesystem::path& /*path*/) {
    return false;
}

Result<FileHandle, int> CreateExclusive(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return Failure{errno};
    }
    return FileHandle{fd};
}

Result<OpenedFile, int> OpenStraightThrough(const std::filesystem::path& path) {
    // O_NONBLOCK for the open alone: a FIFO that no process reads fails with ENXIO at once.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return Failure{errno};
    }
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int code = errno;
        ::close(fd);
        return Failure{code};
    }
    return OpenedFile{fd, S_ISREG(info.st_mode)};
}

bool IsPipe(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

int WriteAll(FileHandle file, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(static_cast<int>(file), bytes, size);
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

int CloseFile(FileHandle file) {
    return ::close(static_cast<int>(file)) == 0 ? 0 : errno;
}

Result<OpenedFile, int> OpenInPlace(const std::filesystem::path& path) {
    // O_NONBLOCK: a FIFO no process reads fails with ENXIO instead of waiting for one. It stays
    // set, which changes nothing for a regular file.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return Failure{errno};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        ::close(fd);
        return Failure{code};
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return OpenedFile{};
    }
    return OpenedFile{fd, true};
}

int WriteAllAt(FileHandle file, const unsigned char* bytes, std::size_t size, std::int64_t offset) {
    while (size > 0) {
        const ssize_t wrote =
            ::pwrite(static_cast<int>(file), bytes, size, static_cast<off_t>(offset));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            // A write that takes nothing would be tried for ever: it fails as EIO.
            return wrote < 0 ? errno : EIO;
        }
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
        offset += wrote;
    }
    return 0;
}

int CutTo(FileHandle file, std::int64_t size) {
    return ::ftruncate(static_cast<int>(file), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void RemoveFile(const std::filesystem::path& path) {
    ::unlink(path.c_str());
}

long ProcessId() {
    return static_cast<long>(::getpid());
}

//-----------------------------------------------------------------------------
// Signals that end the process
//-----------------------------------------------------------------------------
void InstallOneShotHandler(void (*handler)(int), const int* signals, int count) {
    for (int i = 0; i < count; ++i) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        // Back to the default on entry, and not blocked: raising it again ends the process.
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(signals[i], &action, nullptr);
    }
}

// Async-signal-safe: only unlink.
void RemoveFileFromSignalHandler(const std::filesystem::path::value_type* path) {
    ::unlink(path);
}

void RaiseAgain(int signal) {
    ::raise(signal);
}

}  // namespace hostsim::platform
