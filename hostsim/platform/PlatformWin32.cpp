// The platform layer on Windows: wide paths and the UTF-16 command line, LoadLibraryExW,
// CreateFileW for reading and writing, MoveFileExW to put a file in place, and the C runtime's
// signal(). Every failure is told in the system's own words (FormatMessageW).

#include "WindowsApi.h"
// After windows.h, which they need.
#include <psapi.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cwchar>

#include "Platform.h"

namespace hostsim::platform {

namespace {

std::string WideToUtf8(std::wstring_view text) {
    if (text.empty()) {
        return std::string();
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                              size, nullptr, nullptr);
    }
    return out;
}

std::wstring Utf8ToWide(std::string_view text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                              size);
    }
    return out;
}

// The system's message for `code`, in UTF-8, without its line break, followed by the number. A
// message that names its file as "%1" gets `file` there.
std::string SystemText(DWORD code, const std::string& file = "the file") {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? WideToUtf8(std::wstring_view(buffer, length)) : std::string();
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    for (std::size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at)) {
        text.replace(at, 2, file);
        at += file.size();
    }
    if (text.empty()) {
        text = "system error";
    }
    return text + " (error " + std::to_string(code) + ")";
}

// GetFullPathNameW's name for `name`, or `name` itself when it gives none.
std::wstring FullPathName(const std::wstring& name) {
    const DWORD size = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return name;
    }
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) {
        return name;
    }
    full.resize(length);
    return full;
}

// The name the loader is given for the module `absolute`: a \\?\ drive path that the plain form
// names as well (short enough, and a name GetFullPathNameW leaves as it is: no trailing dot or
// space, no `.` or `..`), as that plain form, so that the module's DLLs are searched for exactly
// as for the plain name; any other name as it is.
std::wstring LoaderName(const std::wstring& absolute) {
    constexpr std::wstring_view kPrefix = L"\\\\?\\";
    if (!absolute.starts_with(kPrefix)) {
        return absolute;
    }
    const std::wstring plain = absolute.substr(kPrefix.size());
    const bool drivePath =
        plain.size() >= 3 && plain[1] == L':' && plain[2] == L'\\' &&
        ((plain[0] >= L'A' && plain[0] <= L'Z') || (plain[0] >= L'a' && plain[0] <= L'z'));
    if (!drivePath || plain.size() >= MAX_PATH || FullPathName(plain) != plain) {
        return absolute;
    }
    return plain;
}

// The file name of a loaded module, however long.
std::wstring ModuleFileName(HMODULE module) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            return std::wstring();
        }
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

}  // namespace

//-----------------------------------------------------------------------------
// Text and paths
//-----------------------------------------------------------------------------
std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(Utf8ToWide(text));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    return WideToUtf8(path.native());
}

//-----------------------------------------------------------------------------
// What a name stands for
//-----------------------------------------------------------------------------
std::filesystem::path AbsolutePath(const std::filesystem::path& path) {
    return std::filesystem::path(FullPathName(path.native()));
}

std::filesystem::path FinalName(const std::filesystem::path& path) {
    return AbsolutePath(path);
}

Result<FileKind, int> KindOf(const std::filesystem::path& path) {
    if (NamesDevice(path)) {
        return FileKind::Other;
    }
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return FileKind::Missing;
        }
        return Failure{static_cast<int>(error)};
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Folder : FileKind::Regular;
}

std::optional<FileId> IdentityOf(const std::filesystem::path& path) {
    if (NamesDevice(path)) {
        return std::nullopt;
    }
    // No access asked, only the file's information; FILE_FLAG_BACKUP_SEMANTICS opens a folder.
    HANDLE file =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool told = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    if (!told) {
        return std::nullopt;
    }
    return FileId{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::filesystem::path::string_type ComparedName(const std::filesystem::path& name) {
    std::wstring upper = name.native();
    if (!upper.empty()) {
        ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    }
    return upper;
}

std::vector<std::filesystem::path> LoadedFiles() {
    // The program's own module comes first in the list.
    std::vector<HMODULE> modules(256);
    DWORD needed = 0;
    for (;;) {
        const DWORD size = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
        if (!::EnumProcessModules(::GetCurrentProcess(), modules.data(), size, &needed)) {
            modules.clear();
            break;
        }
        const bool whole = needed <= size;
        modules.resize(needed / sizeof(HMODULE));
        if (whole) {
            break;
        }
    }
    std::vector<std::filesystem::path> files;
    for (HMODULE module : modules) {
        if (std::wstring name = ModuleFileName(module); !name.empty()) {
            files.emplace_back(std::move(name));
        }
    }
    return files;
}

//-----------------------------------------------------------------------------
// The process and its command line
//-----------------------------------------------------------------------------
void PrepareProcess() {
    // A stream closed at start reads from and writes to NUL opened read-only, so a write to it
    // fails and is reported.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) == -1) {
            const int opened = ::_open("NUL", _O_RDONLY | _O_BINARY);
            if (opened >= 0 && opened != fd) {
                ::_dup2(opened, fd);
                ::_close(opened);
            }
        }
    }
    // No dialog box for a module that fails to load: the failure is reported on stderr.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // Bytes written are bytes on disk: no CR inserted before each LF.
    ::_setmode(_fileno(stdout), _O_BINARY);
    ::_setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> CommandLine(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        arguments.push_back(WideToUtf8(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

bool IsTerminal(std::FILE* stream) {
    return ::_isatty(::_fileno(stream)) != 0;
}

bool IsStandardOutput(const std::filesystem::path& /*path*/) {
    // No file name stands for stdout here (there is no /dev/stdout). A file that stdout is sent to
    // is not compared by identity: under Wine, where this build is tested, the standard handles
    // give no file index to compare.
    return false;
}

std::optional<std::tm> UtcTime(std::time_t when) {
    std::tm utc{};
    if (::gmtime_s(&utc, &when) != 0) {
        return std::nullopt;
    }
    return utc;
}

std::filesystem::path EnvironmentPath(const char* name) {
    std::wstring wide;
    for (const char* c = name; *c != '\0'; ++c) {
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    }
    const wchar_t* value = ::_wgetenv(wide.c_str());
    return value == nullptr ? std::filesystem::path() : std::filesystem::path(value);
}

//-----------------------------------------------------------------------------
// Plugin modules
//-----------------------------------------------------------------------------
Result<ModuleHandle> OpenModule(const std::filesystem::path& path) {
    // GetFullPathNameW keeps a \\?\ path as it is, where libstdc++'s std::filesystem::absolute
    // makes Z:\?\Z:\x of \\?\Z:\x.
    const std::filesystem::path absolute = AbsolutePath(path).make_preferred();
    // The module's folder first (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR needs the absolute path), then
    // the host's (where pluginsdk.dll and the runtime DLLs lie), then the system's. The current
    // folder and PATH are never searched.
    HMODULE module =
        ::LoadLibraryExW(LoaderName(absolute.native()).c_str(), nullptr,
                         LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                             LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module == nullptr) {
        const DWORD code = ::GetLastError();
        const std::string text = SystemText(code, PathToUtf8(absolute));
        // The system gives one message for a missing file and for a missing dependency.
        if (code == ERROR_MOD_NOT_FOUND) {
            if (const auto kind = KindOf(absolute); kind && kind.Value() == FileKind::Regular) {
                return Failure{"a DLL it depends on was not found: " + text};
            }
        }
        if (code == ERROR_PROC_NOT_FOUND) {
            return Failure{"an entry point it imports is missing from a DLL it depends on: " +
                           text};
        }
        if (code == ERROR_BAD_EXE_FORMAT) {
            return Failure{"not a DLL for this system: " + text};
        }
        return Failure{text};
    }
    return reinterpret_cast<ModuleHandle>(module);
}

void* ModuleSymbol(ModuleHandle module, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void CloseModule(ModuleHandle module) {
    if (module != nullptr) {
        ::FreeLibrary(static_cast<HMODULE>(module));
    }
}

//-----------------------------------------------------------------------------
// Reading a file
//-----------------------------------------------------------------------------
Result<std::vector<unsigned char>> ReadRegularFile(const std::filesystem::path& path) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open, so that it is refused below like a pipe or
    // a device rather than with "access denied".
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Failure{SystemText(::GetLastError())};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(file);
        return Failure{"not a regular file"};
    }
    std::vector<unsigned char> bytes;
    bytes.reserve((static_cast<std::size_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    unsigned char buffer[64 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            const DWORD code = ::GetLastError();
            ::CloseHandle(file);
            return Failure{SystemText(code)};
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::CloseHandle(file);
    return bytes;
}

//-----------------------------------------------------------------------------
// Writing a file
//-----------------------------------------------------------------------------
int ErrorExists() {
    return ERROR_FILE_EXISTS;
}
int ErrorNoReader() {
    return ERROR_PIPE_BUSY;
}
int ErrorIsFolder() {
    return ERROR_DIRECTORY;
}
int ErrorNotOpen() {
    return ERROR_INVALID_HANDLE;
}

std::string ErrorText(int code) {
    return SystemText(static_cast<DWORD>(code));
}

namespace {
int LastError() {
    return static_cast<int>(::GetLastError());
}
HANDLE HandleOf(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}
}  // namespace

namespace {
// Whether the full name `full`, in the device namespace, goes on past a volume into its files: a
// drive letter and a colon (`\\.\Z:\dir\file` is Z:\dir\file) or UNC (`\\.\UNC\server\share\...`)
// followed by a path. The volume alone (`\\.\Z:`) is a device.
bool IsAFileOfAVolume(const std::wstring& full) {
    const std::wstring_view rest = std::wstring_view(full).substr(4);
    const bool drive = rest.size() >= 3 && ::iswalpha(rest[0]) && rest[1] == L':' &&
                       (rest[2] == L'\\' || rest[2] == L'/');
    const bool share = rest.size() > 4 && ::_wcsnicmp(rest.data(), L"UNC\\", 4) == 0;
    return drive || share;
}
}  // namespace

bool NamesDevice(const std::filesystem::path& path) {
    // The console's names are CreateFileW's own, whole names only, in any case; every other
    // device is one because the system's full name for it is in the device namespace, and is no
    // file of a volume named through that namespace.
    const std::wstring& text = path.native();
    if (::_wcsicmp(text.c_str(), L"CONIN$") == 0 || ::_wcsicmp(text.c_str(), L"CONOUT$") == 0) {
        return true;
    }
    const std::wstring full = FullPathName(text);
    return full.rfind(L"\\\\.\\", 0) == 0 && !IsAFileOfAVolume(full);
}

Result<FileHandle, int> CreateExclusive(const std::filesystem::path& path) {
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Failure{LastError()};
    }
    return reinterpret_cast<FileHandle>(handle);
}

Result<OpenedFile, int> OpenStraightThrough(const std::filesystem::path& path) {
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Failure{LastError()};
    }
    return OpenedFile{reinterpret_cast<FileHandle>(handle),
                      ::GetFileType(handle) == FILE_TYPE_DISK};
}

// A named pipe has no file attributes to ask for: it is told by its namespace, in which every
// name is a pipe.
bool IsPipe(const std::filesystem::path& path) {
    std::wstring text = path.native();
    for (wchar_t& c : text) {
        c = c == L'/' ? L'\\' : static_cast<wchar_t>(::towlower(c));
    }
    return text.rfind(L"\\\\.\\pipe\\", 0) == 0;
}

int WriteAll(FileHandle file, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(HandleOf(file), bytes, chunk, &written, nullptr)) {
            return LastError();
        }
        if (written == 0) {
            return ERROR_WRITE_FAULT;
        }
        bytes += written;
        size -= written;
    }
    return 0;
}

Result<OpenedFile, int> OpenInPlace(const std::filesystem::path& path) {
    // A device or a pipe is never opened: a pipe's server would take the open for a client.
    if (NamesDevice(path)) {
        return OpenedFile{};
    }
    // CreateFileW refuses a folder as "access denied"; it is said to be one.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Failure{ErrorIsFolder()};
    }
    // Shared as a POSIX file is: it may be read, written and renamed while it is open.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Failure{LastError()};
    }
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return OpenedFile{};
    }
    return OpenedFile{reinterpret_cast<FileHandle>(handle), true};
}

int WriteAllAt(FileHandle file, const unsigned char* bytes, std::size_t size, std::int64_t offset) {
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        // On a handle opened for synchronous writes the OVERLAPPED's offset is where it writes.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        DWORD written = 0;
        if (!::WriteFile(HandleOf(file), bytes, chunk, &written, &at)) {
            return LastError();
        }
        if (written == 0) {
            return ERROR_WRITE_FAULT;
        }
        bytes += written;
        size -= written;
        offset += written;
    }
    return 0;
}

int CutTo(FileHandle file, std::int64_t size) {
    LARGE_INTEGER end{};
    end.QuadPart = size;
    if (!::SetFilePointerEx(HandleOf(file), end, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(HandleOf(file))) {
        return LastError();
    }
    return 0;
}

int CloseFile(FileHandle file) {
    return ::CloseHandle(HandleOf(file)) ? 0 : LastError();
}

int RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : LastError();
}

void RemoveFile(const std::filesystem::path& path) {
    ::DeleteFileW(path.c_str());
}

long ProcessId() {
    return static_cast<long>(::GetCurrentProcessId());
}

//-----------------------------------------------------------------------------
// Signals that end the process
//-----------------------------------------------------------------------------
// The C runtime's signal() puts the default back before it calls the handler (Ctrl+C reaches it
// on a thread of the console's).
void InstallOneShotHandler(void (*handler)(int), const int* signals, int count) {
    for (int i = 0; i < count; ++i) {
        std::signal(signals[i], handler);
    }
}

void RemoveFileFromSignalHandler(const std::filesystem::path::value_type* path) {
    ::DeleteFileW(path);
}

void RaiseAgain(int signal) {
    // The C runtime's default for SIGINT would end the process with status 3.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(128 + signal));
}

}  // namespace hostsim::platform
