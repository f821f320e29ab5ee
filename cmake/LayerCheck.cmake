# Writes the layer table (each layer, the layers its target links, and the
# parts of its folder in their order, the target property ORVIK_LAYER_PARTS) and
# checks the tree against it now; the test layer_check checks again at test
# time, so an include added since the configuration is caught too.

# Upward edges allowed, as "lower>higher": none.
set(ORVIK_LAYER_UPWARD "")
# Headers every layer may include: the control's contract with its hosts
# (plain data and declarations over the platform's types).
set(ORVIK_LAYER_OPEN "control/OrvikControl.h")

set(_table "set(ORVIK_LAYERS \"${ORVIK_LAYERS}\")\nset(ORVIK_LAYER_UPWARD \"${ORVIK_LAYER_UPWARD}\")\nset(ORVIK_LAYER_OPEN \"${ORVIK_LAYER_OPEN}\")\n")
# A layer's target is its folder with _ for / (cli/exchange: cli_exchange).
set(_targets "")
foreach(layer ${ORVIK_LAYERS})
  string(REPLACE "/" "_" _target ${layer})
  list(APPEND _targets ${_target})
endforeach()
foreach(layer ${ORVIK_LAYERS})
  string(REPLACE "/" "_" _target ${layer})
  get_target_property(_libs ${_target} LINK_LIBRARIES)
  set(_uses "")
  foreach(lib ${_libs})
    list(FIND _targets "${lib}" _index)
    if(_index GREATER_EQUAL 0)
      list(GET ORVIK_LAYERS ${_index} _used)
      list(APPEND _uses ${_used})
    endif()
  endforeach()
  string(APPEND _table "set(ORVIK_LAYER_USES_${layer} \"${_uses}\")\n")
  # The parts of a layer's folder, from the bottom up (the platform's facilities).
  get_target_property(_parts ${_target} ORVIK_LAYER_PARTS)
  if(_parts)
    string(APPEND _table "set(ORVIK_LAYER_PARTS_${layer} \"${_parts}\")\n")
  endif()
endforeach()
set(ORVIK_LAYER_TABLE ${CMAKE_BINARY_DIR}/LayerTable.cmake)
file(WRITE ${ORVIK_LAYER_TABLE} "${_table}")

set(ORVIK_LAYER_ROOT ${CMAKE_SOURCE_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/CheckLayers.cmake)

if(ORVIK_BUILD_TESTS)
  add_test(NAME layer_check
           COMMAND ${CMAKE_COMMAND} -DORVIK_LAYER_ROOT=${CMAKE_SOURCE_DIR}
                   -DORVIK_LAYER_TABLE=${ORVIK_LAYER_TABLE} -P ${CMAKE_CURRENT_LIST_DIR}/CheckLayers.cmake)
endif()
