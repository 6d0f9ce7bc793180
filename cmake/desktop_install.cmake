# Installation: the program, its desktop entry, icons, AppStream metadata, manual page
# and licences. The Debian packages are made from debian/ (scripts/debian-packages.sh).

include(GNUInstallDirs)

# Names the desktop entry and the AppStream component. example.org is reserved for
# examples, so it claims no one's domain; a distributor sets their own here.
set(ORVELLA_APP_ID "org.example.Orvella" CACHE STRING "Reverse-DNS id of the desktop entry and AppStream component")
set(ORVELLA_VENDOR "The Orvella developers")
set(ORVELLA_HOMEPAGE "https://orvella.example.org/" CACHE STRING "Home page named in the AppStream metadata")
# The developer's id in the AppStream metadata: the app id's domain part.
string(REGEX REPLACE "\\.[^.]*$" "" ORVELLA_DEVELOPER_ID "${ORVELLA_APP_ID}")

# The release date comes from the changelog's heading for this version, so that a
# new version number cannot go out without its changelog entry.
string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
file(STRINGS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" release_heading
     REGEX "^## \\[${version_pattern}\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
if(NOT release_heading)
  message(FATAL_ERROR "CHANGELOG.md has no heading '## [${PROJECT_VERSION}] - YYYY-MM-DD' "
                      "for the version set in CMakeLists.txt")
endif()
string(REGEX MATCH "[0-9-]+$" ORVELLA_RELEASE_DATE "${release_heading}")

set(metainfo_file "${PROJECT_BINARY_DIR}/data/${ORVELLA_APP_ID}.metainfo.xml")
configure_file("${PROJECT_SOURCE_DIR}/data/orvella.metainfo.xml.in" "${metainfo_file}" @ONLY)

# Icons: rendered from the SVGs at build time, so the PNGs can never lag behind the
# drawing. 16 and 24 pixels use a drawing of their own, made for that grid.
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert not found: install librsvg2-bin (scripts/install-deps.sh does)")
endif()

set(icon_svg "${PROJECT_SOURCE_DIR}/data/icons/orvella.svg")
set(icon_small_svg "${PROJECT_SOURCE_DIR}/data/icons/orvella-small.svg")
set(icon_dir "${PROJECT_BINARY_DIR}/icons/hicolor")
set(icon_pngs "")
foreach(size 16 24 32 48 64 128 256 512)
  if(size LESS 32)
    set(source "${icon_small_svg}")
  else()
    set(source "${icon_svg}")
  endif()
  set(png "${icon_dir}/${size}x${size}/apps/orvella.png")
  add_custom_command(
    OUTPUT "${png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${icon_dir}/${size}x${size}/apps"
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${source}
    DEPENDS "${source}"
    COMMENT "Rendering the ${size} px icon"
    VERBATIM)
  list(APPEND icon_pngs "${png}")
  install(FILES "${png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
add_custom_target(orvella_icons ALL DEPENDS ${icon_pngs})

# The window shows the same icon: its 64 and 32 px PNGs are compiled into the program.
set(icon_sources "")
foreach(size 64 32)
  set(cpp "${PROJECT_BINARY_DIR}/icons/app_icon_${size}_data.cpp")
  set(png "${icon_dir}/${size}x${size}/apps/orvella.png")
  add_custom_command(
    OUTPUT "${cpp}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${png} -DOUTPUT=${cpp} -DNAMESPACE=shell::icon_data
            -DSYMBOL=app_icon_${size} -P ${PROJECT_SOURCE_DIR}/cmake/embed_binary.cmake
    DEPENDS "${png}" "${PROJECT_SOURCE_DIR}/cmake/embed_binary.cmake"
    COMMENT "Embedding the ${size} px icon"
    VERBATIM)
  list(APPEND icon_sources "${cpp}")
endforeach()
add_library(orvella_icon STATIC "${PROJECT_SOURCE_DIR}/src/shell/app_icon.hpp" ${icon_sources})
add_library(app::icon ALIAS orvella_icon)
target_include_directories(orvella_icon PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_compile_features(orvella_icon PUBLIC cxx_std_20)
orvella_warnings(orvella_icon)

install(TARGETS orvella RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/data/orvella.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" RENAME "${ORVELLA_APP_ID}.desktop")
install(FILES "${metainfo_file}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${icon_svg}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

# Orvella's licence and that of Leaflet, which the program carries inside it.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" orvella_license)
file(READ "${ORVELLA_LEAFLET_DIR}/LICENSE" leaflet_license)
set(copyright_file "${CMAKE_CURRENT_BINARY_DIR}/copyright")
file(WRITE "${copyright_file}"
     "Orvella\n\n${orvella_license}\n"
     "The source of this release is orvella-${PROJECT_VERSION}-source.tar.xz, published beside\n"
     "its packages and setup program.\n\n"
     "Orvella embeds Leaflet 1.9.4 into the program and every page it writes:\n\n${leaflet_license}")
install(FILES "${copyright_file}" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

if(NOT WIN32)
  # The manual page; a package compresses it as its system does (dh_compress).
  set(manual_page "${PROJECT_BINARY_DIR}/data/orvella.1")
  configure_file("${PROJECT_SOURCE_DIR}/data/orvella.1.in" "${manual_page}" @ONLY)
  install(FILES "${manual_page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()
