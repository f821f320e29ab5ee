# The code layout check, run as a test (`cmake -P`): every C++ file under the
# folders ORVIK_LAYOUT_DIRS names (relative to ORVIK_SOURCE_DIR), but those
# ORVIK_LAYOUT_PENDING names, is as `.clang-format` lays it out. Names each
# file that clang-format would change. Says "code layout: not checked" (the
# test is then skipped) without clang-format 14, whose layout the tree
# follows: another version lays some lines out differently.
find_program(CLANG_FORMAT NAMES clang-format-14 clang-format)
if(NOT CLANG_FORMAT)
  message("code layout: not checked, no clang-format here (Debian: apt-get install clang-format)")
  return()
endif()
execute_process(COMMAND ${CLANG_FORMAT} --version OUTPUT_VARIABLE version)
if(NOT version MATCHES "version 14\\.")
  message("code layout: not checked, ${CLANG_FORMAT} is not clang-format 14: ${version}")
  return()
endif()
set(files)
foreach(dir ${ORVIK_LAYOUT_DIRS})
  file(GLOB_RECURSE found RELATIVE ${ORVIK_SOURCE_DIR} ${ORVIK_SOURCE_DIR}/${dir}/*.cpp ${ORVIK_SOURCE_DIR}/${dir}/*.h)
  list(APPEND files ${found})
endforeach()
if(ORVIK_LAYOUT_PENDING)
  list(REMOVE_ITEM files ${ORVIK_LAYOUT_PENDING})
endif()
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "code layout: no file under ${ORVIK_LAYOUT_DIRS}")
endif()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${files} WORKING_DIRECTORY ${ORVIK_SOURCE_DIR}
                RESULT_VARIABLE failed ERROR_VARIABLE said)
if(failed)
  string(REGEX MATCHALL "[^\n:]+:[0-9]+:[0-9]+: error" places "${said}")
  set(misplaced)
  foreach(place ${places})
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error$" "" file "${place}")
    list(APPEND misplaced ${file})
  endforeach()
  list(REMOVE_DUPLICATES misplaced)
  list(JOIN misplaced "\n  " names)
  message(FATAL_ERROR "code layout: clang-format lays these files out otherwise (clang-format -i FILE lays one "
                      "out, clang-format --dry-run FILE shows where):\n  ${names}")
endif()
message("code layout: ${count} files as .clang-format lays them out")
