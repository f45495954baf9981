# Dear ImGui compiled from a folder of its sources (INPUTCOMPASS_IMGUI_DIR): the one path for
# every copy built here, in the MSVC release (the host's copy), the MinGW-w64 test build and the
# Linux host-imgui preset; and the host-layout check that refuses a copy the host cannot have.

#------------------------------------------------------------------------------
# The copy's version, read from its imgui.h
#------------------------------------------------------------------------------
# Sets <prefix>_VERSION ("1.75"), <prefix>_VERSION_NUM (17500), <prefix>_COLOURS (the entries of
# ImGuiCol_ before ImGuiCol_COUNT) and <prefix>_SLIDER_GRAB_AFTER_CHECK_MARK (how many entries
# ImGuiCol_SliderGrab stands after ImGuiCol_CheckMark; empty when either is missing).
function(inputcompass_imgui_layout dir prefix)
    file(READ ${dir}/imgui.h header)
    string(REGEX MATCH "#define IMGUI_VERSION +\"([^\"]*)\"" _ "${header}")
    set(version "${CMAKE_MATCH_1}")
    string(REGEX MATCH "#define IMGUI_VERSION_NUM +([0-9]+)" _ "${header}")
    set(version_num "${CMAKE_MATCH_1}")
    # The entries of enum ImGuiCol_ up to ImGuiCol_COUNT, comments dropped (they may name entries).
    string(REGEX MATCH "enum ImGuiCol_[^{]*{([^}]*)ImGuiCol_COUNT" _ "${header}")
    set(body "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "//[^\n]*" "" body "${body}")
    string(REGEX MATCHALL "ImGuiCol_[A-Za-z0-9_]+" entries "${body}")
    list(LENGTH entries colours)
    list(FIND entries ImGuiCol_CheckMark check_mark)
    list(FIND entries ImGuiCol_SliderGrab slider_grab)
    set(after "")
    if(check_mark GREATER_EQUAL 0 AND slider_grab GREATER_EQUAL 0)
        math(EXPR after "${slider_grab} - ${check_mark}")
    endif()
    set(${prefix}_VERSION "${version}" PARENT_SCOPE)
    set(${prefix}_VERSION_NUM "${version_num}" PARENT_SCOPE)
    set(${prefix}_COLOURS "${colours}" PARENT_SCOPE)
    set(${prefix}_SLIDER_GRAB_AFTER_CHECK_MARK "${after}" PARENT_SCOPE)
endfunction()

#------------------------------------------------------------------------------
# The core of a copy, as a static library
#------------------------------------------------------------------------------
# inputcompass_imgui_from_sources(TARGET DIR [STB stb_target])
# Compiles imgui.cpp, imgui_draw.cpp, imgui_widgets.cpp and, where the copy has it,
# imgui_tables.cpp: never a demo or a backend. The copy's headers are system headers and its own
# files compile without our warnings, so that its warnings never become ours. With STB, the font
# atlas's rectangle packer and TrueType rasteriser are the stb of that target (Debian's libstb,
# whose implementations it links), not the copies inside Dear ImGui. Sets
# INPUTCOMPASS_IMGUI_VERSION_NUM for the caller.
function(inputcompass_imgui_from_sources target dir)
    cmake_parse_arguments(PARSE_ARGV 2 ARG "" "STB" "")
    if(NOT dir)
        message(FATAL_ERROR "INPUTCOMPASS_IMGUI_DIR must name a folder of Dear ImGui sources "
                            "(scripts/install-deps makes the host-layout 1.75 in build/deps/)")
    endif()
    set(sources)
    foreach(file imgui.cpp imgui_draw.cpp imgui_widgets.cpp)
        if(NOT EXISTS ${dir}/${file})
            message(FATAL_ERROR "INPUTCOMPASS_IMGUI_DIR (${dir}) holds no Dear ImGui sources "
                                "(no ${file}): run scripts/install-deps")
        endif()
        list(APPEND sources ${dir}/${file})
    endforeach()
    if(EXISTS ${dir}/imgui_tables.cpp)
        list(APPEND sources ${dir}/imgui_tables.cpp)
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} SYSTEM PUBLIC ${dir})
    target_compile_options(${target} PRIVATE $<IF:$<CXX_COMPILER_ID:MSVC>,/w,-w>)
    # In C++17: C++20 only adds deprecation warnings for Dear ImGui's enum arithmetic.
    set_target_properties(${target} PROPERTIES CXX_STANDARD 17)
    if(ARG_STB)
        target_compile_definitions(${target} PRIVATE
            IMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION
            "IMGUI_STB_RECT_PACK_FILENAME=<stb_rect_pack.h>"
            IMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION
            "IMGUI_STB_TRUETYPE_FILENAME=<stb_truetype.h>")
        target_link_libraries(${target} PUBLIC ${ARG_STB})
    endif()
    inputcompass_imgui_layout(${dir} layout)
    set(INPUTCOMPASS_IMGUI_VERSION_NUM ${layout_VERSION_NUM} PARENT_SCOPE)
    message(STATUS "Dear ImGui ${layout_VERSION} (${layout_COLOURS} style colours) from ${dir}")
endfunction()

#------------------------------------------------------------------------------
# The host-layout check
#------------------------------------------------------------------------------
# The host's Dear ImGui is a release before 1.78 whose style colour table has 49 entries, the one
# more than stock standing right after ImGuiCol_CheckMark. The module draws inside the host's
# context, so a copy laid out otherwise puts every field after the colour table elsewhere than the
# host does. inputcompass_check_host_imgui(DIR TARGET) stops the configure step for such a copy
# with one message, and compiles source/InputCompass/HostLayout.cpp into TARGET: the same check at
# compile time, for a copy changed after the configure step.
function(inputcompass_check_host_imgui dir target)
    inputcompass_imgui_layout(${dir} layout)
    set(wrong)
    if(NOT layout_VERSION_NUM OR NOT layout_VERSION_NUM LESS 17800)
        list(APPEND wrong "it is not a release before 1.78")
    endif()
    if(NOT layout_COLOURS EQUAL 49)
        list(APPEND wrong "it has ${layout_COLOURS} style colours, not 49")
    endif()
    if(NOT layout_SLIDER_GRAB_AFTER_CHECK_MARK STREQUAL "2")
        list(APPEND wrong "ImGuiCol_SliderGrab is not two entries after ImGuiCol_CheckMark")
    endif()
    if(wrong)
        list(JOIN wrong "; " wrong)
        message(FATAL_ERROR "INPUTCOMPASS_HOST_IMGUI_CHECK: the Dear ImGui in ${dir} (version "
                            "${layout_VERSION}, IMGUI_VERSION_NUM ${layout_VERSION_NUM}, "
                            "${layout_COLOURS} style colours) cannot be the host's: ${wrong}. "
                            "The host's copy is a release before 1.78 with 49 style colours, the "
                            "extra one right after ImGuiCol_CheckMark (see docs/windows.md).")
    endif()
    set(check ${PROJECT_SOURCE_DIR}/source/InputCompass/HostLayout.cpp)
    target_sources(${target} PRIVATE ${check})
    set_property(SOURCE ${check} APPEND PROPERTY COMPILE_DEFINITIONS
                 "INPUTCOMPASS_IMGUI_DIR_TEXT=\"${dir}\"")
    message(STATUS "INPUTCOMPASS_HOST_IMGUI_CHECK: Dear ImGui ${layout_VERSION} in ${dir} is in "
                   "the host's layout (${layout_COLOURS} style colours)")
endfunction()
