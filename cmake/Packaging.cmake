# The Debian package: `cpack -G DEB` in a build configured for it (scripts/package-deb.sh)
# makes tellvanlauncher_<version>_<arch>.deb. Its dependencies on shared libraries come from
# dpkg-shlibdeps; the launcher also runs pkexec and xdg-open, and pkexec needs an
# authentication agent in the session to ask for the password.
include_guard(GLOBAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tellvanlauncher)
set(CPACK_PACKAGE_VERSION ${TELLVANLAUNCHER_VERSION})
set(CPACK_PACKAGE_VENDOR ${BRAND_NAME})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "starts ${BRAND_NAME} once, with administrator rights, after installation")
set(CPACK_PACKAGE_DESCRIPTION
    "At the first graphical login after ${BRAND_NAME} was installed, the launcher
shows one window from which the user starts ${BRAND_NAME}'s main program
through the system's elevation prompt. Every later start only logs that
it ran in repetition.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
set(CPACK_DEBIAN_FILE_NAME tellvanlauncher_${CPACK_PACKAGE_VERSION}_${deb_arch}.deb)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TELLVANLAUNCHER_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TELLVANLAUNCHER_SUPPORT_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pkexec, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "policykit-1-gnome | polkit-1-auth-agent")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/packaging/debian/postinst
    ${CMAKE_BINARY_DIR}/packaging/debian/postrm
    ${CMAKE_BINARY_DIR}/packaging/debian/conffiles)

include(CPack)
