# add_page_bundle(<target> <dir> [DEPENDS <file-or-target>...]), the Windows build's form
# (cmake/PageBundle.cmake has the Linux one): the page folder <dir> becomes resources of the
# executable that links <target>, where the browser control's res: protocol finds them. A file
# at the top of <dir> (index.html) is an HTML resource (RT_HTML, 23); a file TYPE/NAME is a
# resource of the custom type TYPE. Names and types are upper case, the language is English
# (United States, 1033).
#
# The .rc is written when the target is built, from the folder as it is then (the staged page
# is filled by an earlier build step: name its outputs after DEPENDS). platform::EmbeddedPageBundle()
# is empty here: the page is not a bundle but the module's own resources.
include_guard(GLOBAL)

function(add_page_bundle target dir)
  cmake_parse_arguments(PARSE_ARGV 2 BUNDLE "" "" "DEPENDS")
  get_filename_component(dir "${dir}" ABSOLUTE)
  set(build_script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PageResourcesBuild.cmake)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(rc ${work}/${target}.rc)
  tellvan_page_bundle_inputs(present "${dir}" "${BUNDLE_DEPENDS}")

  # The .rc is rewritten whenever the folder is, so that windres reads every file again.
  add_custom_command(
    OUTPUT ${rc}
    COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${dir} -DOUTPUT=${rc} -P ${build_script}
    DEPENDS ${present} ${BUNDLE_DEPENDS} ${build_script}
    COMMENT "Listing the page ${target} as resources"
    VERBATIM)

  set(source ${work}/${target}_bundle.cpp)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/page_resources.cpp.in ${source} COPYONLY)
  # An object library: its resources are linked whole, though nothing names a symbol in them.
  add_library(${target} OBJECT ${source} ${rc})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()
