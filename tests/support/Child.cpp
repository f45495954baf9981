// Starting, watching and ending a child process for the tests.

#include "support/Child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

#include "support/TestSupport.h"

// Builds the argument list, environment and paths in the parent, then forks; the child wires up
// its descriptors and execs, and the parent keeps the pid. Poll reaps a child that has ended and
// records its wait status. Wait and RunChild loop on Poll, while Signal and the destructor check
// the recorded status, because the pid of a reaped child may already belong to another process.
// RunChild covers a whole run: it names the output files, polls up to a deadline and reads the
// files back once the Child is gone.
extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

std::optional<fs::path> FindProgram(const std::string& name) {
    // A name with a slash is returned unchecked: if it cannot be run, the child starts and ends
    // with 127.
    if (name.find('/') != std::string::npos) {
        return fs::path(name);
    }
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH element stands for the current directory, so "/bin::/usr/bin" tries ./name
        // second.
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// With no arguments, or a program that is not found, pid_ stays -1: Started() is false, and Signal
// and the destructor do nothing.
Child::Child(const Launch& launch) {
    if (launch.args.empty()) {
        return;
    }
    const std::optional<fs::path> program = FindProgram(launch.args[0]);
    if (!program) {
        return;
    }
    const std::string exe = program->string();
    std::vector<std::string> argText = launch.args;
    std::vector<char*> argv;
    // execve wants writable char pointers, so they point into this copy, which must stay unchanged
    // until the exec.
    for (std::string& arg : argText) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    // Names given a new value are dropped from the inherited entries too, or the child would get
    // two entries for one name. A name in both `unset` and `env` ends up set.
    std::set<std::string> replaced(launch.unset.begin(), launch.unset.end());
    for (const auto& [name, value] : launch.env) {
        replaced.insert(name);
    }
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (replaced.count(entry.substr(0, entry.find('='))) == 0) {
            envText.push_back(entry);
        }
    }
    for (const auto& [name, value] : launch.env) {
        envText.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    // Pointers are taken only once envText is full, since a later push_back could reallocate it
    // and leave them dangling.
    for (std::string& entry : envText) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    // Turned into plain strings and numbers before the fork, because path::string() allocates, and
    // another thread may hold the heap's lock at the fork.
    const std::string cwd = launch.cwd.string();
    const std::string outPath = launch.stdoutTo == Stream::Device ? launch.stdoutDevice.string()
                                                                  : launch.stdoutFile.string();
    const std::string errPath = launch.stderrFile.string();
    const Stream outTo = launch.stdoutTo;
    const Stream errTo = launch.stderrTo;
    const long fileLimit = launch.fileLimit;
    const int handOver = launch.handOver;

    // Only async-signal-safe calls in the child, up to the exec.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        // 126 marks a failed setup step and 127 a failed exec; the caller sees either as an
        // ordinary exit code.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
            ::_exit(126);
        }
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        ::close(in);
        const auto route = [](Stream to, const std::string& path, int fd, bool truncate) {
            if (to == Stream::Closed) {
                ::close(fd);
                return;
            }
            // Without O_CREAT a missing device node ends the child with 126, instead of a regular
            // file being made in its place.
            const int flags = O_WRONLY | (truncate ? O_CREAT | O_TRUNC : 0);
            const int opened = ::open(path.c_str(), flags, 0644);
            if (opened < 0) {
                ::_exit(126);
            }
            ::dup2(opened, fd);
            ::close(opened);
        };
        // dup2 leaves close-on-exec off on the copy, so the descriptor survives the exec even if
        // the original would not.
        if (handOver >= 0) {
            ::dup2(handOver, kHandedOverFd);
        }
        route(outTo, outPath, STDOUT_FILENO, outTo == Stream::File);
        // Must follow stdout's routing: dup2 copies what descriptor 1 refers to now, and earlier
        // that was still the parent's stdout.
        if (errTo == Stream::Stdout) {
            ::dup2(STDOUT_FILENO, STDERR_FILENO);
        } else {
            route(errTo, errPath, STDERR_FILENO, true);
        }
        // An ignored signal stays ignored across an exec, so the default is restored here in case
        // the parent ignores SIGXFSZ.
        if (fileLimit >= 0) {
            ::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(exe.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid > 0) {
        // Also here, so that a signal to the group reaches the child however soon it is sent.
        ::setpgid(pid, pid);
        pid_ = pid;
    }
}

Child::Child(const std::vector<std::string>& argv,
             const std::map<std::string, std::string>& environment, const fs::path& output,
             int handOver)
    : Child([&] {
          Launch launch{.args = argv, .stdoutFile = output, .stderrTo = Stream::Stdout};
          launch.handOver = handOver;
          for (const auto& [name, value] : environment) {
              // An empty value cannot be passed on as such: {"A", ""} removes A from the child's
              // environment.
              if (value.empty()) {
                  launch.unset.push_back(name);
              } else {
                  launch.env[name] = value;
              }
          }
          return launch;
      }()) {}

Child::~Child() {
    // Once Poll has reaped the child the group is left alone, so processes it left behind are not
    // killed here. Otherwise the blocking wait after SIGKILL keeps a zombie from staying.
    if (pid_ > 0 && !status_) {
        ::kill(-pid_, SIGKILL);
        int ignored = 0;
        ::waitpid(pid_, &ignored, 0);
    }
}

void Child::Signal(int signal) const {
    if (pid_ > 0 && !status_) {
        ::kill(-pid_, signal);
    }
}

std::optional<int> Child::Poll() {
    if (!status_ && pid_ > 0) {
        int status = 0;
        rusage usage{};
        // wait4 gives the resource usage along with the status. It can succeed only once per
        // child, hence the stored status_ that later calls return.
        if (::wait4(pid_, &status, WNOHANG, &usage) == pid_) {
            status_ = status;
            peakKiB_ = usage.ru_maxrss;
        }
    }
    return status_;
}

int Child::Wait(std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Polls before looking at the clock, so even a patience of zero checks the child once.
    while (!Poll() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!status_ || !WIFEXITED(*status_)) {
        return -1;
    }
    return WEXITSTATUS(*status_);
}

ChildRun RunChild(Launch launch, const fs::path& dir, std::chrono::seconds bound,
                  const std::function<void(Child&)>& whileRunning) {
    // Only files named here are removed at the end; those the caller named are kept.
    std::vector<fs::path> ours;
    if (launch.stdoutTo == Stream::File && launch.stdoutFile.empty()) {
        launch.stdoutFile = dir / "stdout.txt";
        ours.push_back(launch.stdoutFile);
    }
    if (launch.stderrTo == Stream::File && launch.stderrFile.empty()) {
        launch.stderrFile = dir / "stderr.txt";
        ours.push_back(launch.stderrFile);
    }
    ChildRun run;
    {
        // The inner scope destroys the Child before the outputs are read, so a child given up on
        // no longer writes to them.
        Child child(launch);
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (child.Started() && !child.Poll()) {
            if (std::chrono::steady_clock::now() > deadline) {
                run.timedOut = true;
                break;
            }
            if (whileRunning) {
                // Runs on this thread, so the time it takes counts towards `bound`, and a call
                // that blocks delays the timeout.
                whileRunning(child);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (const std::optional<int> raw = child.Poll(); raw && !run.timedOut) {
            // An exit with 3 gives status 3 and signal 0; an end by SIGTERM gives status -1 and
            // signal 15. After a timeout the defaults stay, even if the child has ended meanwhile.
            run.status = WIFEXITED(*raw) ? WEXITSTATUS(*raw) : -1;
            run.signal = WIFSIGNALED(*raw) ? WTERMSIG(*raw) : 0;
            run.peakKiB = child.PeakKiB();
        }
        // A child given up on is killed here, with its group.
    }
    if (launch.stdoutTo == Stream::File) {
        run.out = Slurp(launch.stdoutFile);
    }
    if (launch.stderrTo == Stream::File) {
        run.err = Slurp(launch.stderrFile);
    }
    for (const fs::path& file : ours) {
        std::error_code ignored;
        // The error_code overload does not throw when the file is absent, as when the child never
        // started.
        fs::remove(file, ignored);
    }
    return run;
}

}  // namespace testsupport
