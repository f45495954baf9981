// The one output check (outputs/OutputCheck.h) in process, on the system it is built for: no output
// may be a file the process has loaded, and names are compared as the file system compares files
// (links resolved, a dangling one included; hard links; on Windows case, short names, trailing
// dots and spaces, \\?\ prefixes). Nothing here writes an output: the check alone is asked. Part
// of the Linux suite and of the Windows tests that scripts/windows-run runs under Wine.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "outputs/DumpFile.h"
#include "outputs/OutputCheck.h"
#include "platform/Platform.h"
#include "support/Succeeded.h"
#include "support/TestSupport.h"

#ifdef _WIN32
#include "platform/WindowsApi.h"
#endif

namespace {

namespace fs = std::filesystem;
namespace platform = hostsim::platform;
using hostsim::RunFile;
using testsupport::WriteAll;

//-----------------------------------------------------------------------------
// What the systems name differently
//-----------------------------------------------------------------------------
#ifdef _WIN32
constexpr const char* kSdkLibrary = "PLUGINSDK.DLL";
constexpr const char* kSystemLibrary = "KERNEL32.DLL";
constexpr const char* kModuleSuffix = ".dll";

fs::path ProgramPath() {
    wchar_t name[32768];
    const DWORD length = ::GetModuleFileNameW(nullptr, name, 32768);
    return fs::path(std::wstring(name, length));
}

// The 8.3 name Windows gives `path`, empty when it gives none.
fs::path ShortName(const fs::path& path) {
    wchar_t name[32768];
    const DWORD length = ::GetShortPathNameW(path.c_str(), name, 32768);
    return length == 0 || length >= 32768 ? fs::path() : fs::path(std::wstring(name, length));
}
#else
constexpr const char* kSdkLibrary = "LIBPLUGINSDK.SO";
constexpr const char* kSystemLibrary = "LIBC.SO.6";
constexpr const char* kModuleSuffix = ".so";

fs::path ProgramPath() {
    return fs::read_symlink("/proc/self/exe");
}
#endif

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The loaded file whose file name is `upperName`, in any case.
fs::path LoadedNamed(const std::string& upperName) {
    for (const fs::path& file : platform::LoadedFiles()) {
        if (Upper(platform::PathToUtf8(file.filename())) == upperName) {
            return file;
        }
    }
    return {};
}

// The refusal's message; "" when every output may be written.
std::string Check(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs) {
    const auto checked = hostsim::CheckOutputs(inputs, outputs);
    return checked ? std::string() : checked.Why();
}

class OutputCheck : public ::testing::Test {
protected:
    const testsupport::TestDir dir{"inputcompass-check"};
};

//-----------------------------------------------------------------------------
// Files the process has loaded
//-----------------------------------------------------------------------------

// The program, the SDK library, a system library and a module loaded from a folder of the test's
// own are each refused as an output, whatever name reaches them.
TEST_F(OutputCheck, NoOutputIsAFileTheProcessHasLoaded) {
    const fs::path module = dir / ("Loaded" + std::string(kModuleSuffix));
    fs::copy_file(testsupport::ModulePath(), module);
    auto opened = platform::OpenModule(module);
    ASSERT_TRUE(testsupport::Succeeded(opened));
    platform::ModuleHandle handle = opened.Value();
    fs::create_hard_link(module, dir / ("Linked" + std::string(kModuleSuffix)));

    struct Row {
        const char* what;
        fs::path path;
        const char* role;
    };
    const fs::path sdk = LoadedNamed(kSdkLibrary);
    const fs::path system = LoadedNamed(kSystemLibrary);
    ASSERT_FALSE(sdk.empty()) << "the SDK library is not among the loaded files";
    ASSERT_FALSE(system.empty()) << kSystemLibrary << " is not among the loaded files";
    std::vector<Row> rows = {
        {"the program", ProgramPath(), "the program running"},
        {"the SDK library", sdk, "a file the program has loaded"},
        {"a system library", system, "a file the program has loaded"},
        {"a module loaded from the test's folder", module, "a file the program has loaded"},
        {"a hard link of that module", dir / ("Linked" + std::string(kModuleSuffix)),
         "a file the program has loaded"},
    };
#ifdef _WIN32
    rows.push_back({"the program, upper case", fs::path(Upper(platform::PathToUtf8(ProgramPath()))),
                    "the program running"});
    rows.push_back(
        {"the module by its short name", ShortName(module), "a file the program has loaded"});
#else
    fs::create_directory_symlink(".", dir / "here");
    rows.push_back({"the module through a symlinked folder", dir / "here" / module.filename(),
                    "a file the program has loaded"});
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_FALSE(row.path.empty());
        const std::string message = Check({}, {{row.path, "--dump", "the dump"}});
        EXPECT_EQ(message.rfind("--dump: " + platform::PathToUtf8(row.path) + " is " + row.role, 0),
                  0u)
            << message;
    }
    // A copy of the module that is not loaded may be written.
    fs::copy_file(module, dir / ("Copy" + std::string(kModuleSuffix)));
    EXPECT_EQ(Check({}, {{dir / ("Copy" + std::string(kModuleSuffix)), "--dump", "the dump"}}), "");
    platform::CloseModule(handle);
}

//-----------------------------------------------------------------------------
// Names compared as files
//-----------------------------------------------------------------------------

// Two names reach one file, or do not, as the file system resolves them. Each pair is asked both
// as two outputs and as an input and an output.
TEST_F(OutputCheck, NamesThatReachOneFileAreOne) {
    WriteAll(dir / "a.jsonl", "a file\n");
    fs::create_hard_link(dir / "a.jsonl", dir / "hard.jsonl");
    fs::create_directories(dir / "real" / "inner");
    WriteAll(dir / "real" / "in.jsonl", "a file in a folder\n");
    struct Row {
        const char* what;
        fs::path first;
        fs::path second;
        bool one;
    };
    std::vector<Row> rows = {
        {"hard links of one file", dir / "a.jsonl", dir / "hard.jsonl", true},
        {"a new name spelt with . and ..", dir / "n.jsonl", dir / "real" / ".." / "." / "n.jsonl",
         true},
        {"two new names", dir / "n.jsonl", dir / "m.jsonl", false},
        {"two new names in a missing folder", dir / "no" / "n.jsonl", dir / "no" / "m.jsonl",
         false},
        {"one new name in a missing folder", dir / "no" / "n.jsonl",
         dir / "real" / ".." / "no" / "n.jsonl", true},
        {"a file and a new name beside it", dir / "a.jsonl", dir / "n.jsonl", false},
        {"a new name through ./..", dir / "n.jsonl", dir / "real" / "." / ".." / "n.jsonl", true},
        {"a new name through ./.. in a missing folder", dir / "n.jsonl",
         dir / "no" / "." / ".." / "n.jsonl", true},
        {"a file through ./..", dir / "a.jsonl", dir / "real" / "." / ".." / "a.jsonl", true},
    };
#ifdef _WIN32
    WriteAll(dir / "long file name.jsonl", "a file with a short name\n");
    fs::create_directories(dir / "long folder name");
    const std::wstring absolute = platform::AbsolutePath(dir.Path()).native();
    const fs::path shortFile = ShortName(dir / "long file name.jsonl");
    const fs::path shortFolder = ShortName(dir / "long folder name");
    ASSERT_NE(shortFile.filename(), fs::path("long file name.jsonl")) << "no short name";
    ASSERT_NE(shortFolder.filename(), fs::path("long folder name")) << "no short name";
    const std::vector<Row> windows = {
        {"a file in another case", dir / "a.jsonl", dir / "A.JSONL", true},
        {"a file with a trailing dot", dir / "a.jsonl", dir / "a.jsonl.", true},
        {"a file with a trailing space", dir / "a.jsonl", dir / "a.jsonl ", true},
        {"a file behind \\\\?\\", dir / "a.jsonl", fs::path(L"\\\\?\\" + absolute + L"\\a.jsonl"),
         true},
        {"a file by its short name", dir / "long file name.jsonl", shortFile, true},
        {"a new name in another case", dir / "n.jsonl", dir / "N.Jsonl", true},
        {"a new name with trailing dots and spaces", dir / "n.jsonl", dir / "n.jsonl. .", true},
        {"a new name behind \\\\?\\", dir / "n.jsonl",
         fs::path(L"\\\\?\\" + absolute + L"\\n.jsonl"), true},
        {"a file behind \\\\.\\", dir / "a.jsonl", fs::path(L"\\\\.\\" + absolute + L"\\a.jsonl"),
         true},
        {"a new name behind \\\\.\\", dir / "n.jsonl",
         fs::path(L"\\\\.\\" + absolute + L"\\n.jsonl"), true},
        {"a new name in a folder by its short name", dir / "long folder name" / "n.jsonl",
         shortFolder / "n.jsonl", true},
    };
    rows.insert(rows.end(), windows.begin(), windows.end());
#else
    // Links of every kind: to a folder, dangling, a chain longer than a few, through `..`.
    fs::create_directory_symlink("real", dir / "via");
    fs::create_directory_symlink("real/inner", dir / "deep");
    fs::create_symlink("T", dir / "L");
    fs::create_directories(dir / "sub");
    fs::create_symlink("../T", dir / "sub" / "up");
    for (int i = 1; i <= 6; ++i) {
        const std::string next = i == 6 ? "T6" : "c" + std::to_string(i + 1);
        fs::create_symlink(next, dir / ("c" + std::to_string(i)));
        const std::string end =
            i == 6 ? dir.Path().string() + "/a.jsonl" : "e" + std::to_string(i + 1);
        fs::create_symlink(end, dir / ("e" + std::to_string(i)));
    }
    const std::vector<Row> posix = {
        {"a file through a symlinked folder", dir / "real" / "in.jsonl", dir / "via" / "in.jsonl",
         true},
        {"a new name through a symlinked folder", dir / "real" / "new.jsonl",
         dir / "via" / "new.jsonl", true},
        {"a dangling link and the name it points at", dir / "L", dir / "T", true},
        {"a dangling link and another new name", dir / "L", dir / "U", false},
        {"a chain of six dangling links and its end", dir / "c1", dir / "T6", true},
        {"a chain of six links and the file at its end", dir / "e1", dir / "a.jsonl", true},
        {"a relative link through ..", dir / "sub" / "up", dir / "T", true},
        {".. after a link to a folder", dir / "deep" / ".." / "n.jsonl", dir / "real" / "n.jsonl",
         true},
        {".. after a link is not the link's folder", dir / "deep" / ".." / "n.jsonl",
         dir / "n.jsonl", false},
    };
    rows.insert(rows.end(), posix.begin(), posix.end());
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string second = platform::PathToUtf8(row.second);
        const std::string outputs =
            Check({}, {{row.first, "--dump", "the dump"}, {row.second, "--video", "the video"}});
        const std::string input = Check({{row.first, "", "the trace being played"}},
                                        {{row.second, "--dump", "the dump"}});
        if (row.one) {
            EXPECT_EQ(outputs, "--video: " + second + " is the dump");
            EXPECT_EQ(input, "--dump: " + second + " is the trace being played");
        } else {
            EXPECT_EQ(outputs, "");
            EXPECT_EQ(input, "");
        }
    }
}

// A folder in an output's place is refused as such, whatever name reaches it; a picture of the
// data folder is an input whatever the case of its extension.
TEST_F(OutputCheck, FoldersAndPicturesAreToldByWhatTheyAre) {
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "data" / "InputCompass");
    WriteAll(dir / "data" / "InputCompass" / "OctaneHitbox.PNG", "a picture\n");
    WriteAll(dir / "data" / "InputCompass" / "notes.txt", "not a picture\n");
    std::vector<fs::path> folders = {dir / "real", dir / "real" / "."};
#ifdef _WIN32
    // The drive of the current folder alone names that folder.
    folders.push_back(fs::current_path().root_name());
    folders.push_back(dir / "real.");
#else
    fs::create_directory_symlink("real", dir / "via");
    folders.push_back(dir / "via");
#endif
    for (const fs::path& folder : folders) {
        SCOPED_TRACE(platform::PathToUtf8(folder));
        EXPECT_EQ(Check({}, {{folder, "--dump", "the dump"}}),
                  "--dump: " + platform::PathToUtf8(folder) + " is a folder");
    }
    std::vector<RunFile> inputs;
    hostsim::AddDataPictures(dir / "data", inputs);
    const fs::path picture = dir / "data" / "InputCompass" / "OctaneHitbox.PNG";
    std::vector<fs::path> names = {picture};
#ifdef _WIN32
    // As the plugin's request for OctaneHitbox.png opens it.
    names.push_back(dir / "data" / "InputCompass" / "octanehitbox.png");
#endif
    for (const fs::path& name : names) {
        SCOPED_TRACE(platform::PathToUtf8(name));
        EXPECT_EQ(Check(inputs, {{name, "--dump", "the dump"}}),
                  "--dump: " + platform::PathToUtf8(name) + " is the picture " +
                      platform::PathToUtf8(picture));
    }
    EXPECT_EQ(Check(inputs, {{dir / "data" / "InputCompass" / "notes.txt", "--dump", "the dump"}}),
              "");
    // A name that ends as a folder's names one, whether or not it is there (`new/..` is the
    // test's folder on Windows, which takes the `..` from the name alone).
    for (const fs::path& folder : {dir / "new" / "", dir / "new" / "."}) {
        SCOPED_TRACE(platform::PathToUtf8(folder));
        EXPECT_EQ(Check({}, {{folder, "--video", "the video"}}),
                  "--video: " + platform::PathToUtf8(folder) + " names a folder");
    }
}

// Whether a dump is gzip is told from the name the file finally gets.
TEST_F(OutputCheck, GzipIsToldFromTheFinalName) {
    struct Row {
        const char* name;
        bool gzip;
    };
#ifdef _WIN32
    const Row rows[] = {
        {"dump.gz.", true},   {"dump.gz ", true},     {"dump.gz. .", true},
        {"dump.gz.x", false}, {"dump.jsonl.", false},
    };
#else
    fs::create_symlink("target.jsonl", dir / "link.gz");
    fs::create_symlink("target.gz", dir / "link.jsonl");
    fs::create_symlink("new.gz", dir / "dangling");
    const Row rows[] = {
        {"link.gz", false},
        {"link.jsonl", true},
        {"dangling", true},
        {"dump.gz.", false},
    };
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hostsim::NamesGzipDump(dir / row.name), row.gzip);
    }
}

}  // namespace
