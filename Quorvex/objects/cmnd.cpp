#include "Quorvex/objects/cmnd.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "Quorvex/UTL/UTL_translate.h"

// Keys: 32 space, 37 left, 38 up, 39 right, 40 down, 69 E, 70 F, 81 Q,
// 82 R, 176 equal, 177 minus, 183 comma, 185 period.
const cmnd_default_struct default_commands[cmnd_default_count] = {
	{"cmnd_nothing", "sim/none/none", "Do nothing at all!", 3, 0, 0},
	{"cmnd_scrshot", "sim/operation/screenshot", "Take a screenshot.", 2, 32, 1},
	{"cmnd_qtim", "sim/operation/quicktime_record_toggle", "Toggle recording of QuickTime movie.", 2, 32, 4},
	{"cmnd_quit", "sim/operation/quit", "Quit the simulation.", 2, 0, 0},
	{"cmnd_gen_lft", "sim/general/left", "General command: left.", 3, 37, 0},
	{"cmnd_gen_rgt", "sim/general/right", "General command: right.", 3, 39, 0},
	{"cmnd_gen_up", "sim/general/up", "General command: up.", 3, 38, 0},
	{"cmnd_gen_dn", "sim/general/down", "General command: down.", 3, 40, 0},
	{"cmnd_gen_for", "sim/general/forward", "General command: forward.", 3, 185, 0},
	{"cmnd_gen_aft", "sim/general/backward", "General command: backward.", 3, 183, 0},
	{"cmnd_gen_zoom_in", "sim/general/zoom_in", "General command: zoom in.", 3, 176, 0},
	{"cmnd_gen_zoom_out", "sim/general/zoom_out", "General command: zoom out.", 3, 177, 0},
	{"cmnd_gen_fast_lft", "sim/general/left_fast", "General command: left fast.", 3, 37, 1},
	{"cmnd_gen_fast_rgt", "sim/general/right_fast", "General command: right fast.", 3, 39, 1},
	{"cmnd_gen_fast_up", "sim/general/up_fast", "General command: up fast.", 3, 38, 1},
	{"cmnd_gen_fast_dn", "sim/general/down_fast", "General command: down fast.", 3, 40, 1},
	{"cmnd_gen_fast_for", "sim/general/forward_fast", "General command: forward fast.", 3, 185, 1},
	{"cmnd_gen_fast_aft", "sim/general/backward_fast", "General command: backward fast.", 3, 183, 1},
	{"cmnd_gen_fast_zoom_in", "sim/general/zoom_in_fast", "General command: zoom in fast.", 3, 176, 1},
	{"cmnd_gen_fast_zoom_out", "sim/general/zoom_out_fast", "General command: zoom out fast.", 3, 177, 1},
	{"cmnd_gen_slow_lft", "sim/general/left_slow", "General command: left slow.", 2, 37, 4},
	{"cmnd_gen_slow_rgt", "sim/general/right_slow", "General command: right slow.", 2, 39, 4},
	{"cmnd_gen_slow_up", "sim/general/up_slow", "General command: up slow.", 2, 38, 4},
	{"cmnd_gen_slow_dn", "sim/general/down_slow", "General command: down slow.", 2, 40, 4},
	{"cmnd_gen_slow_for", "sim/general/forward_slow", "General command: forward slow.", 2, 185, 4},
	{"cmnd_gen_slow_aft", "sim/general/backward_slow", "General command: backward slow.", 2, 183, 4},
	{"cmnd_gen_slow_zoom_in", "sim/general/zoom_in_slow", "General command: zoom in slow.", 2, 176, 4},
	{"cmnd_gen_slow_zoom_out", "sim/general/zoom_out_slow", "General command: zoom out slow.", 2, 177, 4},
	{"cmnd_rot_up", "sim/general/rot_up", "General command: tilt up.", 3, 82, 0},
	{"cmnd_rot_dn", "sim/general/rot_down", "General command: tilt down.", 3, 70, 0},
	{"cmnd_rot_lft", "sim/general/rot_left", "General command: pan left.", 3, 81, 0},
	{"cmnd_rot_rgt", "sim/general/rot_right", "General command: pan right.", 3, 69, 0},
	{"cmnd_rot_fast_up", "sim/general/rot_up_fast", "General command: tilt up fast.", 3, 82, 1},
	{"cmnd_rot_fast_dn", "sim/general/rot_down_fast", "General command: tilt down fast.", 3, 70, 1},
	{"cmnd_rot_fast_lft", "sim/general/rot_left_fast", "General command: pan left fast.", 3, 81, 1},
	{"cmnd_rot_fast_rgt", "sim/general/rot_right_fast", "General command: pan right fast.", 3, 69, 1},
	{"cmnd_rot_slow_up", "sim/general/rot_up_slow", "General command: tilt up slow.", 2, 82, 4},
	{"cmnd_rot_slow_dn", "sim/general/rot_down_slow", "General command: tilt down slow.", 2, 70, 4},
	{"cmnd_rot_slow_lft", "sim/general/rot_left_slow", "General command: pan left slow.", 2, 81, 4},
	{"cmnd_rot_slow_rgt", "sim/general/rot_right_slow", "General command: pan right slow.", 2, 69, 4},
};

cmnd_class cmnd;

namespace {
bool starts_with(const std::string& s, const std::string& prefix)
{
	return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

std::string lower(std::string s)
{
	for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
	return s;
}
}  // namespace

cmnd_class::cmnd_class()
	: enum_names(cmnd_default_count), paths(cmnd_default_count), descriptions(cmnd_default_count),
	  types(cmnd_default_count, 0), counts(cmnd_default_count, 0), values(cmnd_default_count, -1.0f)
{
	for (int r = 0; r < cmnd_default_count; ++r) {
		enum_names[r] = default_commands[r].enum_name;
		paths[r] = default_commands[r].path;
		descriptions[r] = default_commands[r].description;
		types[r] = default_commands[r].type;
	}
}

cmnd_class::~cmnd_class() {}

int cmnd_class::get_cmnd_by_name(const std::string& name)
{
	auto a = aliases.find(name);
	if (a != aliases.end()) return a->second;
	for (size_t i = 0; i < paths.size(); ++i)
		if (paths[i] == name) return static_cast<int>(i);
	return 0;
}

int cmnd_class::add_cmd(const std::string& path, const std::string& description)
{
	int index = static_cast<int>(paths.size());
	enum_names.push_back("DYNAMIC");
	paths.push_back(path);
	descriptions.push_back(description);
	types.push_back(2);
	counts.push_back(0);
	values.push_back(-1.0f);
	return index;
}

void cmnd_class::alias_cmd(const std::string& name, int index) { aliases[name] = index; }

int cmnd_class::tab_complete_cmnd(std::string& partial)
{
	bool found = false;
	std::string common;
	for (const std::string& p : paths) {
		if (!starts_with(p, partial)) continue;
		if (!found) {
			common = p;
			found = true;
			continue;
		}
		size_t n = 0;
		while (n < common.size() && n < p.size() && common[n] == p[n]) ++n;
		common.resize(n);
	}
	if (!found) return 0;
	partial = common;
	return 1;
}

void cmnd_class::get_cmnds_by_filter(const std::string& filter, std::vector<std::string>& out)
{
	std::vector<std::string> words;
	std::string word;
	for (char c : filter + " ") {
		if (isspace(static_cast<unsigned char>(c))) {
			if (!word.empty()) words.push_back(lower(word));
			word.clear();
		} else {
			word += c;
		}
	}
	out.clear();
	for (const std::string& p : paths) {
		std::string lp = lower(p);
		if (std::all_of(words.begin(), words.end(), [&](const std::string& w) { return lp.find(w) != std::string::npos; }))
			out.push_back(p);
	}
}

void cmnd_class::get_cmds_in_path(const std::string& prefix, std::vector<std::string>& out)
{
	out.clear();
	std::set<std::string> listed;
	for (const std::string& p : paths) {
		if (p.size() <= prefix.size() || !starts_with(p, prefix)) continue;
		size_t slash = p.find('/', prefix.size());
		std::string step = slash == std::string::npos ? p.substr(prefix.size())
													  : p.substr(prefix.size(), slash + 1 - prefix.size());
		if (listed.insert(step).second) out.push_back(step);
	}
}

int cmnd_class::try_all_desc_translations()
{
	for (const std::string& d : descriptions)
		if (!d.empty()) (void)UTL_translate_string(d, 0);
	return static_cast<int>(paths.size());
}

void cmnd_class::press_always(int) {}
void cmnd_class::press_one(int) {}
void cmnd_class::release_one(int) {}
void cmnd_class::single_press(int) {}
void cmnd_class::refresh_it_HACK(int) {}
void cmnd_class::refresh_all_HACK() {}
