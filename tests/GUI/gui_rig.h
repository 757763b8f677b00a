// Test rig of the widget toolkit: a recording graphics seam, recording
// widgets and drag payloads, scripted mouse frames, and flat-colour PNG
// fixtures written where the theme reads its images.
#pragma once

#include <png.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Quorvex/GUI/GUI_containers.h"
#include "Quorvex/GUI/GUI_gfx.h"
#include "Quorvex/GUI/GUI_widget.h"
#include "Quorvex/TEX/TEX_obj.h"
#include "Quorvex/UTL/UTL_globals.h"

namespace guit {

struct call {
	std::string op;  // textured, flat, color, quads, strip, tris, scissors, scissors_end, palette, text, subwin
	std::string tex;
	std::vector<gui_vtx> v;
	std::array<float, 4> n{};  // colour, box, palette rgb, text x/y/wrap, panel
	std::string text;
};

// Records every call; images come from a table of sizes by file name.
class rec_gfx : public gui_gfx {
public:
	rec_gfx() { old = gui_set_gfx(this); }
	~rec_gfx() override { gui_set_gfx(old); }

	struct image {
		int iw, ih, tw, th;
	};
	std::map<std::string, image> images;
	std::map<std::string, int> loads;
	std::vector<call> calls;

	// A texture record of the listed sizes; nothing is read or uploaded.
	TEX_obj* load_texture(const std::string& path) override
	{
		std::string name = path.substr(path.rfind('/') + 1);
		++loads[name];
		TEX_obj* t = new TEX_obj(0, 0, name, tex_rgba, tex_fail_silent);
		auto it = images.find(name);
		if (it != images.end()) {
			t->dx_vis = it->second.iw;
			t->dy_vis = it->second.ih;
			t->dx_tot = it->second.tw;
			t->dy_tot = it->second.th;
		}
		return t;
	}
	// Palettes are read by the default seam, which needs no graphics.
	bool load_rgb(const std::string& path, std::vector<unsigned char>& px, int& w, int& h, int& row) override
	{
		return old->load_rgb(path, px, w, h, row);
	}
	void textured(TEX_obj* t) override { calls.push_back({"textured", t ? t->path : "", {}, {}, ""}); }
	void flat() override { calls.push_back({"flat", "", {}, {}, ""}); }
	void color(float r, float g, float b, float a) override { calls.push_back({"color", "", {}, {r, g, b, a}, ""}); }
	void quads(const gui_vtx* v, int n) override { calls.push_back({"quads", "", {v, v + n}, {}, ""}); }
	void quad_strip(const gui_vtx* v, int n) override { calls.push_back({"strip", "", {v, v + n}, {}, ""}); }
	void triangles(const gui_vtx* v, int n) override { calls.push_back({"tris", "", {v, v + n}, {}, ""}); }
	void scissors(int x, int y, int w, int h) override
	{
		calls.push_back({"scissors", "", {}, {float(x), float(y), float(w), float(h)}, ""});
	}
	void scissors_end() override { calls.push_back({"scissors_end", "", {}, {}, ""}); }
	void palette(int id, float r, float g, float b) override
	{
		calls.push_back({"palette", std::to_string(id), {}, {r, g, b, 0}, ""});
	}
	void text(int colour, float x, float y, const std::string& s, float wrap) override
	{
		calls.push_back({"text", std::to_string(colour), {}, {x, y, wrap, 0}, s});
	}
	void subwin(float x, float y, float w, float h, int style) override
	{
		calls.push_back({"subwin", std::to_string(style), {}, {x, y, w, h}, ""});
	}

	std::vector<call> of(const std::string& op) const
	{
		std::vector<call> out;
		for (const call& c : calls)
			if (c.op == op) out.push_back(c);
		return out;
	}

private:
	gui_gfx* old;
};

inline std::string rect_text(const int* b)
{
	char buf[64];
	snprintf(buf, sizeof(buf), "[%d,%d,%d,%d]", b[0], b[1], b[2], b[3]);
	return buf;
}

// A widget that writes what it is asked into a shared log and answers as
// told. Its children get the rectangles in child_rects, or its own bounds.
class rec_widget : public gui_widget {
public:
	rec_widget(const std::string& name, std::vector<std::string>* log, gui_widget* parent)
		: gui_widget(parent), name(name), log(log)
	{
	}
	rec_widget(const std::string& name, std::vector<std::string>* log, gui_theme* theme)
		: gui_widget(theme), name(name), log(log)
	{
	}

	void draw(const int* b, const int* v) override { say("draw " + rect_text(b) + " " + rect_text(v)); }
	int click_down(const int* b, int x, int y, int button) override
	{
		say("down " + pos(x, y) + " b" + std::to_string(button) + " " + rect_text(b));
		if (start_drag) gui_do_drag(start_drag);
		return take_click;
	}
	void click_drag(const int* b, int x, int y, int) override { say("drag " + pos(x, y) + " " + rect_text(b)); }
	void click_up(const int* b, int x, int y, int) override { say("up " + pos(x, y) + " " + rect_text(b)); }
	int hover(const int*, int x, int y) override
	{
		if (log_hover) say("hover " + pos(x, y));
		return take_hover;
	}
	int scroll_wheel(const int*, int x, int y, int delta) override
	{
		say("wheel " + std::to_string(delta) + " " + pos(x, y));
		return take_wheel;
	}
	void minimum_size(int& w, int& h) override
	{
		w = min_w;
		h = min_h;
	}
	int drag_enter(const int*, int x, int y, gui_drag_data*) override
	{
		say("enter " + pos(x, y));
		return enter_answer;
	}
	int drag_within(const int*, int x, int y, gui_drag_data*) override
	{
		say("within " + pos(x, y));
		return within_answer;
	}
	void drag_leave(const int*, int x, int y, gui_drag_data*) override { say("leave " + pos(x, y)); }
	int drag_drop(const int*, int x, int y, gui_drag_data*) override
	{
		say("drop " + pos(x, y));
		return drop_answer;
	}
	void compute_child_area(const int* b, int index, int* out) override
	{
		if (static_cast<size_t>(index) < child_rects.size())
			for (int k = 0; k < 4; ++k) out[k] = child_rects[index][k];
		else
			for (int k = 0; k < 4; ++k) out[k] = b[k];
	}
	void accept_child(gui_widget* child) override { children.push_back(child); }
	void lose_popup_focus() override { say("lose_popup"); }

	std::string name;
	std::vector<std::string>* log;
	std::vector<std::array<int, 4>> child_rects;
	int min_w = 0, min_h = 0;
	int take_click = 1, take_hover = 0, take_wheel = 0, log_hover = 0;
	int enter_answer = 0, within_answer = 0, drop_answer = 0;
	gui_drag_data* start_drag = nullptr;

private:
	static std::string pos(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
	void say(const std::string& s) { log->push_back(name + ":" + s); }
};

class rec_drag : public gui_drag_data {
public:
	explicit rec_drag(std::vector<std::string>* log) : log(log) {}
	void drag_accepted() override { log->push_back("payload:accepted"); }
	void drag_refused() override { log->push_back("payload:refused"); }
	void draw_drag(int x, int y, int accepted) override
	{
		if (log_draw)
			log->push_back("payload:draw " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(accepted));
	}
	void drag_finished() override { log->push_back("payload:finished"); }
	std::vector<std::string>* log;
	int log_draw = 0;
};

// One scripted frame: the mouse at (x, y), then the button flags.
struct frame {
	float x, y;
	int down = 0, up = 0, held = 0, button = 0, wheel = 0, dbl = 0;
};

inline void run_frame(gui_root& root, const frame& f)
{
	mnw.mouse_x = f.x;
	mnw.mouse_y = f.y;
	for (int b = 0; b < 2; ++b) mnw.clicked[b] = mnw.released[b] = mnw.button_down[b] = mnw.double_click[b] = 0;
	mnw.clicked[f.button] = f.down;
	mnw.released[f.button] = f.up;
	mnw.button_down[f.button] = f.held;
	mnw.double_click[f.button] = f.dbl;
	mnw.wheel_clicks = f.wheel;
	root.draw_loop();
	for (int b = 0; b < 2; ++b) mnw.clicked[b] = mnw.released[b] = mnw.double_click[b] = 0;
}

// The log lines that start with prefix (a widget's name and colon).
inline std::vector<std::string> only(const std::vector<std::string>& log, const std::string& prefix)
{
	std::vector<std::string> out;
	for (const std::string& s : log)
		if (s.compare(0, prefix.size(), prefix) == 0) out.push_back(s);
	return out;
}

// A flat-colour RGBA PNG; rows listed top first, each one colour.
inline bool write_png(const std::string& path, int w, const std::vector<std::array<unsigned char, 4>>& rows)
{
	png_image img{};
	img.version = PNG_IMAGE_VERSION;
	img.width = static_cast<png_uint_32>(w);
	img.height = static_cast<png_uint_32>(rows.size());
	img.format = PNG_FORMAT_RGBA;
	std::vector<unsigned char> px;
	for (const auto& row : rows)
		for (int x = 0; x < w; ++x) px.insert(px.end(), row.begin(), row.end());
	return png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, nullptr) != 0;
}

// A PNG given pixel by pixel (rows top first).
inline bool write_png_pixels(const std::string& path, int w, int h, const std::vector<unsigned char>& rgba)
{
	png_image img{};
	img.version = PNG_IMAGE_VERSION;
	img.width = static_cast<png_uint_32>(w);
	img.height = static_cast<png_uint_32>(h);
	img.format = PNG_FORMAT_RGBA;
	return png_image_write_to_file(&img, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

}  // namespace guit
