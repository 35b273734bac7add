# Build step: fills the copyright file from TEMPLATE (already configured), with the licence files
# of the page's npm packages in the copyright format's field syntax (every line indented by one
# blank, an empty line written " .").
#   "%licence-text% <file>"        becomes that file's text.
#   "%apache-2.0-licence% <file>"  becomes a reference to Debian's copy of the Apache License 2.0
#                                  and whatever the file adds to it; the file must otherwise be
#                                  that licence word for word (its appendix may name the holder).
#   cmake -DTEMPLATE=<file> -DMODULES=<node_modules> -DOUTPUT=<file> -P MakeCopyright.cmake
cmake_minimum_required(VERSION 3.25)
set(debian_apache /usr/share/common-licenses/Apache-2.0)

function(read_licence path out)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "copyright: the licence file ${path} is missing")
  endif()
  file(READ "${path}" body)
  string(REPLACE "\r\n" "\n" body "${body}")
  string(REPLACE "\t" "        " body "${body}")
  string(REGEX REPLACE "[ ]+\n" "\n" body "${body}")
  string(REGEX REPLACE "^\n+" "" body "${body}")
  string(REGEX REPLACE "[ \n]+$" "" body "${body}")
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

function(as_field_lines text out)
  string(REPLACE "\n" "\n " text " ${text}")
  string(REPLACE "\n \n" "\n .\n" text "${text}")
  string(REPLACE "\n \n" "\n .\n" text "${text}")  # the second of two empty lines in a row
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The part of an Apache 2.0 licence file beyond the licence itself.
function(apache_additions path out)
  read_licence(${debian_apache} reference)
  read_licence(${path} body)
  set(holder_line "\n *Copyright [^\n]*\n")
  string(REGEX REPLACE "${holder_line}" "\nCOPYRIGHT-LINE\n" reference "${reference}")
  string(REGEX REPLACE "${holder_line}" "\nCOPYRIGHT-LINE\n" body "${body}")
  string(LENGTH "${reference}" length)
  string(SUBSTRING "${body}" 0 ${length} start)
  if(NOT start STREQUAL reference)
    message(FATAL_ERROR "copyright: ${path} is not the Apache License 2.0 of ${debian_apache}")
  endif()
  string(SUBSTRING "${body}" ${length} -1 rest)
  string(REGEX REPLACE "^\n+" "" rest "${rest}")
  set(${out} "${rest}" PARENT_SCOPE)
endfunction()

file(READ "${TEMPLATE}" text)
string(REGEX MATCHALL "%[a-z0-9.-]+% [^\n]+" directives "${text}")
foreach(directive IN LISTS directives)
  string(REGEX MATCH "^%([a-z0-9.-]+)% (.+)$" _ "${directive}")
  set(kind ${CMAKE_MATCH_1})
  set(licence "${MODULES}/${CMAKE_MATCH_2}")
  if(kind STREQUAL "licence-text")
    read_licence(${licence} body)
  elseif(kind STREQUAL "apache-2.0-licence")
    apache_additions(${licence} additions)
    set(body "On Debian systems the complete text of the Apache License, Version 2.0 is in\n${debian_apache}.")
    if(NOT additions STREQUAL "")
      string(APPEND body "\n\nThe package's licence file adds:\n\n${additions}")
    endif()
  else()
    message(FATAL_ERROR "copyright: unknown directive ${directive}")
  endif()
  as_field_lines("${body}" body)
  string(REPLACE "${directive}" "${body}" text "${text}")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
