# zadodad_embed_text(OUTPUT_VAR var INPUT file NAMESPACE ns FUNCTION fn)
# Compiles a file's exact bytes into the binary: generates, at build time, a
# source defining `std::string_view ns::fn()` and sets var to it. Editing the
# file regenerates the source. The module's own header declares fn.
#
# Run as a script (cmake -P) this file does the generating.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(row "")
  foreach(i RANGE 1 24)
    string(APPEND row "0x[0-9a-f][0-9a-f],")
  endforeach()
  string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")
  get_filename_component(input_name "${INPUT}" NAME)
  file(WRITE "${OUTPUT}.part"
    "// Generated at build time from ${input_name}; edit that file instead.\n"
    "#include <cstddef>\n#include <string_view>\n\n"
    "namespace ${NAMESPACE} {\n"
    "namespace {\n"
    "// One spare zero byte so an empty file still makes a valid array.\n"
    "const unsigned char kBytes[] = {\n    ${bytes}0x00};\n"
    "constexpr std::size_t kSize = ${byte_count};\n"
    "}  // namespace\n\n"
    "std::string_view ${FUNCTION}() { return std::string_view(reinterpret_cast<const char*>(kBytes), kSize); }\n\n"
    "}  // namespace ${NAMESPACE}\n")
  file(RENAME "${OUTPUT}.part" "${OUTPUT}")
  return()
endif()

set(ZADODAD_EMBED_TEXT_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(zadodad_embed_text)
  cmake_parse_arguments(E "" "OUTPUT_VAR;INPUT;NAMESPACE;FUNCTION" "" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${E_FUNCTION}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DINPUT=${E_INPUT}" "-DOUTPUT=${out}" "-DNAMESPACE=${E_NAMESPACE}"
            "-DFUNCTION=${E_FUNCTION}" -P "${ZADODAD_EMBED_TEXT_SCRIPT}"
    DEPENDS "${E_INPUT}" "${ZADODAD_EMBED_TEXT_SCRIPT}"
    COMMENT "Embedding ${E_INPUT}"
    VERBATIM)
  # Its bytes sit in an anonymous-namespace array with the same name in every
  # generated file, so it compiles on its own in a unity build.
  set_source_files_properties("${out}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  set(${E_OUTPUT_VAR} "${out}" PARENT_SCOPE)
endfunction()
