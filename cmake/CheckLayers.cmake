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
#    a header included, belong to the deepest layer folder that holds them.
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

set(_breaches "")
foreach(layer ${ORVIK_LAYERS})
  set(_uses ${ORVIK_LAYER_USES_${layer}})
  list(FIND ORVIK_LAYERS ${layer} _rank)
  foreach(used ${_uses})
    list(FIND ORVIK_LAYERS ${used} _used_rank)
    if(_used_rank GREATER_EQUAL _rank AND NOT "${layer}>${used}" IN_LIST ORVIK_LAYER_UPWARD)
      list(APPEND _breaches "${layer} links ${used}, a layer above it")
    endif()
  endforeach()

  file(GLOB_RECURSE _sources ${ORVIK_LAYER_ROOT}/${layer}/*.h ${ORVIK_LAYER_ROOT}/${layer}/*.cpp)
  foreach(source ${_sources})
    file(RELATIVE_PATH _name ${ORVIK_LAYER_ROOT} ${source})
    _orvik_layer_of("${_name}" _home)
    if(NOT _home STREQUAL layer)
      continue()  # a file of a layer inside this one's folder
    endif()
    file(STRINGS ${source} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z_]+/")
    foreach(line ${_includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" _header "${line}")
      _orvik_layer_of("${_header}" _folder)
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
