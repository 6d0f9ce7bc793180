# Cross-compiles for 64-bit Windows with Debian's MinGW-w64, posix-threads compilers
# (GCC 12's win32 thread model has no std::mutex, which GoogleTest needs).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVELLA_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVELLA_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVELLA_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVELLA_MINGW_HOST}-windres)

# The cross-built libraries' prefix is searched like the MinGW sysroot, never the build machine's.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVELLA_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${ORVELLA_MINGW_HOST} ${ORVELLA_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No link time in the PE header, so that two builds of one source give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
