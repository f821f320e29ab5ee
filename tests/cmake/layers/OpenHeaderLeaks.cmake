# A header open to every layer that includes a header above the lowest layer.
set(ORVIK_LAYERS "text;engine;control;cli")
set(ORVIK_LAYER_UPWARD "engine>control")
set(ORVIK_LAYER_OPEN "control/Contract.h;control/Leaky.h")
set(ORVIK_LAYER_USES_text "")
set(ORVIK_LAYER_USES_engine "text;control")
set(ORVIK_LAYER_USES_control "engine;text")
set(ORVIK_LAYER_USES_cli "text;control")
