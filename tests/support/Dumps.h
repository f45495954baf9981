// Frame dumps as the tests read them: plain JSON lines or gzip, told apart by gzip's magic bytes
// (1f 8b), never by the file's name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Whether `bytes` starts as a gzip stream does.
bool IsGzip(const std::string& bytes);

// `bytes` inflated as gzip members one after another into *text: true when every member is whole,
// false when one is damaged or cut short (*text then holds what decoded before).
bool InflateGzip(const std::string& bytes, std::string* text);

// The dump's text: the file's bytes, inflated when they are gzip (every member, in order). A
// gzip stream that is cut short or damaged fails the test, and gives what decoded before it.
std::string DumpText(const std::filesystem::path& path);

// The dump's lines, without their newlines.
std::vector<std::string> DumpLines(const std::filesystem::path& path);

// `text` as one gzip member, for a test's own compressed copy of a dump.
std::string Gzip(const std::string& text);

}  // namespace testsupport
