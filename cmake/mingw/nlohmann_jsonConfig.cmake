# nlohmann-json3-dev for the MinGW-w64 build: the header-only library through a folder that links
# to its headers alone, never to Linux's /usr/include.
if(NOT TARGET nlohmann_json::nlohmann_json)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${INPUTCOMPASS_THIRD_PARTY_INCLUDE}
        INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${INPUTCOMPASS_THIRD_PARTY_INCLUDE})
endif()
