# The Linux build: the module, the stand-in host, its tools, tests and benchmarks. Its Dear ImGui
# is one of two:
#   - Debian's 1.86 (libimgui-dev), a static archive with its backends: the ci, asan and tsan
#     presets; hostsim renders pixels through its OpenGL3 backend and plays in an SDL2 window;
#   - the copy in INPUTCOMPASS_IMGUI_DIR, compiled from its sources (the host-imgui preset, by
#     default the host-layout 1.75 of scripts/install-deps): Debian's backends are 1.86 code, so
#     this hostsim draws no pixels (render --no-pixels, as on Windows) and has no play.
# The host and the plugin module each link their own copy, as on the real host.

set(INPUTCOMPASS_IMGUI_DIR "" CACHE PATH
    "Folder of Dear ImGui sources to compile instead of Debian's libimgui (no pixels then)")

#------------------------------------------------------------------------------
# Third-party libraries
#------------------------------------------------------------------------------
find_package(PkgConfig REQUIRED)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
if(INPUTCOMPASS_IMGUI_DIR)
    inputcompass_imgui_from_sources(imgui_static ${INPUTCOMPASS_IMGUI_DIR} STB PkgConfig::STB)
    target_link_libraries(imgui_static PUBLIC ${CMAKE_DL_LIBS})
    # With its assertions, in every build type: a stack that hostsim's recovery after a failed
    # module leaves unbalanced stops the frame's End (the release checks its stacks there).
    target_compile_options(imgui_static PRIVATE -UNDEBUG)
else()
    pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
    find_library(IMGUI_ARCHIVE NAMES libimgui.a REQUIRED)
    add_library(imgui_static INTERFACE)
    # The archive comes first so that the stb symbols it needs resolve against libstb afterwards.
    target_link_libraries(imgui_static INTERFACE ${IMGUI_ARCHIVE} PkgConfig::STB ${CMAKE_DL_LIBS})
    # Dear ImGui's headers are third-party: keep their warnings out of ours.
    target_include_directories(imgui_static SYSTEM INTERFACE ${IMGUI_INCLUDE_DIRS})
    find_file(INPUTCOMPASS_IMGUI_HEADER imgui.h PATHS ${IMGUI_INCLUDE_DIRS} NO_DEFAULT_PATH
              REQUIRED)
    get_filename_component(debian_imgui ${INPUTCOMPASS_IMGUI_HEADER} DIRECTORY)
    inputcompass_imgui_layout(${debian_imgui} debian_imgui)
    set(INPUTCOMPASS_IMGUI_VERSION_NUM ${debian_imgui_VERSION_NUM})
endif()
# zlib (zlib1g-dev): the host writes a dump named *.gz through it, the tests read one back.
find_package(ZLIB REQUIRED)

#------------------------------------------------------------------------------
# hostsdk, the module's link, what else is built
#------------------------------------------------------------------------------
add_library(hostsdk_headers INTERFACE)
target_include_directories(hostsdk_headers INTERFACE ${PROJECT_SOURCE_DIR}/hostsdk)

# Against hostsim's libpluginsdk.so. The version script (exports.map) keeps the symbol table to
# exactly the entry points and the base class's members; its own Dear ImGui stays inside.
function(inputcompass_link_module target)
    target_link_libraries(${target} PRIVATE pluginsdk)
    inputcompass_bind_module(${target}
        VERSION_SCRIPT ${PROJECT_SOURCE_DIR}/source/InputCompass/exports.map)
endfunction()

# Everything; pixels with Debian's Dear ImGui alone, whose GL and SDL2 backends these are.
set(INPUTCOMPASS_MODE_PARTS hostsim tests tools bench)
if(NOT INPUTCOMPASS_IMGUI_DIR)
    list(APPEND INPUTCOMPASS_MODE_PARTS pixels)
endif()
