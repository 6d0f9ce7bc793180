# The Windows layout (bin\ with the program and the Tcl/Tk DLLs, lib\ with their script
# libraries, licences\) and the NSIS setup program built from it,
# orvella-VERSION-setup.exe in the build folder. Included after windows_resources.cmake.

find_program(MAKENSIS makensis)
if(NOT MAKENSIS)
  message(FATAL_ERROR "makensis not found: install nsis (scripts/install-deps.sh does)")
endif()
if(NOT ORVELLA_WINDOWS_DEPS)
  message(FATAL_ERROR "ORVELLA_WINDOWS_DEPS is not set: configure through scripts/build-windows.sh")
endif()

# Everything else the program installs belongs to the Linux layout.
set(component windows_setup)
# The staging copy below installs nearly a thousand files at every build; no line for each.
set(CMAKE_INSTALL_MESSAGE NEVER)
set(tcl_dlls "${ORVELLA_WINDOWS_DEPS}/bin/tcl86.dll" "${ORVELLA_WINDOWS_DEPS}/bin/tk86.dll")
install(TARGETS orvella RUNTIME DESTINATION bin COMPONENT ${component})
install(FILES ${tcl_dlls} DESTINATION bin COMPONENT ${component})
# Tcl looks for its scripts in ..\lib\tcl8.6 from tcl86.dll; tcl8 holds msgcat, which Tk uses.
install(DIRECTORY "${ORVELLA_WINDOWS_DEPS}/lib/tcl8.6" "${ORVELLA_WINDOWS_DEPS}/lib/tk8.6"
                  "${ORVELLA_WINDOWS_DEPS}/lib/tcl8"
        DESTINATION lib COMPONENT ${component}
        PATTERN "demos" EXCLUDE)

# The program links Exiv2, zlib, libstdc++ and winpthreads statically, so their notices
# travel with it. Debian's copyright files describe the very sources that were built.
# Exiv2's library package is named after its soname: libexiv2-27 on Debian 12,
# libexiv2-28 on Debian 13; its source is the one the Windows build compiled.
file(GLOB exiv2_copyright "/usr/share/doc/libexiv2-[0-9]*/copyright")
list(LENGTH exiv2_copyright exiv2_copyright_count)
if(NOT exiv2_copyright_count EQUAL 1)
  message(FATAL_ERROR "expected one /usr/share/doc/libexiv2-*/copyright, found '${exiv2_copyright}' "
                      "(scripts/install-deps.sh installs libexiv2-dev)")
endif()
set(licences
    "Orvella.txt=${copyright_file}"
    "Tcl.txt=/usr/share/doc/tcl8.6/copyright"
    "Tk.txt=/usr/share/doc/tk8.6/copyright"
    "Exiv2.txt=${exiv2_copyright}"
    "GPL-2.txt=/usr/share/common-licenses/GPL-2"
    "zlib.txt=${ORVELLA_WINDOWS_DEPS}/share/doc/zlib/README"
    "MinGW-w64-runtime.txt=/usr/share/doc/mingw-w64-x86-64-dev/copyright"
    "GCC-runtime.txt=/usr/share/doc/gcc-mingw-w64-base/copyright")
# Exiv2 is under the GPL, so whoever hands out the setup program also hands out its
# corresponding source: the note says which archive that is and where it is published.
set(ORVELLA_SOURCE_ARCHIVE "orvella-${PROJECT_VERSION}-source.tar.xz")
set(source_note "${PROJECT_BINARY_DIR}/windows/SOURCE.txt")
string(CONCAT source_note_text
    "Orvella ${PROJECT_VERSION}: its source\r\n"
    "\r\n"
    "The corresponding source of everything in orvella.exe and in the Tcl/Tk DLLs beside\r\n"
    "it is the archive\r\n"
    "\r\n"
    "    ${ORVELLA_SOURCE_ARCHIVE}\r\n"
    "\r\n"
    "which is published beside this setup program (orvella-${PROJECT_VERSION}-setup.exe),\r\n"
    "in the same place. It holds Orvella's own source and build scripts, Leaflet, and\r\n"
    "the Debian source packages of Tcl, Tk (with the zlib inside Tcl's source), Exiv2\r\n"
    "(GPL-2.0-or-later, see GPL-2.txt) and the MinGW-w64 runtime that were compiled\r\n"
    "into it. Its SOURCES.md says how to rebuild this setup program from the archive alone.\r\n")
file(WRITE "${source_note}" "${source_note_text}")
list(APPEND licences "SOURCE.txt=${source_note}")

set(licence_files "")
foreach(entry ${licences})
  string(REGEX MATCH "^[^=]+" name "${entry}")
  string(REGEX REPLACE "^[^=]+=" "" path "${entry}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${path} is missing: scripts/install-deps.sh installs the package that has it")
  endif()
  install(FILES "${path}" DESTINATION licences RENAME "${name}" COMPONENT ${component})
  list(APPEND licence_files "${path}")
endforeach()

# The setup program is made from a fresh staging copy of exactly that layout; the
# uninstaller's list of files comes from the same copy.
set(stage "${PROJECT_BINARY_DIR}/windows/stage")
set(lists "${PROJECT_BINARY_DIR}/windows/nsis")
set(setup "${PROJECT_BINARY_DIR}/orvella-${PROJECT_VERSION}-setup.exe")
set(nsi "${PROJECT_SOURCE_DIR}/data/windows/orvella.nsi")
add_custom_command(
  OUTPUT "${setup}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${stage}" "${lists}"
  # Stripped: the debugging information of a RelWithDebInfo build would triple the program's size.
  COMMAND ${CMAKE_COMMAND} --install "${PROJECT_BINARY_DIR}" --prefix "${stage}"
          --component ${component} --strip
  COMMAND ${CMAKE_COMMAND} -DSTAGE=${stage} -DOUTPUT=${lists}
          -P "${PROJECT_SOURCE_DIR}/cmake/nsis_file_lists.cmake"
  COMMAND ${MAKENSIS} -V2 -NOCD "-DVERSION=${PROJECT_VERSION}" "-DPUBLISHER=${ORVELLA_PUBLISHER}"
          "-DICON=${ORVELLA_ICO}" "-DLISTS=${lists}" "-DOUTFILE=${setup}" "${nsi}"
  DEPENDS orvella "$<TARGET_FILE:orvella>" ${tcl_dlls} ${licence_files} "${ORVELLA_ICO}" "${nsi}"
          "${PROJECT_SOURCE_DIR}/cmake/nsis_file_lists.cmake"
  COMMENT "Making orvella-${PROJECT_VERSION}-setup.exe"
  VERBATIM)
add_custom_target(orvella_setup ALL DEPENDS "${setup}")
