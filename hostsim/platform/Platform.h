// What differs between the systems the stand-in host runs on, behind one small set of functions:
// text and paths, the process and its command line, plugin modules, and reading a file. One file
// per system implements them (PlatformPosix.cpp, PlatformWin32.cpp); CMake compiles the one that
// fits, so the host's core and the SDK never test which system they run on.
//
// Text is UTF-8 everywhere in the host. A path made from text goes through PathFromUtf8, because
// on Windows a std::filesystem::path built from a narrow string reads it in the ANSI code page.
// Every function here is safe to call from any thread unless it says otherwise.
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// [SECTION] Text and paths
// [SECTION] The process and its command line
// [SECTION] Plugin modules
// [SECTION] Reading a file

namespace hostsim::platform {

//-----------------------------------------------------------------------------
// [SECTION] Text and paths
//-----------------------------------------------------------------------------
// A path named by UTF-8 text (a command-line argument, a trace line), and the UTF-8 text of a path.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8(const std::filesystem::path& path);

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

// `when` as UTC. Returns false when the system cannot tell.
bool UtcTime(std::time_t when, std::tm* out);

//-----------------------------------------------------------------------------
// [SECTION] Plugin modules
//-----------------------------------------------------------------------------
// A loaded module; null for none.
using ModuleHandle = void*;

// Loads the module at `path` (a path, never a library name searched for), with every symbol
// bound now and kept to the module. On POSIX: dlopen(RTLD_NOW | RTLD_LOCAL). On Windows:
// LoadLibraryExW of the absolute path, whose dependencies are looked for beside the module,
// beside the host and in the system folders. Returns null and sets *why to the system's reason.
ModuleHandle OpenModule(const std::filesystem::path& path, std::string* why);
// The address of the exported `name`, or null.
void* ModuleSymbol(ModuleHandle module, const char* name);
// Unloads a module OpenModule gave; null does nothing.
void CloseModule(ModuleHandle module);

//-----------------------------------------------------------------------------
// [SECTION] Reading a file
//-----------------------------------------------------------------------------
// Reads the whole of `path`, which must be a regular file: a FIFO, a device or a folder is
// refused without waiting on it (a FIFO with no writer would block, a device might never end).
// The check is made on the opened file itself. Returns false and sets *why to the reason.
bool ReadRegularFile(const std::filesystem::path& path, std::vector<unsigned char>* bytes,
                     std::string* why);

}  // namespace hostsim::platform
