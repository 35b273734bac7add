# add_page_bundle(<target> <dir> [DEPENDS <file-or-target>...])
#
# Compiles the page folder <dir> into a GResource bundle and makes its bytes a
# static library <target>. <dir> is laid out as the page: index.html (and any
# other top-level page) at the top, then TYPE/NAME files (JS/, CSS/, PNG/, ICO/,
# EOT/, WOFF/ ...). Names must differ in more than letter case.
#
# The executable that links <target> gets platform::EmbeddedPageBundle()
# (platform/page_bundle.h): pointer and size of the bundle, for
# platform::LoadWindowBackend. The executable itself links nothing of GLib: the
# window module opens the bytes. Link exactly one bundle per executable.
#
# The folder is read when the bundle is built. A source folder is watched file by
# file (a file added to it is seen at the next build); a folder that an earlier build
# step fills is not: name that step's outputs after DEPENDS, and the bundle is
# rebuilt after them alone.
include_guard(GLOBAL)

# The files whose change rebuilds the bundle: those of a source folder, or none (DEPENDS names the step).
function(tellvan_page_bundle_inputs out dir depends)
  set(present "")
  if(NOT depends)
    file(GLOB_RECURSE present CONFIGURE_DEPENDS "${dir}/*")
  endif()
  set(${out} ${present} PARENT_SCOPE)
endfunction()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/PageResources.cmake)  # the same function, as the program's resources
  return()
endif()
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

function(add_page_bundle target dir)
  cmake_parse_arguments(PARSE_ARGV 2 BUNDLE "" "" "DEPENDS")
  get_filename_component(dir "${dir}" ABSOLUTE)
  set(build_script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PageBundleBuild.cmake)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(gresource ${work}/${target}.gresource)
  set(source ${work}/${target}_bytes.cpp)
  tellvan_page_bundle_inputs(present "${dir}" "${BUNDLE_DEPENDS}")

  add_custom_command(
    OUTPUT ${gresource}
    COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${dir} -DMANIFEST=${work}/${target}.gresource.xml
            -DOUTPUT=${gresource} -DCOMPILER=${GLIB_COMPILE_RESOURCES} -P ${build_script}
    DEPENDS ${present} ${BUNDLE_DEPENDS} ${build_script}
    COMMENT "Compiling the page bundle ${target}"
    VERBATIM)

  string(MAKE_C_IDENTIFIER "${target}" BUNDLE_SYMBOL)
  set(BUNDLE_FILE ${gresource})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/page_bundle.cpp.in ${source} @ONLY)
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${gresource})
  add_library(${target} STATIC ${source} ${gresource})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()
