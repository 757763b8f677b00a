// The registry of installations: one folder per line in the preferences
// folder, appended to and never pruned.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "Installer-f/main.h"
#include "Installer-f/wizard.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_globals.h"

namespace {
const char* const registry_name = "aviarix_install_10.txt";

// The lines of the registry, whatever their length, each cut at its first
// NUL, CR or LF.
template <class F>
void read_lines(FILE* f, F each)
{
	char* buf = nullptr;
	size_t size = 0;
	ssize_t n;
	while ((n = getline(&buf, &size, f)) >= 0) {
		std::string line(buf, static_cast<size_t>(n));
		size_t end = line.find_first_of(std::string("\0\r\n", 3));
		if (end != std::string::npos) line.resize(end);
		each(line);
	}
	free(buf);
}
}  // namespace

bool tidy_folder_path(std::string& path)
{
	if (path.empty()) return true;
	const bool absolute = path[0] == '/';
	bool climbs = false;
	std::string out = absolute ? "/" : "";
	size_t start = 0;
	while (start <= path.size()) {
		size_t slash = path.find('/', start);
		if (slash == std::string::npos) slash = path.size();
		const std::string part = path.substr(start, slash - start);
		if (part == "..") climbs = true;
		if (!part.empty() && part != ".") out += part + "/";
		start = slash + 1;
	}
	path = out;
	return !climbs;
}

void locate_all_aviarixes()
{
	all_virelds.clear();
	std::string prefs;
	get_OS_abs_path(os_dir_prefs, prefs);
	if (prefs.empty()) {
		xer << "WARNING: registration of this vireld folder failed!\n";
		return;
	}
	FILE* f = fopen((prefs + registry_name).c_str(), "r");
	if (!f) return;
	read_lines(f, [](std::string line) {
		// Only absolute folders that stay where they say: an empty or
		// relative line would name a folder beside the installer, and "Run"
		// would start a program there; a ".." could lead anywhere.
		if (line.empty() || line[0] != '/') return;
		if (!tidy_folder_path(line)) return;
		if (dir_exists(line)) all_virelds.push_back(line);
	});
	fclose(f);
}

int register_new_aviarix()
{
	std::string prefs;
	get_OS_abs_path(os_dir_prefs, prefs);
	if (prefs.empty()) {
		xer << "WARNING: registration of this vireld folder failed!\n";
		return 0;
	}
	const std::string path = prefs + registry_name;
	if (FILE* f = fopen(path.c_str(), "r")) {
		bool found = false;
		read_lines(f, [&](const std::string& line) { found = found || line == dest_dir_path; });
		fclose(f);
		if (found) return 0;
	}
	FILE* f = fopen(path.c_str(), "a");
	if (!f) {
		xer << "WARNING: could not append registration file: " << path << "\n";
		return 0;
	}
	fprintf(f, "%s\n", dest_dir_path.c_str());
	return fclose(f) == 0 ? 1 : 0;
}

void unregister_aviarix(const std::string& folder)
{
	std::string prefs;
	get_OS_abs_path(os_dir_prefs, prefs);
	if (prefs.empty()) return;
	const std::string path = prefs + registry_name;
	FILE* f = fopen(path.c_str(), "r");
	if (!f) return;
	// Every line as it is, byte for byte, but the last one naming folder.
	std::vector<std::string> lines;
	char* buf = nullptr;
	size_t size = 0;
	ssize_t n;
	while ((n = getline(&buf, &size, f)) >= 0) lines.emplace_back(buf, static_cast<size_t>(n));
	free(buf);
	fclose(f);
	size_t k = lines.size();
	while (k > 0 && lines[k - 1] != folder + "\n") --k;
	if (k == 0) return;
	lines.erase(lines.begin() + static_cast<long>(k - 1));
	const std::string temp = path + ".new";
	FILE* out = fopen(temp.c_str(), "w");
	if (!out) return;
	bool ok = true;
	for (const std::string& line : lines) ok = ok && fwrite(line.data(), 1, line.size(), out) == line.size();
	ok = fclose(out) == 0 && ok;
	if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
		unlink(temp.c_str());
		xer << "WARNING: could not remove " << folder << " from the registration file.\n";
	}
}

int path_is_to_a_sim()
{
	if (dest_dir_path.empty() || dest_dir_path.back() != '/') return 0;
	std::vector<std::string> names;
	std::vector<int> kinds;
	opensave_getitems(dest_dir_path, 0, names, kinds);
	if (names.empty()) return 0;
	static const char* const words[] = {"Airfoils", "Instructions", "Output", "Resources"};
	bool found[4] = {};
	for (size_t i = 0; i < names.size() && i < kinds.size(); ++i)
		if (kinds[i] == 1)
			for (int k = 0; k < 4; ++k)
				if (names[i].find(words[k]) != std::string::npos) found[k] = true;
	return found[0] && found[1] && found[2] && found[3];
}
