# The tests' X server and the person at it (XvfbServer, XUser), as the
# library xtest_support, for the folders whose tests run windows on Xvfb.
# Defined once, by the first folder that includes this; not defined where
# XCB or its XTEST library is missing (those tests are then not built).
if(TARGET xtest_support OR NOT TARGET platform_display)
  return()
endif()
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(XCB_TEST QUIET IMPORTED_TARGET GLOBAL xcb xcb-xtest)
endif()
if(NOT XCB_TEST_FOUND)
  message(STATUS "XCB or its XTEST library not found: the tests on an X server are not built")
  return()
endif()
find_package(PNG REQUIRED)
add_library(xtest_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/XvfbServer.cpp
                                 ${CMAKE_SOURCE_DIR}/tests/support/XUser.cpp)
target_link_libraries(xtest_support PUBLIC PkgConfig::XCB_TEST PNG::PNG child_program)
