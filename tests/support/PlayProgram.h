// `hostsim play` under Xvfb: an Xvfb screen of a test's own, and a fixture that starts the
// program on it (a Child, support/Child.h), drives it with xdotool and reads its play log.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/Child.h"
#include "support/TestSupport.h"

namespace testsupport {

namespace fs = std::filesystem;

// Generous: only a safety net against a hung program, never a measure of speed.
constexpr auto kPatience = std::chrono::seconds(90);

inline std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline long CountLine(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::count(lines.begin(), lines.end(), wanted);
}

// An Xvfb screen of a test's own. Xvfb picks a free display number itself and writes it to a
// pipe (-displayfd), so tests running side by side never race for a number or share a lock or an
// authority file, as xvfb-run's do. Only call Display() if Started() returned true. Xvfb is
// stopped when this goes.
class VirtualScreen {
public:
    VirtualScreen(const fs::path& xvfb, const fs::path& output) {
        // Both ends close on exec; the write end is moved above the handed-over number first, so
        // that moving it there in the child is a real move, which clears that flag.
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            return;
        }
        const int writeEnd = ::fcntl(pipeFds[1], F_DUPFD_CLOEXEC, Child::kHandedOverFd + 1);
        ::close(pipeFds[1]);
        if (writeEnd >= 0) {
            xvfb_ = std::make_unique<Child>(
                std::vector<std::string>{xvfb.string(), "-displayfd",
                                         std::to_string(Child::kHandedOverFd), "-screen", "0",
                                         "1280x720x24", "-nolisten", "tcp"},
                std::map<std::string, std::string>{}, output, writeEnd);
            ::close(writeEnd);
            if (xvfb_->Started()) {
                display_ = ReadDisplay(pipeFds[0]);
            }
        }
        ::close(pipeFds[0]);
    }
    ~VirtualScreen() {
        if (xvfb_) {
            xvfb_->Signal(SIGTERM);
            xvfb_->Wait(kPatience);
        }
    }
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    // Xvfb runs and took a display.
    bool Started() const { return !display_.empty(); }
    // ":N", for DISPLAY.
    const std::string& Display() const { return display_; }

private:
    // The number Xvfb writes once it accepts connections, then a newline; empty if Xvfb ended or
    // gave nothing in time.
    static std::string ReadDisplay(int fd) {
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) {
                continue;
            }
            char c = 0;
            if (::read(fd, &c, 1) != 1) {
                return {};
            }
            if (c == '\n') {
                return number.empty() ? std::string() : ":" + number;
            }
            number += c;
        }
        return {};
    }

    std::unique_ptr<Child> xvfb_;
    std::string display_;
};

class PlayProgram : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef HOSTSIM_EXE
        GTEST_SKIP() << "the hostsim program is not part of this build";
#else
        exe_ = HOSTSIM_EXE;
#endif
        if (const auto xvfb = FindProgram("Xvfb")) {
            xvfb_ = *xvfb;
        }
        dir_ = FreshTestDir("play-test");
    }
    // The folder goes whatever the outcome: a failure message carries the output and the log.
    void TearDown() override {
        screen_.reset();
        if (!dir_.empty()) {
            std::error_code ignored;
            fs::remove_all(dir_, ignored);
        }
    }

    // `hostsim play ARGS...` on a fresh Xvfb screen of this test's own, with `environment`'s
    // entries besides the screen's. Only call this if HaveXvfb() returned true; a screen that did
    // not start fails the test.
    std::unique_ptr<Child> StartPlay(const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& environment = {}) {
        screen_ = std::make_unique<VirtualScreen>(xvfb_, dir_ / "xvfb.txt");
        EXPECT_TRUE(screen_->Started()) << "Xvfb did not start: " << Slurp(dir_ / "xvfb.txt");
        std::vector<std::string> argv = {exe_, "play"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::map<std::string, std::string> entries = environment;
        entries.insert({
            {"DISPLAY", screen_->Display()},
            {"XAUTHORITY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"HOSTSIM_PLAY_LOG", Log().string()},
            {"ASAN_OPTIONS", AsanOptionsForPlay()},
        });
        return std::make_unique<Child>(argv, entries, dir_ / "output.txt");
    }

    // ASAN_OPTIONS for a play child. Under AddressSanitizer: Mesa and libdbus (through SDL) keep
    // a few allocations until exit, in libraries unloaded by then, which LeakSanitizer can neither
    // name nor suppress.
    static std::string AsanOptionsForPlay() {
        const char* asan = std::getenv("ASAN_OPTIONS");
        return (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string()) +
               "detect_leaks=0";
    }

    fs::path Log() const {
        return dir_ / "play.log";
    }
    std::string Output() const {
        return Slurp(dir_ / "output.txt");
    }

    // Waits until `done` holds for the log's lines (or the program ends, or patience runs out).
    template <typename Done>
    bool WaitForLog(Child& play, Done done) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (done(ReadLines(Log()))) {
                return true;
            }
            if (play.Poll()) {
                return done(ReadLines(Log()));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool WaitForLine(Child& play, const std::string& line, long count = 1) {
        return WaitForLog(play, [&](const std::vector<std::string>& lines) {
            return CountLine(lines, line) >= count;
        });
    }

    // Runs xdotool against the program's screen; true when xdotool succeeded.
    bool XdoTool(const std::vector<std::string>& args) {
        if (!screen_ || !screen_->Started()) {
            return false;
        }
        std::vector<std::string> argv = {xdotool_.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        Child tool(argv, {{"DISPLAY", screen_->Display()}, {"XAUTHORITY", ""}},
                   dir_ / ("xdotool" + std::to_string(++toolRuns_) + ".txt"));
        return tool.Started() && tool.Wait(kPatience) == 0;
    }

    std::string LogText() const {
        return Slurp(Log());
    }
    bool HaveXvfb() const {
        return !xvfb_.empty();
    }
    // What a scripted session needs besides Xvfb: finds xdotool. The message says what is
    // missing, or is empty when everything is there.
    std::string FindScriptTools() {
        if (!HaveXvfb()) {
            return "Xvfb not found (scripts/install-deps installs it)";
        }
        const auto xdotool = FindProgram("xdotool");
        if (!xdotool) {
            return "xdotool not found (scripts/install-deps installs it)";
        }
        xdotool_ = *xdotool;
        return {};
    }

    std::string exe_;
    fs::path xvfb_;
    fs::path xdotool_;
    fs::path dir_;
    int toolRuns_ = 0;
    // The programs a test starts on it are locals of the test body, gone before TearDown.
    std::unique_ptr<VirtualScreen> screen_;
};

}  // namespace testsupport
