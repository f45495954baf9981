// Output files that appear whole or not at all. Bytes go to a temporary file in the target's own
// folder, which is renamed over the target only once everything was written and closed without
// an error. A failed write thus never leaves a cut-short file under the target's name, and
// whatever stood there before (a file, a symlink) is replaced, never written through.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace hostsim {

class OutputFile {
public:
    OutputFile() = default;
    // Discards the temporary file unless Commit succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file for `path`. Returns false and sets *error (naming the file and
    // the reason) on failure.
    bool Open(const std::filesystem::path& path, std::string* error);
    // Appends bytes. The first failure sticks: later writes do nothing and Commit reports it.
    bool Write(const void* data, std::size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    // Closes the temporary file and renames it over the target. Returns false and sets *error on
    // any failure since Open; the target is then left as it was.
    bool Commit(std::string* error);
    // Removes the temporary file; the target is left as it was.
    void Discard();

    bool IsOpen() const { return fd_ >= 0; }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::string Fail(const std::string& what, int code) const;

    std::filesystem::path path_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    int errno_ = 0;  // the first write error
};

// Writes `size` bytes to `path` through an OutputFile. Returns false and sets *error (when not
// null) naming the file and the reason.
bool WriteFileAtomically(const std::filesystem::path& path, const void* data, std::size_t size,
                         std::string* error);

}  // namespace hostsim
