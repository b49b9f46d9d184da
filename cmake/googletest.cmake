# GoogleTest for the tests: Debian's libraries on the native build; cross
# builds compile it from Debian's source package, since those libraries are
# built for the machine's own architecture only. Included once per build.
if(TARGET GTest::gtest_main)
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  set(RINGMOD_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${RINGMOD_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(part gtest gtest_main gmock gmock_main)
    target_compile_options(${part} PRIVATE -w)
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
