#include "app/high/High.h"
#include "app/low/Low.h"
