// The test helpers that need POSIX: a command run through the shell, the descriptors this process
// holds. Kept apart so that the rest of the support code also builds for Windows.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "support/Child.h"
#include "support/TestSupport.h"

namespace testsupport {

ShellRun RunShell(const std::string& command, const std::filesystem::path& dir) {
    const ChildRun child = RunChild({.args = {"sh", "-c", command}}, dir);
    EXPECT_FALSE(child.timedOut) << "gave up after " << kRunBound.count()
                                 << " s waiting for: " << command;
    ShellRun run;
    run.status = child.timedOut ? 124 : child.status;
    run.out = child.out;
    run.err = child.err;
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
