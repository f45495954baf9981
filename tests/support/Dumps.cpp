// Frame dumps read plain or gzip-compressed, through zlib's inflate.

#include "support/Dumps.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>

#include "support/TestSupport.h"

namespace testsupport {

// Tells gzip from plain text by the first two bytes and converts between the two with zlib.
// DumpLines splits what DumpText returns, and DumpText inflates only when the bytes look like
// gzip. InflateGzip reports damage by its return value alone; DumpText turns that into a test
// failure.
bool IsGzip(const std::string& bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
           static_cast<unsigned char>(bytes[1]) == 0x8b;
}

bool InflateGzip(const std::string& bytes, std::string* text) {
    z_stream stream{};
    // 15 + 16: gzip only, the largest window.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    char out[64 * 1024];
    int code = Z_OK;
    bool whole = false;
    while (true) {
        stream.next_out = reinterpret_cast<Bytef*>(out);
        stream.avail_out = sizeof out;
        code = inflate(&stream, Z_NO_FLUSH);
        // Appended before `code` is looked at, so output decoded ahead of an error is kept. With
        // 65000 of the 65536 bytes still free, 536 are added.
        text->append(out, sizeof out - stream.avail_out);
        if (code == Z_STREAM_END) {
            whole = true;
            if (stream.avail_in == 0) {
                break;
            }
            // Another member follows.
            whole = false;
            // The reset keeps next_in and avail_in, so decoding resumes right after the finished
            // member. Trailing bytes that are no gzip member make the result false.
            if (inflateReset(&stream) != Z_OK) {
                break;
            }
            continue;
        }
        // Input used up with output space to spare means the stream was cut short. A full buffer
        // may hide pending output, so the loop goes round again.
        if (code != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) {
            break;
        }
    }
    inflateEnd(&stream);
    return whole;
}

std::string DumpText(const std::filesystem::path& path) {
    const std::string bytes = Slurp(path);
    if (!IsGzip(bytes)) {
        return bytes;
    }
    std::string text;
    EXPECT_TRUE(InflateGzip(bytes, &text))
        << path << " is not a whole gzip stream (" << text.size() << " bytes decoded)";
    return text;
}

std::vector<std::string> DumpLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(DumpText(path));
    // A final newline adds no empty line: "a\nb\n" gives two lines, as does "a\nb".
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string Gzip(const std::string& text) {
    z_stream stream{};
    std::string bytes;
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        ADD_FAILURE() << "deflateInit2 failed";
        return bytes;
    }
    // deflateBound gives the worst-case size, so one Z_FINISH call can complete the stream; the
    // string is cut to total_out afterwards.
    bytes.resize(deflateBound(&stream, static_cast<uLong>(text.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(bytes.data());
    stream.avail_out = static_cast<uInt>(bytes.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    bytes.resize(stream.total_out);
    deflateEnd(&stream);
    return bytes;
}

}  // namespace testsupport
