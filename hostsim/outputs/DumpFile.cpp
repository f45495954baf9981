// The frame dump's file, plain or gzip-compressed through zlib's deflate.

#include "DumpFile.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <vector>

#include "FrameDump.h"
#include "platform/Platform.h"

namespace hostsim {

namespace fs = std::filesystem;

bool NamesGzipDump(const fs::path& path) {
    const std::string name = platform::PathToUtf8(platform::FinalName(path).filename());
    return name.ends_with(".gz");
}

struct DumpFile::Deflater {
    z_stream stream{};
    gz_header header{};
    // What deflate fills before it goes to the file: a frame of a long session deflates to a few
    // kilobytes, so one write per frame is the rule.
    std::vector<unsigned char> out = std::vector<unsigned char>(64 * 1024);
};

DumpFile::DumpFile() = default;

DumpFile::~DumpFile() {
    Discard();
}

Result<Done> DumpFile::Open(const fs::path& path) {
    Discard();
    failure_.clear();
    failed_ = false;
    if (NamesGzipDump(path)) {
        auto deflater = std::make_unique<Deflater>();
        // 15 + 16: the largest window, wrapped as gzip rather than zlib.
        const int code = deflateInit2(&deflater->stream, kDumpGzipLevel, Z_DEFLATED, 15 + 16, 8,
                                      Z_DEFAULT_STRATEGY);
        if (code != Z_OK) {
            return Failure{"cannot write " + platform::PathToUtf8(path) +
                           ": cannot start the gzip stream: " + zError(code)};
        }
        // No name, no time, no system: the bytes depend on the frames alone.
        deflater->header.os = 255;
        deflateSetHeader(&deflater->stream, &deflater->header);
        deflater_ = std::move(deflater);
    }
    if (Result<Done> opened = file_.Open(path); !opened) {
        Discard();
        return opened;
    }
    return Done{};
}

bool DumpFile::Deflate(std::string_view text, int flush) {
    z_stream& stream = deflater_->stream;
    std::vector<unsigned char>& out = deflater_->out;
    const auto* next = reinterpret_cast<const Bytef*>(text.data());
    std::size_t left = text.size();
    // zlib counts its input in uInt: a longer text goes in pieces, the last one with `flush`.
    for (;;) {
        const std::size_t piece = std::min<std::size_t>(left, UINT_MAX);
        stream.next_in = const_cast<Bytef*>(next);
        stream.avail_in = static_cast<uInt>(piece);
        next += piece;
        left -= piece;
        const int mode = left == 0 ? flush : Z_NO_FLUSH;
        int code = Z_OK;
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            code = deflate(&stream, mode);
            if (code == Z_STREAM_ERROR) {
                failure_ = "the gzip stream failed";
                return false;
            }
            const std::size_t produced = out.size() - stream.avail_out;
            if (produced > 0 && !file_.Write(out.data(), produced)) {
                return false;
            }
        } while (stream.avail_out == 0);
        if (left == 0) {
            if (mode == Z_FINISH && code != Z_STREAM_END) {
                failure_ = "the gzip stream did not end";
                return false;
            }
            return true;
        }
    }
}

void DumpFile::Frame(const Host& host) {
    if (!IsOpen()) {
        return;
    }
    line_.str(std::string());
    WriteFrameJson(line_, CaptureFrame(host));
    line_ << '\n';
    WriteFrame(line_.view());
}

bool DumpFile::WriteFrame(std::string_view text) {
    if (failed_) {
        return false;
    }
    if (deflater_ == nullptr) {
        failed_ = !file_.Write(text);
    } else {
        // A flush per frame: a reader at the end of a pipe decodes every frame once it is drawn.
        failed_ = !Deflate(text, Z_SYNC_FLUSH);
    }
    return !failed_;
}

Result<Done> DumpFile::Commit() {
    if (deflater_ != nullptr) {
        if (!failed_) {
            failed_ = !Deflate({}, Z_FINISH);
        }
        deflateEnd(&deflater_->stream);
        deflater_.reset();
        if (!failure_.empty()) {
            file_.Discard();
            return Failure{"cannot write " + platform::PathToUtf8(file_.Path()) + ": " + failure_};
        }
    }
    // A failed write stuck in the file: its Commit names it.
    return file_.Commit();
}

void DumpFile::Discard() {
    if (deflater_ != nullptr) {
        deflateEnd(&deflater_->stream);
        deflater_.reset();
    }
    file_.Discard();
}

}  // namespace hostsim
