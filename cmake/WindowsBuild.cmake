# Compiler and linker settings of the Windows build. The program is linked statically (C and
# C++ runtimes, threads, Boost), so that it imports system DLLs only and needs nothing beside it.
include_guard(GLOBAL)

# Windows 7 is the oldest Windows the program runs on; Boost's libraries are built for the same
# (scripts/build-windows-boost.sh), since Boost.Log's ABI depends on it.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
add_link_options(-static -static-libgcc -static-libstdc++)
set(Boost_USE_STATIC_RUNTIME ON)
set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
