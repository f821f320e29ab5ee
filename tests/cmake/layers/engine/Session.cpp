// A session that reaches into the layer above it.
#include "engine/Session.h"
#include "text/Text.h"
#include "control/Record.h"
#include <vector>
