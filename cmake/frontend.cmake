# The front end and the asset table embedded in the executable.
#
# Included from the top-level CMakeLists (before the subdirectories, so the libraries found here
# are visible everywhere). The same file is also the build step that runs npm: in script mode
# (cmake -P) it installs the front end's packages when they are missing or the lock file changed,
# then runs the front end's build.

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: FRONTEND_DIR and NPM are given with -D.
  set(_lock "${FRONTEND_DIR}/package-lock.json")
  set(_installed "${FRONTEND_DIR}/node_modules/.package-lock.json")
  if(NOT EXISTS "${_installed}" OR "${_lock}" IS_NEWER_THAN "${_installed}")
    execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
                    WORKING_DIRECTORY "${FRONTEND_DIR}" RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "npm ci failed in ${FRONTEND_DIR}")
    endif()
  endif()
  execute_process(COMMAND "${NPM}" run build WORKING_DIRECTORY "${FRONTEND_DIR}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "the front-end build failed in ${FRONTEND_DIR}")
  endif()
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET GLOBAL libbrotlidec)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

# Release and contact addresses: the maker's settings, empty by default. Nothing the product
# shows or calls names a real host unless these are set.
set(TAVRO_UPDATE_ENDPOINT "" CACHE STRING
    "HTTPS address of the update feed, ending in /releases/latest/download/latest.json")
set(TAVRO_UPDATE_PUBKEY "" CACHE STRING "Base64 of the minisign public-key file that signs updates")
set(TAVRO_RELEASE_REPOSITORY "" CACHE STRING "owner/name of the source repository")
set(TAVRO_REPOSITORY_URL "" CACHE STRING "Web address of the source repository")
set(TAVRO_RELEASE_API_URL "" CACHE STRING
    "HTTPS address answering the latest release (tag_name, body, html_url)")
set(TAVRO_WEBSITE_URL "" CACHE STRING "Web address of the product")
set(TAVRO_FEEDBACK_URL "" CACHE STRING "Web address of the feedback form")

set(_tavro_release_settings TAVRO_UPDATE_ENDPOINT TAVRO_UPDATE_PUBKEY TAVRO_RELEASE_REPOSITORY
    TAVRO_REPOSITORY_URL TAVRO_RELEASE_API_URL TAVRO_WEBSITE_URL TAVRO_FEEDBACK_URL)
foreach(_name IN LISTS _tavro_release_settings)
  # They are compiled in as string literals and handed to the front-end build.
  if("${${_name}}" MATCHES "[\"\\\\\n\r;]")
    message(FATAL_ERROR "${_name} must not contain quotes, backslashes, semicolons or line breaks")
  endif()
endforeach()
foreach(_name TAVRO_UPDATE_ENDPOINT TAVRO_RELEASE_API_URL)
  if(NOT "${${_name}}" STREQUAL "" AND NOT "${${_name}}" MATCHES "^https://[^/]")
    message(FATAL_ERROR "${_name} must be an https:// address")
  endif()
endforeach()
foreach(_name TAVRO_REPOSITORY_URL TAVRO_WEBSITE_URL TAVRO_FEEDBACK_URL)
  if(NOT "${${_name}}" STREQUAL "" AND NOT "${${_name}}" MATCHES "^https?://[^/]")
    message(FATAL_ERROR "${_name} must be an http:// or https:// address")
  endif()
endforeach()
if(NOT TAVRO_UPDATE_ENDPOINT STREQUAL ""
   AND NOT TAVRO_UPDATE_ENDPOINT MATCHES "/releases/latest/download/latest\\.json$")
  message(WARNING "TAVRO_UPDATE_ENDPOINT does not end in /releases/latest/download/latest.json")
endif()
if(NOT TAVRO_RELEASE_REPOSITORY STREQUAL "" AND NOT TAVRO_RELEASE_REPOSITORY MATCHES "^[^/ ]+/[^/ ]+$")
  message(FATAL_ERROR "TAVRO_RELEASE_REPOSITORY must be owner/name")
endif()

configure_file(${CMAKE_SOURCE_DIR}/config/build_settings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/config/build_settings.hpp @ONLY)

# Brotli quality of the embedded files: the best for shipped builds, a quick one while debugging.
set(TAVRO_ASSET_QUALITY "" CACHE STRING "Brotli quality of the embedded assets (0-11; empty: 11, 5 in Debug)")
if(TAVRO_ASSET_QUALITY STREQUAL "")
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(_tavro_asset_quality 5)
  else()
    set(_tavro_asset_quality 11)
  endif()
else()
  set(_tavro_asset_quality ${TAVRO_ASSET_QUALITY})
endif()

# tavro_asset_table(<target> INPUT <folder> FUNCTION <qualified name> [QUALITY <q>] [DEPENDS ...])
# Generates the asset table of <folder> and compiles it into <target>.
function(tavro_asset_table target)
  cmake_parse_arguments(A "" "INPUT;FUNCTION;QUALITY;NAME" "DEPENDS" ${ARGN})
  if(NOT A_QUALITY)
    set(A_QUALITY ${_tavro_asset_quality})
  endif()
  if(NOT A_NAME)
    set(A_NAME ${target})
  endif()
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/generated/${A_NAME}_assets.cpp)
  set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/generated/${A_NAME}_assets.stamp)
  add_custom_command(
    OUTPUT ${_stamp}
    BYPRODUCTS ${_out}
    COMMAND tavro_asset_gen --input ${A_INPUT} --output ${_out} --function ${A_FUNCTION}
            --quality ${A_QUALITY} --stamp ${_stamp}
    DEPENDS tavro_asset_gen ${A_DEPENDS}
    COMMENT "Writing the asset table of ${A_INPUT}"
    VERBATIM)
  target_sources(${target} PRIVATE ${_out} ${_stamp})
  target_link_libraries(${target} PUBLIC tavro_config)
endfunction()

# The front end: built with npm when frontend/package.json exists, else the test fixture pages
# stand in so the tree still builds. The glob notices package.json appearing and reconfigures.
option(TAVRO_BUILD_FRONTEND "Build frontend/ with npm and embed it" ON)
set(TAVRO_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
file(GLOB _tavro_frontend_package CONFIGURE_DEPENDS ${TAVRO_FRONTEND_DIR}/package.json)
set(_tavro_frontend_stamp ${CMAKE_BINARY_DIR}/generated/frontend.stamp)

if(_tavro_frontend_package AND TAVRO_BUILD_FRONTEND)
  find_program(TAVRO_NPM npm REQUIRED)
  file(GLOB_RECURSE _tavro_frontend_sources CONFIGURE_DEPENDS
       ${TAVRO_FRONTEND_DIR}/src/* ${TAVRO_FRONTEND_DIR}/public/*)
  file(GLOB _tavro_frontend_top CONFIGURE_DEPENDS
       ${TAVRO_FRONTEND_DIR}/*.html ${TAVRO_FRONTEND_DIR}/*.json ${TAVRO_FRONTEND_DIR}/*.ts
       ${TAVRO_FRONTEND_DIR}/*.js ${TAVRO_FRONTEND_DIR}/*.mjs ${TAVRO_FRONTEND_DIR}/*.cjs)
  # The release and contact addresses reach the page as Vite environment values.
  set(_tavro_frontend_env)
  foreach(_name IN LISTS _tavro_release_settings)
    if(NOT _name STREQUAL "TAVRO_UPDATE_PUBKEY")
      list(APPEND _tavro_frontend_env "VITE_${_name}=${${_name}}")
    endif()
  endforeach()
  add_custom_command(
    OUTPUT ${_tavro_frontend_stamp}
    COMMAND ${CMAKE_COMMAND} -E env ${_tavro_frontend_env}
            ${CMAKE_COMMAND} -DFRONTEND_DIR=${TAVRO_FRONTEND_DIR} -DNPM=${TAVRO_NPM}
            -P ${CMAKE_CURRENT_LIST_FILE}
    COMMAND ${CMAKE_COMMAND} -E touch ${_tavro_frontend_stamp}
    DEPENDS ${_tavro_frontend_sources} ${_tavro_frontend_top}
    COMMENT "Building the front end"
    USES_TERMINAL
    VERBATIM)
  set(_tavro_asset_input ${TAVRO_FRONTEND_DIR}/dist)
  set(_tavro_asset_depends ${_tavro_frontend_stamp})
elseif(_tavro_frontend_package AND EXISTS ${TAVRO_FRONTEND_DIR}/dist/index.html)
  set(_tavro_asset_input ${TAVRO_FRONTEND_DIR}/dist)
  file(GLOB_RECURSE _tavro_asset_depends CONFIGURE_DEPENDS ${_tavro_asset_input}/*)
else()
  set(_tavro_asset_input ${CMAKE_SOURCE_DIR}/tests/fixtures/assets)
  file(GLOB_RECURSE _tavro_asset_depends CONFIGURE_DEPENDS ${_tavro_asset_input}/*)
endif()

add_library(tavro_embedded_assets STATIC)
tavro_asset_table(tavro_embedded_assets NAME embedded INPUT ${_tavro_asset_input}
                  FUNCTION tavro::config::embedded_assets DEPENDS ${_tavro_asset_depends})
