// The host's one UTF-8 decoder (see Utf8.h for the policy).
#include "Utf8.h"

namespace hostsim {

// The lead byte fixes how many continuation bytes follow and which range the first of them must
// lie in; that range alone rules out overlong forms, surrogates and values past U+10FFFF, so the
// finished value needs no check. After a false return `codePoint` may be untouched or hold partial
// bits, so callers must not use it.
bool DecodeUtf8One(std::string_view text, std::size_t& i, char32_t& codePoint) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i++);
    if (lead < 0x80u) {
        codePoint = lead;
        return true;
    }
    int continuation = 0;
    unsigned char low = 0x80u;  // range of the first continuation byte
    unsigned char high = 0xBFu;
    if (lead >= 0xC2u && lead <= 0xDFu) {
        continuation = 1;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0u && lead <= 0xEFu) {
        continuation = 2;
        codePoint = lead & 0x0Fu;
        if (lead == 0xE0u) {
            low = 0xA0u;  // no overlong forms
        } else if (lead == 0xEDu) {
            high = 0x9Fu;  // no surrogates
        }
    } else if (lead >= 0xF0u && lead <= 0xF4u) {
        continuation = 3;
        codePoint = lead & 0x07u;
        if (lead == 0xF0u) {
            low = 0x90u;  // no overlong forms
        } else if (lead == 0xF4u) {
            high = 0x8Fu;  // nothing past U+10FFFF
        }
    } else {
        // A stray continuation byte (0x80 to 0xBF), 0xC0 or 0xC1 (which could only begin overlong
        // forms), or 0xF5 and above. `i` is already past it, so exactly one byte is consumed.
        return false;
    }
    for (int k = 0; k < continuation; ++k) {
        if (i >= text.size()) {
            return false;
        }
        const unsigned char next = byte(i);
        const unsigned char lo = k == 0 ? low : 0x80u;
        const unsigned char hi = k == 0 ? high : 0xBFu;
        // The byte that does not fit is left unread, to be decoded afresh as a possible lead: for
        // E2 82 41, `i` stops at 41 and the 'A' survives.
        if (next < lo || next > hi) {
            return false;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        codePoint = (codePoint << 6) | (next & 0x3Fu);
        ++i;
    }
    return true;
}

std::optional<std::size_t> FindInvalidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // The decoder moves `i` even when it fails, so the offset to report is saved first.
        const std::size_t start = i;
        char32_t codePoint = 0;
        if (!DecodeUtf8One(text, i, codePoint)) {
            return start;
        }
    }
    return std::nullopt;
}

void AppendUtf8(std::string_view utf8, std::u32string& out) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t codePoint = 0;
        // A failed decode still consumes at least one byte, so the loop ends on any input.
        out.push_back(DecodeUtf8One(utf8, i, codePoint) ? codePoint : U'\uFFFD');
    }
}

void AppendEncodedUtf8(char32_t codePoint, std::string& out) {
    // Replaced before the length is chosen, so U+FFFD goes out through the three-byte branch as EF
    // BF BD.
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
        codePoint = 0xFFFD;
    }
    const auto byte = [&](char32_t bits) { out.push_back(static_cast<char>(bits)); };
    if (codePoint < 0x80) {
        byte(codePoint);
    } else if (codePoint < 0x800) {
        byte(0xC0 | (codePoint >> 6));
        byte(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        byte(0xE0 | (codePoint >> 12));
        byte(0x80 | ((codePoint >> 6) & 0x3F));
        byte(0x80 | (codePoint & 0x3F));
    } else {
        byte(0xF0 | (codePoint >> 18));
        byte(0x80 | ((codePoint >> 12) & 0x3F));
        byte(0x80 | ((codePoint >> 6) & 0x3F));
        byte(0x80 | (codePoint & 0x3F));
    }
}

std::u32string DecodeUtf8(std::string_view utf8) {
    std::u32string decoded;
    // Each code point, replacements included, uses up at least one byte, so the byte count is
    // always enough room.
    decoded.reserve(utf8.size());
    AppendUtf8(utf8, decoded);
    return decoded;
}

namespace {
// Whether the character at `i` shows as an escape (a control, a C1 control, the byte-order mark,
// or a byte of ill-formed UTF-8).
bool ShownEscaped(std::string_view text, std::size_t i) {
    char32_t codePoint = 0;
    if (!DecodeUtf8One(text, i, codePoint)) {
        return true;
    }
    return codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint <= 0x9F) ||
           codePoint == 0xFEFF;
}

// Whether a backslash before the character at `i` could be read as the start of an escape: before
// another backslash, a letter an escape starts with, or a character shown as an escape.
bool BackslashReadsAsEscape(std::string_view text, std::size_t i) {
    // A backslash that ends the text has nothing after it to form an escape with, so it stays
    // single.
    if (i >= text.size()) {
        return false;
    }
    constexpr std::string_view kEscapeLetters = "\\tnrxu";
    return kEscapeLetters.find(text[i]) != std::string_view::npos || ShownEscaped(text, i);
}

enum class Backslash { Kept, EscapedWhereAmbiguous };

std::string EscapedText(std::string_view text, Backslash backslash) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    const auto hexByte = [&](const char* prefix, unsigned value) {
        out += prefix;
        out += kHex[(value >> 4) & 0xFu];
        out += kHex[value & 0xFu];
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        char32_t codePoint = 0;
        if (!DecodeUtf8One(text, i, codePoint)) {
            // One escape per byte, not one per sequence, so the reader can see the exact bytes
            // that were ill-formed.
            for (std::size_t k = start; k < i; ++k) {
                hexByte("\\x", static_cast<unsigned char>(text[k]));
            }
            continue;
        }
        // `i` is already past the backslash and so points at the character after it. In `\\D` the
        // first backslash is doubled because another follows, the second is not because 'D' starts
        // no escape: three come out.
        if (codePoint == U'\\' && backslash == Backslash::EscapedWhereAmbiguous &&
            BackslashReadsAsEscape(text, i)) {
            out += "\\\\";
        } else if (codePoint == U'\t') {
            out += "\\t";
        } else if (codePoint == U'\n') {
            out += "\\n";
        } else if (codePoint == U'\r') {
            out += "\\r";
        } else if (codePoint < 0x20 || codePoint == 0x7F) {
            hexByte("\\x", static_cast<unsigned>(codePoint));
        } else if ((codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0xFEFF) {
            // C1 controls (a terminal's escape sequences) and the invisible byte-order mark.
            out += "\\u";
            // Four digits are enough, since the largest value that gets here is 0xFEFF.
            out += kHex[(codePoint >> 12) & 0xFu];
            out += kHex[(codePoint >> 8) & 0xFu];
            out += kHex[(codePoint >> 4) & 0xFu];
            out += kHex[codePoint & 0xFu];
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}
}  // namespace

std::string Escaped(std::string_view text) {
    return EscapedText(text, Backslash::EscapedWhereAmbiguous);
}

std::string EscapedControls(std::string_view text) {
    return EscapedText(text, Backslash::Kept);
}

std::string Quote(std::string_view token) {
    constexpr std::size_t kMaxShown = 48;
    std::string shown(token);
    if (shown.size() > kMaxShown) {
        std::size_t cut = kMaxShown;
        // `shown[cut]` is the first byte to be dropped; if it is a continuation byte the cut would
        // split a character, so it moves back to that character's lead. A three-byte character at
        // offsets 47 to 49 is dropped whole, leaving 47 bytes.
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0u) == 0x80u) {
            --cut;
        }
        shown = shown.substr(0, cut) + "...";
    }
    return "\"" + shown + "\"";
}

}  // namespace hostsim
