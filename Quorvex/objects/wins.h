// Interface-window manager: which window is current, its origin and size.
#pragma once

class wins_class {
public:
	int dialog_id = 0;
	int cur_win = 0;
	int clicked_win = 0;
	float dlg_x = 0, dlg_y = 0;
	float dlg_w = 0, dlg_h = 0;
	int full_screen = 0;
	int win_w = 0, win_h = 0;
	int pick_w = 0, pick_h = 0, pick_hz = 0;
	int gl_w = 0, gl_h = 0;
	float half_w = 0, half_design_h = 0;
	float design_x = 0, design_y = 0;
	float bounds[4] = {};
	float scale = 0, ui_scale = 0;

	void start_win(int id);
	// A dialog whose content needs another size: resized and centred again.
	void resize_dialog(float w, float h);

private:
	void centre_dialog();
};

extern wins_class wins;
