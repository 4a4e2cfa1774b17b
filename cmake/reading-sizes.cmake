# The sizes of reading that number_text.h sets, for the texts that give
# them: READ_BLOCK_KIB, BYTES_TAKEN_SINGLY and WIDEST_STEP.
function(reading_size variable definition)
  file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../number_text.h header)
  if(NOT header MATCHES "inline constexpr std::size_t ${definition}")
    message(FATAL_ERROR "number_text.h does not set ${variable} as ${definition}")
  endif()
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
reading_size(READ_BLOCK_KIB "read_block_size = std::size_t{([0-9]+)} \\* 1024")
reading_size(BYTES_TAKEN_SINGLY "bytes_taken_singly = ([0-9]+)")
reading_size(WIDEST_STEP "widest_step = ([0-9]+)")
