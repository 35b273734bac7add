# Where the installed program finds its parts, and the paths that the installed files name.
#   TELLVANLAUNCHER_MODULE_DIR_FROM_PROGRAM  the window module's folder, relative to the program's
#   TELLVANLAUNCHER_INSTALLED_PROGRAM        the installed launcher, absolute
#   TELLVANLAUNCHER_DRIVE_C_DIR              the build's drive C:, without a trailing /
#   TELLVANLAUNCHER_PRODUCT_DIR              the product directory under it
#   TELLVANLAUNCHER_TELLVAN_PROGRAM          the Tellvan the installed files start: the given
#                                            TELLVANLAUNCHER_TELLVAN_PATH or the product's default
include_guard(GLOBAL)

# These paths go into desktop entries, a polkit action and shell scripts: only plain characters.
set(plain_absolute_path "^/[A-Za-z0-9._+/-]*$")
foreach(setting TELLVANLAUNCHER_DRIVE_C CMAKE_INSTALL_FULL_BINDIR CMAKE_INSTALL_FULL_LIBDIR)
  if(NOT "${${setting}}" MATCHES "${plain_absolute_path}")
    message(FATAL_ERROR "${setting} must be an absolute path of letters, digits and . _ + - /, "
                        "not \"${${setting}}\"")
  endif()
endforeach()
if(NOT TELLVANLAUNCHER_TELLVAN_PATH STREQUAL "" AND NOT TELLVANLAUNCHER_TELLVAN_PATH MATCHES "${plain_absolute_path}")
  message(FATAL_ERROR "TELLVANLAUNCHER_TELLVAN_PATH must be empty or an absolute path of letters, digits "
                      "and . _ + - /, not \"${TELLVANLAUNCHER_TELLVAN_PATH}\"")
endif()

set(TELLVANLAUNCHER_WINDOW_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/tellvanlauncher)
file(RELATIVE_PATH TELLVANLAUNCHER_MODULE_DIR_FROM_PROGRAM
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/tellvanlauncher)
set(TELLVANLAUNCHER_INSTALLED_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/TellvanLauncher)

string(REGEX REPLACE "/+$" "" drive_c_root "${TELLVANLAUNCHER_DRIVE_C}")
set(TELLVANLAUNCHER_PRODUCT_DIR ${drive_c_root}/${BRAND_NAME})
set(TELLVANLAUNCHER_DRIVE_C_DIR ${drive_c_root})
if(drive_c_root STREQUAL "")
  set(TELLVANLAUNCHER_DRIVE_C_DIR /)
endif()
if(TELLVANLAUNCHER_TELLVAN_PATH STREQUAL "")
  set(TELLVANLAUNCHER_TELLVAN_PROGRAM ${TELLVANLAUNCHER_PRODUCT_DIR}/${BRAND_NAME}.exe)
else()
  set(TELLVANLAUNCHER_TELLVAN_PROGRAM ${TELLVANLAUNCHER_TELLVAN_PATH})
endif()
