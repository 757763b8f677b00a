// libFuzzer target: arbitrary bytes as a disc version file. Checks that the
// reader stays inside the bytes and never takes a VERSION that is not one
// folder name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_dvd.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/UTL/UTL_resource.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/xmap.h"

// The view is handed the bytes directly: nothing of the file layer, the
// log or the alerts is reached, so they are only stubs here.
std::string app_path;
xer_stream xer;
std::ostream& xer_stream::stream() { abort(); }
xer_stream& xer_stream::flush() { return *this; }
void __MACIBM_alert(int, const std::string&, const std::string&, const std::string&, const std::string&, int, const char*,
	int)
{
	abort();
}
int UTL_path_is_resource(std::string&) { return 0; }
char* UTL_resource_get_memory(const std::string&, int&) { return nullptr; }
void UTL_total_mem_fail_msg() {}
int FILE_create_beside(const std::string&, std::string&, std::string&) { return -1; }
int FILE_open_regular(const std::string&) { return -1; }
void get_path_with_path(std::string&, const std::string&) {}
bool is_path_full(const std::string&) { return true; }
int make_folder(const std::string&) { return 0; }
void set_path_to_full(std::string&) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// A copy of exactly size bytes, so that any read past the end is caught.
	std::vector<char> bytes(data, data + size);
	xmap_class v("", 0, 0);
	v.begin = v.cursor = bytes.data();
	v.end = bytes.data() + size;
	v.borrowed = 1;
	sim_info_struct info;
	std::vector<std::string> refused;
	int r = UTL_parse_dvd_version(v, info, &refused);
	if (r != 0 && r != 7) abort();
	if (!info.version_folder.empty() && !UTL_is_folder_name(info.version_folder)) abort();
	for (const std::string& line : info.disc_lines)
		if (line.empty() || memchr(line.data(), '\n', line.size()) || memchr(line.data(), '\r', line.size())) abort();
	v.begin = v.cursor = v.end = nullptr;
	return 0;
}
