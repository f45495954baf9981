# Modules that show only what they mark for export: the plugin's, the test fixtures, the
# benchmark's floor.
#
# inputcompass_hidden_module(TARGET [OBJECTS LIBRARY...]), in every build mode: a module (no "lib"
# prefix) whose sources, and those of the object libraries it is made of, compile with hidden
# visibility; inline functions keep theirs (VISIBILITY_INLINES_HIDDEN OFF), so a class exported
# whole keeps its inline members.
function(inputcompass_hidden_module target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "OBJECTS")
    set_target_properties(${target} PROPERTIES PREFIX "")
    set_target_properties(${target} ${arg_OBJECTS} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN OFF)
endfunction()

# inputcompass_bind_module(TARGET [VERSION_SCRIPT FILE]), on ELF: the static libraries the module
# links (a Dear ImGui of its own) stay inside it (--exclude-libs) and its calls to its own code
# never go elsewhere (-Bsymbolic). VERSION_SCRIPT: the symbol table is exactly the script's, and
# the link refuses anything left undefined.
function(inputcompass_bind_module target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION_SCRIPT" "")
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic)
    if(arg_VERSION_SCRIPT)
        target_link_options(${target} PRIVATE
            -Wl,--no-undefined
            -Wl,--version-script=${arg_VERSION_SCRIPT})
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_VERSION_SCRIPT})
    endif()
endfunction()
