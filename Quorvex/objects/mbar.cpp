/*
 * Lays out, draws and picks from the menus of the bar and one popup list, which share a table and
 * the single index open_menu. mbar_nuke_menus(1) has to size the table before mbar_fill_popup can
 * use its slot, mbar_popup_id. Presses and releases try the titles first and then the rows of the
 * open menu. A picked bar row sends its command to APP_handlemenu, while a popup row leaves its
 * index and owner in result_index and result_owner. Heights grow upward, so a rectangle's t lies
 * above its b.
 */
#include "Quorvex/objects/mbar.h"

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_gfx.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/objects/help.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xtim.h"

mbar_class mbar;

namespace {
// Cuts toward zero: 99.7 gives 99 and -2.5 gives -2.
short s16(double v) { return static_cast<short>(static_cast<int>(v)); }

// Rows that start with '-' or '=' are shown but cannot be chosen, and the mouse does not highlight
// them.
bool pickable(const item_struct& it) { return !it.text.empty() && it.text[0] != '-' && it.text[0] != '='; }

// Zeroes both entries once a menu has used the press, so that later tests of mnw.clicked do not
// act on it again.
void clear_presses()
{
	mnw.clicked[0] = 0;
	mnw.clicked[1] = 0;
}
}  // namespace

// Places the rows so that the selected one lies at y, with earlier rows above and later ones
// below. A null sel counts as row 0, and an index out of range moves to the nearest end. sel is
// only read; the choice comes back through result_index.
void mbar_class::mbar_fill_popup(float x, float y, float w, std::vector<std::string> items, int* sel)
{
	if (static_cast<int>(menus.size()) <= mbar_popup_id) return;
	int n = static_cast<int>(items.size());
	if (n == 0) {  // nothing to list: the list stays closed
		if (open_menu == mbar_popup_id) open_menu = -1;
		popup_owner = 0;
		return;
	}
	int s = sel ? *sel : 0;
	if (s < 0) s = 0;
	if (s >= n) s = n - 1;
	// A list that opens afresh starts at its control again.
	if (popup_shift_owner != popup_owner || open_menu != mbar_popup_id) {
		popup_shift = 0;
		popup_shift_owner = popup_owner;
	}
	menu_struct& m = menus[mbar_popup_id];
	open_menu = mbar_popup_id;
	m.parent = -1;
	double yy = static_cast<double>(y) + popup_shift;
	m.rect.l = s16(x - 0.5 * w) - 2;
	m.rect.r = s16(x + 0.5 * w) + 4;
	// With y 200, no shift, five rows and s = 1, the bottom is 200 - 12 * 3 = 164 and the top 164
	// + 60 = 224.
	m.rect.b = s16(yy - 12.0 * (n - 1 - s));
	m.rect.t = static_cast<short>(m.rect.b + 12 * n);
	m.items.assign(n, item_struct{});
	int lowest = 1 << 30, highest = -(1 << 30);
	for (int i = 0; i < n; ++i) {
		item_struct& it = m.items[i];
		it.text = std::move(items[i]);
		// In the same example row 0 gets 212 and row 1 gets 200, whose box runs from 197 to 209;
		// neighbouring boxes share an edge.
		double f = yy - 12.0 * (i - s);
		it.rect = {m.rect.l, s16(f - 3), m.rect.r, s16(f + 9)};
		if (it.rect.b < lowest) lowest = it.rect.b;
		if (it.rect.t > highest) highest = it.rect.t;
	}
	// A list sticking out moves one row per frame until it fits; one taller
	// than the window settles where both corrections cancel.
	if (lowest < 0) popup_shift += mbar_row_h;
	// The rectangles are already set, so a new shift shows only at the next fill.
	if (highest > wins.dlg_h) popup_shift -= mbar_row_h;
}

int mbar_class::mbar_select_an_item()
{
	if (!any_open()) return 0;
	menu_struct& m = menus[open_menu];
	for (int i = 0; i < static_cast<int>(m.items.size()); ++i) {
		const item_struct& it = m.items[i];
		if (!pickable(it) || !it.rect.contains(mnw.mouse_x, mnw.mouse_y)) continue;
		if (open_menu == mbar_popup_id) {
			result_index = i;
			result_owner = popup_owner;
			popup_owner = 0;
		} else {
			// The command runs while open_menu still names this menu; a value the handler puts
			// there is overwritten below.
			APP_handlemenu(it.command);
		}
		open_menu = -1;
		clear_presses();
		return 1;
	}
	return 0;
}

namespace {
// A title box of the bar under the mouse (window 0 only), or -1.
int title_hit(const mbar_class& mb)
{
	if (wins.cur_win != 0) return -1;
	int n = static_cast<int>(mb.menus.size());
	// The popup slot is left out, since its rectangle is the list itself and not a title.
	if (n > mbar_popup_id) n = mbar_popup_id;
	for (int id = 0; id < n; ++id) {
		const menu_struct& m = mb.menus[id];
		// Titles of submenus count only while their parent is open; with open_menu at -1 both
		// tests accept the same top-level menus.
		if ((m.parent == -1 || m.parent == mb.open_menu) && m.rect.contains(mnw.mouse_x, mnw.mouse_y)) return id;
	}
	return -1;
}
}  // namespace

void mbar_class::mbar_select_an_item_click()
{
	int id = title_hit(*this);
	if (id >= 0) {
		mnw.click_x = mnw.mouse_x;
		mnw.click_y = mnw.mouse_y;
		// A press on the open title closes it, and one on another title switches to that menu.
		open_menu = open_menu == id ? -1 : id;
		clear_presses();
		mnw.press_time[0] = xtim.real_time;
		return;
	}
	// A press that hits no pickable row, a separator included, closes the menu.
	if (!mbar_select_an_item()) open_menu = -1;
}

// Unlike a press, a release that misses every row leaves the menu open. Over a title it returns 0
// and closes only that title's own menu.
int mbar_class::mbar_select_an_item_release()
{
	int id = title_hit(*this);
	if (id >= 0) {
		if (id == open_menu) open_menu = -1;
		return 0;
	}
	return mbar_select_an_item();
}

// Tells whether the mouse is over a top-level rectangle other than the open menu's, so it gives 0
// while nothing is open.
int mbar_class::mbar_in_any_menu()
{
	if (!any_open()) return 0;
	for (int id = 0; id < static_cast<int>(menus.size()); ++id) {
		if (id == open_menu) continue;
		const menu_struct& m = menus[id];
		if (m.parent == -1 && m.rect.contains(mnw.mouse_x, mnw.mouse_y)) return 1;
	}
	return 0;
}

void mbar_class::mbar_init_popup()
{
	// mbar_in_any_menu also looks at this slot, so the old list's rectangle is moved out of the
	// window.
	if (static_cast<int>(menus.size()) > mbar_popup_id) menus[mbar_popup_id].rect = {-1, -1, -1, -1};
	popup_shift = 0;
	popup_shift_owner = 0;
}

void mbar_class::mbar_nuke_menus(int reset)
{
	if (reset != 1) return;
	menus.assign(mbar_menu_count, menu_struct{});
	open_menu = -1;  // a fresh table has nothing open
}

// Also true in the top strip of the window: with gl_h 600, a mouse_y of 583 counts and 582 does
// not.
int mbar_class::showing_any_menus()
{
	if (open_menu >= 0) return 1;
	return mnw.mouse_y > wins.gl_h - 18 ? 1 : 0;
}

bool mbar_class::mbar_check_point(int x, int y)
{
	if (!any_open()) return false;
	// These reversed limits make the test below fail when no row has text.
	int l = 9999, b = 9999, r = 0, t = 0;
	for (const item_struct& it : menus[open_menu].items) {
		if (it.text.empty()) continue;
		if (it.rect.l < l) l = it.rect.l;
		if (it.rect.b < b) b = it.rect.b;
		if (it.rect.r > r) r = it.rect.r;
		if (it.rect.t > t) t = it.rect.t;
	}
	return x >= l && x <= r && y >= b && y <= t;
}

void mbar_class::mbar_draw_menus()
{
	if (!any_open()) return;
	const menu_struct& m = menus[open_menu];
	bool popup = open_menu == mbar_popup_id;
	int bl = 9999, br = 0, bb = 9999, bt = 0;
	bool any = false;
	for (const item_struct& it : m.items) {
		if (it.text.empty()) continue;
		any = true;
		if (it.rect.l < bl) bl = it.rect.l;
		if (it.rect.r > br) br = it.rect.r;
		if (it.rect.b < bb) bb = it.rect.b - 2;
		if (it.rect.t > bt) bt = it.rect.t + 2;
	}
	// Without rows the limits are still reversed, so the frame gets size 0 instead.
	if (!any) bl = br = bb = bt = 0;
	BTN_frame2(20, bl, bb, br - bl, bt - bb, "", 1);
	if (!popup) BTN_fill_rect(45, 0.25f, m.rect.l, m.rect.b, m.rect.r - m.rect.l, m.rect.t - m.rect.b);
	// The top edge is left out, so on the edge shared by two rows only the upper one lights up.
	const item_struct* hot = nullptr;
	for (const item_struct& it : m.items)
		if (pickable(it) && mnw.mouse_x >= it.rect.l && mnw.mouse_x <= it.rect.r && mnw.mouse_y >= it.rect.b &&
			mnw.mouse_y <= it.rect.t - 1)
			hot = &it;
	if (hot) BTN_fill_rect(45, 0.25f, hot->rect.l, hot->rect.b, hot->rect.r - hot->rect.l, hot->rect.t - hot->rect.b);
	for (size_t i = 1; i < m.items.size(); ++i) {
		const item_struct& it = m.items[i];
		// A left edge that differs from the previous row's starts a new column, which gets a
		// dividing line.
		if (it.text.empty() || it.rect.l == m.items[i - 1].rect.l) continue;
		BTN_draw_line(44, 1, it.rect.l - 1, bb - 1, it.rect.l - 1, bt);
		BTN_draw_line(46, 1, it.rect.l, bt, it.rect.l, bb - 1);
	}
	for (const item_struct& it : m.items) {
		if (it.text.empty()) continue;
		if (it.text[0] == '-') {
			BTN_draw_line(44, 1, it.rect.l, it.rect.b + 1, it.rect.r - 1, it.rect.b + 1);
			BTN_draw_line(46, 1, it.rect.l, it.rect.b, it.rect.r - 1, it.rect.b);
		} else {
			BTN_draw_text(47, it.rect.l + (popup ? 3 : 18), it.rect.b + 2, it.text, 9999, 0);
		}
	}
	// Marks each submenu of the open menu near the right edge, at the height of the submenu's own
	// title box.
	for (const menu_struct& sub : menus)
		if (&sub != &m && sub.parent == open_menu && sub.parent != -1)
			BTN_util_element(br - 8, sub.rect.b + 6, 167, 187, 9, 9, 61);
}

// Moves titles and rows together so that hits still match the drawing. Sums are cut toward zero:
// 100 moved by -0.5 becomes 99, but by 0.5 stays 100.
void mbar_class::mbar_shift_menu_bar(float dy)
{
	auto shift = [dy](mbar_rect& r) {
		r.b = static_cast<short>(static_cast<int>(r.b + dy));
		r.t = static_cast<short>(static_cast<int>(r.t + dy));
	};
	for (menu_struct& m : menus) {
		shift(m.rect);
		for (item_struct& it : m.items) shift(it.rect);
	}
}
