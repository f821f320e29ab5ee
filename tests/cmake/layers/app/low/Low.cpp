// A room that reaches into the room above it.
#include "app/low/Low.h"
#include "app/high/High.h"
