# The same upward link, listed as an allowed edge: nothing to report.
set(ORVIK_LAYERS "text;engine;control")
set(ORVIK_LAYER_UPWARD "engine>control")
set(ORVIK_LAYER_USES_text "")
set(ORVIK_LAYER_USES_engine "text;control")
set(ORVIK_LAYER_USES_control "engine;text")
