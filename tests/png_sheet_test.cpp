// PNG files and the contact sheet, on the CPU alone: every channel round-trips, a failed write
// names its file, and the sheet lays out, names and sizes its thumbnails.

#include <gtest/gtest.h>
#include <stb_easy_font.h>
#include <stb_image.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backends/egl_png/Snapshot.h"
#include "support/Pixels.h"
#include "support/Succeeded.h"
#include "support/TestSupport.h"

namespace {

using testsupport::BrightPixels;
using testsupport::Near;
using testsupport::PixelAt;
using testsupport::Rgb;

// Writes a patterned image with `WritePng` and reads it back through stb_image, a separate
// decoder, so the comparison rests on the file's contents and not on the writer's own idea of
// them.
TEST(WritePng, RoundTripsEveryChannel) {
    constexpr int w = 17;  // Odd sizes: no row padding may creep in.
    constexpr int h = 5;
    std::vector<unsigned char> rgba(w * h * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        // 37 is odd, so the bytes run through all 256 values before repeating, and 17 x 5 x 4 =
        // 340 bytes cover them all. Neighbouring channels differ by 37 (11, 48, 85, 122 in the
        // first pixel), so swapped channels or a lost alpha would show.
        rgba[i] = static_cast<unsigned char>(i * 37 + 11);
    }
    const testsupport::TestDir dir("inputcompass-png");
    const std::filesystem::path file = dir / "roundtrip.png";
    ASSERT_TRUE(testsupport::Succeeded(hostsim::WritePng(file, rgba.data(), w, h)));

    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* loaded = stbi_load(file.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(loaded, nullptr) << stbi_failure_reason();
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    // The 4 passed to `stbi_load` only sets the layout of the returned buffer; `channels` reports
    // what the file holds, so this shows that alpha was really stored.
    EXPECT_EQ(channels, 4);
    EXPECT_EQ(std::vector<unsigned char>(loaded, loaded + rgba.size()), rgba);
    stbi_image_free(loaded);
}

TEST(WritePng, FailureNamesTheFile) {
    const unsigned char pixel[] = {0, 0, 0, 255};
    const testsupport::TestDir dir("inputcompass-png");
    const std::filesystem::path missingDir = dir / "no-such-dir-for-png" / "x.png";
    struct Case {
        const char* what;
        std::filesystem::path path;
        const unsigned char* rgba;
        int width, height;
    };
    // Each case spoils one argument and keeps the others usable, so a refusal can be put down to
    // that one.
    const Case cases[] = {
        {"missing folder", missingDir, pixel, 1, 1},
        {"no pixels", dir / "none.png", nullptr, 1, 1},
        {"zero size", dir / "none.png", pixel, 0, 1},
    };
    for (const Case& c : cases) {
        const auto written = hostsim::WritePng(c.path, c.rgba, c.width, c.height);
        EXPECT_FALSE(written) << c.what;
        // Only the path is looked for, as a substring, which leaves the wording of the message
        // free.
        EXPECT_NE(written.Why().find(c.path.string()), std::string::npos)
            << c.what << ": " << written.Why();
    }
}

// Builds a tightly packed, row by row RGBA entry of one colour. The alpha is stored beside the
// colour without scaling it, so alpha 0 still carries the given colour.
hostsim::SheetEntry Solid(const std::string& name, int w, int h, Rgb c, int alpha = 255) {
    hostsim::SheetEntry entry{name, std::vector<unsigned char>(w * h * 4), w, h};
    for (int i = 0; i < w * h; ++i) {
        entry.rgba[i * 4 + 0] = static_cast<unsigned char>(c.r);
        entry.rgba[i * 4 + 1] = static_cast<unsigned char>(c.g);
        entry.rgba[i * 4 + 2] = static_cast<unsigned char>(c.b);
        entry.rgba[i * 4 + 3] = static_cast<unsigned char>(alpha);
    }
    return entry;
}

const Rgb kBackground{hostsim::kSheetBackground[0], hostsim::kSheetBackground[1],
                      hostsim::kSheetBackground[2]};

TEST(ContactSheet, GridOfThumbnailsWithNames) {
    // 90 x 60 shrinks to 30 x 20; cells are 30 wide, 20 + 4 + 24 tall, 8 apart.
    hostsim::SheetEntry stripes = Solid("stripes", 90, 60, {0, 0, 0});
    // Only the colour channels are rewritten; alpha stays at the 255 set by `Solid`. Averaging a 3
    // x 3 block gives 255 / 3 = 85, whereas picking a single pixel of it would give 0 or 255.
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 90; ++x) {
            // Columns 0, 3, 6, ... white: a third of every 3 x 3 block.
            const unsigned char v = x % 3 == 0 ? 255 : 0;
            for (int c = 0; c < 3; ++c) {
                stripes.rgba[(y * 90 + x) * 4 + c] = v;
            }
        }
    }
    const std::vector<hostsim::SheetEntry> entries = {
        Solid("red", 90, 60, {200, 40, 40}),
        Solid("clear", 90, 60, {0, 255, 0}, 0),
        stripes,
    };
    int width = 0;
    int height = 0;
    const std::vector<unsigned char> sheet = hostsim::MakeContactSheet(entries, 2, &width, &height);
    // Three entries in two columns need two rows: 8 + 2 * 38 = 84 wide and 8 + 2 * 56 = 120 tall.
    EXPECT_EQ(width, 8 + 2 * (30 + 8));
    EXPECT_EQ(height, 8 + 2 * (20 + 4 + 24 + 8));
    ASSERT_EQ(sheet.size(), static_cast<std::size_t>(width) * height * 4);

    struct Cell {
        const char* what;
        int x, y;  // Top-left corner of the cell.
        Rgb thumbnail;
        bool labelled;
    };
    // The second column starts at 8 + 30 + 8 = 46 and the second row at 8 + 48 + 8 = 64. The
    // transparent entry is pure green underneath, so any colour leaking through alpha 0 would be
    // seen.
    const Cell cells[] = {
        {"solid red", 8, 8, {200, 40, 40}, true},
        {"transparent shows the background", 46, 8, kBackground, true},
        {"stripes average to a third", 8, 64, {85, 85, 85}, true},
        {"no fourth entry", 46, 64, kBackground, false},
    };
    for (const Cell& cell : cells) {
        // The middle of the 30 x 20 thumbnail, with a tolerance of 1 for rounding.
        EXPECT_TRUE(Near(PixelAt(sheet, width, cell.x + 15, cell.y + 10), cell.thumbnail, 1))
            << cell.what;
        // The label strip begins below the thumbnail and its gap, 20 + 4 = 24 down, and ends at
        // the cell's bottom, 48 down.
        const int labelPixels =
            BrightPixels(sheet, width, cell.x, cell.y + 24, cell.x + 30, cell.y + 48, 200);
        if (cell.labelled) {
            EXPECT_GT(labelPixels, 10) << cell.what;
        } else {
            EXPECT_EQ(labelPixels, 0) << cell.what;
        }
    }
    // Margins stay background.
    EXPECT_TRUE(Near(PixelAt(sheet, width, 2, 2), kBackground, 0));
    // The first column ends at x = 38 and the second starts at 46, so x = 41 lies in the gap
    // between them.
    EXPECT_TRUE(Near(PixelAt(sheet, width, 41, 30), kBackground, 0));
}

// Every character of a long name is drawn, not just those that fit a small vertex buffer.
TEST(ContactSheet, LongNamesAreDrawnToTheLastCharacter) {
    // One repeated character, so every position must show the same number of bright pixels.
    const std::string name(24, '8');
    // 1200 x 30 shrinks to 400 x 10, which makes the cell wide enough for the whole name.
    const std::vector<hostsim::SheetEntry> entries = {Solid(name, 1200, 30, {0, 0, 0})};
    int width = 0;
    int height = 0;
    const std::vector<unsigned char> sheet = hostsim::MakeContactSheet(entries, 1, &width, &height);
    // `stb_easy_font_width` takes a non-const `char*`, so a literal cannot be passed directly.
    char eight[] = "8";
    const int advance = stb_easy_font_width(eight) * 2;  // The default text scale.
    // If the name did not fit, the loop below would count pixels beyond the sheet's right edge.
    ASSERT_LE(8 + advance * static_cast<int>(name.size()), width);
    const int labelTop = 8 + 10 + 4;
    const int first = BrightPixels(sheet, width, 8, labelTop, 8 + advance, labelTop + 24, 200);
    // Without this floor, a label with nothing drawn would pass the loop below as 0 == 0.
    ASSERT_GT(first, 20);
    for (int i = 1; i < static_cast<int>(name.size()); ++i) {
        const int x = 8 + i * advance;
        EXPECT_EQ(BrightPixels(sheet, width, x, labelTop, x + advance, labelTop + 24, 200), first)
            << "character " << i;
    }
}

// Columns are 10 + 8 = 18 apart and rows 46. Width follows the columns in use, so 3 entries in 5
// columns take only three; a column count of 0 acts as 1, and no entries give a 0 x 0 sheet.
TEST(ContactSheet, SizeFollowsColumnsAndEntries) {
    struct Case {
        int entries, columns, width, height;
    };
    // 30 x 30 shrinks to 10 x 10; a cell is 10 wide and 10 + 4 + 24 tall.
    const Case cases[] = {
        {0, 3, 0, 0},
        {1, 3, 8 + 18, 8 + 46},
        {3, 1, 8 + 18, 8 + 3 * 46},
        {3, 5, 8 + 3 * 18, 8 + 46},
        {4, 3, 8 + 3 * 18, 8 + 2 * 46},
        {2, 0, 8 + 18, 8 + 2 * 46},
    };
    for (const Case& c : cases) {
        const std::vector<hostsim::SheetEntry> entries(c.entries,
                                                       Solid("a", 30, 30, {255, 255, 255}));
        // Starting at -1 shows that the sizes are written even for an empty sheet, where 0 is
        // expected.
        int width = -1;
        int height = -1;
        const auto sheet = hostsim::MakeContactSheet(entries, c.columns, &width, &height);
        EXPECT_EQ(width, c.width) << c.entries << " entries, " << c.columns << " columns";
        EXPECT_EQ(height, c.height) << c.entries << " entries, " << c.columns << " columns";
        EXPECT_EQ(sheet.size(), static_cast<std::size_t>(width) * height * 4);
    }
}

}  // namespace

// The sheet written a row of cells at a time, from thumbnails kept deflated, is, byte for byte, the
// whole sheet written at once:
// several rows of cells, a last row left part empty, thumbnails of several sizes, names with
// descenders and names cut short, one column and four.
TEST(ContactSheet, WrittenRowByRowIsTheWholeSheetsBytes) {
    testsupport::TestDir dir("sheet-rows");
    std::vector<hostsim::SheetEntry> entries;
    for (int i = 0; i < 9; ++i) {
        // Sizes run from 60 x 45 to 132 x 21, so the widest entry and the tallest are different
        // ones. Odd entries are half transparent, which brings blending into the comparison.
        hostsim::SheetEntry entry = Solid(
            i % 3 == 0 ? "gypq jumpy" : "a name far too long for its cell " + std::to_string(i),
            60 + 9 * i, 45 - 3 * i,
            {static_cast<unsigned char>(20 * i), 90, static_cast<unsigned char>(250 - 20 * i)},
            i % 2 == 0 ? 255 : 128);
        // A gradient, so that rows differ.
        for (std::size_t p = 0; p < entry.rgba.size(); p += 4) {
            // `p / 4` is the pixel's index, and dividing it by the width gives its row, at most
            // 44. Green thus changes from row to row but stays constant along each, which still
            // deflates well.
            entry.rgba[p + 1] =
                static_cast<unsigned char>(p / 4 / static_cast<std::size_t>(entry.width));
        }
        // Shrunk once here, so both ways of writing the sheet start from the same thumbnails.
        entries.push_back(hostsim::MakeThumbnail(entry));
    }
    struct Case {
        std::size_t entries;
        int columns;
    };
    // In order: a single row part filled, a row exactly full, three rows with one entry in the
    // last, the same with two columns, and a single column.
    for (const Case& c : {Case{1, 4}, Case{4, 4}, Case{9, 4}, Case{5, 2}, Case{3, 1}}) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries in " + std::to_string(c.columns) +
                     " columns");
        const std::vector<hostsim::SheetEntry> some(entries.begin(),
                                                    entries.begin() + static_cast<long>(c.entries));
        int width = 0;
        int height = 0;
        const std::vector<unsigned char> whole =
            hostsim::MakeContactSheetOfThumbnails(some, c.columns, &width, &height);
        ASSERT_TRUE(testsupport::Succeeded(
            hostsim::WritePng(dir / "whole.png", whole.data(), width, height)));
        std::vector<hostsim::PackedThumbnail> packed;
        for (const hostsim::SheetEntry& entry : some) {
            packed.push_back(hostsim::PackThumbnail(entry));
            EXPECT_LT(packed.back().deflated.size(), entry.rgba.size() / 4)
                << "a thumbnail of flat colours is kept deflated";
            // Packing must lose nothing, or the two files could not match byte for byte.
            EXPECT_EQ(hostsim::UnpackThumbnail(packed.back()).rgba, entry.rgba);
        }
        ASSERT_TRUE(testsupport::Succeeded(
            hostsim::WriteContactSheet(dir / "rows.png", packed, c.columns)));
        // Compared inside `EXPECT_TRUE` so that a failure does not print the bytes of both files.
        EXPECT_TRUE(testsupport::Slurp(dir / "rows.png") == testsupport::Slurp(dir / "whole.png"))
            << "the sheet written row by row differs from the whole sheet";
    }
    // A failed write names the file, and leaves nothing under its name.
    const auto refused = hostsim::WriteContactSheet(dir / "missing" / "s.png",
                                                    {hostsim::PackThumbnail(entries.front())}, 4);
    // The folder `missing` is never created, so the write has to fail; `Why()` is read only once
    // that is established.
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.Why().find("missing"), std::string::npos) << refused.Why();
}
