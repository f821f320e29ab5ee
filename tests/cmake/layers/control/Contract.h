// The control's contract: only the lowest layer's types.
#include "text/Text.h"
