// The host's era: the draw list keeps its textures on a stack, the next command's on top.

#include "DrawListEra.h"

namespace testsupport {

ImTextureID CurrentTexture(const ImDrawList& list) {
    return list._TextureIdStack.back();
}

}  // namespace testsupport
