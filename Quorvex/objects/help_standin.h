// Stand-in for the mouse help: it is told which interface window is
// current. The mouse help replaces it.
#pragma once

#include <string>

class help_class {
public:
	int window = 0;  // the window named by the last call
	std::string text;  // hover help left by the control under the mouse
	void mouse_help_per_wind(int window_id);
};
extern help_class help;
