// What the tests read of a draw list that differs between Dear ImGui eras, one source file per
// era (chosen in tests/CMakeLists.txt and tests/windows/CMakeLists.txt): DrawListEra186.cpp and
// DrawListEraBefore178.cpp.
#pragma once

#include <imgui.h>

namespace testsupport {

// The texture the draw list's next command draws with.
ImTextureID CurrentTexture(const ImDrawList& list);

}  // namespace testsupport
