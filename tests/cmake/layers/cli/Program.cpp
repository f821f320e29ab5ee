// A program that uses the control's contract, and one more of its headers.
#include "control/Contract.h"
#include "control/Record.h"
