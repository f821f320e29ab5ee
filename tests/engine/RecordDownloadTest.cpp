#include "tests/engine/SessionFixture.h"
