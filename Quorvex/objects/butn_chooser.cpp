/*
 * Runs the open and save dialogs as one modal loop that redraws the window each frame until a path
 * is chosen, the user cancels or another window becomes current. The folder string is the state
 * the rest follows from: each frame it is listed again and split into levels for the drop-down and
 * the staircase, and picking a level, entering a folder or going up replaces it. The caller's path
 * is written just before a return of 1. The drop-down index and the cached flight comment live at
 * file scope and outlast a call.
 */
#include "Quorvex/objects/butn_chooser.h"

#include <strings.h>

#include <algorithm>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/GenH/zq_string.h"
#include "Quorvex/OGL/OGL_back.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_gfx.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xmap.h"

int level = 0;

namespace {
const char* const butn_src = "Quorvex/objects/butn";
std::string old_path;
std::string comment;
}  // namespace

// Goes line by line, comparing the text before the first comma without regard to case, and returns
// the rest of the first line that matches: "comm,Night landing" gives "Night landing".
std::string BTN_fdr_comment(const std::string& path)
{
	xmap_class x(path, 0, 0);
	static const int versions[] = {1, 0};
	if (!x.begin || x.check_file(file_type_text, versions, nullptr, nullptr) != 1) return std::string();
	const char* p = x.cursor;
	const char* e = x.end;
	// A zero byte ends a line too, and the loop skips whole runs of these, so CR LF pairs and
	// blank lines need no case of their own.
	auto eoln = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
	while (p < e) {
		while (p < e && (*p == ' ' || *p == '\t')) ++p;
		const char* f = p;
		while (p < e && *p != ',' && !eoln(*p)) ++p;
		std::string field(f, p);
		// The comma is stepped over only when present; a bare "COMM" line gives an empty comment
		// and ends the search.
		if (p < e && *p == ',') ++p;
		if (strcasecmp(field.c_str(), "COMM") == 0) {
			const char* c = p;
			while (p < e && !eoln(*p)) ++p;
			return std::string(c, p);
		}
		while (p < e && !eoln(*p)) ++p;
		while (p < e && eoln(*p)) ++p;
	}
	return std::string();
}

void stand_io_dialog(int dialog, int type, std::string path)
{
	if (BTN_can_draw()) OGL_plot_back_col();
	BTN_frame2(14, 0, 0, wins.dlg_w, wins.dlg_h, stls.slot(STLS_WIN_TITLE), 1);
	// The path panel's frame ends above the list's box below it and left
	// of the list's slider.
	BTN_frame2(18, 10, 310, 286, 110, "", 1);
	if (dialog != 999) return;
	if (type == 2 || type == 11 || type == 16) {
		BTN_frame2(18, 331, 70, 220, 220, "", 1);
		BTN_frame2(18, 331, 300, 220, 120, "", 1);
	}
	if (type == 11 && path.find(".fdr") != std::string::npos) {
		// Read once per selection, not every frame.
		if (path != old_path) comment = BTN_fdr_comment(path);
		if (!comment.empty()) BTN_draw_text(56, 341, 270, comment, 200, 0);
	}
	// Only the last path is kept, so going to another row and back reads the file again. The save
	// dialog returns before this point.
	old_path = path;
}

std::string BTN_chooser_parent(const std::string& folder)
{
	std::string out;
	get_path_with_path(out, folder);
	return out;
}

std::string BTN_chooser_start(const std::string& path, int kind)
{
	// These two kinds return here and pass by the home-folder and full-path steps below.
	if (kind == 16 || kind == 17) return path.empty() ? "sim/" : BTN_chooser_parent(path);
	std::string folder;
	const char* sub = kind == 7 ? "situations/" : kind == 8 ? "replays/" : kind == 10 ? "FMS plans/" : nullptr;
	// A folder in the path wins over the kind's own subfolder; a bare file name counts as no
	// folder.
	if (path.find('/') != std::string::npos) {
		folder = BTN_chooser_parent(path);
	} else if (sub) {
		folder = out_path;
		folder.append(sub);
	}
	// The dialog shows and hands back full paths: with nothing to start
	// from it opens on the home folder, and a relative folder is the
	// application folder's.
	if (folder.empty()) {
		get_OS_abs_path(os_dir_desktop, folder);
		if (folder.empty()) folder.assign(1, '/');
	} else if (folder[0] != '/') {
		set_path_to_full(folder);
	}
	return folder;
}

// For "/a/b/" the levels are "/", "/a/" and "/a/b/", the items "/", "a" and "b", and the staircase
// "a" and "b". Levels and items share their index, which is how a drop-down pick finds its folder.
void BTN_chooser_levels(const std::string& folder, std::vector<std::string>& levels, std::string& items,
	std::vector<std::string>& stair)
{
	levels.assign(1, "/");
	items.assign(1, '/');
	stair.clear();
	for (size_t i = 1; i + 1 < folder.size(); ++i) {
		if (folder[i - 1] != '/') continue;
		size_t slash = folder.find('/', i);
		if (slash == std::string::npos) slash = folder.size();
		std::string name = folder.substr(i, slash - i);
		stair.push_back(name);
		// The drop-down's items are split at a byte no file name holds, so
		// names show as they are; it refuses '|', shown as a blank.
		std::string item = name;
		for (char& c : item)
			if (c == '|') c = ' ';
		items.append(1, BTN_chooser_item_separator).append(item);
		std::string cut = folder.substr(0, slash < folder.size() ? slash + 1 : slash);
		// At 300 entries the last one is overwritten from then on, so it ends up as the deepest
		// folder.
		if (levels.size() < 300)
			levels.push_back(cut);
		else
			levels.back() = cut;
	}
}

std::string BTN_chooser_selected(const std::string& folder, const std::vector<std::string>& names,
	const std::vector<int>& kinds, int selected)
{
	std::string out;
	// The test on out limits this to the leading run: "//a//b/" becomes "/a//b/".
	for (size_t i = 0; i < folder.size(); ++i)
		if (!(folder[i] == '/' && i > 0 && folder[i - 1] == '/' && out == "/")) out += folder[i];
	if (selected >= 0 && selected < static_cast<int>(names.size())) {
		out += names[selected];
		if (kinds[selected] == 1) out += '/';
	}
	return out;
}

int LIN_WIN_installer_folder_chooser(int dialog, int kind, std::string* path, int)
{
	if (dialog != 999 && dialog != 1000)
		__MACIBM_alert(0, "Bad open_save arg to LIN_WIN_installer_folder_chooser!", "", "", "", 3, butn_src, 2039);
	if (kind < 0 || kind > 17)
		__MACIBM_alert(0, "Bad file_type arg to LIN_WIN_installer_folder_chooser!", "", "", "", 3, butn_src, 2040);
	// Must be read before start_win below makes the dialog the current window.
	int caller_win = wins.cur_win;
	std::string folder = BTN_chooser_start(*path, kind);
	std::vector<std::string> names, levels, stair;
	std::vector<int> kinds;
	std::string items, typed;
	int n = opensave_getitems(folder, kind, names, kinds);
	int selected = n / 2, centre = n / 2;
	bool open = dialog == 999;
	// Names, kinds and n have to change together, since the list's callbacks index both vectors by
	// row without a range check.
	auto relist = [&] {
		names.clear();
		kinds.clear();
		n = opensave_getitems(folder, kind, names, kinds);
	};
	auto leave = [&](int result) {
		wins.start_win(caller_win);
		return result;
	};
	wins.start_win(dialog);
	while (wins.cur_win == dialog) {
		// The listing may have shrunk under the selection since last frame.
		bool have_row = selected >= 0 && selected < n;
		stand_io_dialog(dialog, kind, have_row ? folder + names[selected] : std::string("-"));
		relist();
		// An empty folder passes -1 as the last row; the list then returns before it clamps the
		// selection, so each use of selected below tests it against n.
		int activated = BTN_list_and_search(0, 10, 180, 0, 0, &centre, &selected, 0, n - 1, open ? nullptr : &typed,
			UTL_translate_string("File:", 0), BTN_name_from_vector, &names, nullptr, nullptr, BTN_type_from_vector,
			&kinds);
		BTN_chooser_levels(folder, levels, items, stair);
		for (size_t k = 0; k < stair.size(); ++k) {
			float step = 10.0f * (k + 1);
			BTN_draw_text(56, 20 + step, 415 - step, stair[k], 9999, 0);
		}
		for (size_t k = 0; k < levels.size(); ++k)
			if (levels[k] == folder) level = static_cast<int>(k);
		bool saved = false;
		if (open) {
			// Select hands back a folder row as a path ending in '/', where a double click or
			// Return would enter it. With no row it returns the folder itself.
			if (BTN_action(280, 18, 0, 0, 1, UTL_translate_string("Select", 0), "-")) {
				*path = BTN_chooser_selected(folder, names, kinds, selected);
				return leave(1);
			}
		} else {
			saved = BTN_action(282, 18, 0, 0, 1, UTL_translate_string("Save", 0), "-");
		}
		// A long "Cancel" grows rightwards, inside the window.
		const std::string cancel = UTL_translate_string("Cancel", 0);
		// The bar's left edge stays at 12: a width of 80 puts the centre at 52, and widths up to
		// 42 use 33.
		if (BTN_action(std::max(33.0f, 12 + BTN_action_width(cancel) / 2), 18, 0, 0, 1, cancel, "-") || escape_hit)
			return leave(0);
		// A pick skips the other actions of this frame, because the listing still belongs to the
		// folder just left.
		if (BTN_textlist(150, 434, &level, items, "", BTN_chooser_item_separator)) {
			if (level >= 0 && level < static_cast<int>(levels.size())) folder = levels[level];
		} else {
			if (!open && (saved || return_hit) && !typed.empty()) {
				*path = folder + typed;
				return leave(1);
			}
			// A row of kind 1 is a folder and is entered. A file row ends the open dialog but does
			// nothing in the save dialog.
			if (activated || (open && return_hit)) {
				if (selected >= 0 && selected < n && kinds[selected] == 1) {
					folder += names[selected] + "/";
					relist();
					selected = centre = n / 2;
				} else if (open && selected >= 0 && selected < n) {
					*path = folder + names[selected];
					return leave(1);
				}
			}
			if (delete_hit && !folder.empty()) {
				folder = BTN_chooser_parent(folder);
				relist();
				selected = centre = n / 2;
			}
		}
		MACIBM_event_proc_once();
		if (BTN_modal_turn_hook) BTN_modal_turn_hook();
	}
	// Another window has taken over, so the caller's window is not started again.
	return 0;
}

// Kind 1 opens the save dialog and everything else the open dialog. On a cancel out keeps its old
// value.
bool GetFilePathFromUser(int kind, const std::string&, const std::string&, int, const std::string& start,
	std::string& out)
{
	std::string work = start;
	int dialog = kind == 1 ? 1000 : 999;
	int list_kind = kind == 2 ? 1 : 0;
	if (!LIN_WIN_installer_folder_chooser(dialog, list_kind, &work, 0)) return false;
	out = work;
	return true;
}
