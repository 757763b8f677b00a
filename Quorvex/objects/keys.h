// Key bindings and keyboard entry: every key event of the window ends in
// keys_class::handle_key, which offers it to the focused control, raises
// the frame's Return, Escape and Delete flags and runs the bindings.
#pragma once

#include <string>
#include <vector>

enum { kwzn_ShiftFlag = 1, kwzn_OptionAltFlag = 2, kwzn_ControlFlag = 4 };

extern const char* OPT_STR;

struct key_name_row {
	int code;
	const char* code_name;
	const char* name;
};
struct char_translation_row {
	int character;
	int code;
	int shift;
};
extern const key_name_row kKeyNameTable[];       // 110 rows, then zeros
extern const char_translation_row kCharTranslations[];  // 103 rows, then zeros

struct key_binding {
	int key;
	int flags;  // exactly the Shift/Alt/Control bits that must be held
	int cmnd;
	int held;
};

class keys_class {
public:
	int last_key = 0;
	int last_flags = 0;
	std::vector<key_binding> bindings;

	void handle_key(int character, int vkey, int flags);
	void execute_key_cmnd(int vkey, int flags);
	void run_repeat_keys();
	// 0 builds the default bindings; anything else does nothing.
	void keys_io(int mode);
	int key_bound_to(int vkey, int flags);
	std::string get_key_for_cmnd(int cmnd);

	static std::string vkey_to_str(int vkey);
	static std::string vkey_to_code(int vkey);
	static int str_to_vkey(std::string name);
	static std::string flag_to_str(int flags);
	static std::string flag_to_code(int flags);
	static int str_to_flag(std::string text);
	static int ascii_to_vkey(int character, int& vkey, int& flags);
};

extern keys_class keys;

// Whether Return or Escape may close the current window.
int can_zap();
