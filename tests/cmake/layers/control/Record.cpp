#include "control/Record.h"
#include "engine/Session.h"
