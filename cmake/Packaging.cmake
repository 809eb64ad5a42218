# Manual pages and the Debian package (cpack -G DEB) of both programs.
#
# The manual pages in man/ are installed gzipped (gzip -9n: no name and no
# time stamp, so the same page gives the same bytes) to
# ${CMAKE_INSTALL_MANDIR}/man1. The package installs under /usr; its
# dependencies come from dpkg-shlibdeps (package dpkg-dev).

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

include(GNUInstallDirs)

# --- Manual pages ------------------------------------------------------------

find_program(GZIP_EXECUTABLE gzip REQUIRED)

set(VANTREL_MAN_PAGES convert07.1 convertb3.1)
set(VANTREL_MAN_PAGES_GZ)
foreach(page IN LISTS VANTREL_MAN_PAGES)
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  set(copy ${PROJECT_BINARY_DIR}/man/${page})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${GZIP_EXECUTABLE} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing manual page ${page}"
    VERBATIM)
  list(APPEND VANTREL_MAN_PAGES_GZ ${copy}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${VANTREL_MAN_PAGES_GZ})
install(FILES ${VANTREL_MAN_PAGES_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- Debian package ----------------------------------------------------------

set(VANTREL_PACKAGE_MAINTAINER
    "Seed 149b5e61 maintainers <maintainers@users.noreply.c-seed-149b5e61.example>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")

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
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
