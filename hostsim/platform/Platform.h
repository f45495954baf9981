// What differs between the systems the stand-in host runs on, behind one small set of functions:
// text and paths, the process and its command line, plugin modules, reading a file and writing
// one, and the signal clean-up of temporary files. One file per system implements them
// (PlatformPosix.cpp, PlatformWin32.cpp); CMake compiles the one that fits, so the host's core
// and the SDK never test which system they run on.
//
// Text is UTF-8 everywhere in the host. A path made from text goes through PathFromUtf8, because
// on Windows a std::filesystem::path built from a narrow string reads it in the ANSI code page.
// Every function here is safe to call from any thread unless it says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Result.h"

// [SECTION] Text and paths
// [SECTION] What a name stands for
// [SECTION] The process and its command line
// [SECTION] Plugin modules
// [SECTION] Reading a file
// [SECTION] Writing a file
// [SECTION] Signals that end the process

namespace hostsim::platform {

//-----------------------------------------------------------------------------
// [SECTION] Text and paths
//-----------------------------------------------------------------------------
// A path named by UTF-8 text (a command-line argument, a trace line), and the UTF-8 text of a path.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8(const std::filesystem::path& path);

//-----------------------------------------------------------------------------
// [SECTION] What a name stands for
//-----------------------------------------------------------------------------
// `path` made absolute as the system makes it, from the name alone: on POSIX the current folder
// put before a relative path; on Windows GetFullPathNameW, which also takes `.` and `..`, drops
// a trailing dot or space, makes a reserved device name `\\.\NAME`, reads `Z:` as that drive's
// current folder and leaves a `\\?\` path as it is. The name as given when the system cannot
// make it absolute.
std::filesystem::path AbsolutePath(const std::filesystem::path& path);

// The name `path` finally stands for: AbsolutePath's, with every symlink on the way (a folder's
// or the last name's) replaced by what it names, whether that exists yet or not, and `..` taken
// after the links before it, as the system resolves a name. A dangling link thus gives the name a
// file written through it lands at. Past 40 links the rest is left as named (the system refuses
// such a name). On Windows, where links are the file system's own matter, AbsolutePath's.
std::filesystem::path FinalName(const std::filesystem::path& path);

// What a name stands for, every link followed, told without opening it (a FIFO never blocks).
enum class FileKind {
    Missing,  // nothing there yet (or a folder on the way is missing)
    Regular,
    Folder,
    Other,    // a device, a FIFO or pipe, a socket; on Windows every name NamesDevice takes
    Unknown,  // the system could not tell: *code says why
};
FileKind KindOf(const std::filesystem::path& path, int* code);

// A file as the file system tells files apart: st_dev and st_ino on POSIX; the volume serial
// number and the file index of GetFileInformationByHandle on Windows. Two names of one file,
// however spelt (case, 8.3 names, hard links, links through folders), have one identity.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileId&) const = default;
};
// The identity of what `path` names, links followed. False when nothing is there, and for the
// names NamesDevice takes, which are never opened to ask (a pipe's server would take it for a
// client).
bool IdentityOf(const std::filesystem::path& path, FileId* id);
// A name as the file system compares it: upper case on Windows, whose names ignore case; as it
// is on POSIX.
std::filesystem::path::string_type ComparedName(const std::filesystem::path& name);

// Every file the process has mapped, read from the system: its own program first, then each
// shared object or DLL (/proc/self/maps, or dl_iterate_phdr where it cannot be read;
// EnumProcessModules with GetModuleFileNameW).
std::vector<std::filesystem::path> LoadedFiles();

//-----------------------------------------------------------------------------
// [SECTION] The process and its command line
//-----------------------------------------------------------------------------
// Call first in main. Standard streams closed at start get a read-only null device, so that a
// file the program opens never takes their number and receives what was meant for them; a
// write past a file-size limit fails and is reported instead of ending the process.
void PrepareProcess();

// The program's arguments as UTF-8, argv[0] first. On Windows they are read again from the
// UTF-16 command line (argv is in the ANSI code page there); elsewhere they are argv.
std::vector<std::string> CommandLine(int argc, char** argv);

// Whether `stream` is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// Whether `path` stands for what stdout writes to: the same file, pipe or device, compared by
// identity (`/dev/stdout`, or a file that stdout is sent to); nothing is opened to find out. A
// name that does not exist is not stdout. Always false on Windows.
bool IsStandardOutput(const std::filesystem::path& path);

// `when` as UTC. Returns false when the system cannot tell.
bool UtcTime(std::time_t when, std::tm* out);

// The environment variable `name` as a path, read in the system's own encoding (the wide
// environment on Windows, where getenv gives the ANSI code page); empty when it is not set.
std::filesystem::path EnvironmentPath(const char* name);

//-----------------------------------------------------------------------------
// [SECTION] Plugin modules
//-----------------------------------------------------------------------------
// A loaded module; null for none.
using ModuleHandle = void*;

// Loads the module at `path` (a path, never a library name searched for), with every symbol
// bound now and kept to the module. On POSIX: dlopen(RTLD_NOW | RTLD_LOCAL). On Windows:
// LoadLibraryExW of the absolute path, whose dependencies are looked for beside the module,
// beside the host and in the system folders. Fails with the system's reason.
Result<ModuleHandle> OpenModule(const std::filesystem::path& path);
// The address of the exported `name`, or null.
void* ModuleSymbol(ModuleHandle module, const char* name);
// Unloads a module OpenModule gave; null does nothing.
void CloseModule(ModuleHandle module);

//-----------------------------------------------------------------------------
// [SECTION] Reading a file
//-----------------------------------------------------------------------------
// Reads the whole of `path`, which must be a regular file: a FIFO, a device or a folder is
// refused without waiting on it (a FIFO with no writer would block, a device might never end).
// The check is made on the opened file itself. Fails with the reason.
Result<std::vector<unsigned char>> ReadRegularFile(const std::filesystem::path& path);

//-----------------------------------------------------------------------------
// [SECTION] Writing a file
//-----------------------------------------------------------------------------
// The calls below return 0 for success or the system's error number: errno on POSIX,
// GetLastError's on Windows. ErrorText gives its text; the numbers a caller tells apart have names.
int ErrorExists();    // the name is taken (creating a file that must be new)
int ErrorNoReader();  // a FIFO or pipe that no process reads
int ErrorIsFolder();  // a folder where a file was wanted
int ErrorNotOpen();   // no file open
std::string ErrorText(int code);

// A file open for writing: a descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// Whether `path` names a device that std::filesystem does not report as one: on Windows a name
// GetFullPathNameW puts in the device namespace (`\\.\...`: NUL, CON, PRN, AUX, COM1-9, LPT1-9
// in any folder, with any extension, trailing spaces or a colon, as `nul `, `NUL:` and
// `nul .jsonl`), or the console's own CONIN$ and CONOUT$ in any case; a file of a volume named
// through that namespace (`\\.\Z:\dir\file`, `\\.\UNC\server\share\file`) is none. Always false on
// POSIX, where a device is a file that std::filesystem reports as such.
bool NamesDevice(const std::filesystem::path& path);
// Creates `path` for writing; fails with ErrorExists() when anything is there already.
int CreateExclusive(const std::filesystem::path& path, FileHandle* file);
// Opens something that is not a regular file (a device, a FIFO) for writing, without ever
// blocking in the open (a FIFO no process reads fails with ErrorNoReader()); its writes block.
// *regular says whether it turned out to be a regular file after all.
int OpenStraightThrough(const std::filesystem::path& path, FileHandle* file, bool* regular);
// Whether `path` is a FIFO (POSIX) or a named pipe (Windows, \\.\pipe\NAME). Asked once
// OpenStraightThrough failed with ErrorNoReader(), which a POSIX socket gives too.
bool IsPipe(const std::filesystem::path& path);
// Writes all `size` bytes, going on after interrupted and partial writes.
int WriteAll(FileHandle file, const unsigned char* bytes, std::size_t size);
int CloseFile(FileHandle file);
// A regular file written in place, at offsets the caller names, and cut back: what a file that
// must stand under its name while it grows needs (a recording). Opens `path` for writing,
// creating it when nothing is there, without blocking in the open (a FIFO no process reads fails
// with ErrorNoReader()), and keeps it only when it is a regular file; what it held stays. For
// anything else it returns 0 with *file kNoFile and *regular false, having closed what it opened
// (on Windows a name NamesDevice takes is never opened).
int OpenInPlace(const std::filesystem::path& path, FileHandle* file, bool* regular);
// Writes all `size` bytes at `offset` (the file's own position is no matter), going on after
// interrupted and partial writes; a write that takes nothing fails.
int WriteAllAt(FileHandle file, const unsigned char* bytes, std::size_t size, std::int64_t offset);
// Makes the file `size` bytes long: cuts it there, or fills it out with zeros.
int CutTo(FileHandle file, std::int64_t size);
// Renames `from` over `to`, replacing what `to` names (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING on Windows).
int RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file; failures are ignored.
void RemoveFile(const std::filesystem::path& path);
long ProcessId();

//-----------------------------------------------------------------------------
// [SECTION] Signals that end the process
//-----------------------------------------------------------------------------
// `signals` are <csignal>'s numbers (SIGINT, SIGTERM), which both systems have. Calls `handler`
// once for each of `signals`: back to the default on entry, so that raising the signal again from
// the handler ends the process by it.
void InstallOneShotHandler(void (*handler)(int), const int* signals, int count);
// Only from a signal handler: removes the file at `path` (a path's native characters) with a
// call that is safe there.
void RemoveFileFromSignalHandler(const std::filesystem::path::value_type* path);
// Ends the process by `signal` from its handler: raised again on POSIX, where the default action
// is back; on Windows, which has no death by a signal, with status 128 + signal (130 for SIGINT,
// Ctrl+C, as a POSIX shell shows it).
void RaiseAgain(int signal);

}  // namespace hostsim::platform
