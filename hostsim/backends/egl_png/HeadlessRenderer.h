// Headless renderer for the stand-in host: Mesa's EGL surfaceless platform (no display, no GPU
// needed: llvmpipe renders on the CPU) and Dear ImGui's stock OpenGL3 backend drawing the host's
// frames into an offscreen framebuffer, read back as RGBA8.
//
// Typical use:
//     hostsim::Host host(1280, 720);
//     auto created = hostsim::HeadlessRenderer::Create(host, 1280, 720);  // before Load()
//     if (!created) { fprintf(stderr, "%s\n", created.Why().c_str()); return 1; }
//     std::unique_ptr<hostsim::HeadlessRenderer> renderer = std::move(created.Value());
//     host.Load(path);
//     host.RunFrame();
//     renderer->Render();
//     std::vector<unsigned char> rgba = renderer->ReadPixels();
//     ...
//     host.UnloadAll();   // the modules' pictures are GL textures: free them while we exist
//     renderer.reset();
//
// - Only one HeadlessRenderer may exist at a time: Dear ImGui's OpenGL3 backend keeps its GL
//   function pointers in process-wide state. A second Create() fails with a message.
// - Create() installs a texture registry of its own in the host's texture slot (Host::Parts) so
//   that plugin pictures become GL textures (ImTextureID = (void*)(intptr_t)GLuint). It refuses to
//   start while pictures made by another registry are alive: create the renderer before loading
//   modules.
// - The EGL context is made current only for the duration of each call and the caller's previous
//   EGL binding is restored afterwards, so other GL code (and other threads creating pictures) can
//   coexist with it. Calls are serialised by an internal mutex. The texture slot calls the
//   registry's backend with its own lock held, so that lock always comes first and the
//   renderer's second; the renderer never calls the slot while it holds its own.
// - The framebuffer should have the host's display size: the draw data is laid out in display
//   coordinates, with the origin at the top-left of the framebuffer.
#pragma once

#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "Snapshot.h"
#include "platform/Result.h"

namespace hostsim {

class Host;

class HeadlessRenderer {
public:
    // Creates the EGL surfaceless context, a width x height RGBA8 framebuffer, the ImGui OpenGL3
    // backend in `host`'s context (with the font atlas uploaded), and installs the GL texture
    // registry; or why not. Three steps: EGL, the framebuffer, Dear ImGui's backend.
    static Result<std::unique_ptr<HeadlessRenderer>> Create(Host& host, int width, int height);
    // Shuts the backend down in the host's context (the font atlas gets its previous TexID back),
    // removes its texture registry from the slot and releases EGL.
    ~HeadlessRenderer();
    HeadlessRenderer(const HeadlessRenderer&) = delete;
    HeadlessRenderer& operator=(const HeadlessRenderer&) = delete;

    // Clears to `clear` and renders the host's last draw data (Host::DrawData()); only clears
    // when no frame was drawn yet.
    void Render(ImVec4 clear = ImVec4(0.0f, 0.0f, 0.0f, 1.0f));
    // The framebuffer as top-down, tightly packed RGBA8 (Width() * Height() * 4 bytes).
    std::vector<unsigned char> ReadPixels() const;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // GL_RENDERER and GL_VERSION of the context, e.g. "llvmpipe (LLVM 15.0.6, 256 bits), 4.5 ...".
    const std::string& Description() const { return description_; }
    // True when `texture` is a live texture made through the installed texture backend.
    bool OwnsTexture(void* texture) const;

private:
    struct State;
    HeadlessRenderer(Host& host, int width, int height);

    Host& host_;
    int width_ = 0;
    int height_ = 0;
    std::string description_;
    std::unique_ptr<State> state_;
};

}  // namespace hostsim
