// What the library tells a host program about its built-in reader program,
// so a program can refuse to write a placeholder table into a real reader.
#include "control/OrvikControl.h"
#include "files/ProgramList.h"

// 1 when the built-in table is the genuine one, 0 when its unknown bytes are
// placeholders.
extern "C" BOOL ORVIKPROGRAMGENUINE(void) { return BuiltInProgramIsGenuine() ? 1 : 0; }
