# Build step of the page staging (resources/CMakeLists.txt): stages the page as one
# complete folder PAGE_DIR from its sources, the libraries npm installed into NPM_DIR and
# the pictures drawn from ART_DIR. Only changed files are rewritten in PAGE_DIR.
#   cmake -DSETTINGS=<page-settings.cmake> -P StagePage.cmake
cmake_minimum_required(VERSION 3.25)
# PAGE_SRC ART_DIR NPM_DIR PAGE_DIR NODE PAGE_SUPPORT_SITE STAMP, and INPUTS, whose change
# (a file removed) is why the settings file is newer than the stamp.
include(${SETTINGS})
set(page_src ${PAGE_SRC})
set(page_npm_dir ${NPM_DIR})
set(page_fresh_dir ${PAGE_DIR}-fresh)
set(TELLVAN_PAGE_DIR ${PAGE_DIR})
set(TELLVAN_NODE ${NODE})

# Own text resource: CR LF line ends, UTF-8, with a byte-order mark when asked; *.in filled in.
function(stage_text_file src dst)
  cmake_parse_arguments(arg "WITH_BOM" "" "" ${ARGN})
  file(READ ${src} text)
  if(src MATCHES "\\.in$")
    string(CONFIGURE "${text}" text @ONLY)
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  set(bom "")
  if(arg_WITH_BOM)
    string(ASCII 239 187 191 bom)
  endif()
  get_filename_component(dir ${dst} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dst} "${bom}${text}")
endfunction()

function(stage_own_files)
  stage_text_file(${page_src}/index.html.in ${page_fresh_dir}/index.html WITH_BOM)
  file(GLOB_RECURSE own RELATIVE ${page_src} ${page_src}/JS/* ${page_src}/CSS/*)
  foreach(rel IN LISTS own)
    string(REGEX REPLACE "\\.in$" "" out "${rel}")
    stage_text_file(${page_src}/${rel} ${page_fresh_dir}/${out})
  endforeach()
endfunction()

function(stage_library_file from to)
  get_filename_component(dir ${page_fresh_dir}/${to} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${page_npm_dir}/node_modules/${from} ${page_fresh_dir}/${to})
endfunction()

# jQuery UI 1.10.4 is published as CommonJS modules only: its all-in-one build loses the
# require line (the page's jQuery is a global) and is minified here.
function(stage_jquery_ui_script)
  file(READ ${page_npm_dir}/node_modules/jquery-ui/custom.js text)
  string(REGEX REPLACE "^var jQuery = require\\('jquery'\\);\r?\n" "" text "${text}")
  if(text MATCHES "require\\(")
    message(FATAL_ERROR "jquery-ui/custom.js still requires modules after its first line")
  endif()
  file(WRITE ${page_npm_dir}/jquery-ui.custom.js "${text}")
  execute_process(
    COMMAND ${TELLVAN_NODE} ${page_npm_dir}/node_modules/terser/bin/terser ${page_npm_dir}/jquery-ui.custom.js
            --compress --mangle --comments "/^!/" --output ${page_fresh_dir}/JS/jquery-ui-1.10.2.custom.min.js
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "minifying jQuery UI failed (${rc})")
  endif()
endfunction()

# The theme's pictures live beside it in images/; here each goes to the folder of its type
# (PNG/, GIF/) and the sheet names it there.
function(stage_jquery_ui_theme theme)
  set(theme_dir ${page_npm_dir}/node_modules/jquery-ui/themes/${theme})
  file(READ ${theme_dir}/jquery-ui.css css)
  string(REGEX MATCHALL "url\\(\"?images/[^)\"]+\"?\\)" refs "${css}")
  list(REMOVE_DUPLICATES refs)
  foreach(ref IN LISTS refs)
    string(REGEX REPLACE "url\\(\"?images/([^)\"]+)\"?\\)" "\\1" name "${ref}")
    string(REGEX REPLACE ".*\\.([A-Za-z]+)$" "\\1" type "${name}")
    string(TOUPPER "${type}" type)
    file(MAKE_DIRECTORY ${page_fresh_dir}/${type})
    file(COPY_FILE ${theme_dir}/images/${name} ${page_fresh_dir}/${type}/${name})
    string(REPLACE "${ref}" "url(../${type}/${name})" css "${css}")
  endforeach()
  file(WRITE ${page_fresh_dir}/CSS/jquery-ui-1.10.2.custom.css "${css}")
endfunction()

function(stage_libraries)
  stage_library_file(jquery/dist/jquery.min.js JS/jquery-1.11.3.min.js)
  stage_library_file(bootstrap/dist/js/bootstrap.min.js JS/bootstrap.min.js)
  stage_library_file(bootstrap/dist/css/bootstrap.min.css CSS/bootstrap.min.css)
  stage_library_file(bootstrap-extras/dist/css/bootstrap.min.css CSS/bootstrap-extras.min.css)
  stage_library_file(material-design-lite/material.min.css CSS/material.min.css)
  stage_library_file(material-design-lite/material.min.js JS/material.min.js)
  stage_library_file(material-design-icons-iconfont/dist/fonts/MaterialIcons-Regular.eot EOT/MaterialIcons-Regular.eot)
  stage_library_file(material-design-icons-iconfont/dist/fonts/MaterialIcons-Regular.woff WOFF/MaterialIcons-Regular.woff)
  stage_library_file(@fontsource/poppins/files/poppins-latin-400-normal.woff WOFF/poppins.woff)
  stage_library_file(@fontsource/poppins/files/poppins-latin-500-normal.woff WOFF/poppins-500.woff)
  stage_jquery_ui_script()
  stage_jquery_ui_theme(smoothness)
endfunction()

function(stage_pictures)
  execute_process(COMMAND sh ${ART_DIR}/make-art.sh ${page_fresh_dir}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "drawing the page's pictures failed (${rc})")
  endif()
endfunction()

# The head's scripts, joined in the page's order into as few files as its conditional comments
# allow (join-head-scripts.js).
function(join_head_scripts)
  execute_process(COMMAND ${TELLVAN_NODE} ${CMAKE_CURRENT_LIST_DIR}/join-head-scripts.js ${page_fresh_dir}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "joining the page's head scripts failed (${rc})")
  endif()
endfunction()

# Only changed files are rewritten: the staged folder keeps the times of what did not change.
function(sync_staged_page)
  file(GLOB_RECURSE fresh RELATIVE ${page_fresh_dir} ${page_fresh_dir}/*)
  file(GLOB_RECURSE staged RELATIVE ${TELLVAN_PAGE_DIR} ${TELLVAN_PAGE_DIR}/*)
  foreach(rel IN LISTS staged)
    if(NOT rel IN_LIST fresh)
      file(REMOVE ${TELLVAN_PAGE_DIR}/${rel})
    endif()
  endforeach()
  foreach(rel IN LISTS fresh)
    get_filename_component(dir ${TELLVAN_PAGE_DIR}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(COPY_FILE ${page_fresh_dir}/${rel} ${TELLVAN_PAGE_DIR}/${rel} ONLY_IF_DIFFERENT)
  endforeach()
  file(REMOVE_RECURSE ${page_fresh_dir})
endfunction()

file(REMOVE_RECURSE ${page_fresh_dir})
stage_own_files()
stage_libraries()
stage_pictures()
join_head_scripts()
sync_staged_page()
file(TOUCH ${STAMP})
