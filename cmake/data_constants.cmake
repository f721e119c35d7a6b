# Constants of the core read from the repository's data/ folder when the build
# is configured, for facts the core needs at compile time (array sizes,
# default arguments) rather than as text it parses. Editing a file read here
# configures the build again.
#
# zadodad_data_list(VAR var INPUT file KEY key)
#   Sets var to the CMake list of the strings under the file's top-level key.
#
# zadodad_data_constants(TARGET target INPUT file HEADER path NAMESPACE ns
#                        [LISTS name=key...] [STRINGS name=key...] [NUMBERS name=key...])
#   Writes the header `path` (included as "path") for target: each LISTS
#   entry an `inline constexpr std::array<std::string_view, N> name` of the
#   strings under key, each STRINGS entry an `inline constexpr
#   std::string_view name`, each NUMBERS entry an `inline constexpr
#   std::size_t name`.

function(zadodad_data_list)
  cmake_parse_arguments(D "" "VAR;INPUT;KEY" "" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${D_INPUT}")
  file(READ "${D_INPUT}" json)
  string(JSON count LENGTH "${json}" "${D_KEY}")
  set(values)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON value GET "${json}" "${D_KEY}" ${i})
      # Names only: they are written into C++ string literals and file names.
      if(NOT value MATCHES "^[A-Za-z0-9_.:-]+$")
        message(FATAL_ERROR "${D_INPUT}: \"${value}\" under ${D_KEY} is not a plain name")
      endif()
      list(APPEND values "${value}")
    endforeach()
  endif()
  set(${D_VAR} "${values}" PARENT_SCOPE)
endfunction()

function(zadodad_data_constants)
  cmake_parse_arguments(D "" "TARGET;INPUT;HEADER;NAMESPACE" "LISTS;STRINGS;NUMBERS" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${D_INPUT}")
  file(READ "${D_INPUT}" json)
  get_filename_component(input_name "${D_INPUT}" NAME)
  set(body "")
  foreach(entry IN LISTS D_LISTS)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 key)
    zadodad_data_list(VAR values INPUT "${D_INPUT}" KEY "${key}")
    list(LENGTH values count)
    list(JOIN values "\", \"" joined)
    string(APPEND body "inline constexpr std::array<std::string_view, ${count}> ${name}{\"${joined}\"};\n")
  endforeach()
  foreach(entry IN LISTS D_STRINGS)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 key)
    string(JSON value GET "${json}" "${key}")
    # Names and addresses only: written into a C++ string literal.
    if(NOT value MATCHES "^[A-Za-z0-9_.:/-]+$")
      message(FATAL_ERROR "${D_INPUT}: ${key} is not a plain name or address")
    endif()
    string(APPEND body "inline constexpr std::string_view ${name} = \"${value}\";\n")
  endforeach()
  foreach(entry IN LISTS D_NUMBERS)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 key)
    string(JSON value GET "${json}" "${key}")
    if(NOT value MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${D_INPUT}: ${key} is not a whole number")
    endif()
    string(APPEND body "inline constexpr std::size_t ${name} = ${value};\n")
  endforeach()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/data_constants")
  # Written only when its text changes, so a reconfigure rebuilds nothing else.
  file(CONFIGURE OUTPUT "${dir}/${D_HEADER}" @ONLY CONTENT
"// Generated when the build is configured, from data/${input_name}; edit that file instead.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace ${D_NAMESPACE} {

${body}
}  // namespace ${D_NAMESPACE}
")
  target_include_directories(${D_TARGET} PUBLIC "${dir}")
endfunction()
