// The drawn alert and language chooser on interface window 994, the
// three-button save question, and the per-frame warnings. The alert's core
// (routing, log box, exits) is the runtime's; the shell registers the
// drawing here at start-up.
#pragma once

#include <string>

#include "Quorvex/UTL/UTL_alert.h"

// Hands the drawn alert to the runtime's alert core.
void alrt_register();

// 1 Save, 2 Don't Save, 3 Cancel (or the window was closed otherwise).
int MACIBM_nuke_alert(std::string name, int can_cancel);

class alrt_class {
public:
	// Only in window 0: queued warnings, texture-load failures, memory panic.
	void alrt_per_frame();
	~alrt_class() {}
};
extern alrt_class alrt;
