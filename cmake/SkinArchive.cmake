# sky_skin_archive(target FOLDER dir NAME symbol)
# Packs every file under `dir` into a zip archive at build time and compiles the archive into
# `target` as bytes. The target gets a generated header "<symbol>_archive.h" that declares
#   std::span<const unsigned char> <symbol>Archive();
# which platform::ResourceArchive opens.
function(sky_skin_archive target)
  cmake_parse_arguments(ARG "" "FOLDER;NAME" "" ${ARGN})
  get_filename_component(folder ${ARG_FOLDER} ABSOLUTE)
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/archive_${ARG_NAME})
  set(zip ${outdir}/${ARG_NAME}.zip)
  set(header ${outdir}/${ARG_NAME}_archive.h)
  set(source ${outdir}/${ARG_NAME}_archive.cpp)
  file(GLOB_RECURSE members CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${folder} ${folder}/*)
  list(FILTER members EXCLUDE REGEX "(^|/)\\.")
  list(SORT members)
  string(REPLACE ";" "\n" member_lines "${members}")
  file(WRITE ${outdir}/members.txt.in "${member_lines}\n")
  configure_file(${outdir}/members.txt.in ${outdir}/members.txt COPYONLY)
  set(inputs ${outdir}/members.txt)
  foreach(m IN LISTS members)
    list(APPEND inputs ${folder}/${m})
  endforeach()
  add_custom_command(
    OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip --mtime=2000-01-01 --files-from=${outdir}/members.txt
    WORKING_DIRECTORY ${folder}
    DEPENDS ${inputs}
    COMMENT "Packing ${ARG_NAME} archive"
    VERBATIM)
  file(WRITE ${header}.in
    "#pragma once\n#include <span>\nstd::span<const unsigned char> ${ARG_NAME}Archive();\n")
  configure_file(${header}.in ${header} COPYONLY)
  # .incbin keeps the bytes out of the compiler's front end: a few megabytes of skin images cost
  # nothing to build.
  file(WRITE ${source}.in
"#include \"${ARG_NAME}_archive.h\"
asm(\".section .rodata\\n\"
    \".balign 16\\n\"
    \".global sky_${ARG_NAME}_begin\\n.hidden sky_${ARG_NAME}_begin\\n\"
    \".global sky_${ARG_NAME}_end\\n.hidden sky_${ARG_NAME}_end\\n\"
    \"sky_${ARG_NAME}_begin:\\n\"
    \".incbin \\\"${zip}\\\"\\n\"
    \"sky_${ARG_NAME}_end:\\n\"
    \".byte 0\\n\"
    \".previous\\n\");
extern \"C\" const unsigned char sky_${ARG_NAME}_begin[];
extern \"C\" const unsigned char sky_${ARG_NAME}_end[];
std::span<const unsigned char> ${ARG_NAME}Archive() {
    return {sky_${ARG_NAME}_begin, static_cast<size_t>(sky_${ARG_NAME}_end - sky_${ARG_NAME}_begin)};
}
")
  configure_file(${source}.in ${source} COPYONLY)
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${zip})
  target_sources(${target} PRIVATE ${source})
  target_include_directories(${target} PRIVATE ${outdir})
endfunction()
