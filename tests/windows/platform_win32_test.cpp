// What only Windows has, through the platform layer and the outputs built on it: where the loader
// looks for a module's DLLs, and what it says when the module itself is missing; named pipes;
// the system's messages as one line; temporaries, created new and never left behind; and the
// session recorder's file, written in place.

#include "platform/WindowsApi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "outputs/OutputFile.h"
#include "platform/Platform.h"
#include "support/Succeeded.h"
#include "support/TestSupport.h"
#include "trace/TraceRecorder.h"

namespace {

namespace fs = std::filesystem;
namespace platform = hostsim::platform;
using testsupport::Entries;
using testsupport::WriteAll;

// `bytes` with every `from` made `to`, a name of the same length; how many there were.
std::size_t ReplaceName(std::string* bytes, const std::string& from, const std::string& to) {
    std::size_t count = 0;
    for (std::size_t at = bytes->find(from); at != std::string::npos;
         at = bytes->find(from, at + from.size())) {
        bytes->replace(at, from.size(), to);
        ++count;
    }
    return count;
}

// The folder hostsim's pluginsdk.dll lies in: the folder of this program.
fs::path ProgramFolder() {
    wchar_t name[MAX_PATH * 4] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, name, MAX_PATH * 4);
    return fs::path(std::wstring(name, length)).parent_path();
}

//-----------------------------------------------------------------------------
// Modules
//-----------------------------------------------------------------------------

// A DLL that lies only beside the module is found there. A module that is not there at all is
// said to be missing, not to miss a DLL of its own; a system message that names its file names
// the module.
TEST(Win32Platform, ModulesFindTheirDllsBesideThemAndAreRefusedForWhatTheyAre) {
    const testsupport::TestDir dir("inputcompass-win32-modules");
    std::string module = testsupport::Slurp(testsupport::ModulePath());
    ASSERT_FALSE(module.empty());
    // The module naming its own copy of the SDK, which lies beside it and nowhere else.
    ASSERT_GT(ReplaceName(&module, "pluginsdk.dll", "pluginsdQ.dll"), 0u);
    const std::string sdk = testsupport::Slurp(ProgramFolder() / "pluginsdk.dll");
    ASSERT_FALSE(sdk.empty());
    WriteAll(dir / "Beside.dll", module);
    WriteAll(dir / "pluginsdQ.dll", sdk);
    ASSERT_FALSE(fs::exists(ProgramFolder() / "pluginsdQ.dll"));
    const auto beside = platform::OpenModule(dir / "Beside.dll");
    EXPECT_TRUE(beside) << "pluginsdQ.dll beside the module was not found: " << beside.Why();
    if (beside) {
        EXPECT_NE(platform::ModuleSymbol(beside.Value(), "exports"), nullptr);
        platform::CloseModule(beside.Value());
    }

    // The same module under \\?\ finds its DLL beside it too.
    const std::wstring prefixed =
        L"\\\\?\\" + fs::absolute(dir / "Beside.dll").make_preferred().native();
    const auto underPrefix = platform::OpenModule(fs::path(prefixed));
    EXPECT_TRUE(underPrefix) << "the \\\\?\\ name did not load: " << underPrefix.Why();
    if (underPrefix) {
        platform::CloseModule(underPrefix.Value());
    }

    std::string text;
    while (text.size() < 4096) {
        text += "not a module, only text\n";
    }
    WriteAll(dir / "Text.dll", text);
    struct Row {
        const char* what;
        fs::path path;
        DWORD code;
        const char* never;  // what the reason must not say
    };
    const Row rows[] = {
        {"nothing", dir / "Missing.dll", ERROR_MOD_NOT_FOUND, "depends on"},
        {"a text file", dir / "Text.dll", ERROR_BAD_EXE_FORMAT, "%1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto opened = platform::OpenModule(row.path);
        EXPECT_FALSE(opened);
        if (opened) {
            platform::CloseModule(opened.Value());
        }
        const std::string& why = opened.Why();
        EXPECT_EQ(why.find(row.never), std::string::npos) << why;
        EXPECT_NE(why.find("(error " + std::to_string(row.code) + ")"), std::string::npos) << why;
        if (row.code == ERROR_BAD_EXE_FORMAT) {
            // This system's message for it names the file ("%1").
            EXPECT_NE(why.find(platform::PathToUtf8(row.path)), std::string::npos) << why;
        }
    }
}

//-----------------------------------------------------------------------------
// The system's messages
//-----------------------------------------------------------------------------

// FormatMessageW ends its messages with CR LF: what the host prints is one line, the number last.
TEST(Win32Platform, SystemMessagesAreOneLineWithTheirNumber) {
    const DWORD codes[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_PIPE_BUSY,
                           ERROR_DIRECTORY,      ERROR_MOD_NOT_FOUND, ERROR_BAD_EXE_FORMAT};
    for (const DWORD code : codes) {
        SCOPED_TRACE(code);
        const std::string text = platform::ErrorText(static_cast<int>(code));
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        const std::string number = " (error " + std::to_string(code) + ")";
        ASSERT_GT(text.size(), number.size() + 1) << text;
        EXPECT_EQ(text.substr(text.size() - number.size()), number) << text;
        EXPECT_NE(text[text.size() - number.size() - 1], ' ') << text;
    }
}

//-----------------------------------------------------------------------------
// Outputs
//-----------------------------------------------------------------------------

// A named pipe whose one instance is taken: nothing reads what this process would write, and the
// refusal says so at once, however the pipe's name is spelt.
TEST(Win32Platform, ANamedPipeNoProcessReadsIsRefusedSayingSo) {
    const std::wstring name = L"inputcompass-test-" + std::to_wstring(::GetCurrentProcessId());
    const std::wstring pipe = L"\\\\.\\pipe\\" + name;
    HANDLE server = ::CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_INBOUND,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << ::GetLastError();
    HANDLE other =
        ::CreateFileW(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE) << ::GetLastError();

    for (const std::wstring& spelling : {pipe, L"//./PIPE/" + name}) {
        const std::string text = platform::PathToUtf8(spelling);
        SCOPED_TRACE(text);
        hostsim::OutputFile output;
        const auto opened = output.Open(fs::path(spelling));
        EXPECT_FALSE(opened);
        const std::string& error = opened.Why();
        EXPECT_NE(error.find("cannot write " + text + ": no process reads it: "), std::string::npos)
            << error;
        EXPECT_NE(error.find("(error " + std::to_string(ERROR_PIPE_BUSY) + ")"), std::string::npos)
            << error;
    }
    // A name in no pipe's namespace is no pipe.
    EXPECT_FALSE(platform::IsPipe(L"C:\\pipe\\" + name));
    EXPECT_FALSE(platform::IsPipe(L"\\\\.\\pipes\\" + name));
    if (other != INVALID_HANDLE_VALUE) {
        ::CloseHandle(other);
    }
    ::CloseHandle(server);
}

// A temporary is made new: a file already under its name is neither opened nor emptied.
TEST(Win32Platform, ATemporaryIsNeverAFileThatWasThere) {
    const testsupport::TestDir dir("inputcompass-win32-exclusive");
    WriteAll(dir / "taken.tmp", "someone else's");
    const auto created = platform::CreateExclusive(dir / "taken.tmp");
    EXPECT_FALSE(created);
    if (created) {
        platform::CloseFile(created.Value());
    } else {
        EXPECT_EQ(created.Why(), platform::ErrorExists());
    }
    EXPECT_EQ(testsupport::Slurp(dir / "taken.tmp"), "someone else's");
}

// An output that cannot be put in place (its name became a folder while it was written) is
// reported, and its temporary is gone: the folder holds what stood there and nothing else.
TEST(Win32Platform, AFailedOutputLeavesNoTemporary) {
    const testsupport::TestDir dir("inputcompass-win32-failed");
    const fs::path target = dir / "out.jsonl";
    WriteAll(target, "old");
    hostsim::OutputFile output;
    ASSERT_TRUE(testsupport::Succeeded(output.Open(target)));
    ASSERT_FALSE(output.WritesThrough());
    EXPECT_TRUE(output.Write("new frames\n"));
    fs::remove(target);
    fs::create_directory(target);
    WriteAll(target / "inside", "kept");
    const auto committed = output.Commit();
    EXPECT_FALSE(committed);
    EXPECT_NE(committed.Why().find("cannot put it in place"), std::string::npos) << committed.Why();
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"out.jsonl"});
    EXPECT_EQ(testsupport::Slurp(target / "inside"), "kept");
}

//-----------------------------------------------------------------------------
// The recorder's file
//-----------------------------------------------------------------------------

// A recording is written in place under a non-ASCII name, over a longer file that stood there,
// and holds its frames whole; a device is refused as no regular file and a name in a missing
// folder with the system's reason, each message naming the file in UTF-8.
TEST(Win32Platform, ARecordingIsWrittenInPlaceAndRefusedByName) {
    const testsupport::TestDir dir("inputcompass-win32-record");
    const fs::path path = dir / platform::PathFromUtf8("sesi\xC3\xB3n \xE4\xB8\xAD.trace");
    WriteAll(path, std::string(200, 'x'));
    {
        hostsim::TraceRecorder recorder;
        ASSERT_TRUE(testsupport::Succeeded(recorder.Open(path, 640, 480, {"made by a test"})));
        for (int frame = 0; frame < 3; ++frame) {
            hostsim::InputState input;
            input.mouseX = frame == 2 ? 10.0f : 0.0f;
            recorder.BeforeFrame(input, false);
            ASSERT_TRUE(recorder.AfterFrame());
        }
        ASSERT_TRUE(testsupport::Succeeded(recorder.Close()));
    }
    EXPECT_EQ(testsupport::Slurp(path),
              "screen 640x480\n# made by a test\nframes 2\nmouse 10 0\nframes 1\n");

    struct Row {
        const char* what;
        fs::path path;
        std::string why;
    };
    const Row rows[] = {
        {"a device", "NUL", "it is not a regular file"},
        {"a name in a missing folder",
         dir / platform::PathFromUtf8("f\xC3\xB6lder") / "session.trace",
         "(error " + std::to_string(ERROR_PATH_NOT_FOUND) + ")"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        hostsim::TraceRecorder recorder;
        const auto opened = recorder.Open(row.path, 640, 480, {});
        EXPECT_FALSE(opened);
        EXPECT_FALSE(recorder.IsOpen());
        EXPECT_EQ(opened.Why().rfind(
                      "cannot write the recording " + platform::PathToUtf8(row.path) + ": ", 0),
                  0u)
            << opened.Why();
        EXPECT_NE(opened.Why().find(row.why), std::string::npos) << opened.Why();
    }
}

}  // namespace

// A path from the environment (the play log's) is read from the wide environment: getenv would
// give the ANSI code page, where a name outside it is lost.
TEST(Win32Platform, AnEnvironmentPathKeepsANameOutsideTheAnsiCodePage) {
    const wchar_t* const name = L"HOSTSIM_TEST_ENVIRONMENT_PATH";
    ASSERT_EQ(::_wputenv_s(name, L"C:\\logs\\caf\u00e9 \u65e5\u672c.log"), 0);
    EXPECT_EQ(platform::PathToUtf8(platform::EnvironmentPath("HOSTSIM_TEST_ENVIRONMENT_PATH")),
              "C:\\logs\\caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.log");
    ASSERT_EQ(::_wputenv_s(name, L""), 0);
    EXPECT_TRUE(platform::EnvironmentPath("HOSTSIM_TEST_ENVIRONMENT_PATH").empty());
}
