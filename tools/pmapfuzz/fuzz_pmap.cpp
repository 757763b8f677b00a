// libFuzzer target: arbitrary bytes as a settings-map section. The reader
// must stay inside the bytes, stop on a line it does not know, and what it
// read must go out again.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Quorvex/UTL/UTL_pmap.h"
#include "Quorvex/objects/xmap.h"

// Only the scanners of the view are used; the view's file handling is not
// linked in.
xmap_class::xmap_class(const std::string&, int64_t, int64_t)
	: swap(0), begin(nullptr), cursor(nullptr), end(nullptr), fd(-1), borrowed(1), scan_overflow(0)
{
}
xmap_class::~xmap_class() {}

void str_replace_all(std::string& s, const std::string& from, const std::string& to)
{
	if (from.empty()) return;
	for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
		s.replace(at, from.size(), to);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// An exact-size copy, so any read past the end is caught.
	std::vector<char> bytes(data, data + size);
	char* p = bytes.empty() ? nullptr : bytes.data();
	xmap_class view("", 0, 0);
	view.begin = view.cursor = p;
	view.end = p ? p + size : nullptr;
	io_pmap_class m(IO_read);
	int r = view.begin ? m.read_from_disk(view, "END") : 1;
	if (r != 0 && r != 1) abort();
	if (view.cursor < view.begin || view.cursor > view.end) abort();
	if (r == 0 && view.cursor == view.end) abort();
	for (const auto& [key, value] : m.map) {
		if (key.find_first_of(" \t\r\n") != std::string::npos) abort();
		int i = 0;
		float f = 0;
		io_pmap_class typed(IO_read);
		typed.map = m.map;
		typed.io_obj(i, key);
		typed.io_obj(f, key);
		(void)value;
	}
	std::ofstream out("/dev/null");
	m.write_to_disk(out);
	return 0;
}
