// Program-wide records shared by every subsystem. Plain data with static
// storage: built before main() and never reallocated, so references to
// fields stay valid for the life of the process.
#pragma once

#include <fstream>
#include <ostream>
#include <string>

#include "Quorvex/GenH/zq_string.h"

// Folder of the running executable, ending in '/'; empty until start-up.
extern std::string app_path;

// The log file. Unopened until start-up opens it. Safe to write from any
// thread: each thread formats into a stream of its own, and whole lines
// reach the file one at a time.
class xer_stream {
public:
	void open(const std::string& path, std::ios_base::openmode mode = std::ios_base::out | std::ios_base::trunc);
	bool is_open() const;
	void close();
	bool fail() const;
	bool good() const { return !fail(); }

	xer_stream& write(const char* bytes, std::streamsize count);
	xer_stream& flush();

	// The calling thread's stream; its text reaches the file line by line.
	std::ostream& stream();
	operator std::ostream&() { return stream(); }

	template <class T>
	std::ostream& operator<<(const T& value)
	{
		std::ostream& s = stream();
		s << value;
		return s;
	}
	std::ostream& operator<<(std::ostream& (*manip)(std::ostream&)) { return manip(stream()); }
};
extern xer_stream xer;

// Small table of strings. Slot n (1-based) is str[n - 1]:
// slots 1 to 4 are the stored messages, slot 5 the title of the current
// interface window.
class stls_class {
public:
	std::string str[13];
	std::string& slot(int n) { return str[n - 1]; }
	~stls_class() = default;
};
extern stls_class stls;
enum { STLS_WIN_TITLE = 5 };

// Main-window and user-interface state. All zero at start.
class mnw_class {
public:
	float mouse_x, mouse_y;
	float click_x, click_y;
	int clicked[2];
	int double_click[2];
	int released[2];
	int button_down[2];
	int held_short[2];
	int held_long[2];
	int short_click[2];
	float press_time[2];
	float last_activity_time;
	int wheel_clicks;
	int lang;
	int cursor_kind;
	int new_disc;
	char platform_text[256];
	int keylist_up;
	int missing_strings;
	int prefs_found;
	int last_char;  // last typed ASCII character, 1 to 127
	int key_went_down;  // a key went down since the last pre-event procedure
	int key_held;       // from a key press to the next release
	int new_joy;        // the input-device folder changed
	~mnw_class() {}
};
extern mnw_class mnw;

// Installer settings and the state of the current install run.
class stg_class {
public:
	int target_os;          // 0 all, 1 Macintosh, 2 Windows, 3 Linux
	int log_actions;
	int install_error;
	int server_index;
	int selected_tiles[36][18];   // [longitude band][latitude band]
	int available_tiles[36][18];
	int file_action;        // 0 deleting, 1 installing, 2 already installed, 3 not needed
	float file_fraction;
	int stream_count;
	int get_beta;
	float kb_to_download;
	float kb_to_install;
	int files_to_fetch;
	int files_to_delete;
	~stg_class() {}
};
extern stg_class stg;

// 16 MiB staging area for pixel uploads on the main thread.
enum { SCRATCH_BYTES = 16 * 1024 * 1024 };
extern unsigned char* scratch_array;
extern int scratch_dx, scratch_dy;
unsigned char* scratch_block();  // the static block start-up points scratch_array at

extern float lookup_sin[361];
extern float lookup_cos[361];
void fill_trig_tables();

// Per-frame key flags, cleared before every turn of the main loop.
extern int return_hit, escape_hit, delete_hit;

extern int ogl_inited;
extern int plot_init_lights;
extern float wx, wy, wx1, wy1;
