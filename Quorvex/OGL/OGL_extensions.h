// OpenGL capability table. Only the fields the runtime needs so far.
#pragma once

#include <string>

class OGL_extensions {
public:
	int threaded_avail = 1;  // OpenGL may be used from several threads

	// Clears threaded_avail and warns once.
	void threaded_ogl_failed();
};

extern OGL_extensions glExt;

// Fills the window with the background colour.
void OGL_plot_back_col();
