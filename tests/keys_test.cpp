// The host's one key table: names, io.KeysDown indexes and the keys traces may press.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/Host.h"
#include "host/Keys.h"

namespace {

// Checks the key table from three sides: name to index, index back to name, and the subset that
// traces may press. The tests walk NamedKeys() and add the letters and digits by hand, since those
// are looked up by their character. An unknown name gives -1, and -1 gives an empty name.
TEST(Keys, EveryNamedKeyHasOneIndexOfItsOwn) {
    std::set<int> indexes;
    for (const hostsim::NamedKey& key : hostsim::NamedKeys()) {
        SCOPED_TRACE(key.name);
        EXPECT_EQ(hostsim::KeyIndexOfName(key.name), key.index);
        EXPECT_EQ(hostsim::Host::KeyIndex(key.name), key.index) << "the host reads another table";
        EXPECT_TRUE(indexes.insert(key.index).second) << "two keys share an io.KeysDown index";
    }
    // Letters and digits take their upper-case ASCII code, clear of the named keys.
    for (char c = 'a'; c <= 'z'; ++c) {
        const int index = hostsim::KeyIndexOfName(std::string(1, c));
        // For example 'c' is 99 - 97 + 65 = 67, the code of 'C'.
        EXPECT_EQ(index, c - 'a' + 'A');
        EXPECT_EQ(indexes.count(index), 0u) << "letter " << c << " collides with a named key";
    }
    for (char c = '0'; c <= '9'; ++c) {
        const int index = hostsim::KeyIndexOfName(std::string(1, c));
        EXPECT_EQ(index, c);
        EXPECT_EQ(indexes.count(index), 0u) << "digit " << c << " collides with a named key";
    }
    // The match is exact: upper case, a second letter or a trailing space gives -1, not a near
    // key.
    for (const char* unknown : {"", "A", "f1", "ab", "enter "}) {
        EXPECT_EQ(hostsim::KeyIndexOfName(unknown), -1) << "\"" << unknown << "\" is a key";
    }
}

// A recording writes held keys by name: every index a name gives must give that name back.
TEST(Keys, EveryKeyIndexNamesTheKeyItCameFrom) {
    std::set<std::string> names;
    for (const hostsim::NamedKey& key : hostsim::NamedKeys()) {
        names.insert(key.name);
    }
    for (char c = 'a'; c <= 'z'; ++c) {
        names.insert(std::string(1, c));
    }
    for (char c = '0'; c <= '9'; ++c) {
        names.insert(std::string(1, c));
    }
    for (const std::string& name : names) {
        // A name the table lacks fails here too: its index would be -1, which names nothing.
        EXPECT_EQ(hostsim::KeyNameOfIndex(hostsim::KeyIndexOfName(name)), name)
            << "the index of \"" << name << "\" names another key";
    }
    EXPECT_TRUE(hostsim::KeyNameOfIndex(-1).empty()) << "no key has index -1";
}

TEST(Keys, TracesPressOnlyTheKeysTheirMessageNames) {
    // The message's words: "enter, escape, ..., period or minus".
    std::set<std::string> words;
    std::string word;
    // No loop condition, because the closing null must first store the last word. In ", " the
    // comma ends the word and the space then finds it empty, so no blank word is stored.
    for (const char* p = hostsim::kTraceKeyList;; ++p) {
        if (*p == ',' || *p == ' ' || *p == '\0') {
            if (!word.empty() && word != "or") {
                words.insert(word);
            }
            word.clear();
            if (*p == '\0') {
                break;
            }
        } else {
            word += *p;
        }
    }
    // A set counts a word as 0 or 1, so 2 means that both ranges are named.
    EXPECT_EQ(words.count("a..z") + words.count("0..9"), 2u) << hostsim::kTraceKeyList;
    for (const hostsim::NamedKey& key : hostsim::NamedKeys()) {
        SCOPED_TRACE(key.name);
        const bool named = words.count(key.name) != 0;
        // Compared both ways: a key the message names but the table bars fails, as does the
        // reverse.
        EXPECT_EQ(named, key.inTraces) << "the trace key message and the table disagree";
        EXPECT_EQ(hostsim::TraceKeyIndex(key.name), key.inTraces ? key.index : -1);
    }
    // One letter and one digit stand for the two ranges, which the loop above does not cover.
    EXPECT_EQ(hostsim::TraceKeyIndex("q"), hostsim::KeyIndexOfName("q"));
    EXPECT_EQ(hostsim::TraceKeyIndex("7"), hostsim::KeyIndexOfName("7"));
}

}  // namespace
