# Fuzz targets: each is built with clang's libFuzzer (with ASan and UBSan) beside the main build,
# from the product sources it names, and runs in `make test` for FUZZ_SHORT_TIME seconds from
# its seeds and the corpus it grew before; `make fuzz` runs every target for long.
#
#   tavro_fuzz_target(<name> HARNESS <file> SOURCES <product .cpp ...> SEEDS <dir>
#                     [MAX_LEN <bytes>] [FLAGS <extra clang flags ...>] [LIBS <-l... ...>])
#
# The target's binary is build/fuzz/<name>; its corpus build/fuzz-corpus/<name>, crashes in
# build/fuzz-corpus/<name>.crashes. A crash fails the test; its input is kept there, and becomes
# a table case in the unit tests once mended.
find_program(TAVRO_CLANGXX clang++)
set(FUZZ_SHORT_TIME 30 CACHE STRING "Seconds each fuzz target runs in make test")
set_property(GLOBAL PROPERTY TAVRO_FUZZ_TARGETS "")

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
  add_custom_target(${name}_fuzz ALL DEPENDS ${bin})
  set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/${F_SEEDS})
  add_test(NAME ${name}_fuzz_short
    COMMAND sh -c "mkdir -p \"$0\" \"$0.crashes\" && exec \"$1\" -artifact_prefix=\"$0.crashes/\" -max_total_time=$3 -rss_limit_mb=2560 -max_len=$4 -print_final_stats=1 \"$0\" \"$2\""
            ${corpus} ${bin} ${seeds} ${FUZZ_SHORT_TIME} ${F_MAX_LEN})
  set_tests_properties(${name}_fuzz_short PROPERTIES TIMEOUT 300 LABELS fuzz)
  set_property(GLOBAL APPEND PROPERTY TAVRO_FUZZ_TARGETS "${name}|${bin}|${seeds}|${F_MAX_LEN}")
endfunction()

# build/fuzz/targets.txt: one "name|binary|seeds|max_len" a line, for `make fuzz`.
function(tavro_fuzz_write_list)
  get_property(targets GLOBAL PROPERTY TAVRO_FUZZ_TARGETS)
  string(REPLACE ";" "\n" lines "${targets}")
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${lines}\n")
endfunction()
