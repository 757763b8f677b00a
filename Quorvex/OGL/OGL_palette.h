// The colour palette: colour ids 0 to 114, the one rule that makes an id
// the current OpenGL colour, the display gamma tables and a colour
// spectrum. Main thread only.
#pragma once

enum { COLR_COUNT = 115 };

class colr_class {
public:
	colr_class();
	~colr_class() {}

	// Ids outside 0 to 114 are ignored.
	void col_assign(int id, float r, float g, float b);
	void rebuild_gamma();
	// 0 rainbow, 1 red, 2 green, 3 blue ramp; anything else changes nothing.
	void spectrum_init(int type);
	void spectrum_plot_scale(float x, float y, float h, float lo, float hi, int decimals);
	// Ids 58 to 60: id 57 lit by ids 11, 14 and 16.
	void set_lit_arc();

	// The colour rule: alpha 1 above 0.99, else the alpha given. An id
	// outside 0 to 114 draws black.
	void gl_color(int id, float alpha);
	void gl_color(int id);
	// The rule's red and green modes for a colour not from the table.
	void adjust(float* r, float* g, float* b) const;
	// Steps 1 to 4 of the rule: the colour the rule would send.
	void rule_rgb(int id, float* r, float* g, float* b) const;

	float gamma;
	unsigned char gamma_18[256];
	unsigned char gamma_22[256];
	float col[COLR_COUNT][3];
	float tint[3];
	int green_mode;
	float flash;  // alpha of the text caret
	float red_mode;
	float spec_lo, spec_hi, spec_range;
	float spectrum[1000][3];
};

extern colr_class colr;
