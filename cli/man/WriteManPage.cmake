# Run by `cmake --install` (and CPack): writes orvik.1 into
# <prefix>/<mandir>/man1 under DESTDIR, its FILES naming the paths under
# <prefix>. Expects ORVIK_MANPAGE_TOOL, ORVIK_MANPAGE_TEMPLATE,
# ORVIK_MANPAGE_VERSION and ORVIK_MANPAGE_DIR.
set(prefix "${CMAKE_INSTALL_PREFIX}")
cmake_path(ABSOLUTE_PATH prefix NORMALIZE)  # relative to the working directory, as the files are
string(REGEX REPLACE "(.)/$" "\\1" prefix "${prefix}")
set(dir "${ORVIK_MANPAGE_DIR}")
if(NOT IS_ABSOLUTE "${dir}")
  set(dir "${prefix}/${dir}")
endif()
set(page "${dir}/orvik.1")
cmake_path(NORMAL_PATH page)
set(staged "$ENV{DESTDIR}${page}")
message(STATUS "Installing: ${staged}")
cmake_path(GET staged PARENT_PATH folder)
file(MAKE_DIRECTORY "${folder}")
execute_process(COMMAND "${ORVIK_MANPAGE_TOOL}" "${ORVIK_MANPAGE_TEMPLATE}" "${staged}" "${ORVIK_MANPAGE_VERSION}"
                        "${prefix}"
                RESULT_VARIABLE written)
if(NOT written EQUAL 0)
  message(FATAL_ERROR "orvik.1: could not be written (${written})")
endif()
list(APPEND CMAKE_ABSOLUTE_DESTINATION_FILES "${page}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${staged}")
