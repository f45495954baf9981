// Snapshots on the CPU: PNG files and a contact sheet of several frames. No GL involved, so these
// work on pixels from any source.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace hostsim {

// Writes top-down, tightly packed RGBA8 pixels as a PNG file (fastest compression), through
// OutputFile: the file appears whole or not at all. Fails naming the file and the reason.
Result<Done> WritePng(const std::filesystem::path& path, const unsigned char* rgba, int width,
                      int height);

struct SheetEntry {
    std::string name;
    // Top-down, tightly packed RGBA8, width * height * 4 bytes.
    std::vector<unsigned char> rgba;
    int width = 0;
    int height = 0;
};

// Layout of a contact sheet, in pixels.
struct SheetLayout {
    int scale = 3;      // Each snapshot shrinks by this factor (box filter).
    int margin = 8;     // Around the sheet and between cells.
    int labelGap = 4;   // Between a thumbnail and its name.
    int textScale = 2;  // The name's pixel size (stb_easy_font is 7 pixels tall at 1).
};

// Every snapshot shrunk down, in a grid of `columns` columns (at least 1), each with its name
// written under it, on a dark opaque background. Cells are as large as the largest thumbnail;
// thumbnails are composited over the background by their alpha; a name too wide for its cell is
// cut short. Returns top-down RGBA8 and sets *width and *height; an empty image (0 x 0) for no
// entries. Entries whose pixel count does not match their size are left blank.
std::vector<unsigned char> MakeContactSheet(const std::vector<SheetEntry>& entries, int columns,
                                            int* width, int* height,
                                            const SheetLayout& layout = SheetLayout());

// The cell picture of one entry: shrunk by layout.scale and composited over the background, so
// opaque; max(1, width / scale) x max(1, height / scale). Without pixels (a size mismatch) its
// rgba is empty and its cell stays blank. A run keeps only these once each snapshot is written.
SheetEntry MakeThumbnail(const SheetEntry& entry, const SheetLayout& layout = SheetLayout());

// MakeContactSheet of entries already made by MakeThumbnail with the same layout; the same
// picture, without holding every snapshot at full size.
std::vector<unsigned char> MakeContactSheetOfThumbnails(const std::vector<SheetEntry>& thumbnails,
                                                        int columns, int* width, int* height,
                                                        const SheetLayout& layout = SheetLayout());

// A thumbnail kept for the sheet, its pixels deflated: the screen's flat colours and text pack
// many times over, so a run of many snapshots keeps little of each.
struct PackedThumbnail {
    std::string name;
    int width = 0;
    int height = 0;
    // The RGBA pixels deflated (zlib), or as they are when `stored`; empty for none.
    std::vector<unsigned char> deflated;
    bool stored = false;
};

// A thumbnail (made by MakeThumbnail) packed, and back: the same entry, pixel for pixel.
PackedThumbnail PackThumbnail(const SheetEntry& thumbnail);
SheetEntry UnpackThumbnail(const PackedThumbnail& packed);

// The contact sheet of `thumbnails` (made by MakeThumbnail with the same layout, then packed)
// written as a PNG to `path`, through OutputFile: the bytes WritePng gives of
// MakeContactSheetOfThumbnails, encoded row by row and written as they come, so that only one row
// of cells is unpacked at a time and the sheet is never whole in memory. Fails naming the file and
// the reason.
Result<Done> WriteContactSheet(const std::filesystem::path& path,
                               const std::vector<PackedThumbnail>& thumbnails, int columns,
                               const SheetLayout& layout = SheetLayout());

// The contact sheet's background colour (opaque).
inline constexpr unsigned char kSheetBackground[3] = {28, 30, 34};

}  // namespace hostsim
