# The Windows test build (preset windows-mingw): the module, hostsim's SDK as pluginsdk.dll,
# hostsim.exe and the Windows tests, with MinGW-w64, for Wine. It compiles against hostsdk/, not
# the host's SDK, so its module is a test build that cannot load in the real host.
#
# With BAKKESMOD_SDK_DIR (cmake/BakkesModSdk.cmake) it takes hostsdk/'s headers, the module's
# import library and its Dear ImGui from that folder, as the release build does: the windows-mingw
# preset names the stand-in folder scripts/windows-run lays out (hostsdk/, the import library of
# the pluginsdk.dll the preset windows-mingw-sdk builds first, and the host-layout 1.75 as
# imgui_bm.zip). Without it, hostsdk/, the pluginsdk target and INPUTCOMPASS_IMGUI_DIR.
#
# Its third-party libraries, made to match what the Linux host-imgui build links:
#
#   imgui_static   the Dear ImGui of the SDK folder's imgui_bm.zip or INPUTCOMPASS_IMGUI_DIR
#                  compiled from its sources (both the host-layout 1.75 that scripts/install-deps
#                  makes, in the presets), with Debian's own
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

set(INPUTCOMPASS_IMGUI_DIR "" CACHE PATH "Folder with the Dear ImGui sources to compile")
include(${CMAKE_CURRENT_LIST_DIR}/BakkesModSdk.cmake)
set(INPUTCOMPASS_SDK_INCLUDE_DIR ${PROJECT_SOURCE_DIR}/hostsdk)
set(INPUTCOMPASS_SDK_LIBRARY pluginsdk)
set(INPUTCOMPASS_SDK_IMGUI_DIR "${INPUTCOMPASS_IMGUI_DIR}")
if(BAKKESMOD_SDK_DIR)
    inputcompass_use_sdk_dir("${BAKKESMOD_SDK_DIR}")
    set(INPUTCOMPASS_HOST_IMGUI_CHECK ON)
endif()
# One folder for every program and DLL, as the host has them: the runtime DLLs and pluginsdk.dll
# beside the executables, the module in plugins/ beneath them.
set(INPUTCOMPASS_WINDOWS_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${INPUTCOMPASS_WINDOWS_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${INPUTCOMPASS_WINDOWS_BIN_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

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
# Dear ImGui
#------------------------------------------------------------------------------
inputcompass_imgui_from_sources(imgui_static "${INPUTCOMPASS_SDK_IMGUI_DIR}"
                                STB stb_implementation)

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

#------------------------------------------------------------------------------
# hostsdk, the module's link, what else is built
#------------------------------------------------------------------------------
add_library(hostsdk_headers INTERFACE)
target_include_directories(hostsdk_headers INTERFACE ${INPUTCOMPASS_SDK_INCLUDE_DIR})

# The exports are the ones the export macro marks (__declspec(dllexport)) and the base class's
# members the module-definition file names (see the top-level CMakeLists.txt); the shared C and C++
# runtime DLLs, as /MD is on the real host; hostsim's pluginsdk.dll through its import library (the
# SDK folder's, or the pluginsdk target's). The module sits in plugins/, as in the host's folder.
function(inputcompass_link_module target)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/source/InputCompass/InputCompass.rc
                                     ${PROJECT_SOURCE_DIR}/source/InputCompass/InputCompass.def)
    target_link_libraries(${target} PRIVATE ${INPUTCOMPASS_SDK_LIBRARY})
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
    set_target_properties(${target} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${INPUTCOMPASS_WINDOWS_BIN_DIR}/plugins)
endfunction()

# hostsim.exe draws for the dump alone (no GL, no SDL2 here); the tests are the plugin's
# host-independent ones as a Windows program (tests/windows/), for scripts/windows-run.
set(INPUTCOMPASS_MODE_PARTS hostsim tests)
