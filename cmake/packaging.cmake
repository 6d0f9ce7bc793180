# Installation and packaging: the program, its desktop entry, icons and AppStream
# metadata, and the Debian package (`cpack -G DEB`).

include(GNUInstallDirs)

# Names the desktop entry and the AppStream component. example.org is reserved for
# examples, so it claims no one's domain; a distributor sets their own here.
set(ORVELLA_APP_ID "org.example.Orvella" CACHE STRING "Reverse-DNS id of the desktop entry and AppStream component")
set(ORVELLA_PACKAGE_MAINTAINER "The Orvella developers <orvella@example.org>"
    CACHE STRING "Maintainer named in the Debian package")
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
if(NOT WIN32)
  # A stripped install (the package) also drops the compiler's version string, as
  # Debian's own packages do (dh_strip).
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/orvella\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()
install(FILES "${PROJECT_SOURCE_DIR}/data/orvella.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" RENAME "${ORVELLA_APP_ID}.desktop")
install(FILES "${metainfo_file}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${icon_svg}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

# Orvella's licence and that of Leaflet, which the program carries inside it.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" orvella_license)
file(READ "${PROJECT_SOURCE_DIR}/node_modules/leaflet/LICENSE" leaflet_license)
set(copyright_file "${CMAKE_CURRENT_BINARY_DIR}/copyright")
file(WRITE "${copyright_file}"
     "Orvella\n\n${orvella_license}\n"
     "The source of this release is orvella-${PROJECT_VERSION}-source.tar.xz, published beside\n"
     "its packages and setup program.\n\n"
     "Orvella embeds Leaflet 1.9.4 into the program and every page it writes:\n\n${leaflet_license}")
install(FILES "${copyright_file}" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# Debian package. Its library dependencies are read from the linked executable by
# dpkg-shlibdeps; xdg-utils provides xdg-open, which starts the browser.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "orvella")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Orvella developers")
set(CPACK_PACKAGE_CONTACT "${ORVELLA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn geotagged photos into a route map for a blog")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Orvella reads the GPS position and capture time of every photo in a folder,\n"
    "orders the photos by time and writes one standalone web page with the route\n"
    "on an OpenStreetMap map, ready to be embedded in a WordPress post.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
# One package per Debian release, told apart as Debian does: 1.2.0-1+deb12 for
# Debian 12, 1.2.0-1+deb13 for Debian 13. The build's own system decides, since the
# package's library dependencies are those of the system it was built on.
set(ORVELLA_DEBIAN_REVISION "1" CACHE STRING "Debian revision of the package")
set(debian_release_suffix "")
set(debian_distribution "unstable")
if(EXISTS "/etc/os-release")
  file(STRINGS "/etc/os-release" os_id REGEX "^ID=")
  file(STRINGS "/etc/os-release" os_version_id REGEX "^VERSION_ID=")
  file(STRINGS "/etc/os-release" os_codename REGEX "^VERSION_CODENAME=")
  if(os_id STREQUAL "ID=debian" AND os_version_id MATCHES "^VERSION_ID=\"?([0-9]+)\"?$")
    set(debian_release_suffix "+deb${CMAKE_MATCH_1}")
  endif()
  if(os_id STREQUAL "ID=debian" AND os_codename MATCHES "^VERSION_CODENAME=([a-z]+)$")
    set(debian_distribution "${CMAKE_MATCH_1}")
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE "${ORVELLA_DEBIAN_REVISION}${debian_release_suffix}")
set(ORVELLA_DEBIAN_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")

if(NOT WIN32)
  # The manual page and the changelogs, compressed as Debian ships them. gzip -n keeps
  # the file's name and time out of the archive, so the package stays reproducible.
  find_program(GZIP gzip REQUIRED)
  set(compressed_docs "")
  function(orvella_compressed input name)
    set(output "${PROJECT_BINARY_DIR}/data/${name}")
    add_custom_command(OUTPUT "${output}" COMMAND ${GZIP} -9 -n -c "${input}" > "${output}"
                       DEPENDS "${input}" COMMENT "Compressing ${name}")
    set(compressed_docs ${compressed_docs} "${output}" PARENT_SCOPE)
  endfunction()

  set(manual_page "${PROJECT_BINARY_DIR}/data/orvella.1")
  configure_file("${PROJECT_SOURCE_DIR}/data/orvella.1.in" "${manual_page}" @ONLY)
  orvella_compressed("${manual_page}" orvella.1.gz)

  # The package's own changelog: one entry for this package version, dated by the
  # release's changelog heading, pointing at the program's changelog beside it.
  execute_process(COMMAND date -u -R -d "${ORVELLA_RELEASE_DATE} 12:00:00"
                  OUTPUT_VARIABLE release_date_rfc2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  set(debian_changelog "${PROJECT_BINARY_DIR}/data/changelog.Debian")
  file(WRITE "${debian_changelog}"
       "orvella (${ORVELLA_DEBIAN_VERSION}) ${debian_distribution}; urgency=medium\n\n"
       "  * Orvella ${PROJECT_VERSION}, built for ${debian_distribution}. The changes of\n"
       "    this and every earlier version are in changelog.gz.\n\n"
       " -- ${ORVELLA_PACKAGE_MAINTAINER}  ${release_date_rfc2822}\n")
  orvella_compressed("${debian_changelog}" changelog.Debian.gz)
  orvella_compressed("${PROJECT_SOURCE_DIR}/CHANGELOG.md" changelog.gz)

  add_custom_target(orvella_docs ALL DEPENDS ${compressed_docs})
  install(FILES "${PROJECT_BINARY_DIR}/data/orvella.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  install(FILES "${PROJECT_BINARY_DIR}/data/changelog.Debian.gz" "${PROJECT_BINARY_DIR}/data/changelog.gz"
          DESTINATION "${CMAKE_INSTALL_DOCDIR}")
endif()

include(CPack)
