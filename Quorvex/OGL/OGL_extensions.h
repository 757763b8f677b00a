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

// Text style (0 regular, 1 bold, 2 to 4 bold with a fixed advance) and the
// justification of each line (0 left, 1 centred, 2 right).
typedef int charset_t;
typedef int just_t;

// Draws text in the current window; returns the y below the last line.
// Nothing is drawn until the window layer exists, and the y comes back as
// given.
float OGL_string(int colour, float x, float y, const std::string& text, float wrap, charset_t charset, just_t just,
	float alpha);
