// The disc version file's reader, apart from everything else of the disc
// code so that it can be fuzzed on its own.
#include "Quorvex/UTL/UTL_dvd.h"
#include "Quorvex/objects/xmap.h"

bool UTL_is_folder_name(const std::string& name)
{
	if (name.empty() || name == "." || name == "..") return false;
	for (unsigned char c : name)
		if (c == '/' || c < 0x20) return false;
	return true;
}

int UTL_parse_dvd_version(xmap_class& v, sim_info_struct& info, std::vector<std::string>* refused)
{
	static const int versions[] = {1000, 0};
	if (v.check_file(file_type_text, versions, "DVD", nullptr) != 1000) return 7;
	while (v.cursor < v.end) {
		if (v.TXT_str_scan_match("VERSION", 1, 0)) {
			std::string name;
			v.TXT_str_scan_eoln(&name);
			// The name becomes a folder under the disc's root and a part of
			// every source path: anything but one plain name is refused, and
			// the disc then reads as no installation disc.
			if (UTL_is_folder_name(name)) {
				info.version_folder = name;
			} else {
				info.version_folder.clear();
				if (refused) refused->push_back(name);
			}
		} else {
			std::string line;
			v.TXT_str_scan_eoln(&line);
			if (!line.empty()) info.disc_lines.push_back(line);
		}
	}
	return 0;
}
