# Cross-compiles for Linux on another processor with one of Debian's cross
# toolchains: CROSS_TRIPLE names it (as in arm-linux-gnueabihf) and
# CROSS_PROCESSOR the processor, as `uname -m` prints it there.
if(NOT CROSS_TRIPLE OR NOT CROSS_PROCESSOR)
  message(FATAL_ERROR "set CROSS_TRIPLE and CROSS_PROCESSOR for ${CMAKE_CURRENT_LIST_FILE}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_TRIPLE CROSS_PROCESSOR)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C library that cmake/targets.txt names for the target. Debian's
# multiarch libc6-dev of the target's architecture gets the security
# updates of this machine's own C library, where the cross toolchain's copy
# stays at the glibc it was built from. The multiarch headers and libraries
# go in place of the cross toolchain's: its header folder leaves the
# compiler's search list, and -B puts the multiarch folder first for the
# start files and the libraries. Where the multiarch package cannot be
# installed beside this machine's C library, as dpkg installs a package of
# Multi-Arch: same only at one version for all architectures,
# scripts/install-deps unpacks it, with the kernel's headers, under
# unpacked_multiarch/ARCHITECTURE, whose headers then take the place of
# /usr/include too; there every program is linked statically, so that no
# shared C library of that version is needed to run it.
set(unpacked_multiarch /var/lib/2024-7-13-1/multiarch)
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
load_targets()
target_matching(cross_target system linux triple ${CROSS_TRIPLE})
set(cross_c_library ${target_${cross_target}_c_library})
if(cross_c_library MATCHES ":(.*)$")
  set(unpacked_root ${unpacked_multiarch}/${CMAKE_MATCH_1})
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-multiarch
    OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(EXISTS /usr/lib/${multiarch}/libc.a)
    set(multiarch_root "")
  elseif(EXISTS ${unpacked_root}/usr/lib/${multiarch}/libc.a)
    set(multiarch_root ${unpacked_root})
  else()
    message(FATAL_ERROR "${cross_c_library} is neither installed nor unpacked in ${unpacked_root}; scripts/install-deps brings it")
  endif()
  set(source_kind_C c)
  set(source_kind_CXX c++)
  foreach(language C CXX)
    execute_process(COMMAND ${CMAKE_${language}_COMPILER} -E -v -x ${source_kind_${language}} -
      INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE report COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE ".*#include <...> search starts here:\n *(.*)\nEnd of search list.*" "\\1"
      search_list "${report}")
    string(REGEX REPLACE "\n *" ";" search_list "${search_list}")
    set(include_options -nostdinc)
    foreach(folder IN LISTS search_list)
      file(REAL_PATH ${folder} folder)
      if(folder STREQUAL /usr/include AND multiarch_root)
        list(APPEND include_options -isystem ${multiarch_root}/usr/include/${multiarch}
          -isystem ${multiarch_root}/usr/include)
      elseif(NOT folder STREQUAL /usr/${CROSS_TRIPLE}/include)
        list(APPEND include_options -isystem ${folder})
      endif()
    endforeach()
    list(JOIN include_options " " CMAKE_${language}_FLAGS_INIT)
  endforeach()
  set(CMAKE_EXE_LINKER_FLAGS_INIT -B${multiarch_root}/usr/lib/${multiarch}/)
  if(multiarch_root)
    string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -static")
  endif()
endif()
