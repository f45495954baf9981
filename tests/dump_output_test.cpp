// The dump's file in process: which names are written as gzip, and a gzip dump that a reader can
// decode frame by frame while it is written and whole once committed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/DumpOutput.h"
#include "support/Dumps.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::InflateGzip;
using testsupport::IsGzip;
using testsupport::Slurp;

// Exactly the suffix ".gz", case-sensitive as gzip takes it, on the file name alone.
TEST(DumpOutput, OnlyANameEndingInGzIsCompressed) {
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

// Every frame is flushed as it is written: what stands in the file after a frame decodes to the
// frames so far, so a reader at the end of a pipe follows the session frame by frame. Committed,
// the stream is whole; a plain name gets the text as it is.
TEST(DumpOutput, EachFrameDecodesOnceWrittenAndTheCommittedStreamIsWhole) {
    testsupport::TestDir dir("dump-output");
    const std::string frames[] = {"{\"frame\":1}\n", "{\"frame\":2,\"windows\":[]}\n",
                                  std::string(100000, 'x') + "\n"};
    for (const char* name : {"d.gz", "d.jsonl"}) {
        SCOPED_TRACE(name);
        const fs::path path = dir / name;
        hostsim::DumpOutput dump;
        std::string error;
        ASSERT_TRUE(dump.Open(path, &error)) << error;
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
        ASSERT_TRUE(dump.Commit(&error)) << error;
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

}  // namespace
