// hostsim render --threads on the default trace: the headless renderer, the game thread and the
// plugin all at once, in a child process. Under ThreadSanitizer a race or a lock-order inversion
// there makes the child exit non-zero with the report on its stderr.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ThreadedRender, DefaultTraceWritesEverySnapshot) {
    const fs::path dir =
        fs::temp_directory_path() / ("inputcompass-threaded-render-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string command = std::string("'") + HOSTSIM_EXE + "' render --threads --out '" +
                                (dir / "out").string() + "' >/dev/null 2>'" +
                                (dir / "stderr.txt").string() + "'";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "the threaded render failed:\n"
                                                         << Slurp(dir / "stderr.txt");

    std::ifstream trace(std::string(TEST_DATA_DIR) + "/traces/demo.trace");
    int snapshots = 0;
    for (std::string line; std::getline(trace, line);) {
        std::istringstream words(line);
        std::string word;
        std::string name;
        if (words >> word >> name && word == "snapshot") {
            ++snapshots;
            EXPECT_TRUE(fs::exists(dir / "out" / (name + ".png"))) << name << ".png not written";
        }
    }
    EXPECT_GT(snapshots, 0) << "the default trace has snapshots";
    EXPECT_TRUE(fs::exists(dir / "out" / "sheet.png")) << "sheet.png not written";
    fs::remove_all(dir);
}

}  // namespace
