// The test helpers that need POSIX: a fresh folder named after the process, and a command run
// through the shell. Kept apart so that the rest of the support code also builds for Windows.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "support/TestSupport.h"

namespace testsupport {

std::filesystem::path FreshTestDir(const std::string& prefix) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = prefix + "-" + std::to_string(::getpid());
    if (test != nullptr) {
        name += std::string("-") + test->test_suite_name() + "." + test->name();
    }
    // One path component: a parameterised test's name has slashes.
    std::replace(name.begin(), name.end(), '/', '_');
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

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

}  // namespace testsupport
