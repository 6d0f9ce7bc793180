# The Windows program's identity, compiled into orvella.exe: the icon (16 to 256 px,
# from the PNGs desktop_install.cmake renders), the version resource and the manifest.
# Included after desktop_install.cmake, whose icon rules and vendor name it uses.

if(NOT CMAKE_RC_COMPILER)
  find_program(CMAKE_RC_COMPILER NAMES x86_64-w64-mingw32-windres windres REQUIRED)
endif()
enable_language(RC)

find_program(ICOTOOL icotool)
if(NOT ICOTOOL)
  message(FATAL_ERROR "icotool not found: install icoutils (scripts/install-deps.sh does)")
endif()

set(windows_dir "${PROJECT_BINARY_DIR}/windows")
set(ORVELLA_ICO "${windows_dir}/orvella.ico")
set(ORVELLA_MANIFEST "${windows_dir}/orvella.manifest")
set(ORVELLA_PUBLISHER "${ORVELLA_VENDOR}")
set(ORVELLA_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" ORVELLA_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)

# The large images go in as PNG, which Windows reads since Vista; the small ones as bitmaps.
set(ico_args "")
set(ico_pngs "")
foreach(size 16 24 32 48 64 128 256)
  set(png "${PROJECT_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/orvella.png")
  if(size GREATER_EQUAL 128)
    list(APPEND ico_args "--raw=${png}")
  else()
    list(APPEND ico_args "${png}")
  endif()
  list(APPEND ico_pngs "${png}")
endforeach()
add_custom_command(
  OUTPUT "${ORVELLA_ICO}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${windows_dir}"
  COMMAND ${ICOTOOL} --create --output=${ORVELLA_ICO} ${ico_args}
  DEPENDS ${ico_pngs}
  COMMENT "Assembling orvella.ico"
  VERBATIM)
add_custom_target(orvella_ico DEPENDS "${ORVELLA_ICO}")

configure_file("${PROJECT_SOURCE_DIR}/data/windows/orvella.manifest.in" "${ORVELLA_MANIFEST}" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/data/windows/orvella.rc.in" "${windows_dir}/orvella.rc" @ONLY)

# windres does not report the files an .rc names, so the build is told.
set_source_files_properties("${windows_dir}/orvella.rc" PROPERTIES
                            OBJECT_DEPENDS "${ORVELLA_ICO};${ORVELLA_MANIFEST}")
target_sources(orvella PRIVATE "${windows_dir}/orvella.rc")
add_dependencies(orvella orvella_ico)
