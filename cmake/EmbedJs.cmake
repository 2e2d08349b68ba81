# Turns page scripts (.js) and other text assets into C++ string constants at build
# time, so they stay real files in the repository and need no run-time lookup.
#   velmora_embed_text(TARGET <lib> NAMESPACE <ns> HEADER <name.hpp> FILES a.js b.html ...)
# Each file becomes `inline constexpr std::string_view <stem>` in <ns>, where <stem> is the
# file name with every non-identifier character turned into '_'.
function(velmora_embed_text)
  cmake_parse_arguments(E "" "TARGET;NAMESPACE;HEADER" "FILES" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(out ${out_dir}/${E_HEADER})
  set(abs_files)
  foreach(f IN LISTS E_FILES)
    get_filename_component(a ${f} ABSOLUTE)
    list(APPEND abs_files ${a})
  endforeach()
  string(REPLACE ";" "|" files_arg "${abs_files}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNS=${E_NAMESPACE} "-DFILES=${files_arg}"
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedJsRun.cmake
    DEPENDS ${abs_files} ${PROJECT_SOURCE_DIR}/cmake/EmbedJsRun.cmake
    COMMENT "Embedding ${E_HEADER}"
    VERBATIM)
  target_sources(${E_TARGET} PRIVATE ${out})
  target_include_directories(${E_TARGET} PUBLIC ${out_dir})
endfunction()
