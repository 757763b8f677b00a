// Handle to a named simulator variable. The installer has none, so a
// handle keeps nothing.
#pragma once

class data_ref {
public:
	explicit data_ref(const char* name) { (void)name; }
};
