# Read by cpack before it packages: a Debian package is made from a Release
# build only (optimized, no assertions, nothing of the sanitizers linked in),
# which scripts/package.sh makes.
if(CPACK_GENERATOR STREQUAL "DEB")
  if(NOT CPACK_ORVIK_BUILD_TYPE STREQUAL "Release" OR CPACK_ORVIK_SANITIZE)
    message(FATAL_ERROR "The Debian package is made from a Release build without sanitizers; this build "
                        "is ${CPACK_ORVIK_BUILD_TYPE}${CPACK_ORVIK_SANITIZE_TEXT}. Run scripts/package.sh.")
  endif()
endif()
