// Stand-in for the mouse help: it is told which interface window is
// current. The mouse help replaces it.
#pragma once

class help_class {
public:
	int window = 0;  // the window named by the last call
	void mouse_help_per_wind(int window_id);
};
extern help_class help;
