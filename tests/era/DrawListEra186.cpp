// Dear ImGui 1.86: the draw list keeps its next command's texture in its command header.

#include "DrawListEra.h"

namespace testsupport {

ImTextureID CurrentTexture(const ImDrawList& list) {
    return list._CmdHeader.TextureId;
}

}  // namespace testsupport
