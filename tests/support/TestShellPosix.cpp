// The test helpers that need POSIX: a command run through the shell, the descriptors this process
// holds. Kept apart so that the rest of the support code also builds for Windows.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "support/TestSupport.h"

namespace testsupport {

std::string Bounded(const std::string& command) {
    // The command goes to a shell of its own as one single-quoted word.
    std::string quoted = "'";
    for (const char c : command) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    quoted += "'";
    return "timeout -k 5 " + std::to_string(kShellBoundSeconds) + " sh -c " + quoted;
}

ShellRun RunShell(const std::string& command, const std::filesystem::path& dir) {
    const std::filesystem::path out = dir / "stdout.txt";
    const std::filesystem::path err = dir / "stderr.txt";
    const std::string full = Bounded(command) + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(full.c_str());
    ShellRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    EXPECT_NE(run.status, 124) << "gave up after " << kShellBoundSeconds
                               << " s waiting for: " << command;
    run.out = Slurp(out);
    run.err = Slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

int DescriptorOf(const std::filesystem::path& path) {
    const std::filesystem::path self = "/proc/self/fd";
    const std::filesystem::path wanted = std::filesystem::canonical(path);
    // Read after the listing, whose own descriptor is then closed.
    std::vector<std::string> numbers;
    for (const auto& entry : std::filesystem::directory_iterator(self)) {
        numbers.push_back(entry.path().filename().string());
    }
    for (const std::string& number : numbers) {
        std::error_code ec;
        if (std::filesystem::read_symlink(self / number, ec) == wanted && !ec) {
            return std::stoi(number);
        }
    }
    return -1;
}

}  // namespace testsupport
