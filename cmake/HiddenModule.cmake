# inputcompass_hidden_module(TARGET [BOUND] [VERSION_SCRIPT FILE]): a module (no "lib" prefix)
# that shows only what it marks for export. Its sources compile with hidden visibility; inline
# functions keep theirs (VISIBILITY_INLINES_HIDDEN OFF), so a class exported whole keeps its
# inline members. BOUND: the static libraries it links (a Dear ImGui of its own) stay inside it
# (--exclude-libs) and its calls to its own code never go elsewhere (-Bsymbolic). VERSION_SCRIPT:
# the symbol table is exactly the script's, and the link refuses anything left undefined.
function(inputcompass_hidden_module target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "BOUND" "VERSION_SCRIPT" "")
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN OFF)
    if(arg_BOUND)
        target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic)
    endif()
    if(arg_VERSION_SCRIPT)
        target_link_options(${target} PRIVATE
            -Wl,--no-undefined
            -Wl,--version-script=${arg_VERSION_SCRIPT})
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_VERSION_SCRIPT})
    endif()
endfunction()
