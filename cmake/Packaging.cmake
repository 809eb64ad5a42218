# Manual pages and the Debian package (cpack -G DEB) of both programs.
#
# The manual pages in man/ read as they are (man ./man/convert07.1); the
# build tree's copies in man/ get the project's version in their footer
# (the .TH line's "Vantrel converters" becomes "Vantrel converters 0.8.0"),
# and are installed from there gzipped (gzip -9n: no name and no time stamp, so the
# same page gives the same bytes) to ${CMAKE_INSTALL_MANDIR}/man1. The package
# installs under /usr, with the copyright file and the changelog Debian asks
# for in /usr/share/doc/vantrel-converters; its dependencies come from
# dpkg-shlibdeps (package dpkg-dev).

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

include(GNUInstallDirs)

# --- Manual pages ------------------------------------------------------------

find_program(GZIP_EXECUTABLE gzip REQUIRED)

# Gzips a file of the build tree next to itself (FILE.gz), keeping it.
function(vantrel_gzip file)
  add_custom_command(
    OUTPUT ${file}.gz
    COMMAND ${GZIP_EXECUTABLE} -9nkf ${file}
    DEPENDS ${file}
    COMMENT "Compressing ${file}"
    VERBATIM)
endfunction()

set(VANTREL_MAN_PAGES convert07.1 convertb3.1)
set(VANTREL_MAN_PAGES_GZ)
foreach(page IN LISTS VANTREL_MAN_PAGES)
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  set(copy ${PROJECT_BINARY_DIR}/man/${page})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REPLACE "\"Vantrel converters\"" "\"Vantrel converters ${PROJECT_VERSION}\"" text
                 "${text}")
  set(old_text "")
  if(EXISTS ${copy})
    file(READ ${copy} old_text)
  endif()
  if(NOT old_text STREQUAL text)  # written only when it changes: no needless rebuild
    file(WRITE ${copy} "${text}")
  endif()
  vantrel_gzip(${copy})
  list(APPEND VANTREL_MAN_PAGES_GZ ${copy}.gz)
endforeach()
install(FILES ${VANTREL_MAN_PAGES_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- Debian package ----------------------------------------------------------

set(VANTREL_PACKAGE_MAINTAINER
    "Seed 149b5e61 maintainers <maintainers@users.noreply.c-seed-149b5e61.example>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")

# The package's documentation: the copyright file (machine-readable format)
# and, the package being native, a Debian changelog named changelog.gz. The
# changelog's entry is the release's own (its date fixed, so the same release
# gives the same bytes); its maintainer is the package's.
set(VANTREL_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vantrel-converters)
set(VANTREL_RELEASE_DATE "Sat, 12 Dec 2026 12:00:00 +0000")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in
               ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
               ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
vantrel_gzip(${PROJECT_BINARY_DIR}/debian/changelog)
add_custom_target(man_pages ALL DEPENDS ${VANTREL_MAN_PAGES_GZ}
                                        ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${VANTREL_PACKAGE_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel-converters)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VANTREL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "converters of Vantrel game data files to the 0.08 format")
set(CPACK_PACKAGE_DESCRIPTION
    "Two console programs that a Vantrel system operator runs once, in the
game directory, after installing the public 0.08 release of the game:
convert07 upgrades a 0.07 installation (USERS.DAT, NPCS.DAT, OBJECTS.DAT
and the old side files), convertb3 a 0.08 beta 3 installation (USERS.DAT,
NPCS.DAT). Both ask before they touch a file and replace each data file
atomically.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VANTREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build's package is of its target's architecture (the toolchain file
# names it); dpkg-shlibdeps then looks for the target's libraries, which
# Debian's multiarch gives (libc6:ARCH, libstdc++6:ARCH), when run with
# DEB_HOST_ARCH=ARCH in its environment (scripts/release.sh does so).
if(VANTREL_DEBIAN_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VANTREL_DEBIAN_ARCH})
endif()

include(CPack)
