// The stb implementations the Linux build takes from Debian's libstb: the picture decoder for the
// SDK's pictures, and the rectangle packer and TrueType rasteriser that Dear ImGui's font atlas
// uses (Debian builds Dear ImGui against these, not against the copies inside it).
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
