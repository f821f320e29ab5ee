/*
 * Holds two library-wide handles in file-local variables, both 0 until their setters run.
 */
#include "control/Library.h"

namespace {
HINSTANCE g_instance = 0;
HTASK g_popupTask = 0;
}  // namespace

HINSTANCE LibraryInstance() { return g_instance; }
void SetLibraryInstance(HINSTANCE instance) { g_instance = instance; }

HTASK PopupClassTask() { return g_popupTask; }
void SetPopupClassTask(HTASK task) { g_popupTask = task; }
