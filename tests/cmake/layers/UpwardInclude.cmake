# engine includes a control header without linking control.
set(ORVIK_LAYERS "text;engine;control")
set(ORVIK_LAYER_UPWARD "")
set(ORVIK_LAYER_USES_text "")
set(ORVIK_LAYER_USES_engine "text")
set(ORVIK_LAYER_USES_control "engine;text")
