# The layer rules, over the source tree at ORVIK_LAYER_ROOT and the layer
# table at ORVIK_LAYER_TABLE (written at configure time by LayerCheck.cmake):
#
#  - a source of a layer's folder includes headers of its own folder and of
#    the layers its target links (target_link_libraries), nothing else of
#    the tree's layers;
#  - a layer links only layers below it in ORVIK_LAYERS, except the edges
#    listed in ORVIK_LAYER_UPWARD ("engine>control");
#  - a header listed in ORVIK_LAYER_OPEN ("control/OrvikControl.h", the
#    control's contract with its hosts) may be included by every layer, and
#    itself includes headers of no layer but the lowest;
#  - a layer is a folder of the tree, and a folder inside another layer's
#    folder may be a layer of its own (cli/exchange inside cli): a file, and
#    a header included, belong to the deepest layer folder that holds them;
#  - a layer whose folder is made of parts (ORVIK_LAYER_PARTS_<layer>, from
#    the bottom up: the platform's facilities, one library) keeps them in
#    that order: a source of a part includes headers of its own part and of
#    the parts below it, and every folder of the layer is one of its parts.
#    A layer that links it may include the headers of every part.
#
# Included at configure time, and run as the test layer_check with
#   cmake -DORVIK_LAYER_ROOT=<source> -DORVIK_LAYER_TABLE=<table> -P CheckLayers.cmake
# Every breach is listed; then the run fails.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
include(${ORVIK_LAYER_TABLE})

# The layer whose folder is the longest leading part of the path, or "".
function(_orvik_layer_of path out)
  set(_best "")
  set(_best_length 0)
  foreach(candidate ${ORVIK_LAYERS})
    string(LENGTH "${candidate}/" _length)
    string(SUBSTRING "${path}" 0 ${_length} _head)
    if(_head STREQUAL "${candidate}/" AND _length GREATER _best_length)
      set(_best ${candidate})
      set(_best_length ${_length})
    endif()
  endforeach()
  set(${out} "${_best}" PARENT_SCOPE)
endfunction()

set(_include_regex "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$")
set(_breaches "")
foreach(layer ${ORVIK_LAYERS})
  set(_uses ${ORVIK_LAYER_USES_${layer}})
  set(_parts ${ORVIK_LAYER_PARTS_${layer}})
  list(FIND ORVIK_LAYERS ${layer} _rank)
  foreach(used ${_uses})
    list(FIND ORVIK_LAYERS ${used} _used_rank)
    if(_used_rank GREATER_EQUAL _rank AND NOT "${layer}>${used}" IN_LIST ORVIK_LAYER_UPWARD)
      list(APPEND _breaches "${layer} links ${used}, a layer above it")
    endif()
  endforeach()

  if(_parts)
    file(GLOB _entries LIST_DIRECTORIES true ${ORVIK_LAYER_ROOT}/${layer}/*)
    foreach(entry ${_entries})
      get_filename_component(_entry_name ${entry} NAME)
      if(IS_DIRECTORY ${entry} AND NOT _entry_name IN_LIST _parts)
        list(JOIN _parts ", " _order)
        list(APPEND _breaches "${layer}/${_entry_name} is not one of the parts of ${layer} (${_order})")
      endif()
    endforeach()
  endif()

  file(GLOB_RECURSE _sources ${ORVIK_LAYER_ROOT}/${layer}/*.h ${ORVIK_LAYER_ROOT}/${layer}/*.cpp)
  foreach(source ${_sources})
    file(RELATIVE_PATH _name ${ORVIK_LAYER_ROOT} ${source})
    _orvik_layer_of("${_name}" _home)
    if(NOT _home STREQUAL layer)
      continue()  # a file of a layer inside this one's folder
    endif()
    # The part a source belongs to: its first folder inside the layer's.
    set(_part_rank -1)
    if(_parts AND _name MATCHES "^${layer}/([^/]+)/")
      set(_part ${CMAKE_MATCH_1})
      list(FIND _parts ${_part} _part_rank)
    endif()
    file(STRINGS ${source} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z_]+/")
    foreach(line ${_includes})
      string(REGEX REPLACE "${_include_regex}" "\\1" _header "${line}")
      _orvik_layer_of("${_header}" _folder)
      if(_folder STREQUAL layer AND _part_rank GREATER_EQUAL 0 AND _header MATCHES "^${layer}/([^/]+)/")
        set(_included_part ${CMAKE_MATCH_1})
        list(FIND _parts ${_included_part} _included_rank)
        if(_included_rank GREATER _part_rank)
          list(APPEND _breaches "${_name} includes ${_header}, but ${layer}/${_part} is below ${layer}/${_included_part}")
        endif()
      endif()
      if(_folder STREQUAL "" OR _folder STREQUAL layer)
        continue()
      endif()
      if(NOT _folder IN_LIST _uses AND NOT _header IN_LIST ORVIK_LAYER_OPEN)
        list(APPEND _breaches "${_name} includes ${_header}, but ${layer} does not link ${_folder}")
      endif()
    endforeach()
  endforeach()
endforeach()

list(GET ORVIK_LAYERS 0 _lowest)
foreach(open ${ORVIK_LAYER_OPEN})
  if(NOT EXISTS ${ORVIK_LAYER_ROOT}/${open})
    list(APPEND _breaches "${open} is open to every layer, but there is no such header")
    continue()
  endif()
  file(STRINGS ${ORVIK_LAYER_ROOT}/${open} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z_]+/")
  foreach(line ${_includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" _header "${line}")
    _orvik_layer_of("${_header}" _folder)
    if(NOT _folder STREQUAL "" AND NOT _folder STREQUAL _lowest)
      list(APPEND _breaches "${open} is open to every layer, but includes ${_header}")
    endif()
  endforeach()
endforeach()

if(_breaches)
  list(JOIN _breaches "\n  " _text)
  message(FATAL_ERROR "Layer check failed:\n  ${_text}")
endif()
cmake_policy(POP)
