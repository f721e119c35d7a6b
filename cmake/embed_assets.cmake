# zadodad_embed_assets(OUTPUT_VAR var DIST dir NAMESPACE ns FUNCTION fn)
# Compiles the files of a dist folder into the binary as a Brotli-compressed
# asset table, reached through `const zadodad::shell::AssetTable& ns::fn()`.
# Sets var to the generated source to add to a target that links
# zadodad_shell_assets.
function(zadodad_embed_assets)
  cmake_parse_arguments(E "" "OUTPUT_VAR;DIST;NAMESPACE;FUNCTION" "" ${ARGN})
  file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS "${E_DIST}/*")
  set(out_cpp ${CMAKE_CURRENT_BINARY_DIR}/${E_FUNCTION}_assets.cpp)
  set(out_bin ${CMAKE_CURRENT_BINARY_DIR}/${E_FUNCTION}_assets.bin)
  add_custom_command(
    OUTPUT ${out_cpp} ${out_bin}
    COMMAND zadodad_embed_assets ${E_DIST} ${out_cpp} ${out_bin} ${E_NAMESPACE} ${E_FUNCTION}
    DEPENDS zadodad_embed_assets ${dist_files}
    COMMENT "Embedding the interface assets of ${E_DIST}"
    VERBATIM)
  # The object includes the blob with .incbin, which the compiler's own
  # dependency list does not show.
  set_source_files_properties(${out_cpp} PROPERTIES OBJECT_DEPENDS ${out_bin}
    # A new interface build then recompiles this file alone, not a unity batch.
    SKIP_UNITY_BUILD_INCLUSION ON)
  set(${E_OUTPUT_VAR} ${out_cpp} PARENT_SCOPE)
endfunction()
