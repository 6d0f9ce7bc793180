# The Windows build's libraries, cross-built by scripts/build-windows-deps.sh into
# ORVELLA_WINDOWS_DEPS, and the runtime layout of the build tree: bin\ holds the
# programs and the Tcl/Tk DLLs, lib\ the Tcl and Tk script libraries, as installed.

if(NOT ORVELLA_WINDOWS_DEPS OR NOT EXISTS "${ORVELLA_WINDOWS_DEPS}/.complete")
  message(FATAL_ERROR "ORVELLA_WINDOWS_DEPS must name the prefix that "
                      "scripts/build-windows-deps.sh prints")
endif()
set(deps "${ORVELLA_WINDOWS_DEPS}")

# Tcl's Windows build installs no .pc files: its import libraries and DLLs directly.
foreach(lib IN ITEMS tcl tk)
  add_library(Orvella::${lib} SHARED IMPORTED)
  set_target_properties(Orvella::${lib} PROPERTIES
    IMPORTED_IMPLIB "${deps}/lib/lib${lib}86.dll.a"
    IMPORTED_LOCATION "${deps}/bin/${lib}86.dll"
    INTERFACE_INCLUDE_DIRECTORIES "${deps}/include")
endforeach()
set_property(TARGET Orvella::tk PROPERTY INTERFACE_LINK_LIBRARIES Orvella::tcl)
set(ORVELLA_TK Orvella::tk)

# Exiv2's exported config names these targets without finding them.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
# zlib is the static one built with the other libraries, not the MinGW system's.
set(ZLIB_LIBRARY "${deps}/lib/libz.a")
set(ZLIB_INCLUDE_DIR "${deps}/include")
find_package(ZLIB REQUIRED)
find_package(exiv2 REQUIRED CONFIG PATHS "${deps}" NO_DEFAULT_PATH)
set(ORVELLA_EXIV2 exiv2lib)

# No libstdc++, libgcc or winpthread DLL to ship.
add_link_options(-static-libstdc++ -static-libgcc -static)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
file(COPY "${deps}/bin/tcl86.dll" "${deps}/bin/tk86.dll" DESTINATION "${PROJECT_BINARY_DIR}/bin")
file(COPY "${deps}/lib/tcl8.6" "${deps}/lib/tk8.6" "${deps}/lib/tcl8"
     DESTINATION "${PROJECT_BINARY_DIR}/lib")
