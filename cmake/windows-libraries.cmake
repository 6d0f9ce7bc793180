# The Windows build's libraries, cross-built by scripts/build-windows-deps.sh into
# ORVELLA_WINDOWS_DEPS, and the runtime layout of the build tree: bin\ holds the
# programs and the Tcl/Tk DLLs, lib\ the Tcl and Tk script libraries, as installed.

if(NOT ORVELLA_WINDOWS_DEPS OR NOT EXISTS "${ORVELLA_WINDOWS_DEPS}/.complete")
  message(FATAL_ERROR "ORVELLA_WINDOWS_DEPS must name the prefix that "
                      "scripts/build-windows-deps.sh prints")
endif()
set(deps "${ORVELLA_WINDOWS_DEPS}")

# Tcl's Windows build installs no .pc files: its import libraries and DLLs directly.
#
# GNU ld lays out a program's import tables in the order of its import libraries'
# paths, as they are written on the command line, and the MinGW system's own are
# under /usr/: a cache folder that sorts before /usr/ on one machine and after it on
# another would give orvella.exe other bytes. So the program, which is linked in the
# build folder, links copies of Tcl's and Tk's import libraries there by a relative
# path (ORVELLA_RELATIVE_IMPORT_LIBRARIES); every other target takes them from the cache.
file(COPY "${deps}/lib/libtcl86.dll.a" "${deps}/lib/libtk86.dll.a"
     DESTINATION "${PROJECT_BINARY_DIR}/import-libraries")
foreach(lib IN ITEMS tcl tk)
  foreach(form IN ITEMS cache relative)
    add_library(Orvella::${lib}_${form} SHARED IMPORTED)
    set_target_properties(Orvella::${lib}_${form} PROPERTIES
      IMPORTED_LOCATION "${deps}/bin/${lib}86.dll"
      INTERFACE_INCLUDE_DIRECTORIES "${deps}/include")
  endforeach()
  set_target_properties(Orvella::${lib}_cache PROPERTIES IMPORTED_IMPLIB "${deps}/lib/lib${lib}86.dll.a")
  set_target_properties(Orvella::${lib}_relative PROPERTIES IMPORTED_IMPLIB "import-libraries/lib${lib}86.dll.a")
  add_library(Orvella::${lib} INTERFACE IMPORTED)
  set_target_properties(Orvella::${lib} PROPERTIES INTERFACE_LINK_LIBRARIES
    "$<IF:$<BOOL:$<TARGET_PROPERTY:ORVELLA_RELATIVE_IMPORT_LIBRARIES>>,Orvella::${lib}_relative,Orvella::${lib}_cache>")
endforeach()
set_property(TARGET Orvella::tk APPEND PROPERTY INTERFACE_LINK_LIBRARIES Orvella::tcl)
set(ORVELLA_TCL Orvella::tcl)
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
