# Dear ImGui compiled from a folder of its sources (INPUTCOMPASS_IMGUI_DIR, or the imgui/ of an
# SDK folder's imgui_bm.zip): the one path for every copy built here, in the MSVC release (the
# host's copy), the MinGW-w64 test build and the Linux host-imgui preset; and the host-layout
# check that refuses a copy the host cannot have.

#------------------------------------------------------------------------------
# The copy's version and colour table, as the compiler reads its imgui.h
#------------------------------------------------------------------------------
# inputcompass_imgui_layout(DIR PREFIX) compiles cmake/ImGuiLayoutProbe.cpp against DIR's imgui.h
# (into a static library: nothing is linked or run, so cross builds read it too) and reads back
# from the library what the compiler made of the copy. Sets <prefix>_VERSION (IMGUI_VERSION,
# "1.75"), <prefix>_VERSION_NUM (IMGUI_VERSION_NUM, 17500), <prefix>_COLOURS (ImGuiCol_COUNT) and
# <prefix>_ENTRIES: for each value of the colour enum from 0 up, the entry that has it, or `-`
# where no entry does. Where imgui.h does not compile, <prefix>_ERROR holds the compiler's first
# error lines and the others are empty. A folder is read once a configure step.
function(inputcompass_imgui_layout dir prefix)
    string(MD5 key "${dir}")
    set(fields VERSION VERSION_NUM COLOURS ENTRIES ERROR)
    get_property(known GLOBAL PROPERTY INPUTCOMPASS_IMGUI_LAYOUT_${key} SET)
    if(NOT known)
        set(archive ${CMAKE_BINARY_DIR}/CMakeFiles/InputCompassImGuiLayout-${key}.lib)
        file(REMOVE ${archive})
        set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
        try_compile(compiled SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ImGuiLayoutProbe.cpp
                    NO_CACHE
                    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${dir}"
                    CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
                    OUTPUT_VARIABLE output
                    COPY_FILE ${archive} COPY_FILE_ERROR copy_error)
        set(VERSION "")
        set(VERSION_NUM "")
        set(COLOURS "")
        set(ENTRIES "")
        set(ERROR "")
        if(NOT compiled OR copy_error)
            string(REGEX MATCHALL "[^\n]*[Ee]rror[^\n]*" errors "${output}")
            list(SUBLIST errors 0 3 errors)
            list(JOIN errors " / " ERROR)
            if(NOT ERROR)
                set(ERROR "the compile failed ${copy_error}")
            endif()
        else()
            # The texts the compiler wrote: a function's name with its two arguments, in GCC's and
            # Clang's spelling ("... InputCompassColourSlot() [with int Slot = 19; ImGuiCol_ Entry
            # = ImGuiCol_X]", "[Slot = 19, Entry = ImGuiCol_X]") or MSVC's ("...
            # InputCompassColourSlot<19,ImGuiCol_X>(void)").
            file(STRINGS ${archive} texts
                 REGEX "InputCompass(ImGuiVersion\\[|ImGuiNumbers|ColourSlot)")
            foreach(text IN LISTS texts)
                set(values)
                if(text MATCHES "InputCompassImGuiVersion\\[([^]]*)\\]")
                    set(VERSION "${CMAKE_MATCH_1}")
                elseif(text MATCHES "(InputCompass[A-Za-z]+)\\(\\) \\[(.*)\\]$")
                    set(name ${CMAKE_MATCH_1})
                    string(REGEX MATCHALL "= [^;,]+" values "${CMAKE_MATCH_2}")
                    list(TRANSFORM values REPLACE "^= " "")
                elseif(text MATCHES "(InputCompass[A-Za-z]+)<(.*)>\\(void\\)")
                    set(name ${CMAKE_MATCH_1})
                    string(REPLACE "," ";" values "${CMAKE_MATCH_2}")
                endif()
                list(LENGTH values count)
                if(NOT count EQUAL 2)
                    continue()
                endif()
                list(GET values 0 first)
                list(GET values 1 second)
                if(name STREQUAL "InputCompassImGuiNumbers")
                    set(VERSION_NUM "${first}")
                    set(COLOURS "${second}")
                elseif(name STREQUAL "InputCompassColourSlot" AND first MATCHES "^[0-9]+$")
                    if(NOT second MATCHES "^ImGuiCol_[A-Za-z0-9_]+$")
                        set(second -)
                    endif()
                    set(entry_${first} ${second})
                endif()
            endforeach()
            if(COLOURS GREATER 0)
                math(EXPR last "${COLOURS} - 1")
                foreach(slot RANGE ${last})
                    if(NOT DEFINED entry_${slot})
                        break()
                    endif()
                    list(APPEND ENTRIES ${entry_${slot}})
                endforeach()
            endif()
            if(VERSION_NUM STREQUAL "")
                set(ERROR "the compiler's texts in ${archive} were not found")
            endif()
        endif()
        foreach(field IN LISTS fields)
            set_property(GLOBAL PROPERTY INPUTCOMPASS_IMGUI_LAYOUT_${key}_${field} "${${field}}")
        endforeach()
        set_property(GLOBAL PROPERTY INPUTCOMPASS_IMGUI_LAYOUT_${key} 1)
    endif()
    foreach(field IN LISTS fields)
        get_property(value GLOBAL PROPERTY INPUTCOMPASS_IMGUI_LAYOUT_${key}_${field})
        set(${prefix}_${field} "${value}" PARENT_SCOPE)
    endforeach()
endfunction()

#------------------------------------------------------------------------------
# The core of a copy, as a static library
#------------------------------------------------------------------------------
# inputcompass_imgui_from_sources(TARGET DIR [STB stb_target])
# Compiles imgui.cpp, imgui_draw.cpp, imgui_widgets.cpp and, where the copy has it,
# imgui_tables.cpp: never a demo or a backend. The copy's headers are system headers and its own
# files compile without our warnings, so that its warnings never become ours. With STB, the font
# atlas's rectangle packer and TrueType rasteriser are the stb of that target (Debian's libstb,
# whose implementations it links), not the copies inside Dear ImGui. Sets, for the caller,
# INPUTCOMPASS_IMGUI_VERSION_NUM and INPUTCOMPASS_IMGUI_SOURCE_DIR (DIR: the copy compiled, which the
# host-layout check reads).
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
    if(layout_ERROR)
        message(FATAL_ERROR "the imgui.h of the Dear ImGui in ${dir} does not compile: "
                            "${layout_ERROR}")
    endif()
    set(INPUTCOMPASS_IMGUI_VERSION_NUM ${layout_VERSION_NUM} PARENT_SCOPE)
    set(INPUTCOMPASS_IMGUI_SOURCE_DIR ${dir} PARENT_SCOPE)
    message(STATUS "Dear ImGui ${layout_VERSION} (${layout_COLOURS} style colours) from ${dir}")
endfunction()

#------------------------------------------------------------------------------
# The host-layout check
#------------------------------------------------------------------------------
# The host's Dear ImGui is a release before 1.78 whose style colour table has 49 entries: the 48
# of the stock 1.75 in their order, and one of the host's own right after ImGuiCol_CheckMark. The
# module draws inside the host's context, so a copy laid out otherwise puts every field after the
# colour table elsewhere than the host does. inputcompass_check_host_imgui(DIR TARGET) reads the
# copy as the compiler does (inputcompass_imgui_layout), stops the configure step for such a copy
# with one message, and compiles source/InputCompass/HostLayout.cpp into TARGET: the check of the
# numbers at compile time, for a copy changed after the configure step.
set(INPUTCOMPASS_STOCK_COLOURS
    Text TextDisabled WindowBg ChildBg PopupBg Border BorderShadow FrameBg FrameBgHovered
    FrameBgActive TitleBg TitleBgActive TitleBgCollapsed MenuBarBg ScrollbarBg ScrollbarGrab
    ScrollbarGrabHovered ScrollbarGrabActive CheckMark SliderGrab SliderGrabActive Button
    ButtonHovered ButtonActive Header HeaderHovered HeaderActive Separator SeparatorHovered
    SeparatorActive ResizeGrip ResizeGripHovered ResizeGripActive Tab TabHovered TabActive
    TabUnfocused TabUnfocusedActive PlotLines PlotLinesHovered PlotHistogram PlotHistogramHovered
    TextSelectedBg DragDropTarget NavHighlight NavWindowingHighlight NavWindowingDimBg
    ModalWindowDimBg)
list(TRANSFORM INPUTCOMPASS_STOCK_COLOURS PREPEND ImGuiCol_)

# Sets <out> to how the entries of a copy (its <prefix>_ENTRIES) first depart from the host's
# table, or to nothing when they do not.
function(inputcompass_host_colour_order entries out)
    set(stock ${INPUTCOMPASS_STOCK_COLOURS})
    list(FIND stock ImGuiCol_CheckMark check_mark)
    math(EXPR own "${check_mark} + 1")
    set(host ${stock})
    list(INSERT host ${own} +)
    list(LENGTH host host_count)
    list(LENGTH entries count)
    set(slots ${count})
    if(host_count GREATER slots)
        set(slots ${host_count})
    endif()
    math(EXPR last "${slots} - 1")
    foreach(slot RANGE ${last})
        set(has "the end of the table")
        if(slot LESS count)
            list(GET entries ${slot} has)
            if(has STREQUAL "-")
                set(has "a value no entry has")
            endif()
        endif()
        set(wants "the end of the table")
        if(slot LESS host_count)
            list(GET host ${slot} wants)
        endif()
        if(slot EQUAL own)
            list(FIND stock "${has}" stock_at)
            if(has MATCHES "^ImGuiCol_" AND stock_at EQUAL -1)
                continue()
            endif()
            set(wants "an entry of its own, right after ImGuiCol_CheckMark")
        elseif(has STREQUAL wants)
            continue()
        endif()
        set(${out} "entry ${slot} of its colour table is ${has}, where the host's has ${wants}"
            PARENT_SCOPE)
        return()
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()

function(inputcompass_check_host_imgui dir target)
    inputcompass_imgui_layout(${dir} layout)
    set(wrong)
    if(layout_ERROR)
        list(APPEND wrong "its imgui.h does not compile (${layout_ERROR})")
    else()
        if(NOT layout_VERSION_NUM LESS 17800)
            list(APPEND wrong "it is not a release before 1.78")
        endif()
        if(NOT layout_COLOURS EQUAL 49)
            list(APPEND wrong "it has ${layout_COLOURS} style colours, not 49")
        endif()
        inputcompass_host_colour_order("${layout_ENTRIES}" departs)
        if(departs)
            list(APPEND wrong "${departs}")
        endif()
    endif()
    if(wrong)
        list(JOIN wrong "; " wrong)
        message(FATAL_ERROR "INPUTCOMPASS_HOST_IMGUI_CHECK: the Dear ImGui in ${dir} (version "
                            "${layout_VERSION}, IMGUI_VERSION_NUM ${layout_VERSION_NUM}, "
                            "${layout_COLOURS} style colours) cannot be the host's: ${wrong}. "
                            "The host's copy is a release before 1.78 with 49 style colours: "
                            "those of the stock 1.75 in their order, and one of its own right "
                            "after ImGuiCol_CheckMark (see docs/windows.md).")
    endif()
    set(check ${PROJECT_SOURCE_DIR}/source/InputCompass/HostLayout.cpp)
    target_sources(${target} PRIVATE ${check})
    set_property(SOURCE ${check} APPEND PROPERTY COMPILE_DEFINITIONS
                 "INPUTCOMPASS_IMGUI_DIR_TEXT=\"${dir}\"")
    message(STATUS "INPUTCOMPASS_HOST_IMGUI_CHECK: Dear ImGui ${layout_VERSION} in ${dir} is in "
                   "the host's layout (${layout_COLOURS} style colours)")
endfunction()
