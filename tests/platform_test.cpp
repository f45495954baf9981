// The platform layer (hostsim/platform/) on the system it is built for: non-ASCII paths, outputs
// put in place over what stood there, devices written straight through, pictures that are no
// regular file, and modules refused with the system's reason. Part of the Linux suite and of the
// Windows tests that scripts/windows-run runs under Wine; what each system says differently is in
// the one table of expectations below.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/OutputFile.h"
#include "platform/Platform.h"
#include "support/Succeeded.h"
#include "support/TestSupport.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
namespace platform = hostsim::platform;

//-----------------------------------------------------------------------------
// What the systems say differently
//-----------------------------------------------------------------------------
struct SystemFacts {
    const char* moduleSuffix;
    // The dependency every plugin module names, and a name of the same length that nothing has.
    const char* sdkDependency;
    const char* missingDependency;
    // Fragments of the reasons OpenModule gives.
    const char* notAModule;
    const char* dependencyMissing;
    // A name that is a device although nothing in the test's folder stands for it (none on POSIX).
    const char* reservedDevice;
};

#ifdef _WIN32
constexpr SystemFacts kSystem = {".dll",
                                 "pluginsdk.dll",
                                 "pluginsdX.dll",
                                 "not a DLL for this system",
                                 "a DLL it depends on was not found",
                                 "NUL"};
#else
constexpr SystemFacts kSystem = {".so",
                                 "libpluginsdk.so",
                                 "libpluginsdX.so",
                                 "invalid ELF header",
                                 "libpluginsdX.so: cannot open shared object file",
                                 nullptr};
#endif

// A FIFO on POSIX (whose open would wait for a writer); nothing to make on Windows.
bool MakeFifo(const fs::path& at) {
#ifdef _WIN32
    (void)at;
    return false;
#else
    return ::mkfifo(at.c_str(), 0644) == 0;
#endif
}

//-----------------------------------------------------------------------------
// Helpers
//-----------------------------------------------------------------------------
using testsupport::Entries;
using testsupport::Slurp;
using testsupport::WriteAll;

class Platform : public ::testing::Test {
protected:
    // A folder of the test's own, under the system's temporary folder, gone afterwards.
    void SetUp() override {
        static std::atomic<int> serial{0};
        dir = fs::temp_directory_path() /
              ("inputcompass-platform-" + std::to_string(platform::ProcessId()) + "-" +
               std::to_string(serial.fetch_add(1)));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    fs::path dir;
};

//-----------------------------------------------------------------------------
// Paths and outputs
//-----------------------------------------------------------------------------

// A name in UTF-8 becomes that name on disk, and reads back as the same UTF-8; an output put in
// place over a file replaces it and leaves no temporary beside it.
TEST_F(Platform, OutputsKeepNonAsciiNamesAndReplaceWhatStoodThere) {
    const char* const names[] = {"plain.jsonl", "d\xC3\xBCmp \xC3\x9F.jsonl",
                                 "\xE4\xB8\xAD\xE6\x96\x87 \xE2\x86\x91.txt"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path path = dir / platform::PathFromUtf8(name);
        EXPECT_EQ(platform::PathToUtf8(path.filename()), name);
        WriteAll(path, "what stood there before, longer than what replaces it");
        const std::string bytes = "{\"frame\": 1}\n";
        ASSERT_TRUE(
            testsupport::Succeeded(hostsim::WriteFileAtomically(path, bytes.data(), bytes.size())));
        EXPECT_EQ(Slurp(path), bytes);
        EXPECT_EQ(Entries(dir), std::vector<std::string>{name}) << "one file, no temporary";
    }
}

// Reserved device names are written straight through, never through a temporary renamed over
// them; other names, however close, are files.
TEST_F(Platform, ReservedDeviceNamesAreWrittenStraightThrough) {
    struct Row {
        const char* name;
        bool device;  // on Windows; no name is a device on POSIX
    };
    const Row rows[] = {
        {"NUL", true},      {"nul.txt", true},      {"con", true},      {"COM1", true},
        {"LPT9.log", true}, {"\\\\.\\NUL", true},   {"COM0", false},    {"NULL", false},
        {"nul-x", false},   {"CONSOLE.txt", false}, {"out.txt", false}, {"COM10", false},
    };
    const bool devicesHaveNames = kSystem.reservedDevice != nullptr;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::NamesDevice(dir / row.name), devicesHaveNames && row.device);
    }
    // As the system reads a name, asked of the name check alone (under Wine these reach the
    // machine's own devices): a trailing space or colon and an extension after spaces still
    // name the device, and so do the console's own two names.
    const Row asRead[] = {
        {"nul ", true},    {"NUL:", true},    {"nul .jsonl", true},
        {"CONOUT$", true}, {"conin$", true},  {"nul-x .jsonl", false},
        {"CONOUT", false}, {"conout$", true}, {"CoNiN$", true},
    };
    for (const Row& row : asRead) {
        SCOPED_TRACE(row.name);
        int code = 0;
        EXPECT_EQ(platform::NamesDevice(row.name), devicesHaveNames && row.device);
        EXPECT_EQ(platform::KindOf(row.name, &code) == platform::FileKind::Other,
                  devicesHaveNames && row.device);
    }
    // A file of a volume named through the device namespace is a file: no device.
    const fs::path file = dir / "a.jsonl";
    WriteAll(file, "a file\n");
    const std::string absolute = platform::PathToUtf8(platform::AbsolutePath(file));
    for (const std::string& prefixed : {"\\\\.\\" + absolute, "\\\\.\\" + absolute + ".new"}) {
        SCOPED_TRACE(prefixed);
        int code = 0;
        EXPECT_FALSE(platform::NamesDevice(platform::PathFromUtf8(prefixed)));
        EXPECT_NE(platform::KindOf(platform::PathFromUtf8(prefixed), &code),
                  platform::FileKind::Other);
    }
    if (!devicesHaveNames) {
        return;
    }
    hostsim::OutputFile output;
    ASSERT_TRUE(testsupport::Succeeded(output.Open(kSystem.reservedDevice)));
    EXPECT_TRUE(output.WritesThrough());
    EXPECT_TRUE(output.Write("a frame\n"));
    EXPECT_TRUE(testsupport::Succeeded(output.Commit()));
}

//-----------------------------------------------------------------------------
// Reading a picture file
//-----------------------------------------------------------------------------
TEST_F(Platform, OnlyARegularFileIsRead) {
    const fs::path file = dir / platform::PathFromUtf8("pi\xC3\xA7ture.png");
    WriteAll(file, std::string("\x89PNG\r\n\x1a\n\0rest", 13));
    fs::create_directory(dir / "folder");
    const bool fifo = MakeFifo(dir / "fifo");
    struct Row {
        const char* what;
        fs::path path;
        bool read;
        const char* why;  // a fragment of the reason, when refused
    };
    std::vector<Row> rows = {
        {"a regular file", file, true, ""},
        {"a folder", dir / "folder", false, "not a regular file"},
        {"nothing", dir / "missing.png", false, ""},
    };
    if (fifo) {
        rows.push_back({"a FIFO", dir / "fifo", false, "not a regular file"});
    }
    if (kSystem.reservedDevice != nullptr) {
        rows.push_back({"a device", kSystem.reservedDevice, false, "not a regular file"});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto bytes = platform::ReadRegularFile(row.path);
        const std::string& why = bytes.Why();
        EXPECT_EQ(bytes.Ok(), row.read) << why;
        if (row.read) {
            EXPECT_EQ(std::string(bytes.Value().begin(), bytes.Value().end()), Slurp(row.path));
        } else {
            EXPECT_FALSE(why.empty()) << "refused without a reason";
            EXPECT_NE(why.find(row.why), std::string::npos) << why;
        }
    }
}

//-----------------------------------------------------------------------------
// Writing in place
//-----------------------------------------------------------------------------

// A file opened in place keeps what it held; each write lands at the offset it names whatever the
// file's own position, over what is there or past it, and a cut shortens the file.
TEST_F(Platform, AFileWrittenInPlaceTakesEachWriteAtItsOffset) {
    const fs::path file = dir / platform::PathFromUtf8(
                                    "r\xC3\xA9"
                                    "cording.trace");
    WriteAll(file, "what stood there");
    platform::FileHandle handle = platform::kNoFile;
    bool regular = false;
    ASSERT_EQ(platform::OpenInPlace(file, &handle, &regular), 0);
    ASSERT_TRUE(regular);
    ASSERT_NE(handle, platform::kNoFile);
    EXPECT_EQ(Slurp(file), "what stood there") << "the open emptied the file";
    const auto writeAt = [&](std::string_view text, std::int64_t offset) {
        return platform::WriteAllAt(handle, reinterpret_cast<const unsigned char*>(text.data()),
                                    text.size(), offset);
    };
    EXPECT_EQ(platform::CutTo(handle, 0), 0);
    EXPECT_EQ(Slurp(file), "");
    EXPECT_EQ(writeAt("frames 9\n", 0), 0);
    // Rewritten where it stands, one byte longer; then a line after it.
    EXPECT_EQ(writeAt("frames 10\n", 0), 0);
    EXPECT_EQ(writeAt("frames 1\n", 10), 0);
    EXPECT_EQ(Slurp(file), "frames 10\nframes 1\n");
    EXPECT_EQ(platform::CutTo(handle, 10), 0);
    EXPECT_EQ(Slurp(file), "frames 10\n");
    EXPECT_EQ(writeAt("frames 2\n", 10), 0);
    EXPECT_EQ(Slurp(file), "frames 10\nframes 2\n");
    EXPECT_EQ(platform::CloseFile(handle), 0);
}

// A new name is created; a folder is refused as one and a missing folder with the system's
// reason; what is no regular file (a FIFO that a process reads, a device) is closed again and
// said to be none, and a FIFO that no process reads is refused without waiting for one.
TEST_F(Platform, OnlyARegularFileIsOpenedInPlace) {
    fs::create_directory(dir / "folder");
    const bool fifo = MakeFifo(dir / "unread.fifo");
    enum class Outcome { Opened, NotRegular, Folder, NoReader, Refused };
    struct Row {
        const char* what;
        fs::path path;
        Outcome outcome;
    };
    std::vector<Row> rows = {
        {"a new name", dir / "new.trace", Outcome::Opened},
        {"a folder", dir / "folder", Outcome::Folder},
        {"a name in a missing folder", dir / "missing" / "new.trace", Outcome::Refused},
    };
    if (fifo) {
        rows.push_back({"a FIFO no process reads", dir / "unread.fifo", Outcome::NoReader});
    }
    if (kSystem.reservedDevice != nullptr) {
        rows.push_back({"a device", kSystem.reservedDevice, Outcome::NotRegular});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        platform::FileHandle handle = platform::kNoFile;
        bool regular = true;
        const int code = platform::OpenInPlace(row.path, &handle, &regular);
        EXPECT_EQ(regular, row.outcome == Outcome::Opened);
        EXPECT_EQ(handle != platform::kNoFile, row.outcome == Outcome::Opened);
        switch (row.outcome) {
            case Outcome::Opened:
                EXPECT_EQ(code, 0) << platform::ErrorText(code);
                EXPECT_TRUE(fs::is_regular_file(row.path));
                EXPECT_EQ(platform::CloseFile(handle), 0);
                break;
            case Outcome::NotRegular:
                EXPECT_EQ(code, 0) << platform::ErrorText(code);
                break;
            case Outcome::Folder:
                EXPECT_EQ(code, platform::ErrorIsFolder()) << platform::ErrorText(code);
                break;
            case Outcome::NoReader:
                EXPECT_EQ(code, platform::ErrorNoReader()) << platform::ErrorText(code);
                break;
            case Outcome::Refused:
                EXPECT_NE(code, 0);
                break;
        }
    }
#ifndef _WIN32
    // A FIFO that a process reads opens, and is closed again at once.
    const fs::path read = dir / "read.fifo";
    ASSERT_TRUE(MakeFifo(read));
    const int reader = ::open(read.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    platform::FileHandle handle = platform::kNoFile;
    bool regular = true;
    EXPECT_EQ(platform::OpenInPlace(read, &handle, &regular), 0);
    EXPECT_FALSE(regular);
    EXPECT_EQ(handle, platform::kNoFile);
    ::close(reader);
#endif
}

//-----------------------------------------------------------------------------
// Modules
//-----------------------------------------------------------------------------

// The built module loads and shows its descriptor; what is no module, or needs a library that is
// nowhere, is refused with the system's own reason.
TEST_F(Platform, ModulesLoadOrAreRefusedWithTheSystemsReason) {
    const std::string module = Slurp(testsupport::ModulePath());
    ASSERT_FALSE(module.empty());
    // The same module naming a dependency that does not exist, in place of the SDK.
    std::string patched = module;
    const std::string from = kSystem.sdkDependency;
    std::size_t replaced = 0;
    for (std::size_t at = patched.find(from); at != std::string::npos;
         at = patched.find(from, at + from.size())) {
        patched.replace(at, from.size(), kSystem.missingDependency);
        ++replaced;
    }
    ASSERT_GT(replaced, 0u) << "the module names no " << from;
    const fs::path folder = dir / platform::PathFromUtf8(
                                      "m\xC3\xB6"
                                      "dules");
    fs::create_directories(folder);
    const std::string suffix = kSystem.moduleSuffix;
    WriteAll(folder / ("Copy" + suffix), module);
    WriteAll(folder / ("NeedsNothing" + suffix), patched);
    // Longer than any header a loader reads first, so that the refusal is about what it holds.
    std::string text;
    while (text.size() < 4096) {
        text += "not a module, only text\n";
    }
    WriteAll(folder / ("Text" + suffix), text);

    struct Row {
        const char* what;
        fs::path path;
        const char* why;  // null: it loads
    };
    std::vector<Row> rows = {
        {"the module, copied under a non-ASCII folder", folder / ("Copy" + suffix), nullptr},
        {"a text file", folder / ("Text" + suffix), kSystem.notAModule},
        {"a missing dependency", folder / ("NeedsNothing" + suffix), kSystem.dependencyMissing},
        {"nothing", folder / ("Missing" + suffix), ""},
    };
#ifdef _WIN32
    // The system's own long form of a path, which no name resolution may change.
    rows.push_back(
        {"the module behind \\\\?\\",
         fs::path(L"\\\\?\\" + platform::AbsolutePath(folder / ("Copy" + suffix)).native()),
         nullptr});
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto opened = platform::OpenModule(row.path);
        const std::string& why = opened.Why();
        platform::ModuleHandle handle = opened ? opened.Value() : nullptr;
        if (row.why == nullptr) {
            ASSERT_NE(handle, nullptr) << why;
            EXPECT_NE(platform::ModuleSymbol(handle, "exports"), nullptr);
            EXPECT_EQ(platform::ModuleSymbol(handle, "no_such_symbol"), nullptr);
            platform::CloseModule(handle);
            continue;
        }
        EXPECT_EQ(handle, nullptr);
        platform::CloseModule(handle);
        EXPECT_FALSE(why.empty()) << "refused without a reason";
        EXPECT_NE(why.find(row.why), std::string::npos) << why;
    }
}

}  // namespace
