// The dump's file in process: which names are written as gzip, and a gzip dump that a reader can
// decode frame by frame while it is written and whole once committed.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "outputs/DumpFile.h"
#include "support/Dumps.h"
#include "support/Succeeded.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::InflateGzip;
using testsupport::IsGzip;
using testsupport::Slurp;

// Exactly the suffix ".gz", case-sensitive as gzip takes it, on the file name alone.
TEST(DumpFile, OnlyANameEndingInGzIsCompressed) {
    const struct {
        const char* name;
        bool gzip;
    } rows[] = {
        {"frames.gz", true},      {"frames.jsonl.gz", true},
        {"out/session.gz", true}, {"frames.jsonl", false},
        {"frames.GZ", false},     {"frames.Gz", false},
        {"x.gz.json", false},     {"frames.gzip", false},
        {"framesgz", false},      {"dir.gz/frames.jsonl", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(hostsim::NamesGzipDump(row.name), row.gzip) << row.name;
    }
}

// The temporary file that stands for `target` while it is written.
fs::path TemporaryOf(const fs::path& target) {
    const std::string prefix = "." + target.filename().string() + ".hostsim-";
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            return entry.path();
        }
    }
    return {};
}

// `size` printable characters that deflate hardly shrinks: 64 symbols from a fixed seed.
std::string Scrambled(std::size_t size) {
    std::minstd_rand random(22);
    const char* const symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(size, ' ');
    for (char& c : text) {
        c = symbols[random() % 64];
    }
    return text;
}

// Every frame is flushed as it is written: what stands in the file after a frame decodes to the
// frames so far, so a reader at the end of a pipe follows the session frame by frame. Committed,
// the stream is whole; a plain name gets the text as it is.
TEST(DumpFile, EachFrameDecodesOnceWrittenAndTheCommittedStreamIsWhole) {
    testsupport::TestDir dir("dump-output");
    // The last frame hardly compresses: it deflates to more than the 64 KiB that one call of
    // deflate fills, so it must be drained in several.
    const std::string frames[] = {"{\"frame\":1}\n", "{\"frame\":2,\"windows\":[]}\n",
                                  std::string(100000, 'x') + "\n", Scrambled(200000) + "\n"};
    for (const char* name : {"d.gz", "d.jsonl"}) {
        SCOPED_TRACE(name);
        const fs::path path = dir / name;
        hostsim::DumpFile dump;
        ASSERT_TRUE(testsupport::Succeeded(dump.Open(path)));
        EXPECT_EQ(dump.Compressed(), hostsim::NamesGzipDump(path));
        std::string written;
        for (const std::string& frame : frames) {
            ASSERT_TRUE(dump.WriteFrame(frame));
            written += frame;
            const std::string bytes = Slurp(TemporaryOf(path));
            if (dump.Compressed()) {
                std::string decoded;
                ASSERT_TRUE(IsGzip(bytes));
                EXPECT_FALSE(InflateGzip(bytes, &decoded)) << "the stream ended early";
                EXPECT_EQ(decoded, written) << "a frame written is not yet in the file";
            } else {
                EXPECT_EQ(bytes, written);
            }
        }
        EXPECT_FALSE(fs::exists(path)) << "the dump is in place before its commit";
        ASSERT_TRUE(testsupport::Succeeded(dump.Commit()));
        const std::string bytes = Slurp(path);
        EXPECT_EQ(IsGzip(bytes), hostsim::NamesGzipDump(path));
        std::string decoded;
        if (IsGzip(bytes)) {
            EXPECT_TRUE(InflateGzip(bytes, &decoded)) << "the committed stream is not whole";
        } else {
            decoded = bytes;
        }
        EXPECT_EQ(decoded, written);
        EXPECT_EQ(TemporaryOf(path), fs::path()) << "the temporary file is left";
    }
}

// The gzip header names no file, no time and no system (255, "unknown"): the same frames give
// the same bytes on every system, whatever zlib would put there by itself.
TEST(DumpFile, TheGzipHeaderSaysNothingOfTheFileTheTimeOrTheSystem) {
    testsupport::TestDir dir("dump-header");
    const fs::path path = dir / "frames.jsonl.gz";
    hostsim::DumpFile dump;
    ASSERT_TRUE(testsupport::Succeeded(dump.Open(path)));
    ASSERT_TRUE(dump.WriteFrame("{\"frame\":1}\n"));
    ASSERT_TRUE(testsupport::Succeeded(dump.Commit()));
    const std::string bytes = Slurp(path);
    ASSERT_GE(bytes.size(), 10u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4))
        << "not gzip, or a header with a name, a comment or extra fields";
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << "the header holds a time";
    EXPECT_EQ(static_cast<unsigned char>(bytes[9]), 255u) << "the header names a system";
}

}  // namespace
