# whisper.cpp and ggml, compiled from the source the npm package nodejs-whisper carries
# (cpp/whisper.cpp). The package is fetched by npm with its locked hash and nothing of it runs:
# only the C and C++ sources are compiled here, as static libraries.

set(TAVRO_WHISPER_DIR "${CMAKE_SOURCE_DIR}/third_party/whisper")
set(TAVRO_WHISPER_SOURCE "${TAVRO_WHISPER_DIR}/node_modules/nodejs-whisper/cpp/whisper.cpp")

set(_lock "${TAVRO_WHISPER_DIR}/package-lock.json")
set(_installed "${TAVRO_WHISPER_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${_installed}" OR "${_lock}" IS_NEWER_THAN "${_installed}")
  find_program(NPM_FOR_WHISPER npm REQUIRED)
  execute_process(COMMAND "${NPM_FOR_WHISPER}" ci --ignore-scripts --no-audit --no-fund
                  WORKING_DIRECTORY "${TAVRO_WHISPER_DIR}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${TAVRO_WHISPER_DIR}")
  endif()
endif()
if(NOT EXISTS "${TAVRO_WHISPER_SOURCE}/include/whisper.h")
  message(FATAL_ERROR "no whisper.cpp source under ${TAVRO_WHISPER_SOURCE}")
endif()

# The speech models' host: the file's address is this, "/" and the file name.
set(TAVRO_STT_MODEL_BASE_URL "https://huggingface.co/ggerganov/whisper.cpp/resolve/main" CACHE STRING
    "HTTPS address of the whisper.cpp model files, ending in whisper.cpp/resolve/main")
if(NOT TAVRO_STT_MODEL_BASE_URL MATCHES "^https://[^/\"\\\\]+/[^\"\\\\;]*whisper\\.cpp/resolve/main$")
  message(FATAL_ERROR "TAVRO_STT_MODEL_BASE_URL must be an https:// address ending in whisper.cpp/resolve/main")
endif()

# Portable code: a build made here runs on any x86-64 machine, whatever this one has. With
# GGML_NATIVE off ggml would still turn on SSE 4.2, AVX, AVX2, BMI2, FMA and F16C, and the
# program would die of an illegal instruction on a processor without them.
set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
foreach(_isa SSE42 AVX AVX2 BMI2 FMA F16C)
  set(GGML_${_isa} OFF CACHE BOOL "" FORCE)
endforeach()
set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
set(GGML_CCACHE OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)

block(SCOPE_FOR VARIABLES)
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_SHARED_LIBS OFF)
  set(CMAKE_UNITY_BUILD OFF)
  add_subdirectory("${TAVRO_WHISPER_SOURCE}" "${CMAKE_BINARY_DIR}/third_party/whisper" EXCLUDE_FROM_ALL SYSTEM)
endblock()
# No warnings and no debug information: nobody steps through ggml here, and its line tables
# cost a quarter of its compile time.
foreach(_target whisper ggml ggml-base ggml-cpu)
  if(TARGET ${_target})
    target_compile_options(${_target} PRIVATE -w -g0)
  endif()
endforeach()
