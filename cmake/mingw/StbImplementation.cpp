// The stb implementations the Linux build takes from Debian's libstb: the picture decoder for the
// SDK's pictures, and the rectangle packer and TrueType rasteriser that Dear ImGui's font atlas
// uses (Debian builds Dear ImGui against these, not against the copies inside it).

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// The packer sorts the rectangles with qsort before it places them, and many glyphs share a size.
// glibc's qsort, which libstb calls on Linux, is a merge sort and keeps ties in their order;
// msvcrt's is not, and would place the glyphs of one size elsewhere in the font atlas (other
// texture coordinates for the same text). A stable sort gives glibc's order on every system.
void StableSort(void* base, std::size_t count, std::size_t size,
                int (*compare)(const void*, const void*)) {
    auto* bytes = static_cast<unsigned char*>(base);
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return compare(bytes + a * size, bytes + b * size) < 0;
    });
    std::vector<unsigned char> sorted(count * size);
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(sorted.data() + i * size, bytes + order[i] * size, size);
    }
    std::memcpy(bytes, sorted.data(), sorted.size());
}

}  // namespace

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STB_RECT_PACK_IMPLEMENTATION
#define STBRP_SORT StableSort
#include <stb_rect_pack.h>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
