# doc/performance.md, which nothing configures, gives the sizes of reading
# that number_text.h sets.
# Usage: cmake -DSOURCE_DIR=DIR -P documented_sizes_test.cmake
include(${SOURCE_DIR}/cmake/reading-sizes.cmake)
file(READ ${SOURCE_DIR}/doc/performance.md performance)
string(REGEX REPLACE "\n" " " performance "${performance}")
foreach(claim "read in ${READ_BLOCK_KIB} KiB blocks" "taken ${WIDEST_STEP} bytes at a time")
  string(FIND "${performance}" "${claim}" found)
  if(found LESS 0)
    message(FATAL_ERROR "doc/performance.md does not say \"${claim}\", as number_text.h sets it")
  endif()
endforeach()
message(STATUS "doc/performance.md: ${READ_BLOCK_KIB} KiB blocks, steps of ${WIDEST_STEP} bytes")
