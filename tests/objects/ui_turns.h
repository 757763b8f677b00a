// Drives the controls one frame at a time with synthetic mouse and key
// input, the way the window layer and the shell's per-turn procedures do.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_focus.h"
#include "Quorvex/objects/butn_gfx.h"
#include "Quorvex/objects/keys.h"
#include "Quorvex/objects/mbar.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/objects/help.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xtim.h"

// The window layer's Shift state, which has_shiftkey reports.
extern int linkey_shft;

namespace uit {

struct Turns {
	std::vector<btn_draw_op> ops;  // what the last frame drew
	float dt = 0.02f;

	explicit Turns(float w = 800, float h = 600)
	{
		wins.cur_win = 0;
		wins.dlg_w = w;
		wins.dlg_h = h;
		mbar.mbar_nuke_menus(1);
		mbar.mbar_init_popup();
		mbar.open_menu = -1;
		mbar.popup_owner = mbar.result_owner = 0;
		BTN_unfocus_any();
		BTN_begin_focus_ring();
		keys.keys_io(0);
		linkey_shft = 0;
		xtim.real_time = 100;
		mnw.mouse_x = mnw.mouse_y = -1000;
		mnw.button_down[0] = 0;
		mnw.wheel_clicks = 0;
		mnw.lang = 0;
		clear_turn();
	}
	~Turns() { BTN_draw_log = nullptr; }

	// The before-turn procedure.
	static void clear_turn()
	{
		mnw.clicked[0] = mnw.clicked[1] = 0;
		mnw.released[0] = mnw.released[1] = 0;
		mnw.double_click[0] = 0;
		return_hit = escape_hit = delete_hit = 0;
		help.text.clear();
	}

	void move(float x, float y)
	{
		mnw.mouse_x = x;
		mnw.mouse_y = y;
	}
	void down(float x, float y, bool dbl = false) { down_at(x, y, dbl); }
	void up(float x, float y) { up_at(x, y); }
	static void down_at(float x, float y, bool dbl = false)
	{
		mnw.mouse_x = x;
		mnw.mouse_y = y;
		mnw.clicked[0] = 1;
		mnw.button_down[0] = 1;
		mnw.double_click[0] = dbl;
		mnw.click_x = x;
		mnw.click_y = y;
		mnw.press_time[0] = xtim.real_time;
		mbar.mbar_select_an_item_click();
		mbar.popup_owner = 0;
		BTN_unfocus_any();  // the frame clock drops the focus on every press
	}
	static void up_at(float x, float y)
	{
		mnw.mouse_x = x;
		mnw.mouse_y = y;
		mnw.released[0] = 1;
		mnw.button_down[0] = 0;
		bool quick = xtim.real_time - mnw.press_time[0] < 1 && std::fabs(x - mnw.click_x) < 3 &&
			std::fabs(y - mnw.click_y) < 3;
		if (!quick) mbar.mbar_select_an_item_release();
	}
	void key(int ch, int vkey, int flags = 0)
	{
		keys.handle_key(ch, vkey, flags | 8);
		keys.handle_key(ch, vkey, flags | 16);
	}
	void type(const char* ascii)
	{
		for (const char* p = ascii; *p; ++p) key(*p, (*p >= 'a' && *p <= 'z') ? *p - 32 : *p);
	}

	// One frame: the focus ring starts again, the screen draws, the popup
	// list is drawn over it; the next turn's input flags are then cleared.
	void frame(const std::function<void()>& draw)
	{
		xtim.real_time += dt;
		ops.clear();
		BTN_draw_log = &ops;
		BTN_begin_focus_ring();
		draw();
		mbar.mbar_draw_menus();
		BTN_draw_log = nullptr;
		clear_turn();
	}

	// Quads of the last frame cut from sheet rectangle (s0, t0).
	int quads_from(float s0, float t0) const
	{
		int n = 0;
		for (const btn_draw_op& o : ops)
			if (o.kind == btn_draw_op::quad && o.s0 == s0 && o.t0 == t0) ++n;
		return n;
	}
	bool drew_text(const std::string& s) const
	{
		for (const btn_draw_op& o : ops)
			if (o.kind == btn_draw_op::text && o.str == s) return true;
		return false;
	}
};

}  // namespace uit
