# The release build (preset windows-x64, Visual Studio 2022): the module alone, against the host's
# own SDK folder (BAKKESMOD_SDK_DIR, cmake/BakkesModSdk.cmake) and the host's own copy of Dear
# ImGui, the one in the SDK's imgui_bm.zip. Nothing else of this repository is built.

include(${CMAKE_CURRENT_LIST_DIR}/BakkesModSdk.cmake)
set(INPUTCOMPASS_IMGUI_DIR "" CACHE PATH
    "Folder with the host's own Dear ImGui sources (default: imgui/ of the SDK's imgui_bm.zip)")

# With no folder named, the one the host installed, as the registry names it.
set(sdk_dir "${BAKKESMOD_SDK_DIR}")
if(NOT sdk_dir)
    inputcompass_registry_sdk_dir(sdk_dir)
    if(NOT sdk_dir)
        message(FATAL_ERROR "BAKKESMOD_SDK_DIR names no folder, and the registry names no host "
                            "folder (BakkesModPath under HKEY_CURRENT_USER\\Software\\BakkesMod\\"
                            "AppPath): name the host's SDK folder, <host folder>\\bakkesmodsdk "
                            "(see docs/windows.md)")
    endif()
endif()
inputcompass_use_sdk_dir("${sdk_dir}")

# The host's own copy of Dear ImGui, compiled into the module, with the stb inside it: its core
# files alone (the host's extra widgets and the backends are the host's to compile). The
# host-layout check stays on.
inputcompass_imgui_from_sources(imgui_static "${INPUTCOMPASS_SDK_IMGUI_DIR}")
set(INPUTCOMPASS_HOST_IMGUI_CHECK ON)

# The host's SDK takes the place of hostsdk/.
add_library(hostsdk_headers INTERFACE)
target_include_directories(hostsdk_headers INTERFACE ${INPUTCOMPASS_SDK_INCLUDE_DIR})

# Against the host's own pluginsdk import library (not part of this repository); the export
# macro alone makes the export table.
function(inputcompass_link_module target)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/source/InputCompass/InputCompass.rc)
    target_link_libraries(${target} PRIVATE ${INPUTCOMPASS_SDK_LIBRARY})
endfunction()

# The module alone.
set(INPUTCOMPASS_MODE_PARTS "")
