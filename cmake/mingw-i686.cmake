# Toolchain for the Windows build: a 32-bit (i686) Windows program from Debian's mingw-w64
# cross compiler, the variant with POSIX threads (std::thread and Boost.Thread need them).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TELLVAN_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TELLVAN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TELLVAN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TELLVAN_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${TELLVAN_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TELLVAN_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${TELLVAN_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

# Headers and libraries come from the cross sysroot (and the Boost cache the build script
# names in CMAKE_PREFIX_PATH), programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TELLVAN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Tests of the build run the .exe under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
