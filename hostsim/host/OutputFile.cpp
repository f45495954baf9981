// Output files written to a temporary name beside the target and renamed into place when whole.

#include "OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace hostsim {

namespace {
// Tells apart the temporary files of one process.
std::atomic<unsigned> gSerial{0};
}  // namespace

OutputFile::~OutputFile() {
    Discard();
}

std::string OutputFile::Fail(const std::string& what, int code) const {
    return "cannot write " + path_.string() + ": " + what + std::strerror(code);
}

bool OutputFile::Open(const std::filesystem::path& path, std::string* error) {
    Discard();
    path_ = path;
    errno_ = 0;
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // A hidden name in the same folder, so that the rename stays on one filesystem; a long name
    // is cut so that the temporary one still fits a folder entry.
    const std::string stem = path.filename().string().substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = folder / ("." + stem + "." + std::to_string(::getpid()) + "." +
                               std::to_string(gSerial.fetch_add(1)) + ".tmp");
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0 || errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        const int code = errno;
        temporary_.clear();
        if (error != nullptr) {
            *error = Fail("", code);
        }
        return false;
    }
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
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            errno_ = errno;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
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
    if (::close(fd) != 0) {
        return fail("", errno);
    }
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        return fail("cannot put it in place: ", errno);
    }
    temporary_.clear();
    return true;
}

void OutputFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool WriteFileAtomically(const std::filesystem::path& path, const void* data, std::size_t size,
                         std::string* error) {
    OutputFile file;
    if (!file.Open(path, error)) {
        return false;
    }
    file.Write(data, size);
    return file.Commit(error);
}

}  // namespace hostsim
