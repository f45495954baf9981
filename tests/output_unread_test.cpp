// An output that nothing reads: a FIFO without a reader and a socket both refuse the open at once
// with ENXIO, but only the FIFO is said to have no process reading it.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "outputs/OutputFile.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(OutputUnread, OnlyAFifoIsSaidToHaveNoReader) {
    const testsupport::TestDir dir("output-unread");
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
    const fs::path socket = dir / "socket";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0) << std::strerror(errno);
    // Bound by its name in the test's folder: the whole path is longer than a socket address holds.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "socket");
    const fs::path before = fs::current_path();
    fs::current_path(dir.Path());
    const int bound =
        ::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int why = errno;
    fs::current_path(before);
    ASSERT_EQ(bound, 0) << std::strerror(why);

    struct Row {
        const char* what;
        fs::path path;
        bool saidUnread;
    };
    const Row rows[] = {{"a FIFO", fifo, true}, {"a socket", socket, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        hostsim::OutputFile output;
        const auto opened = output.Open(row.path);
        EXPECT_FALSE(opened);
        const std::string& error = opened.Why();
        const std::string unread = "cannot write " + row.path.string() + ": no process reads it: ";
        EXPECT_EQ(error.find(unread) != std::string::npos, row.saidUnread) << error;
        EXPECT_NE(error.find(std::strerror(ENXIO)), std::string::npos) << error;
    }
    ::close(listening);
}

}  // namespace
