# Whether the tests are built: sets VANTREL_BUILD_TESTS from VANTREL_TESTS
# (AUTO, ON or OFF).
#
# The tests need GoogleTest and libvterm (found through pkg-config); a cross
# build (Windows, other CPUs) needs GoogleTest's sources only, which it
# builds for its target. With AUTO a missing one leaves the tests out with
# one line saying so; with ON the configure stops where the tests look for it.

set(VANTREL_GTEST_SOURCE_DIR /usr/src/googletest/googletest CACHE PATH "GoogleTest's sources")

function(vantrel_test_libraries_found result)
  if(CMAKE_CROSSCOMPILING)
    if(EXISTS ${VANTREL_GTEST_SOURCE_DIR}/src/gtest-all.cc)
      set(${result} TRUE PARENT_SCOPE)
    else()
      set(${result} FALSE PARENT_SCOPE)
    endif()
    return()
  endif()
  find_package(GTest QUIET)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(VANTREL_VTERM_PROBE QUIET vterm)
  endif()
  if(GTest_FOUND AND VANTREL_VTERM_PROBE_FOUND)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

string(TOUPPER "${VANTREL_TESTS}" vantrel_tests_choice)
if(vantrel_tests_choice STREQUAL "AUTO")
  vantrel_test_libraries_found(VANTREL_BUILD_TESTS)
  if(NOT VANTREL_BUILD_TESTS)
    message(STATUS "Tests left out (GoogleTest or libvterm missing): "
                   "scripts/install-deps.sh installs them, -DVANTREL_TESTS=ON builds them")
  endif()
elseif(VANTREL_TESTS)
  set(VANTREL_BUILD_TESTS TRUE)
else()
  set(VANTREL_BUILD_TESTS FALSE)
endif()
