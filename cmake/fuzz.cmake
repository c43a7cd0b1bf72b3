# Fuzz targets: each is built with clang's libFuzzer (with ASan and UBSan) beside the main build,
# from the product sources it names. They are built and run by `make fuzz` only (FUZZ_TIME
# seconds each, from its seeds and the corpus it grew before): compiled apart with clang and the
# sanitizers, they would take a sixth of a fresh build and a tenth of the test run.
#
#   tavro_fuzz_target(<name> HARNESS <file> SOURCES <product .cpp ...> SEEDS <dir>
#                     [MAX_LEN <bytes>] [FLAGS <extra clang flags ...>] [LIBS <-l... ...>])
#
# The target's binary is build/fuzz/<name> (target <name>_fuzz; `fuzz_targets` builds them all);
# its corpus build/fuzz-corpus/<name>, crashes in build/fuzz-corpus/<name>.crashes. A crash fails
# the run; its input is kept there, and becomes a table case in the unit tests once mended.
find_program(TAVRO_CLANGXX clang++)
set_property(GLOBAL PROPERTY TAVRO_FUZZ_TARGETS "")
add_custom_target(fuzz_targets)

function(tavro_fuzz_target name)
  cmake_parse_arguments(F "" "HARNESS;SEEDS;MAX_LEN" "SOURCES;FLAGS;LIBS" ${ARGN})
  if(NOT TAVRO_CLANGXX)
    return()
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 65536)
  endif()
  set(bin ${CMAKE_BINARY_DIR}/fuzz/${name})
  set(harness ${CMAKE_CURRENT_SOURCE_DIR}/${F_HARNESS})
  set(sources ${harness})
  foreach(src IN LISTS F_SOURCES)
    # Relative to the source tree; a generated file by its absolute path.
    if(IS_ABSOLUTE ${src})
      list(APPEND sources ${src})
    else()
      list(APPEND sources ${CMAKE_SOURCE_DIR}/${src})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${bin}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fuzz
    COMMAND ${TAVRO_CLANGXX} -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${CMAKE_SOURCE_DIR}/src -I${CMAKE_SOURCE_DIR}/config
            -I${CMAKE_SOURCE_DIR}/tests ${F_FLAGS} ${sources} ${F_LIBS} -lfmt -lpthread -o ${bin}
    DEPENDS ${sources}
    IMPLICIT_DEPENDS CXX ${harness}
    COMMENT "Building the fuzz target ${name}"
    VERBATIM)
  add_custom_target(${name}_fuzz DEPENDS ${bin})
  add_dependencies(fuzz_targets ${name}_fuzz)
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/${F_SEEDS})
  set_property(GLOBAL APPEND PROPERTY TAVRO_FUZZ_TARGETS "${name}|${bin}|${seeds}|${F_MAX_LEN}")
endfunction()

# build/fuzz/targets.txt: one "name|binary|seeds|max_len" a line, for `make fuzz`.
function(tavro_fuzz_write_list)
  get_property(targets GLOBAL PROPERTY TAVRO_FUZZ_TARGETS)
  string(REPLACE ";" "\n" lines "${targets}")
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${lines}\n")
endfunction()
