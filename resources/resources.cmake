# Data files of the control turned into sources at configure time; each
# generated source is appended to ORVIK_RESOURCE_SOURCES.
#
# The built-in reader program: a reader program file (resources/BuiltInProgram.txt,
# or the file named by ORVIK_PROGRAM_TABLE) becomes the table of its 22 W
# commands. Its lines are checked here against what is known of the program:
# every command's address and byte count, and the bytes known exactly. The
# table counts as a placeholder when a remark of the file says PLACEHOLDER.

set(_orvik_default_table ${CMAKE_SOURCE_DIR}/resources/BuiltInProgram.txt)
if(ORVIK_PROGRAM_TABLE)
  get_filename_component(_orvik_table "${ORVIK_PROGRAM_TABLE}" ABSOLUTE)
else()
  set(_orvik_table ${_orvik_default_table})
endif()
if(NOT EXISTS "${_orvik_table}" OR IS_DIRECTORY "${_orvik_table}")
  message(FATAL_ERROR "Reader program table not found: ${_orvik_table}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_orvik_table}")

# Address and byte count of every command, in sending order.
set(_orvik_heads
  "0B00.01" "0B18.20" "0B38.20" "0B58.20" "0B78.20" "0B98.20" "0BB8.20" "0BD8.20"
  "0BF8.01" "0C00.20" "0C20.20" "0C40.20" "0C60.20" "0C80.20" "0CA0.20" "0CC0.20"
  "0CE0.18" "0872.20" "0892.07" "0854.1E" "0843.01" "080B.02")
# Commands known in full (index=text), and the known tail of command 15: from
# 0CCD the codes of space $ % + - . / 0-9 A B.
set(_orvik_known
  "0=W 0B00.01:00"
  "8=W 0BF8.01:83"
  "16=W 0CE0.18:434445464748494A4B4C4D4E4F505152535455565758595A"
  "20=W 0843.01:03"
  "21=W 080B.02:8080")
set(_orvik_tail15 "2024252B2D2E2F303132333435363738394142")

file(STRINGS "${_orvik_table}" _orvik_file_lines)
set(_orvik_commands "")
set(_orvik_genuine true)
set(_orvik_number 0)
foreach(_line IN LISTS _orvik_file_lines)
  math(EXPR _orvik_number "${_orvik_number} + 1")
  string(REGEX REPLACE " +$" "" _line "${_line}")
  if(_line STREQUAL "")
    continue()
  endif()
  string(SUBSTRING "${_line}" 0 1 _first)
  if(_first STREQUAL "#" OR _first STREQUAL ";")
    if(_line MATCHES "PLACEHOLDER")
      set(_orvik_genuine false)
    endif()
    # The control reads this file with its own rule (10th character ":" and
    # "W " anywhere): a remark must not pass that rule.
    string(LENGTH "${_line}" _length)
    if(_length GREATER_EQUAL 10)
      string(SUBSTRING "${_line}" 9 1 _tenth)
    else()
      math(EXPR _last "${_length} - 1")
      string(SUBSTRING "${_line}" ${_last} 1 _tenth)
    endif()
    string(FIND "${_line}" "W " _w)
    if(_tenth STREQUAL ":" AND _w GREATER_EQUAL 0)
      message(FATAL_ERROR "${_orvik_table}:${_orvik_number}: remark reads as a W command: ${_line}")
    endif()
    continue()
  endif()
  if(NOT _line MATCHES "^W [0-9A-F][0-9A-F][0-9A-F][0-9A-F]\\.([0-9A-F][0-9A-F]):(([0-9A-F][0-9A-F])*)$")
    message(FATAL_ERROR "${_orvik_table}:${_orvik_number}: not a W command or a remark: ${_line}")
  endif()
  math(EXPR _count "0x${CMAKE_MATCH_1}")
  string(LENGTH "${CMAKE_MATCH_2}" _digits)
  math(EXPR _wanted "${_count} * 2")
  if(NOT _digits EQUAL _wanted)
    message(FATAL_ERROR "${_orvik_table}:${_orvik_number}: byte count ${CMAKE_MATCH_1} but ${_digits} digits")
  endif()
  list(APPEND _orvik_commands "${_line}")
endforeach()

list(LENGTH _orvik_commands _orvik_count)
if(NOT _orvik_count EQUAL 22)
  message(FATAL_ERROR "${_orvik_table}: ${_orvik_count} W commands, the built-in program has 22")
endif()
set(_orvik_entries "")
foreach(_index RANGE 21)
  list(GET _orvik_commands ${_index} _command)
  list(GET _orvik_heads ${_index} _head)
  string(SUBSTRING "${_command}" 2 7 _command_head)
  if(NOT _command_head STREQUAL _head)
    message(FATAL_ERROR "${_orvik_table}: command ${_index} is ${_command_head}, expected ${_head}")
  endif()
  foreach(_pair IN LISTS _orvik_known)
    if(_pair MATCHES "^${_index}=(.*)$" AND NOT _command STREQUAL CMAKE_MATCH_1)
      message(FATAL_ERROR "${_orvik_table}: command ${_index} must be ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(_index EQUAL 15 AND NOT _command MATCHES "${_orvik_tail15}$")
    message(FATAL_ERROR "${_orvik_table}: command 15 must end in ${_orvik_tail15}")
  endif()
  string(APPEND _orvik_entries "    \"${_command}\",\n")
endforeach()

if(_orvik_genuine)
  message(STATUS "Built-in reader program: genuine table ${_orvik_table}")
else()
  message(STATUS "Built-in reader program: PLACEHOLDER table ${_orvik_table}")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/BuiltInProgramTable.cpp
     CONTENT "// Generated from ${_orvik_table}; do not edit.
#include \"resources/BuiltInProgramTable.h\"

const char* const kBuiltInProgramLines[kBuiltInProgramLineCount] = {
${_orvik_entries}};

const bool kBuiltInProgramGenuine = ${_orvik_genuine};
" @ONLY)
list(APPEND ORVIK_RESOURCE_SOURCES ${CMAKE_BINARY_DIR}/generated/BuiltInProgramTable.cpp)

# The control's own resources: the toolbox images (bitmaps 8000, 8001, 8003,
# 8006), the icon "MAIN" and the About dialog "ABOUT", built into the library
# as its resource directory, which the platform reads through the exported
# function ResourceDirectory.
set(_orvik_resources
  "RT_BITMAP|8000||images/Toolbox8000.xpm"
  "RT_BITMAP|8001||images/Toolbox8001.xpm"
  "RT_BITMAP|8003||images/Toolbox8003.xpm"
  "RT_BITMAP|8006||images/Toolbox8006.xpm"
  "RT_ICON|0|MAIN|images/Main.xpm"
  "RT_DIALOG|0|ABOUT|About.dlg")
set(_orvik_resource_arrays "")
set(_orvik_resource_entries "")
set(_orvik_resource_index 0)
foreach(_entry IN LISTS _orvik_resources)
  string(REPLACE "|" ";" _fields "${_entry}")
  list(GET _fields 0 _type)
  list(GET _fields 1 _id)
  list(GET _fields 2 _name)
  list(GET _fields 3 _file)
  set(_path ${CMAKE_SOURCE_DIR}/resources/${_file})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_path}")
  file(READ "${_path}" _hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(APPEND _orvik_resource_arrays
         "const unsigned char kResource${_orvik_resource_index}[] = {${_bytes}};  // ${_file}\n")
  if(_name STREQUAL "")
    set(_name_text "nullptr")
  else()
    set(_name_text "\"${_name}\"")
  endif()
  string(APPEND _orvik_resource_entries
         "    {platform::${_type}, ${_id}, ${_name_text}, kResource${_orvik_resource_index}, sizeof kResource${_orvik_resource_index}},\n")
  math(EXPR _orvik_resource_index "${_orvik_resource_index} + 1")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/ControlResources.cpp
     CONTENT "// Generated from the files in resources/; do not edit.
#include \"platform/kernel/Resources.h\"

namespace {
${_orvik_resource_arrays}
const platform::ResourceEntry kDirectory[] = {
${_orvik_resource_entries}    {},
};
}  // namespace

extern \"C\" const platform::ResourceEntry* ResourceDirectory() { return kDirectory; }
" @ONLY)
list(APPEND ORVIK_RESOURCE_SOURCES ${CMAKE_BINARY_DIR}/generated/ControlResources.cpp)

# The help file lies beside the library, named after it.
configure_file(${CMAKE_SOURCE_DIR}/resources/Orvik.hlp.txt
               ${CMAKE_BINARY_DIR}/bin/${CMAKE_SHARED_MODULE_PREFIX}orvik.HLP COPYONLY)
