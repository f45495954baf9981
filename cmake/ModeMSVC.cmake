# The release build (preset windows-x64, Visual Studio 2022): the module alone, against the host's
# own SDK and the host's own copy of Dear ImGui. Nothing else of this repository is built.

set(INPUTCOMPASS_IMGUI_DIR "" CACHE PATH "Folder with the host's own Dear ImGui sources")
set(INPUTCOMPASS_SDK_INCLUDE_DIR "" CACHE PATH "Folder with the host SDK's headers")
set(INPUTCOMPASS_SDK_LIBRARY_DIR "" CACHE PATH "Folder with the host SDK's pluginsdk.lib")

# The host's own copy of Dear ImGui, compiled into the module, with the stb inside it.
inputcompass_imgui_from_sources(imgui_static "${INPUTCOMPASS_IMGUI_DIR}")

# The host's SDK takes the place of hostsdk/.
add_library(hostsdk_headers INTERFACE)
target_include_directories(hostsdk_headers INTERFACE ${INPUTCOMPASS_SDK_INCLUDE_DIR})
target_link_directories(hostsdk_headers INTERFACE ${INPUTCOMPASS_SDK_LIBRARY_DIR})

# Against the host's own pluginsdk import library (not part of this repository); the export
# macro alone makes the export table.
function(inputcompass_link_module target)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/source/InputCompass/InputCompass.rc)
    target_link_libraries(${target} PRIVATE pluginsdk)
endfunction()

set(INPUTCOMPASS_HAS_SIMULATED_SDK OFF)
set(INPUTCOMPASS_HAS_HOSTSIM OFF)
set(INPUTCOMPASS_HOSTSIM_PIXELS OFF)
set(INPUTCOMPASS_HAS_TOOLS OFF)
set(INPUTCOMPASS_TESTS_DIR "")
set(INPUTCOMPASS_HAS_BENCH OFF)
