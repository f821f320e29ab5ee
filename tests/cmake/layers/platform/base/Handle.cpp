// The bottom facility reaches up to the loop.
#include "platform/base/Handle.h"
#include "platform/loop/Queue.h"
