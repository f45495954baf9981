# The suite's scratch folder (cmake -DSCRATCH=DIR -DMODE=make|check -P Scratch.cmake).
# make: DIR afresh, with tmp/ and home/ in it, before the first test.
# check: after the last test, fails naming whatever the tests left in DIR.
if(MODE STREQUAL "make")
    file(REMOVE_RECURSE "${SCRATCH}")
    file(MAKE_DIRECTORY "${SCRATCH}/tmp" "${SCRATCH}/home")
elseif(MODE STREQUAL "check")
    file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${SCRATCH}" "${SCRATCH}/*")
    list(REMOVE_ITEM left "tmp" "home")
    if(left)
        list(SORT left)
        list(LENGTH left count)
        list(JOIN left "\n  " names)
        message(FATAL_ERROR "the suite left ${count} entries in ${SCRATCH}:\n  ${names}")
    endif()
    message(STATUS "nothing left in ${SCRATCH}")
else()
    message(FATAL_ERROR "Scratch.cmake: MODE must be make or check, not \"${MODE}\"")
endif()
