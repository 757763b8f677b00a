// The command table: every action a key, a menu or another part of the
// program can trigger, by index and by a '/'-separated path.
#pragma once

#include <map>
#include <string>
#include <vector>

struct cmnd_default_struct {
	const char* enum_name;
	const char* path;
	const char* description;
	int type;
	int key;    // default key code, 0 for none
	int flags;  // default modifiers: 0 none, 1 shift, 4 control
};

enum { cmnd_default_count = 40 };
extern const cmnd_default_struct default_commands[cmnd_default_count];

class cmnd_class {
public:
	cmnd_class();
	~cmnd_class();

	// The alias's index, else the first command with exactly that path, else 0.
	int get_cmnd_by_name(const std::string& name);
	// Appends a run-time command and returns its index.
	int add_cmd(const std::string& path, const std::string& description);
	void alias_cmd(const std::string& name, int index);
	// Extends partial to the longest prefix shared by every path that starts
	// with it; 0 (partial unchanged) when none does.
	int tab_complete_cmnd(std::string& partial);
	// Paths that hold every blank-separated word of filter, ignoring case.
	void get_cmnds_by_filter(const std::string& filter, std::vector<std::string>& out);
	// The distinct next steps below prefix, in order of first appearance;
	// a step that leads to further commands ends in '/'.
	void get_cmds_in_path(const std::string& prefix, std::vector<std::string>& out);
	// Runs every description through the translator so that missing ones get
	// recorded; returns the number of commands.
	int try_all_desc_translations();

	// Key-binding hooks; commands do nothing in this program.
	void press_always(int cmd);
	void press_one(int cmd);
	void release_one(int cmd);
	void single_press(int cmd);
	void refresh_it_HACK(int cmd);
	void refresh_all_HACK();

	std::vector<std::string> enum_names;
	std::vector<std::string> paths;
	std::vector<std::string> descriptions;
	std::vector<int> types;
	std::vector<int> counts;      // 0 at creation, never changed here
	std::vector<float> values;    // -1 at creation, never changed here
	std::map<std::string, int> aliases;
};

extern cmnd_class cmnd;
