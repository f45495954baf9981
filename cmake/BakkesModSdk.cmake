# The host's SDK as a folder, BAKKESMOD_SDK_DIR, laid out as the host installs it in
# <host folder>\bakkesmodsdk\:
#
#   include/            the SDK's headers
#   lib/pluginsdk.lib   its import library
#   imgui_bm.zip        the host's Dear ImGui: a folder imgui/ with the core files of its 1.75,
#                       its extra widgets and the DirectX 11 and Win32 backends
#
# The release build (cmake/ModeMSVC.cmake) compiles and links the module against it. So does the
# Windows test build (cmake/ModeMinGW.cmake), against the stand-in folder scripts/windows-run lays
# out from hostsdk/, pluginsdk.dll's import library and the host-layout 1.75.

set(BAKKESMOD_SDK_DIR "" CACHE PATH
    "The host's SDK folder: include/, lib/pluginsdk.lib and imgui_bm.zip")

# Sets <out> to the SDK folder the host installed, <host folder>/bakkesmodsdk, where <host folder>
# is the registry value BakkesModPath under HKEY_CURRENT_USER\Software\BakkesMod\AppPath; to
# nothing where the build runs on another system or the value is not there.
function(inputcompass_registry_sdk_dir out)
    set(${out} "" PARENT_SCOPE)
    if(NOT CMAKE_HOST_WIN32)
        return()
    endif()
    cmake_host_system_information(RESULT host_folder QUERY WINDOWS_REGISTRY
                                  "HKCU/Software/BakkesMod/AppPath" VALUE BakkesModPath)
    if(host_folder)
        file(TO_CMAKE_PATH "${host_folder}" host_folder)
        set(${out} "${host_folder}/bakkesmodsdk" PARENT_SCOPE)
    endif()
endfunction()

# inputcompass_use_sdk_dir(DIR) refuses a folder that lacks a part, with one message naming every
# part it lacks, and extracts its imgui_bm.zip into the build folder (imgui_bm/, again only when
# the zip changed; a changed zip configures the build again). Sets for the caller:
#   INPUTCOMPASS_SDK_INCLUDE_DIR  DIR/include
#   INPUTCOMPASS_SDK_LIBRARY      DIR/lib/pluginsdk.lib
#   INPUTCOMPASS_SDK_IMGUI_DIR    the Dear ImGui to compile: INPUTCOMPASS_IMGUI_DIR when it names
#                                 one, else the zip's imgui/
function(inputcompass_use_sdk_dir dir)
    set(about "The SDK's folder holds include/, lib/pluginsdk.lib and imgui_bm.zip, and the host \
installs it in <host folder>\\bakkesmodsdk (see docs/windows.md).")
    if(NOT IS_DIRECTORY "${dir}")
        message(FATAL_ERROR "BAKKESMOD_SDK_DIR (${dir}) is not a folder. ${about}")
    endif()
    set(missing)
    if(NOT IS_DIRECTORY "${dir}/include")
        list(APPEND missing "include/ (the SDK's headers)")
    endif()
    if(NOT EXISTS "${dir}/lib/pluginsdk.lib")
        list(APPEND missing "lib/pluginsdk.lib (the import library)")
    endif()
    set(zip "${dir}/imgui_bm.zip")
    if(NOT EXISTS "${zip}")
        list(APPEND missing "imgui_bm.zip (the host's Dear ImGui)")
    endif()
    if(missing)
        list(TRANSFORM missing PREPEND "no ")
        list(POP_BACK missing last)
        if(missing)
            list(JOIN missing ", " missing)
            set(last "${missing} and ${last}")
        endif()
        message(FATAL_ERROR "BAKKESMOD_SDK_DIR (${dir}) is not the host's SDK folder: it has "
                            "${last}. ${about}")
    endif()

    # The zip's contents, made anew when its checksum is not the one noted at the last extraction;
    # with the extraction's own time, so that a build sees every file that changed.
    set(extracted ${CMAKE_BINARY_DIR}/imgui_bm)
    file(SHA256 "${zip}" checksum)
    set(stamp "${zip} ${checksum}")
    set(noted "")
    if(EXISTS ${extracted}/.extracted-from)
        file(READ ${extracted}/.extracted-from noted)
    endif()
    if(NOT noted STREQUAL stamp)
        file(REMOVE_RECURSE ${extracted})
        file(ARCHIVE_EXTRACT INPUT "${zip}" DESTINATION ${extracted} TOUCH)
        file(WRITE ${extracted}/.extracted-from "${stamp}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${zip}")
    if(NOT EXISTS ${extracted}/imgui/imgui.h)
        message(FATAL_ERROR "BAKKESMOD_SDK_DIR (${dir}): its imgui_bm.zip holds no imgui/imgui.h, "
                            "the host's Dear ImGui. ${about}")
    endif()

    set(INPUTCOMPASS_SDK_INCLUDE_DIR "${dir}/include" PARENT_SCOPE)
    set(INPUTCOMPASS_SDK_LIBRARY "${dir}/lib/pluginsdk.lib" PARENT_SCOPE)
    if(INPUTCOMPASS_IMGUI_DIR)
        set(INPUTCOMPASS_SDK_IMGUI_DIR "${INPUTCOMPASS_IMGUI_DIR}" PARENT_SCOPE)
    else()
        set(INPUTCOMPASS_SDK_IMGUI_DIR "${extracted}/imgui" PARENT_SCOPE)
    endif()
    message(STATUS "The host's SDK from ${dir}")
endfunction()
