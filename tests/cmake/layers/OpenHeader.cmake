# The program includes the control's open contract header, which is allowed,
# and another header of the control, which is not.
set(ORVIK_LAYERS "text;engine;control;cli")
set(ORVIK_LAYER_UPWARD "engine>control")
set(ORVIK_LAYER_OPEN "control/Contract.h")
set(ORVIK_LAYER_USES_text "")
set(ORVIK_LAYER_USES_engine "text;control")
set(ORVIK_LAYER_USES_control "engine;text")
set(ORVIK_LAYER_USES_cli "text")
