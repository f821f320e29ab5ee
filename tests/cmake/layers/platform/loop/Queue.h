// The loop may use what is below it.
#pragma once
#include "platform/base/Handle.h"
