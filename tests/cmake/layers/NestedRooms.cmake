# Rooms inside a layer's folder, each a layer of its own: the low room
# includes a header of the high room without linking it. The outer layer's
# own files use both rooms, which it links.
set(ORVIK_LAYERS "text;app/low;app/high;app")
set(ORVIK_LAYER_UPWARD "")
set(ORVIK_LAYER_USES_text "")
set(ORVIK_LAYER_USES_app/low "")
set(ORVIK_LAYER_USES_app/high "app/low")
set(ORVIK_LAYER_USES_app "app/high;app/low")
