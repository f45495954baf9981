// hostsim run as a child process, for the tests of what needs one: exit statuses, the files a run
// leaves, signals, file-size limits, closed standard streams and the loader. `HostsimRun` draws
// through the headless renderer; `NoPixelsRun` (--no-pixels) draws for the dump alone, without
// GL. What needs no process of its own is tested in process (support/RenderInProcess.h).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Child.h"
#include "support/TestSupport.h"

namespace testsupport {

// The exit status (-1 for a signal or a hang), the signal that ended it (0 if none did), the
// peak resident set, stdout and stderr.
using Outcome = ChildRun;

enum class Stdout { Captured, Device, Closed };

struct HostsimLaunch {
    std::vector<std::string> args{};
    Stdout stdoutTo = Stdout::Captured;
    std::filesystem::path stdoutDevice{};  // with Stdout::Device: a node of the test's own
    // RLIMIT_FSIZE in bytes, -1: none. SIGXFSZ is left at its default, which ends the process:
    // hostsim must ignore it itself to report the failed write.
    long fileLimit = -1;
    std::filesystem::path cwd{};
    std::vector<std::string> env{};  // "NAME=value", in place of ours
    int timeoutSeconds = 120;
    // Sent `signal` once `signalWhen` (asked while the child runs, with its process id) holds.
    int signal = 0;
    std::function<bool(pid_t)> signalWhen{};
};

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Whether `path` decodes as a picture of at least one pixel.
inline bool IsWholePng(const std::filesystem::path& path) {
    int w = 0;
    int h = 0;
    int channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    stbi_image_free(pixels);
    return pixels != nullptr && w > 0 && h > 0;
}

// A reader of our own for a FIFO: a child that copies what comes through into `copied` until
// the writer closes it. Returns its process id, or -1 when it cannot start.
inline pid_t StartFifoCopier(const std::filesystem::path& fifo,
                             const std::filesystem::path& copied) {
    const pid_t reader = ::fork();
    if (reader == 0) {
        const int in = ::open(fifo.c_str(), O_RDONLY);
        const int to = ::open(copied.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char buffer[4096];
        ssize_t n = 0;
        while (in >= 0 && to >= 0 && (n = ::read(in, buffer, sizeof buffer)) > 0) {
            if (::write(to, buffer, static_cast<std::size_t>(n)) != n) {
                ::_exit(1);
            }
        }
        ::_exit(n == 0 ? 0 : 1);
    }
    return reader;
}

// Whether the copier ended by itself within 5 s (it saw the end of the stream); one that did not
// is killed, so no child outlives the test.
inline bool CopierEnded(pid_t reader) {
    int raw = 0;
    pid_t ended = 0;
    for (int wait = 0; wait < 500 && ended == 0; ++wait) {
        ended = ::waitpid(reader, &raw, WNOHANG);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
        ::kill(reader, SIGKILL);
        ::waitpid(reader, &raw, 0);
    }
    return ended != 0;
}

class HostsimRun : public ::testing::Test {
protected:
    void SetUp() override { dir = FreshTestDir("inputcompass-run"); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    Outcome Hostsim(const HostsimLaunch& launch) {
        Launch child{.args = {HOSTSIM_EXE}, .cwd = launch.cwd};
        child.args.insert(child.args.end(), launch.args.begin(), launch.args.end());
        for (const std::string& entry : launch.env) {
            const std::size_t equals = entry.find('=');
            child.env[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        child.stdoutTo = launch.stdoutTo == Stdout::Closed   ? Stream::Closed
                         : launch.stdoutTo == Stdout::Device ? Stream::Device
                                                             : Stream::File;
        child.stdoutDevice = launch.stdoutDevice;
        child.fileLimit = launch.fileLimit;
        bool signalled = false;
        return RunChild(
            child, dir, std::chrono::seconds(launch.timeoutSeconds), [&](Child& running) {
                if (launch.signal != 0 && !signalled && launch.signalWhen(running.Pid())) {
                    ::kill(running.Pid(), launch.signal);
                    signalled = true;
                }
            });
    }

    std::filesystem::path WriteFile(const std::string& name, const std::string& text) {
        const std::filesystem::path path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A data folder with the real pictures, for a test to spoil.
    std::filesystem::path CopyData() {
        const std::filesystem::path data = dir / "data";
        std::filesystem::create_directories(data / "InputCompass");
        for (const char* picture : {"OctaneHitbox.png", "red-up-arrow.png"}) {
            std::filesystem::copy_file(
                std::filesystem::path(TEST_DATA_DIR) / "InputCompass" / picture,
                data / "InputCompass" / picture);
        }
        return data;
    }

    std::filesystem::path dir;
};

// Runs that only read the dump draw without pixels (--no-pixels): no GL, no Mesa.
class NoPixelsRun : public HostsimRun {};

}  // namespace testsupport
