// make-pictures OUTPUT_DIR: draws the overlay's two pictures and writes them into OUTPUT_DIR as
// OctaneHitbox.png and red-up-arrow.png.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include <stb_image_write.h>

#include "Pictures.h"

namespace {

bool write(const std::filesystem::path& path, const raster::Image& image) {
    const std::string name = path.string();
    // The 4 is bytes per pixel (RGBA), and the stride is width * 4 because rows are packed without
    // padding: a 100-pixel row takes 400 bytes. A zero return means failure.
    if (stbi_write_png(name.c_str(), image.width, image.height, 4, image.rgba.data(),
                       image.width * 4) == 0) {
        std::fprintf(stderr, "make-pictures: cannot write %s\n", name.c_str());
        return false;
    }
    std::printf("%s\n", name.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-pictures OUTPUT_DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    // Creates missing parents too. It returns false for a directory that already exists, so the
    // check below tests the error code instead.
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "make-pictures: cannot create %s: %s\n", dir.string().c_str(),
                     error.message().c_str());
        return 1;
    }
    if (!write(dir / "OctaneHitbox.png", pictures::hitbox())) {
        return 1;
    }
    // A failure here exits with 1 but leaves the first picture on disk.
    if (!write(dir / "red-up-arrow.png", pictures::arrow())) {
        return 1;
    }
    return 0;
}
