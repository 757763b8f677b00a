/*
 * Loads and saves settings as keyed text lines. IO_set serves both directions: it opens a
 * scan_class on the chosen file and passes each setting through fetch_or_get or int_io, which
 * write in mode 1 and look up in mode 0. Reading the screen settings also leaves an UNSAFE line in
 * the file. Writing them again replaces the file, and mark_quit_as_auto_update cancels the line;
 * if neither happens, the next read finds it and falls back to a default window. confirm_safe_mode
 * then asks about it, so it must come after that read.
 */
#include "Quorvex/objects/pref.h"

#include <cstdlib>
#include <fstream>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/pref_proxy.h"
#include "Quorvex/objects/reno.h"
#include "Quorvex/objects/wins.h"

pref_class pref;

namespace {
// IO_set raises both flags when it finds the mark of an unfinished run. The first then stays set;
// the second follows the user's answer.
int is_crash_restart_ = 0;
int is_safe_mode_ = 0;

// The screen settings of the three kinds of flight, kept between runs.
int x_res_wind_pln, y_res_wind_pln, x_res_full_pln, y_res_full_pln;
int x_res_wind_wrl, y_res_wind_wrl, x_res_full_wrl, y_res_full_wrl;
// Only this set is exchanged with wins. The other two are just read and written back, so that a
// rewrite of the file does not lose them.
int x_res_wind_all, y_res_wind_all, x_res_full_all, y_res_full_all;
int full_pln, hz_pln, full_wrl, hz_wrl, full_all, hz_all;

const char kScreenFile[] = "Aviarix Screen Res.prf";
const char kInstallerFile[] = "Aviarix Installer.prf";
const char kCalibrationFile[] = "Aviarix Calibration.prf";

void append_line(const std::string& path, const char* line)
{
	std::string full = path;
	set_path_to_full(full);
	// Append mode keeps the existing lines and creates the file if there is none. A file that
	// cannot be opened is passed over silently.
	std::ofstream f(full, std::ios::out | std::ios::app | std::ios::binary);
	if (f.is_open()) f << line << "\n";
}
}  // namespace

scan_class::scan_class(const std::string& path, int m, int mark_unsafe) : mode(m)
{
	if (mode == 1) {
		// A file that cannot be written has raised its warning already; later
		// writes go nowhere.
		ouf_open(this, path, file_type_text, 10, "no-copyright-string");
		return;
	}
	if (mode != 0) return;
	{
		// The inner block ends the life of view before append_line writes to the same file.
		xmap_class view(path, 0, 0);
		static const int versions[] = {10, 0};
		// With another version or no file, values stays empty and the settings keep what they
		// hold.
		if (view.begin && view.check_file(file_type_text, versions, nullptr, nullptr) == 10) {
			while (view.cursor < view.end) {
				view.TXT_skip_blanks();
				const char* start = view.cursor;
				while (view.cursor < view.end && !xmap_class::TXT_is_blank(*view.cursor) &&
					!xmap_class::TXT_is_eoln(*view.cursor))
					++view.cursor;
				std::string key(start, static_cast<const char*>(view.cursor));
				// The marks count in file order: UNSAFE followed by AUTO_UPDATE leaves 0, the
				// reverse order leaves 1.
				if (key == "UNSAFE") {
					unsafe = 1;
					view.TXT_str_scan_eoln(nullptr);
				} else if (key == "AUTO_UPDATE") {
					unsafe = 0;
					view.TXT_str_scan_eoln(nullptr);
				} else {
					std::string value;
					view.TXT_str_scan_eoln(&value);
					// A key that occurs twice keeps its last value. An empty line gives an empty
					// key and is not stored.
					if (!key.empty()) values[key] = value;
				}
			}
		}
	}
	// Appended only after reading, so this run judges the mark of the run before and not its own.
	if (mark_unsafe) append_line(path, "UNSAFE");
}

scan_class::~scan_class()
{
	if (mode == 1) close();
	values.clear();
}

int scan_class::fetch_or_get(const std::string& out_value, std::string& in_value, const std::string& key)
{
	if (mode == 1) {
		*this << key << " " << out_value << "\n";
		return 0;
	}
	if (mode != 0) return 1;
	// Looked up before the file, so the option wins and also works for a key the file lacks.
	std::string option = "--pref:" + key;
	if (cmdline.has_option(option.c_str())) {
		in_value = cmdline.get_option(option.c_str());
		return 1;
	}
	auto it = values.find(key);
	if (it == values.end()) return 0;
	in_value = it->second;
	return 1;
}

int scan_class::int_io(int* value, const std::string& key)
{
	if (mode == 1) {
		std::string unused;
		fetch_or_get(stl_printf("%d", *value), unused, key);
		return 0;
	}
	// A key that is not found leaves *value alone, so the caller's default holds. Text is read up
	// to its first non-digit: "12abc" gives 12, and "abc" gives 0.
	std::string text;
	if (!fetch_or_get(std::string(), text, key)) return 0;
	*value = static_cast<int>(strtol(text.c_str(), nullptr, 10));
	return 1;
}

// ---------------------------------------------------------------------------

void pref_class::get_path_for_main_settings(std::string& path)
{
	std::string folder = prefs_path;
	get_OS_abs_path(os_dir_prefs, folder);  // unchanged when HOME is not set
	path = folder + kInstallerFile;
}

void pref_class::IO_set(int type, int mode)
{
	std::string path;
	if (type == 10)
		path = prefs_path + kScreenFile;
	else if (type == 12)
		path = prefs_path + kCalibrationFile;
	else
		get_path_for_main_settings(path);

	// Only a read of the screen file plants the mark, and not when alerts are off, since nobody
	// could then answer the question about it.
	scan_class s(path, mode, type == 10 && mode == 0 && !UTL_cmdline::no_alerts());
	auto text_io = [&](std::string& field, const char* key) {
		// An empty string is left out when writing, so no key stands without a value; reading
		// tries each key. The field can be both source and target because each mode uses just one
		// of them.
		if (mode != 1 || !field.empty()) s.fetch_or_get(field, field, key);
	};

	if (type == 11) {
		text_io(stls.slot(1), "_message_1");
		text_io(stls.slot(2), "_message_2");
		text_io(stls.slot(3), "_message_3");
		text_io(stls.slot(4), "_message_4");
		s.int_io(&stg.stream_count, "_stream_count");
		s.int_io(&stg.log_actions, "_log_actions");
		// The struct is a local copy, but its members are references, so values read here land in
		// the lasting proxy settings.
		pref_proxy_fields proxy = pref_proxy();
		text_io(proxy.proxy_host, "_proxy_host");
		text_io(proxy.proxy_port, "_proxy_port");
		s.int_io(&proxy.proxy_port_int, "_proxy_port_int");
		s.int_io(&stg.get_beta, "_get_beta");
	} else if (type == 10) {
		// The current window state has to be copied before the int_io calls below, which write
		// these variables and not wins.
		if (mode == 1) {
			x_res_wind_all = wins.win_w;
			y_res_wind_all = wins.win_h;
			x_res_full_all = wins.pick_w;
			y_res_full_all = wins.pick_h;
			hz_all = wins.pick_hz;
			full_all = wins.full_screen;
			mnw.prefs_found = 1;
		}
		s.int_io(&x_res_wind_pln, "_x_res_wind_PLN");
		s.int_io(&y_res_wind_pln, "_y_res_wind_PLN");
		s.int_io(&x_res_full_pln, "_x_res_full_PLN");
		s.int_io(&y_res_full_pln, "_y_res_full_PLN");
		s.int_io(&x_res_wind_wrl, "_x_res_wind_WRL");
		s.int_io(&y_res_wind_wrl, "_y_res_wind_WRL");
		s.int_io(&x_res_full_wrl, "_x_res_full_WRL");
		s.int_io(&y_res_full_wrl, "_y_res_full_WRL");
		s.int_io(&x_res_wind_all, "_x_res_wind_ALL");
		s.int_io(&y_res_wind_all, "_y_res_wind_ALL");
		s.int_io(&x_res_full_all, "_x_res_full_ALL");
		s.int_io(&y_res_full_all, "_y_res_full_ALL");
		s.int_io(&full_pln, "_is_full_PLN");
		s.int_io(&hz_pln, "_hz_full_PLN");
		s.int_io(&full_wrl, "_is_full_WRL");
		s.int_io(&hz_wrl, "_hz_full_WRL");
		s.int_io(&full_all, "_is_full_ALL");
		s.int_io(&hz_all, "_hz_full_ALL");
		// Copied back only after all keys are read, and before the range check below.
		if (mode == 0) {
			wins.win_w = x_res_wind_all;
			wins.win_h = y_res_wind_all;
			wins.pick_w = x_res_full_all;
			wins.pick_h = y_res_full_all;
			wins.pick_hz = hz_all;
			wins.full_screen = full_all;
		}
		s.int_io(&reno.vsync, "_use_vsync1");
		s.int_io(&reno.fsaa, "_alias_req");
		s.int_io(&mnw.lang, "_lang");
		s.int_io(&mnw.keylist_up, "_keylist_up");
		s.int_io(&mnw.prefs_found, "_prefs_found");
		s.int_io(&mnw.missing_strings, "_dump_untran_strings");
		// Records whether two consoles were present; a value read is not kept.
		cons.sec_mon = cons.num_cons(-1) == 2 ? 1 : 0;
		s.int_io(&cons.sec_mon, "_sec_mon_inuse");
		cons.sec_mon = 0;
		// Also catches the 0 left when no file has been read: 0 or 599 becomes 1024, while 600
		// stays.
		if (wins.win_w < 600 || wins.win_w > 9999) wins.win_w = 1024;
		if (wins.win_h < 600 || wins.win_h > 9999) wins.win_h = 768;
		// Comes last, so that the defaults replace the window size and full screen flag just read.
		if (mode == 0 && s.unsafe && !UTL_cmdline::no_alerts()) {
			is_crash_restart_ = 1;
			is_safe_mode_ = 1;
			wins.win_w = 1024;
			wins.win_h = 768;
			wins.full_screen = 0;
		}
	}
}

// The line lands after the UNSAFE mark, so the next read ends with unsafe at 0 without the file
// being rewritten.
void pref_class::mark_quit_as_auto_update() { append_line(prefs_path + kScreenFile, "AUTO_UPDATE"); }

void pref_class::confirm_safe_mode()
{
	if (UTL_cmdline::no_alerts() || !is_crash_restart_) return;
	int answer = msg_alert(
		UTL_translate_string("Aviarix crashed on its last flight. Load with DEFAULT rendering options?", 0),
		UTL_translate_string("Yes", 0), UTL_translate_string("Use the DEFAULT rendering options.", 0),
		UTL_translate_string("No", 0), UTL_translate_string("Keep the PREVIOUS rendering options.", 0));
	// Anything but the first button ends safe mode; is_crash_restart still reports the crash.
	is_safe_mode_ = answer == 1 ? 1 : 0;
}

int pref_class::is_crash_restart() { return is_crash_restart_; }

int pref_class::is_safe_mode() { return is_safe_mode_; }

int pref_class::IO_sta(int, int, std::string) { return 0; }

pref_class::~pref_class() {}
