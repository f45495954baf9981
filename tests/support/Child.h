// The one way the tests start a program as a child process: hostsim above all, and what runs
// beside it (Xvfb, xdotool, the dump comparer, the shell for a pipe). The program gets its
// arguments as given, no shell in between unless a test runs one; the child has a process group
// of its own, so that it and whatever it started can be stopped together if a test fails
// half-way. POSIX.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Where one of the child's output streams goes.
enum class Stream {
    File,    // a file (made or emptied)
    Closed,  // nowhere: the child starts with that descriptor closed
    Device,  // an existing node of the test's own, opened for writing
    Stdout,  // stderr only: into whatever stdout goes to
};

// What to start and how.
struct Launch {
    // The program (a path, or a name looked up in PATH) and its arguments.
    std::vector<std::string> args;
    // Entries that replace this process's environment ones; `unset` names those left out.
    std::map<std::string, std::string> env{};
    std::vector<std::string> unset{};
    // The child's working folder; empty: this process's.
    std::filesystem::path cwd{};
    Stream stdoutTo = Stream::File;
    std::filesystem::path stdoutFile{};    // with Stream::File
    std::filesystem::path stdoutDevice{};  // with Stream::Device
    Stream stderrTo = Stream::File;
    std::filesystem::path stderrFile{};  // with Stream::File
    // RLIMIT_FSIZE in bytes, -1: none. SIGXFSZ is left at its default, which ends the process.
    long fileLimit = -1;
    // A descriptor of this process above kHandedOverFd that the child gets as kHandedOverFd;
    // -1: none.
    int handOver = -1;
};

class Child {
public:
    // Descriptor number a handed-over descriptor gets in the child.
    static constexpr int kHandedOverFd = 3;

    // Starts the child; stdin is /dev/null. Everything it needs is made before the fork: only
    // async-signal-safe calls follow it.
    explicit Child(const Launch& launch);
    // `argv` with both output streams into `output`; `environment` entries replace (or, with an
    // empty value, remove) those of this process.
    Child(const std::vector<std::string>& argv,
          const std::map<std::string, std::string>& environment,
          const std::filesystem::path& output, int handOver = -1);
    // A child still running is killed, with its process group, and reaped.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Sends `signal` to the whole process group, while the child runs.
    void Signal(int signal) const;
    // The wait status once the child has ended.
    std::optional<int> Poll();
    // Waits for the end, up to `patience`; the exit code, or -1 if it did not exit (still
    // running, or ended by a signal).
    int Wait(std::chrono::seconds patience);
    // The child's peak resident set in KiB, once it has ended.
    long PeakKiB() const { return peakKiB_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    long peakKiB_ = 0;
};

// How long a run may take: every hostsim a test starts ends within seconds, a few times that
// under the sanitizers.
inline constexpr std::chrono::seconds kRunBound{120};

// What a child run to its end came to.
struct ChildRun {
    int status = -1;  // the exit code; -1 when a signal ended it or it was given up on
    int signal = 0;   // the signal that ended it, if one did
    bool timedOut = false;
    long peakKiB = 0;  // its peak resident set
    std::string out;   // what it wrote to stdout and stderr, when they went to files
    std::string err;
};

// Runs `launch` to its end. Outputs going to files without a name given go to stdout.txt and
// stderr.txt in `dir`, read back and removed. `whileRunning`, if given, is called with the
// child every few milliseconds while it runs. A child still running after `bound` is killed
// (timedOut); the caller says whether that fails the test.
ChildRun RunChild(Launch launch, const std::filesystem::path& dir,
                  std::chrono::seconds bound = kRunBound,
                  const std::function<void(Child&)>& whileRunning = {});

// The first `name` that can be run in PATH, for a program a test needs.
std::optional<std::filesystem::path> FindProgram(const std::string& name);

}  // namespace testsupport
