// The menu bar: menus made by calls or read from a menu definition file.
#include <cstring>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_language.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_gfx.h"
#include "Quorvex/objects/mbar.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/objects/help.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xmap.h"

namespace {
const char* const mbar_src = "Quorvex/objects/mbar";
// Left edge for the next bar title. It carries over from one mbar_create_menu call to the next, so
// titles stand in the order the calls are made.
float title_x = 0;

// Drops the fraction toward zero: 80.6 becomes 80 and -2.5 becomes -2.
short s16(double v) { return static_cast<short>(static_cast<int>(v)); }

// Walks the string one character at a time: the lead byte tells how many bytes follow, and each of
// those must have the form 10xxxxxx.
bool valid_utf8(const std::string& s)
{
	for (size_t i = 0; i < s.size();) {
		unsigned char c = s[i];
		int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
		// Fails a stray continuation byte and a sequence cut off by the end: a two-byte lead at
		// index 4 of a 5-byte string gives 4 + 1 >= 5. For plain ASCII the limit is one higher, so
		// the last character passes.
		if (more < 0 || i + more >= s.size() + (more == 0 ? 1 : 0)) return false;
		for (int k = 1; k <= more; ++k)
			if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
		i += more + 1;
	}
	return true;
}
}  // namespace

void mbar_class::mbar_create_menu(int id, int parent_code, std::string title)
{
	if (id > 1519) __MACIBM_alert(0, "Menu index out of range in create_menu!", "", "", title, 3, mbar_src, 0);
	// The table is never grown here. An id with no slot does nothing, so menus must have its size
	// before the first call.
	if (id < 0 || id >= static_cast<int>(menus.size())) return;
	if (title.size() > 40) title.resize(40);
	menu_struct& m = menus[id];
	m.title = title;
	float w = BTN_measure(title);
	if (parent_code != 0) {
		// Code 605 means menu 2, row 5. Code 0 is taken by the bar, so row 0 of menu 0 cannot be a
		// parent.
		int pm = parent_code / 300, row = parent_code % 300;
		// A parent that does not exist leaves the menu unanchored.
		if (parent_code < 0 || pm >= static_cast<int>(menus.size()) || row >= static_cast<int>(menus[pm].items.size()))
			return;
		m.parent = pm;
		m.parent_item = row;
		// This is a copy of the row's rectangle as it stands now, so the parent's rows must be
		// appended before its submenu is created.
		m.rect = menus[pm].items[row].rect;
		return;
	}
	m.parent = -1;
	m.parent_item = -1;
	// Menu 0 starts a new bar at the left edge; without this a rebuilt bar would go on to the
	// right of the old one.
	if (id == 0) title_x = 0;
	m.rect.l = s16(title_x);
	float start = title_x;
	// A title 50 wide at 0 fills 0 to 80, and the next one starts at 80.
	title_x += w + 30;
	m.rect.r = s16(title_x);
	// y grows upward: in a window 768 high the bar spans 750 to 768.
	m.rect.b = static_cast<short>(wins.gl_h - 18);
	m.rect.t = static_cast<short>(wins.gl_h);
	// "Plugins" gives its space back, so the next title starts at the same place. Other titles
	// hand on the rounded edge, which leaves no gap between neighbours.
	title_x = title == "Plugins" ? start : m.rect.r;
}

void mbar_class::mbar_append_menu_item(int id, int row, int command, std::string text)
{
	if (id < 0 || row < 0) return;
	if (id > 1519) __MACIBM_alert(0, "Menu index out of range in append_menu!", "", "", "", 3, mbar_src, 0);
	if (row > 299) __MACIBM_alert(0, "Item index out of range in append_menu!", "", "", "", 3, mbar_src, 0);
	if (id >= static_cast<int>(menus.size())) return;
	menu_struct& m = menus[id];
	// A row past the end fills the gap with empty rows, which count as free.
	if (static_cast<int>(m.items.size()) < row + 1) m.items.resize(row + 1);
	item_struct& it = m.items[row];
	it.text = text;
	it.command = command;
	float h = !text.empty() && text[0] == '-' ? 2 : 12;
	if (row == 0) {
		it.rect.l = m.rect.l;
		it.rect.r = s16(m.rect.l + 40);
		if (m.parent == -1) {
			// Under a bar whose bottom is 750, a normal first row gets top 748 and bottom 736.
			it.rect.b = s16(m.rect.b - h - 2);
			it.rect.t = static_cast<short>(m.rect.b - 2);
		} else {
			// The first row of a submenu sits level with its parent row, 2 lower, and takes that
			// row's height.
			it.rect.b = static_cast<short>(m.rect.b - 2);
			it.rect.t = static_cast<short>(m.rect.t - 2);
		}
	} else {
		const mbar_rect& above = m.items[row - 1].rect;
		it.rect.l = above.l;
		it.rect.r = above.r;
		// Each row hangs from the one above it, so rows have to be appended from 0 upward for
		// their places to be right.
		it.rect.t = above.b;
		it.rect.b = s16(above.b - h);
	}
	float width = 40;
	// The widest text so far plus 40 sets the width, and the rows up to this one are all set to
	// it, so a long text widens the rows above too.
	for (int i = 0; i <= row; ++i) width = std::max(width, BTN_measure(m.items[i].text) + 40);
	for (int i = 0; i <= row; ++i) {
		m.items[i].rect.l = m.rect.l;
		m.items[i].rect.r = s16(m.rect.l + width);
	}
}

void mbar_class::mbar_rename_menu_item(int id, int row, std::string text)
{
	if (id < 0 || id >= static_cast<int>(menus.size()) || row < 0 || row >= static_cast<int>(menus[id].items.size()))
		return;
	// Appending onto an existing row replaces its text and measures the width again, while the
	// command stays the same.
	mbar_append_menu_item(id, row, menus[id].items[row].command, text);
}

void mbar_class::mbar_remove_menu_item(int id, int row)
{
	if (id < 0 || row < 0) return;
	if (id > 1519) __MACIBM_alert(0, "Menu index out of range in append_menu!", "", "", "", 3, mbar_src, 0);
	if (row > 299) __MACIBM_alert(0, "Item index out of range in append_menu!", "", "", "", 3, mbar_src, 0);
	if (id >= static_cast<int>(menus.size()) || row >= static_cast<int>(menus[id].items.size())) return;
	std::vector<item_struct>& items = menus[id].items;
	// Taken before the erase. The rows below rise by exactly this much, 12 for a normal row and 2
	// for a separator, which closes the gap.
	short h = static_cast<short>(items[row].rect.t - items[row].rect.b);
	items.erase(items.begin() + row);
	for (size_t i = row; i < items.size(); ++i) {
		items[i].rect.b = static_cast<short>(items[i].rect.b + h);
		items[i].rect.t = static_cast<short>(items[i].rect.t + h);
	}
	for (menu_struct& sub : menus)
		if (sub.parent == id && sub.parent_item > row) {
			sub.rect.b = static_cast<short>(sub.rect.b + h);
			sub.rect.t = static_cast<short>(sub.rect.t + h);
		}
}

void mbar_class::mbar_nuke_menu(int id)
{
	if (id < 0 || id >= static_cast<int>(menus.size())) return;
	// The slot itself stays, so the ids of the other menus do not change; with an empty title it
	// is no longer drawn.
	menus[id] = menu_struct{};
}

void mbar_class::mbar_draw_menu_bar()
{
	// The bar shows only while one of its own menus is open, not for a drop-down's popup list.
	if (open_menu == -1 || open_menu == mbar_popup_id || !any_open()) return;
	BTN_frame1(1, wins.gl_w * 0.5f, wins.gl_h - 9.0f, static_cast<float>(wins.gl_w), 61);
	for (const menu_struct& m : menus)
		if (!m.title.empty() && m.parent == -1) BTN_draw_text(47, m.rect.l + 10, m.rect.b + 5, m.title, 9999, 0);
}

void mbar_class::mbar_read_menus(std::string folder, std::string file)
{
	std::string path = folder + "menus/" + UTL_lang_get_folder(mnw.lang) + file;
	xmap_class x(path, 0, 0);
	static const int versions[] = {1, 0};
	if (!x.begin || x.check_file(file_type_text, versions, nullptr, nullptr) != 1)
		__MACIBM_alert(0, "Cannot open file!", path, "Trash this copy and re-install Aviarix.", "", 2, mbar_src, 0);
	// Takes the rest of the current line, then swallows the line ends and blanks after it, so
	// blank lines between entries are passed over. An empty result ends the reading.
	auto next_line = [&](std::string& line) {
		x.TXT_skip_blanks();
		char* s = x.cursor;
		while (x.cursor < x.end && !xmap_class::TXT_is_eoln(*x.cursor)) ++x.cursor;
		line.assign(s, x.cursor);
		while (x.cursor < x.end && (xmap_class::TXT_is_eoln(*x.cursor) || xmap_class::TXT_is_blank(*x.cursor)))
			++x.cursor;
		return !line.empty();
	};
	std::string line;
	// A menu is a title line "code title", then its rows, up to a line starting with '-'. Its id
	// is its position in the file, kept below the popup's own slot.
	for (int number = 0; number < mbar_popup_id && next_line(line); ++number) {
		size_t space = line.find(' ');
		std::string code = line.substr(0, space);
		int parent = str_to_int(code);
		bool bad = space == std::string::npos || code.size() > 499 || parent < 0;
		if (!bad && parent != 0) {
			int pm = parent / 300, row = parent % 300;
			// The parent has to come earlier in the file, as only then do its rows exist to be
			// anchored to.
			bad = pm >= number || row >= static_cast<int>(menus[pm].items.size());
		}
		if (bad) {
			xer << "ERROR: menu line " << line << " names no valid parent; menu skipped.\n";
		} else {
			// A parent code followed by blanks alone gives an empty title.
			size_t at = line.find_first_not_of(' ', space);
			std::string title = at == std::string::npos ? std::string() : line.substr(at);
			if (!valid_utf8(title)) xer << "ERROR: menu string " << title << " has invalid UTF8 characters.\n";
			mbar_create_menu(number, parent, title);
		}
		// The rows of a skipped menu are still read, which keeps the reader in step and the
		// numbers of later menus unchanged. Since a leading '-' ends the menu, a separator row
		// needs a number before its dash, as in "0 -".
		for (int row = 0; next_line(line) && line[0] != '-'; ++row) {
			if (bad) continue;
			size_t k = 0;
			while (k < line.size() && line[k] >= '0' && line[k] <= '9') ++k;
			std::string digits = line.substr(0, k);
			while (k < line.size() && (line[k] == ' ' || static_cast<unsigned char>(line[k]) == 0xCA)) ++k;
			// "12 Quit" gives command 12 and text "Quit"; a row without a number gets -1.
			int command = digits.empty() ? -1 : str_to_int(digits);
			// Rows from 300 on are dropped, since a parent code has room only for rows 0 to 299.
			if (row < 300) mbar_append_menu_item(number, row, command, line.substr(k));
		}
	}
	x.close();
}

// Leaves both outputs as the caller set them.
void mbar_class::mbar_get_check_cmnd(int, int, int*, std::string*) {}
int mbar_class::mbar_get_enabled_cmnd(int, int) { return 1; }
int mbar_class::menu_get_unused_id() { return -1; }
