# The platform's facilities base then loop; base includes a loop header, and
# a third folder is in no place of the order.
set(ORVIK_LAYERS "platform")
set(ORVIK_LAYER_UPWARD "")
set(ORVIK_LAYER_USES_platform "")
set(ORVIK_LAYER_PARTS_platform "base;loop")
