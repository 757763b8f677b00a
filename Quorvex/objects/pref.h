// Preference files: the shared header (version 10), then one "key value"
// line per setting. Any key can be overridden for one run with the option
// "--pref:" + key.
#pragma once

#include <map>
#include <string>

#include "Quorvex/objects/xmap.h"

// One preference file being read (mode 0) or written (mode 1). In write
// mode the stream is the file, which takes its place when it is closed.
class scan_class : public ouf_stream {
public:
	int unsafe = 0;  // an "UNSAFE" line was read and no "AUTO_UPDATE" after it
	int mode;
	std::map<std::string, std::string> values;

	// Reading with mark_unsafe appends an "UNSAFE" line to the file afterwards.
	scan_class(const std::string& path, int mode, int mark_unsafe);
	~scan_class() override;

	// Write mode writes "key out_value"; read mode sets in_value from the
	// command line or the file and returns 1 when found.
	int fetch_or_get(const std::string& out_value, std::string& in_value, const std::string& key);
	int int_io(int* value, const std::string& key);
};

class pref_class {
public:
	// type 10 screen settings, 11 installer settings, 12 calibration;
	// mode 0 reads, 1 writes.
	void IO_set(int type, int mode);
	void get_path_for_main_settings(std::string& path);
	void mark_quit_as_auto_update();
	void confirm_safe_mode();
	static int is_crash_restart();
	static int is_safe_mode();
	int IO_sta(int, int, std::string);
	~pref_class();
};

extern pref_class pref;
