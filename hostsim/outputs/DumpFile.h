// The frame dump's file, as `render` and `play` both write it: opened once the run has started,
// one JSON line per drawn frame (FrameDump.h), committed at the end; not opened, it takes no frame
// and commits nothing. Written through an OutputFile (whole via a
// temporary beside a regular file, straight through to a device or a pipe), either plain or as a
// gzip stream.
//
// The name decides, the name the file finally has (platform::FinalName: a symlink's target, a
// dangling one's included; on Windows without the trailing dots and spaces the system drops): one
// that ends in exactly ".gz" (case-sensitive, as gzip itself takes it) is written
// gzip-compressed; any other, "dump.GZ" and "x.gz.json" included, is written plain, byte for
// byte as before. Readers tell the two apart by the gzip magic bytes (1f 8b), never by the name.
//
// The gzip stream is one member, deflated at kDumpGzipLevel, flushed to a byte boundary after
// every frame (Z_SYNC_FLUSH) so that a reader at the end of a pipe decodes each frame as soon as
// it is drawn. Its header carries no name and no time, and "unknown" for the system: the same
// frames give the same bytes on every system with the same zlib.
#pragma once

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "OutputFile.h"
#include "platform/Result.h"

namespace hostsim {

class Host;

// zlib's fastest level: a play session's frames are deflated on the window's thread, one frame
// at a time between two drawn frames. Measured on a play session's dump (118 KB a frame): level 1
// writes 24 KB a frame in 0.7 ms, level 6 (zlib's default) 19 KB in 3.0 ms, a fifth of a 60 Hz
// frame; a fifth smaller is not worth that.
inline constexpr int kDumpGzipLevel = 1;

// Whether a dump named `path` is written gzip-compressed: its final file name ends in ".gz".
bool NamesGzipDump(const std::filesystem::path& path);

class DumpFile {
public:
    DumpFile();
    // Discards what was written unless Commit succeeded, as OutputFile does.
    ~DumpFile();
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;

    // Starts writing `path`, gzip-compressed when NamesGzipDump(path). Fails naming the file and
    // the reason; nothing is then left under the name.
    Result<Done> Open(const std::filesystem::path& path);
    // The frame `host` drew last, as one line; nothing when not open. A failure is kept for
    // Commit.
    void Frame(const Host& host);
    // Appends one frame's text (its lines whole). The first failure sticks: later writes do
    // nothing and Commit reports it.
    bool WriteFrame(std::string_view text);
    // Ends the gzip stream (when compressed), then commits the file as OutputFile::Commit does.
    // Fails on any failure since Open, naming the file; a target written through a temporary
    // file is then left as it was.
    Result<Done> Commit();
    // Drops what was written: the temporary file goes, the target is left as it was.
    void Discard();

    bool IsOpen() const { return file_.IsOpen(); }
    bool Compressed() const { return deflater_ != nullptr; }

private:
    struct Deflater;
    bool Deflate(std::string_view text, int flush);

    OutputFile file_;
    std::unique_ptr<Deflater> deflater_;
    std::ostringstream line_;  // kept between frames, so that its buffer is reused
    std::string failure_;      // the first compression failure, "" when none
    bool failed_ = false;      // a write or the compression failed: nothing more is written
};

}  // namespace hostsim
