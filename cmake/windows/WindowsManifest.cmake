# The manifest every Windows program of the project carries (see
# program.manifest.in): built with windres into a resource of the .exe, for
# whichever Windows target the toolchain file names.
#   vantrel_add_windows_manifest(TARGET)
enable_language(RC)

math(EXPR VANTREL_MANIFEST_TWEAK "0${PROJECT_VERSION_TWEAK}")
set(VANTREL_MANIFEST_VERSION
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${VANTREL_MANIFEST_TWEAK}")

function(vantrel_add_windows_manifest target)
  set(VANTREL_PROGRAM ${target})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/manifest)
  set(VANTREL_MANIFEST_FILE ${dir}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in ${VANTREL_MANIFEST_FILE}
                 @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  set_source_files_properties(${dir}/${target}.rc PROPERTIES OBJECT_DEPENDS ${VANTREL_MANIFEST_FILE})
endfunction()
