// The in-window open and save dialogs: the dialog background and the
// modal folder chooser, with its path rules as pure functions.
#pragma once

#include <string>
#include <vector>

// Background, window frame and panels of dialog 999 (open) or 1000 (save);
// the open dialog previews the comment of a recorded flight (".fdr").
void stand_io_dialog(int dialog, int type, std::string path);
// The comment line ("COMM,...") of a recorded-flight text file; empty when
// the file is missing, not version 1 or has none.
std::string BTN_fdr_comment(const std::string& path);

// 1 with the chosen path in *path; 0 when cancelled or the window changed.
int LIN_WIN_installer_folder_chooser(int dialog, int kind, std::string* path, int unused);
bool GetFilePathFromUser(int kind, const std::string& prompt, const std::string& button, int flag,
	const std::string& start, std::string& out);

// The chooser's bound drop-down index, kept between calls.
extern int level;

// Path rules of the chooser.
std::string BTN_chooser_start(const std::string& path, int kind);
// The parent folder ("/" stays "/"); empty without a '/'.
std::string BTN_chooser_parent(const std::string& folder);
// Between the drop-down's items: a byte no file name holds.
constexpr char BTN_chooser_item_separator = '\0';
// The folder's levels ("/", then the folder cut after each component), the
// drop-down's items (the separator between names, blanks for '|' in them)
// and the names shown on the staircase, as they are.
void BTN_chooser_levels(const std::string& folder, std::vector<std::string>& levels, std::string& items,
	std::vector<std::string>& stair);
// What Select returns: the folder with leading '/' runs made one, plus the
// selected row's name (and '/' for a folder) when the row exists.
std::string BTN_chooser_selected(const std::string& folder, const std::vector<std::string>& names,
	const std::vector<int>& kinds, int selected);
