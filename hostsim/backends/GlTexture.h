// Plugin pictures as OpenGL textures, shared by the backends that draw with Dear ImGui's OpenGL3
// backend. The helpers take a table of function pointers with members named after the GL calls
// used below: gl/GlLoader.h's GlFunctions, filled through the backend's get-proc-address function.
#pragma once

#include <GL/gl.h>

#include <cstdint>

namespace hostsim {

// The ImTextureID of a GL texture, as Dear ImGui's OpenGL3 backend expects it, and back.
inline void* ToTextureId(GLuint texture) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(texture));
}
inline GLuint FromTextureId(void* id) {
    return static_cast<GLuint>(reinterpret_cast<std::intptr_t>(id));
}

// Uploads tightly packed RGBA8 (non-null, both sizes positive) as a linear-filtered, edge-clamped
// texture of the current context. Returns 0 (and the GL error in *error) on failure; the texture
// is not kept then.
template <typename Gl>
GLuint UploadRgbaTexture(const Gl& gl, const unsigned char* rgba, int width, int height,
                         GLenum* error) {
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    *error = gl.glGetError();
    if (*error != GL_NO_ERROR) {
        gl.glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

template <typename Gl>
void DeleteTexture(const Gl& gl, void* id) {
    const GLuint texture = FromTextureId(id);
    gl.glDeleteTextures(1, &texture);
}

}  // namespace hostsim
