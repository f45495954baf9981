// Uploads, deletes and remembers the plugin pictures of one GL context.
#include "GlTextureSet.h"

#include <cstdio>
#include <string>

#include "../GlTexture.h"
#include "text/Message.h"

namespace hostsim {

// An id enters `live_` only after a successful upload, so the set holds nothing unless `gl_` was
// set.
void* GlTextureSet::Create(const unsigned char* rgba, int width, int height) {
    if (gl_ == nullptr || rgba == nullptr || width <= 0 || height <= 0) {
        return nullptr;
    }
    GLenum status = GL_NO_ERROR;
    const GLuint texture = UploadRgbaTexture(*gl_, rgba, width, height, &status);
    if (texture == 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(status));
        SayAs(who_, std::to_string(width) + " x " + std::to_string(height) +
                        " texture failed (GL error " + code + ")");
        return nullptr;
    }
    void* id = ToTextureId(texture);
    live_.insert(id);
    return id;
}

bool GlTextureSet::Destroy(void* texture) {
    // Erasing doubles as the ownership test: an unknown, null or already destroyed id removes
    // nothing, and GL is not called.
    if (live_.erase(texture) == 0) {
        return false;
    }
    DeleteTexture(*gl_, texture);
    return true;
}

void GlTextureSet::DeleteAll() {
    // The set is emptied after the loop, since erasing inside it would invalidate the iterator.
    for (void* texture : live_) {
        DeleteTexture(*gl_, texture);
    }
    live_.clear();
}

}  // namespace hostsim
