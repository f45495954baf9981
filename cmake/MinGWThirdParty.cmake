# Third-party libraries of the MinGW-w64 test build, made to match what the Linux build links:
#
#   imgui_static   Dear ImGui 1.86 compiled from its sources (INPUTCOMPASS_IMGUI_DIR, which
#                  scripts/install-deps fills from Debian's source package), with Debian's own
#                  choice of stb: the rectangle packer and TrueType rasteriser of libstb-dev, not
#                  the copies inside Dear ImGui. The host and the module each link a copy.
#   PkgConfig::STB libstb-dev's headers and, compiled here, the stb implementations the Linux
#                  build takes from libstb.
#   nlohmann_json  the header-only nlohmann-json3-dev, through its headers alone.
#   ZLIB::ZLIB     libz-mingw-w64-dev's import library; its zlib1.dll (libz-mingw-w64, itself on
#                  msvcrt.dll) goes beside the programs with the runtime DLLs.
#   windows_runtime  the shared runtime DLLs (libstdc++-6, libgcc_s_seh-1, libwinpthread-1) and
#                  zlib1.dll, copied beside the programs.
#
# Linux's /usr/include is never on the Windows compiler's path: only folders that hold nothing
# but the library in question (/usr/include/stb) or links to one (build/.../third-party/include).

#------------------------------------------------------------------------------
# stb
#------------------------------------------------------------------------------
find_path(INPUTCOMPASS_STB_DIR stb_image.h PATHS /usr/include/stb NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(stb_implementation STATIC ${CMAKE_CURRENT_LIST_DIR}/mingw/StbImplementation.cpp)
target_include_directories(stb_implementation SYSTEM PUBLIC ${INPUTCOMPASS_STB_DIR})
add_library(PkgConfig::STB INTERFACE IMPORTED)
target_link_libraries(PkgConfig::STB INTERFACE stb_implementation)

#------------------------------------------------------------------------------
# Dear ImGui 1.86
#------------------------------------------------------------------------------
file(GLOB IMGUI_SOURCES ${INPUTCOMPASS_IMGUI_DIR}/imgui*.cpp)
if(NOT IMGUI_SOURCES OR NOT EXISTS ${INPUTCOMPASS_IMGUI_DIR}/imgui.h)
    message(FATAL_ERROR "INPUTCOMPASS_IMGUI_DIR (${INPUTCOMPASS_IMGUI_DIR}) holds no Dear ImGui "
                        "sources: run scripts/install-deps")
endif()
file(STRINGS ${INPUTCOMPASS_IMGUI_DIR}/imgui.h IMGUI_VERSION_LINE REGEX "^#define IMGUI_VERSION ")
if(NOT IMGUI_VERSION_LINE MATCHES "\"1\\.86\"")
    message(FATAL_ERROR "${INPUTCOMPASS_IMGUI_DIR} is not Dear ImGui 1.86: ${IMGUI_VERSION_LINE}")
endif()
add_library(imgui_static STATIC ${IMGUI_SOURCES})
target_include_directories(imgui_static SYSTEM PUBLIC ${INPUTCOMPASS_IMGUI_DIR})
target_compile_definitions(imgui_static PRIVATE
    IMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION
    "IMGUI_STB_RECT_PACK_FILENAME=<stb_rect_pack.h>"
    IMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION
    "IMGUI_STB_TRUETYPE_FILENAME=<stb_truetype.h>")
target_link_libraries(imgui_static PUBLIC stb_implementation)
# In C++17, as Debian compiles libimgui.a (GCC 12's default); C++20 only adds deprecation warnings
# for Dear ImGui's enum arithmetic.
set_target_properties(imgui_static PROPERTIES CXX_STANDARD 17)

#------------------------------------------------------------------------------
# nlohmann json
#------------------------------------------------------------------------------
set(INPUTCOMPASS_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third-party/include)
file(MAKE_DIRECTORY ${INPUTCOMPASS_THIRD_PARTY_INCLUDE})
if(EXISTS /usr/include/nlohmann/json.hpp AND NOT EXISTS ${INPUTCOMPASS_THIRD_PARTY_INCLUDE}/nlohmann)
    file(CREATE_LINK /usr/include/nlohmann ${INPUTCOMPASS_THIRD_PARTY_INCLUDE}/nlohmann SYMBOLIC)
endif()
# find_package(nlohmann_json) finds cmake/mingw/nlohmann_jsonConfig.cmake, which makes the target
# from the folder above.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw CACHE PATH "" FORCE)

#------------------------------------------------------------------------------
# zlib
#------------------------------------------------------------------------------
# From the MinGW-w64 tree alone (the toolchain file's find root): zlib.h and libz.dll.a.
find_package(ZLIB REQUIRED)
get_filename_component(INPUTCOMPASS_ZLIB_LIBRARY_DIR "${ZLIB_LIBRARY}" DIRECTORY)
set(INPUTCOMPASS_ZLIB_DLL ${INPUTCOMPASS_ZLIB_LIBRARY_DIR}/zlib1.dll)
if(NOT EXISTS ${INPUTCOMPASS_ZLIB_DLL})
    message(FATAL_ERROR "${INPUTCOMPASS_ZLIB_DLL}, the DLL of ${ZLIB_LIBRARY}, is missing "
                        "(package libz-mingw-w64; run scripts/install-deps)")
endif()

#------------------------------------------------------------------------------
# The shared runtime DLLs
#------------------------------------------------------------------------------
# The programs and both DLLs share one C runtime (msvcrt.dll, the system's) and one C++ runtime:
# these three DLLs, copied beside the programs, which is where Windows looks for them first.
set(INPUTCOMPASS_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
        message(FATAL_ERROR "the MinGW-w64 runtime DLL ${dll} was not found")
    endif()
    get_filename_component(found "${found}" REALPATH)
    list(APPEND INPUTCOMPASS_RUNTIME_DLLS ${found})
endforeach()
list(APPEND INPUTCOMPASS_RUNTIME_DLLS ${INPUTCOMPASS_ZLIB_DLL})
add_custom_target(windows_runtime
    COMMAND ${CMAKE_COMMAND} -E make_directory ${INPUTCOMPASS_WINDOWS_BIN_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${INPUTCOMPASS_RUNTIME_DLLS}
            ${INPUTCOMPASS_WINDOWS_BIN_DIR}
    COMMENT "Copying the shared runtime DLLs beside the programs")
