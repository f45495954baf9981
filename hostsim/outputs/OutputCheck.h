// The one check of a run's outputs, made before anything is loaded, drawn or opened: no output
// may be a file the run reads (the module, a picture of the data folder, the trace being played),
// a file the process has loaded (its program, the SDK library, every shared object or DLL mapped
// into it) or another output, and none may be a folder. Names are compared as the file system
// compares files: by identity where a file exists (platform::IdentityOf: hard links, links
// through folders, case and short names on Windows), and where none exists yet by the nearest
// existing folder and the rest of the final name (platform::FinalName: every link followed, a
// dangling one included, as Windows will store it).
//
// Typical use (render):
//     std::vector<RunFile> inputs = {{trace, "", "the trace being played"}, ...};
//     AddDataPictures(dataFolder, inputs);
//     std::vector<RunFile> outputs = {{snapshotPath, "snapshot one", "the picture this snapshot
//                                      writes", "t.trace:4: "}, {dump, "--dump", "the dump"}};
//     if (const auto checked = CheckOutputs(inputs, outputs); !checked) { exit 2 }
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace hostsim {

struct RunFile {
    std::filesystem::path path;
    // How a message names it when it is the output in the way: "--dump", "snapshot one".
    std::string name;
    // How a message names it when another output would overwrite it: "the dump", "the module".
    std::string role;
    // Where it comes from, put before the message: "" or "FILE:LINE: ".
    std::string where{};
    // Written in place, not through a temporary file (the recording): it must be a regular file
    // or a name that does not exist yet.
    bool inPlace = false;
};

// Adds the pictures of `dataFolder`'s plugin folder (InputCompass/*.png, the extension in any
// case, as Windows opens it) as inputs.
void AddDataPictures(const std::filesystem::path& dataFolder, std::vector<RunFile>& inputs);

// Done when every output may be written; otherwise fails with the message for the first one that
// may not ("WHERE: NAME: PATH is ROLE", "NAME: PATH is a folder"). `inputs` are taken with the
// files the process has loaded. Outputs are checked in order: a clash between two outputs is
// reported against the later one. A name whose last part is empty, `.` or `..` (`DIR/`) names a
// folder, whether or not one is there: refused as one ("NAME: PATH names a folder").
Result<Done> CheckOutputs(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs);

// Done unless `path` reaches a file the process has loaded at this moment (the list read again,
// by identity): what an output is held against right before it is opened, for the libraries
// loaded since the check (a GL driver, the window's). Fails with "it is the program running" or
// "it is a file the program has loaded (PATH)".
Result<Done> CheckNotLoadedNow(const std::filesystem::path& path);

}  // namespace hostsim
