# engine links control, the layer above it, to make its include legal.
set(ORVIK_LAYERS "text;engine;control")
set(ORVIK_LAYER_UPWARD "")
set(ORVIK_LAYER_USES_text "")
set(ORVIK_LAYER_USES_engine "text;control")
set(ORVIK_LAYER_USES_control "engine;text")
