// The shell's per-frame hooks. They reach the wizard only through these
// pointers, which the program sets: code that links the shell's frame but
// not the program (the library tests) gets hooks that do nothing.
#include "Installer-f/wizard.h"

namespace {
void (*frame_proc)() = nullptr;
void (*per_event_proc)() = nullptr;
}  // namespace

// Weak: the shell's own tests link the whole program's library and put
// hooks of their own in place.
__attribute__((weak)) void APP_update()
{
	if (frame_proc) frame_proc();
}

__attribute__((weak)) void APP_per_event_proc()
{
	if (per_event_proc) per_event_proc();
}

void wizard_set_hooks(void (*frame)(), void (*per_event)())
{
	frame_proc = frame;
	per_event_proc = per_event;
}
