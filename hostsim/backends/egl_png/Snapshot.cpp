// PNG snapshots and the contact sheet, written whole through libspng.

#include "Snapshot.h"

#include <spng.h>
#include <stb_easy_font.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "outputs/OutputFile.h"
#include "platform/Platform.h"

namespace hostsim {

namespace {

constexpr int kEasyFontLineHeight = 12;  // What stb_easy_font_height() gives for one line.
constexpr unsigned char kLabelColour[3] = {225, 228, 232};

std::size_t PixelCount(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// stb_easy_font only knows printable ASCII: anything else becomes '?'.
std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c < 32 || c > 126) {
            c = '?';
        }
    }
    return out;
}

int TextWidth(std::string text, int textScale) {
    return stb_easy_font_width(text.data()) * textScale;
}

// Cuts `text` short (with "..") until it fits `maxWidth` pixels.
std::string FitText(const std::string& text, int maxWidth, int textScale) {
    if (TextWidth(text, textScale) <= maxWidth) {
        return text;
    }
    std::string cut = text;
    while (!cut.empty() && TextWidth(cut + "..", textScale) > maxWidth) {
        cut.pop_back();
    }
    return cut.empty() ? std::string() : cut + "..";
}

// Pixels of a picture, or of a band of its rows: a canvas whose first row is row `top` of the
// picture takes the picture's coordinates and keeps only its own rows.
class Canvas {
public:
    Canvas(int width, int height, int top = 0)
        : width_(width), height_(height), top_(top), rgba_(PixelCount(width, height) * 4) {
        for (std::size_t i = 0; i < PixelCount(width, height); ++i) {
            rgba_[i * 4 + 0] = kSheetBackground[0];
            rgba_[i * 4 + 1] = kSheetBackground[1];
            rgba_[i * 4 + 2] = kSheetBackground[2];
            rgba_[i * 4 + 3] = 255;
        }
    }

    void Put(int x, int y, const unsigned char rgb[3]) {
        y -= top_;
        if (x < 0 || y < 0 || x >= width_ || y >= height_) {
            return;
        }
        unsigned char* p = &rgba_[(PixelCount(width_, y) + static_cast<std::size_t>(x)) * 4];
        p[0] = rgb[0];
        p[1] = rgb[1];
        p[2] = rgb[2];
        p[3] = 255;
    }

    // `source` shrunk by `scale` (each output pixel the mean of a scale x scale block, composited
    // over the background first), its top-left corner at (x, y).
    void PutThumbnail(int x, int y, const SheetEntry& source, int scale) {
        const int tw = std::max(1, source.width / scale);
        const int th = std::max(1, source.height / scale);
        for (int ty = 0; ty < th; ++ty) {
            for (int tx = 0; tx < tw; ++tx) {
                float sum[3] = {0.0f, 0.0f, 0.0f};
                int count = 0;
                for (int sy = ty * scale; sy < std::min(source.height, (ty + 1) * scale); ++sy) {
                    for (int sx = tx * scale; sx < std::min(source.width, (tx + 1) * scale); ++sx) {
                        const unsigned char* p = &source.rgba[(PixelCount(source.width, sy) +
                                                               static_cast<std::size_t>(sx)) *
                                                              4];
                        const float alpha = static_cast<float>(p[3]) / 255.0f;
                        for (int c = 0; c < 3; ++c) {
                            sum[c] += static_cast<float>(p[c]) * alpha +
                                      static_cast<float>(kSheetBackground[c]) * (1.0f - alpha);
                        }
                        ++count;
                    }
                }
                unsigned char rgb[3];
                for (int c = 0; c < 3; ++c) {
                    rgb[c] = static_cast<unsigned char>(
                        std::lround(sum[c] / static_cast<float>(std::max(count, 1))));
                }
                Put(x + tx, y + ty, rgb);
            }
        }
    }

    // `text` in stb_easy_font's segments, each font unit drawn as textScale x textScale pixels.
    void PutText(int x, int y, const std::string& text, int textScale) {
        std::string buffer = text;
        unsigned char colour[4] = {kLabelColour[0], kLabelColour[1], kLabelColour[2], 255};
        // stb_easy_font silently stops when its buffer is full: grow it until the text fits.
        std::vector<char> quads(buffer.size() * 1024 + 1024);
        int count = 0;
        for (;;) {
            count = stb_easy_font_print(0.0f, 0.0f, buffer.data(), colour, quads.data(),
                                        static_cast<int>(quads.size()));
            if (static_cast<std::size_t>(count + 1) * 64 <= quads.size()) {
                break;
            }
            quads.resize(quads.size() * 2);
        }
        // Each quad is 4 vertices of {float x, y, z; unsigned char rgba[4]}, 16 bytes each.
        for (int q = 0; q < count; ++q) {
            float corners[4][2];
            for (int v = 0; v < 4; ++v) {
                std::memcpy(corners[v], &quads[static_cast<std::size_t>(q * 4 + v) * 16],
                            sizeof(corners[v]));
            }
            const float x0 = std::min({corners[0][0], corners[1][0], corners[2][0], corners[3][0]});
            const float x1 = std::max({corners[0][0], corners[1][0], corners[2][0], corners[3][0]});
            const float y0 = std::min({corners[0][1], corners[1][1], corners[2][1], corners[3][1]});
            const float y1 = std::max({corners[0][1], corners[1][1], corners[2][1], corners[3][1]});
            const int px0 = x + static_cast<int>(std::lround(x0 * static_cast<float>(textScale)));
            const int px1 = x + static_cast<int>(std::lround(x1 * static_cast<float>(textScale)));
            const int py0 = y + static_cast<int>(std::lround(y0 * static_cast<float>(textScale)));
            const int py1 = y + static_cast<int>(std::lround(y1 * static_cast<float>(textScale)));
            for (int py = py0; py < py1; ++py) {
                for (int px = px0; px < px1; ++px) {
                    Put(px, py, kLabelColour);
                }
            }
        }
    }

    std::vector<unsigned char> Take() { return std::move(rgba_); }
    const unsigned char* Row(int y) const { return &rgba_[PixelCount(width_, y) * 4]; }

private:
    int width_;
    int height_;
    int top_;
    std::vector<unsigned char> rgba_;
};

}  // namespace

Result<Done> WritePng(const std::filesystem::path& path, const unsigned char* rgba, int width,
                      int height) {
    auto fail = [&](const std::string& reason) -> Result<Done> {
        return Failure{"cannot write " + platform::PathToUtf8(path) + ": " + reason};
    };
    if (rgba == nullptr || width <= 0 || height <= 0) {
        return fail("no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    }
    // Encoded in memory, then written through OutputFile: the file appears whole or not at all.
    // The fastest deflate level with no row filters: snapshots are written often and read rarely,
    // and encoding is most of a trace's run time otherwise.
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                            &spng_ctx_free);
    if (!ctx) {
        return fail("out of memory");
    }
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(width);
    ihdr.height = static_cast<std::uint32_t>(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    const std::size_t size = PixelCount(width, height) * 4;
    int status = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    status = status != 0 ? status : spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    status = status != 0 ? status
                         : spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
    status = status != 0 ? status : spng_set_ihdr(ctx.get(), &ihdr);
    status = status != 0
                 ? status
                 : spng_encode_image(ctx.get(), rgba, size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (status != 0) {
        return fail(std::string("PNG encoding failed: ") + spng_strerror(status));
    }
    std::size_t length = 0;
    std::unique_ptr<void, decltype(&std::free)> png(
        spng_get_png_buffer(ctx.get(), &length, &status), &std::free);
    if (!png || status != 0) {
        return fail(std::string("PNG encoding failed: ") + spng_strerror(status));
    }
    return WriteFileAtomically(path, png.get(), length);
}

namespace {
bool HasPixels(const SheetEntry& entry) {
    return entry.width > 0 && entry.height > 0 &&
           entry.rgba.size() == PixelCount(entry.width, entry.height) * 4;
}
}  // namespace

SheetEntry MakeThumbnail(const SheetEntry& entry, const SheetLayout& layout) {
    const int scale = std::max(1, layout.scale);
    SheetEntry thumbnail;
    thumbnail.name = entry.name;
    thumbnail.width = std::max(1, entry.width / scale);
    thumbnail.height = std::max(1, entry.height / scale);
    if (HasPixels(entry)) {
        Canvas canvas(thumbnail.width, thumbnail.height);
        canvas.PutThumbnail(0, 0, entry, scale);
        thumbnail.rgba = canvas.Take();
    }
    return thumbnail;
}

std::vector<unsigned char> MakeContactSheet(const std::vector<SheetEntry>& entries, int columns,
                                            int* width, int* height, const SheetLayout& layout) {
    std::vector<SheetEntry> thumbnails;
    thumbnails.reserve(entries.size());
    for (const SheetEntry& entry : entries) {
        thumbnails.push_back(MakeThumbnail(entry, layout));
    }
    return MakeContactSheetOfThumbnails(thumbnails, columns, width, height, layout);
}

namespace {
// Where everything of a sheet goes: its size and the cells' grid.
struct SheetGrid {
    int columns = 1;
    int rows = 0;
    int width = 0;
    int height = 0;
    int margin = 0;
    int labelGap = 0;
    int textScale = 1;
    int thumbHeight = 1;
    int cellWidth = 1;
    int cellHeight = 1;
};

template <class Thumbnail>
SheetGrid GridOf(const std::vector<Thumbnail>& thumbnails, int columns, const SheetLayout& layout) {
    SheetGrid grid;
    grid.textScale = std::max(1, layout.textScale);
    grid.margin = std::max(0, layout.margin);
    grid.labelGap = std::max(0, layout.labelGap);
    grid.columns = std::clamp(columns, 1, std::max(1, static_cast<int>(thumbnails.size())));
    if (thumbnails.empty()) {
        return grid;
    }
    int thumbWidth = 1;
    for (const Thumbnail& entry : thumbnails) {
        thumbWidth = std::max(thumbWidth, entry.width);
        grid.thumbHeight = std::max(grid.thumbHeight, entry.height);
    }
    const int labelHeight = kEasyFontLineHeight * grid.textScale;
    grid.cellWidth = thumbWidth;
    grid.cellHeight = grid.thumbHeight + grid.labelGap + labelHeight;
    grid.rows = (static_cast<int>(thumbnails.size()) + grid.columns - 1) / grid.columns;
    grid.width = grid.margin + grid.columns * (grid.cellWidth + grid.margin);
    grid.height = grid.margin + grid.rows * (grid.cellHeight + grid.margin);
    return grid;
}

// The first thumbnail of grid row `row`, and the one past its last, of `count`.
std::pair<std::size_t, std::size_t> CellsOfRow(const SheetGrid& grid, int row, std::size_t count) {
    const std::size_t first =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(grid.columns);
    return {first, std::min(count, first + static_cast<std::size_t>(grid.columns))};
}

// The cells of grid row `row` drawn on `canvas`, in the sheet's coordinates; `cells` holds the
// row's `count` thumbnails, from its first. Thumbnails are opaque and already shrunk: each is
// copied as it stands.
void DrawCellRow(Canvas& canvas, const SheetEntry* cells, std::size_t count, const SheetGrid& grid,
                 int row) {
    const std::size_t first =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(grid.columns);
    for (std::size_t i = first; i < first + count; ++i) {
        const SheetEntry& entry = cells[i - first];
        const int cellX =
            grid.margin + static_cast<int>(i) % grid.columns * (grid.cellWidth + grid.margin);
        const int cellY =
            grid.margin + static_cast<int>(i) / grid.columns * (grid.cellHeight + grid.margin);
        if (HasPixels(entry)) {
            canvas.PutThumbnail(cellX, cellY, entry, 1);
        }
        canvas.PutText(cellX, cellY + grid.thumbHeight + grid.labelGap,
                       FitText(Printable(entry.name), grid.cellWidth, grid.textScale),
                       grid.textScale);
    }
}
}  // namespace

std::vector<unsigned char> MakeContactSheetOfThumbnails(const std::vector<SheetEntry>& thumbnails,
                                                        int columns, int* width, int* height,
                                                        const SheetLayout& layout) {
    const SheetGrid grid = GridOf(thumbnails, columns, layout);
    *width = grid.width;
    *height = grid.height;
    if (thumbnails.empty()) {
        return {};
    }
    Canvas canvas(grid.width, grid.height);
    for (int row = 0; row < grid.rows; ++row) {
        const auto [first, end] = CellsOfRow(grid, row, thumbnails.size());
        DrawCellRow(canvas, thumbnails.data() + first, end - first, grid, row);
    }
    return canvas.Take();
}

PackedThumbnail PackThumbnail(const SheetEntry& thumbnail) {
    PackedThumbnail packed{thumbnail.name, thumbnail.width, thumbnail.height, {}, false};
    if (!HasPixels(thumbnail)) {
        return packed;
    }
    uLongf length = compressBound(static_cast<uLong>(thumbnail.rgba.size()));
    packed.deflated.resize(length);
    if (compress2(packed.deflated.data(), &length, thumbnail.rgba.data(),
                  static_cast<uLong>(thumbnail.rgba.size()), Z_BEST_SPEED) != Z_OK) {
        // Kept as it is: the sheet draws it all the same.
        packed.deflated.assign(thumbnail.rgba.begin(), thumbnail.rgba.end());
        packed.stored = true;
        return packed;
    }
    packed.deflated.resize(length);
    packed.deflated.shrink_to_fit();
    return packed;
}

SheetEntry UnpackThumbnail(const PackedThumbnail& packed) {
    SheetEntry entry{packed.name, {}, packed.width, packed.height};
    if (packed.deflated.empty()) {
        return entry;
    }
    if (packed.stored) {
        entry.rgba = packed.deflated;
        return entry;
    }
    entry.rgba.resize(PixelCount(packed.width, packed.height) * 4);
    uLongf length = static_cast<uLongf>(entry.rgba.size());
    if (uncompress(entry.rgba.data(), &length, packed.deflated.data(),
                   static_cast<uLong>(packed.deflated.size())) != Z_OK ||
        length != entry.rgba.size()) {
        entry.rgba.clear();
    }
    return entry;
}

Result<Done> WriteContactSheet(const std::filesystem::path& path,
                               const std::vector<PackedThumbnail>& thumbnails, int columns,
                               const SheetLayout& layout) {
    auto fail = [&](const std::string& reason) -> Result<Done> {
        return Failure{"cannot write " + platform::PathToUtf8(path) + ": " + reason};
    };
    const SheetGrid grid = GridOf(thumbnails, columns, layout);
    if (thumbnails.empty()) {
        return fail("no pixels (0 x 0)");
    }
    OutputFile file;
    if (auto opened = file.Open(path); !opened) {
        return opened;
    }
    // The same encoder settings as WritePng, fed a row at a time and written as it goes: the
    // same bytes as the whole sheet encoded at once, without the whole sheet in memory.
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                            &spng_ctx_free);
    if (!ctx) {
        return fail("out of memory");
    }
    const auto write = [](spng_ctx*, void* user, void* data, std::size_t length) {
        return static_cast<OutputFile*>(user)->Write(data, length) ? 0 : SPNG_IO_ERROR;
    };
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(grid.width);
    ihdr.height = static_cast<std::uint32_t>(grid.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int status = spng_set_png_stream(ctx.get(), write, &file);
    status = status != 0 ? status : spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    status = status != 0 ? status
                         : spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
    status = status != 0 ? status : spng_set_ihdr(ctx.get(), &ihdr);
    status = status != 0 ? status
                         : spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                                             SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    const std::size_t rowBytes = PixelCount(grid.width, 1) * 4;
    // A band of rows at a time: the top margin with the first row of cells, then each row of
    // cells with the margin under it. Only one row of cells is drawn at once.
    for (int row = 0; row < grid.rows && status == 0; ++row) {
        const int top = row == 0 ? 0 : grid.margin + row * (grid.cellHeight + grid.margin);
        const int bottom = grid.margin + (row + 1) * (grid.cellHeight + grid.margin);
        Canvas band(grid.width, bottom - top, top);
        const auto [first, end] = CellsOfRow(grid, row, thumbnails.size());
        std::vector<SheetEntry> cells;
        for (std::size_t i = first; i < end; ++i) {
            cells.push_back(UnpackThumbnail(thumbnails[i]));
        }
        DrawCellRow(band, cells.data(), cells.size(), grid, row);
        for (int y = 0; y < bottom - top && status == 0; ++y) {
            status = spng_encode_row(ctx.get(), band.Row(y), rowBytes);
        }
    }
    // The last row ends the image (and writes its last chunks). A write that failed is the
    // file's failure, which Commit names with the system's reason.
    if (status == SPNG_IO_ERROR) {
        return file.Commit();
    }
    if (status != 0 && status != SPNG_EOI) {
        file.Discard();
        return fail(std::string("PNG encoding failed: ") + spng_strerror(status));
    }
    return file.Commit();
}

}  // namespace hostsim
