// A header offered to every layer that reaches into another above the lowest.
#include "engine/Session.h"
