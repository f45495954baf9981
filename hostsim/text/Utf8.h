// UTF-8 to code points (and back), with one policy for the whole host: each maximal ill-formed
// subsequence (a stray byte, a truncated sequence, an overlong form, a surrogate, anything past
// U+10FFFF) becomes one U+FFFD. Trace text, console text and the window's typed text all go
// through here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hostsim {

// Decodes the code point at `i` and moves past it. On an ill-formed sequence returns false and
// moves past its maximal ill-formed prefix (at least one byte). `i` must be inside `text`.
bool DecodeUtf8One(std::string_view text, std::size_t& i, char32_t& codePoint);

// Appends the code points of `utf8` to `out`, U+FFFD for each ill-formed subsequence.
void AppendUtf8(std::string_view utf8, std::u32string& out);

// The code points of `utf8`, U+FFFD for each ill-formed subsequence.
std::u32string DecodeUtf8(std::string_view utf8);

// Appends `codePoint` to `out` as UTF-8; a surrogate or anything past U+10FFFF becomes U+FFFD.
void AppendEncodedUtf8(char32_t codePoint, std::string& out);

// The offset of the first byte of the first ill-formed sequence, or nothing for valid UTF-8.
std::optional<std::size_t> FindInvalidUtf8(std::string_view text);

// `text` made safe to echo in a message: control characters (a NUL included), DEL, C1 controls and
// the byte-order mark as escapes (\t, \n, \r, \xNN, \uNNNN), each byte of ill-formed UTF-8 as
// \xNN, and a backslash as \\ where it could be read as the start of an escape (before another
// backslash, one of the letters t, n, r, x, u, or a character shown as an escape), so that a
// literal "\x1b" and an ESC never show alike; everything else as it stands (a Windows path's
// separators, mostly). Not idempotent: a line is escaped once, as it goes out (Message.h).
std::string Escaped(std::string_view text);

// Escaped without the backslash rule: every backslash as it stands. For a line written to a file
// whose reader takes backslashes as they are (a recording's comments, its replay command line).
std::string EscapedControls(std::string_view text);

// `token` for a message: in double quotes, cut after 48 bytes (at a character boundary) with "..."
// when longer. Not escaped: the message is, as a whole, when it goes out.
std::string Quote(std::string_view token);

}  // namespace hostsim
