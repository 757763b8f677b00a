// The mouse help: the hover help box next to a resting pointer, hiding the
// pointer in the wizard after ten idle seconds, and the program's own
// cursor images when a control asks for one.
#pragma once

#include <string>

class help_class {
public:
	std::string text;  // this frame's hover help, left by the control under the mouse
	// One frame of mouse help for the given window id.
	void mouse_help_per_wind(int window);
	// The help box's height for a text of that many bytes.
	static float box_height(size_t bytes);
	// Where the box's lower-left corner goes for the pointer at (mx, my).
	static void box_place(float mx, float my, float h, float* x, float* y);
	// The sheet rectangle and placement of cursor image kind (3 and up):
	// sheet x and y ranges, and the quad's extents L, R, B, T and offset.
	struct cursor_quad {
		float sx1, sx2, sy1, sy2;
		float l, r, b, t;
		float dx, dy;
	};
	static cursor_quad cursor_for(int kind, int button_held);
};
extern help_class help;
