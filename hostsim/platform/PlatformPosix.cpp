// The platform layer on Linux and other POSIX systems.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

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
}

std::vector<std::string> CommandLine(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool IsTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) != 0;
}

bool UtcTime(std::time_t when, std::tm* out) {
    return ::gmtime_r(&when, out) != nullptr;
}

//-----------------------------------------------------------------------------
// Plugin modules
//-----------------------------------------------------------------------------
ModuleHandle OpenModule(const std::filesystem::path& path, std::string* why) {
    // Without a slash dlopen would search the library path instead of the current folder.
    const std::string file =
        path.string().find('/') == std::string::npos ? "./" + path.string() : path.string();
    // RTLD_LOCAL: the module's symbols stay its own, as a DLL's do.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        *why = error != nullptr ? error : "unknown error";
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
bool ReadRegularFile(const std::filesystem::path& path, std::vector<unsigned char>* bytes,
                     std::string* why) {
    // O_NONBLOCK: the open never waits for a FIFO's writer. A regular file never blocks anyway,
    // so the reads below need no other flags.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = "not a regular file";
        ::close(fd);
        return false;
    }
    bytes->clear();
    bytes->reserve(static_cast<std::size_t>(info.st_size));
    unsigned char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

}  // namespace hostsim::platform
