/*
 * Reads files and embedded resources as byte ranges and writes files through a temporary one.
 * retry fills begin, cursor and end, check_file reads the header at the front, and the scanners
 * then move the same cursor through the body. conditional_scanner works on such a view too, so it
 * shares one position with its caller. On the writing side ouf_open puts the header into an
 * ouf_stream, and io_file picks the side by its mode.
 */
#include "Quorvex/objects/xmap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/UTL/UTL_resource.h"
#include "Quorvex/objects/alrt.h"

namespace {
// mmap takes only offsets on a page boundary, so retry rounds its offset down to a multiple of
// this. At 0 the offset is passed on as given.
int granularity = 0;
// Where an open view with no bytes points: non-null, and never unmapped.
char no_bytes[1];
}  // namespace

void xmap_class::set_granularity(int bytes) { granularity = bytes; }

xmap_class::xmap_class(const std::string& p, int64_t offset, int64_t length)
	: swap(0), begin(nullptr), cursor(nullptr), end(nullptr), fd(-1), borrowed(0), scan_overflow(0)
{
	if (!p.empty()) retry(p, offset, length);
}

xmap_class::~xmap_class() { close(); }

// A held descriptor marks the bytes as a mapping, so fd must still be set when they are released.
// The length to unmap is end - begin: nothing may move those two while a file is open.
void xmap_class::close()
{
	if (!borrowed && begin) {
		if (fd != -1) {
			if (begin != no_bytes) munmap(begin, static_cast<size_t>(end - begin));
		} else {
			free(begin);
		}
	}
	if (fd != -1) ::close(fd);
	begin = cursor = end = nullptr;
	fd = -1;
	borrowed = 0;
	scan_overflow = 0;
}

// Returns begin, but the byte asked for is at cursor. With a granularity of 4096, offset 5000 and
// length 100, rem is 904: 1004 bytes are mapped from 4096 and cursor starts at begin + 904. A
// resource is given whole, whatever offset and length say.
char* xmap_class::retry(const std::string& p, int64_t offset, int64_t length)
{
	int64_t rem = granularity ? offset % granularity : 0;
	int64_t map_len = length ? length + rem : 0;
	path = p;
	std::string name = p;
	bool resource = UTL_path_is_resource(name);
	if (!resource && !is_path_full(name)) {
		if (!app_path.empty() && name.find(app_path) != std::string::npos)
			__MACIBM_alert(0, "retry: We are getting a file string that is not Vireld relative!",
				"This is illegal! All paths must be Vireld relative!", "The path in question is:", name, 3,
				"Quorvex/objects/xmap", 166);
		if (name.find_first_of(":\\") != std::string::npos)
			__MACIBM_alert(0, "OOPS!", "I got a bad dirchar! I only want '/'!", "The path in question is:", name,
				3, "Quorvex/objects/xmap", 172);
	}
	close();

	if (resource) {
		int size = 0;
		char* bytes = UTL_resource_get_memory(name, size);
		if (!bytes) return nullptr;
		begin = cursor = bytes;
		end = bytes + size;
		borrowed = 1;
		return begin;
	}

	set_path_to_full(name);
	// Only a regular file is a file to read: a FIFO would block the caller
	// (at start-up, before any window) and a device has no size to map.
	fd = FILE_open_regular(name);
	if (fd < 0) {
		fd = -1;
		return nullptr;
	}
	struct stat st;
	if (fstat(fd, &st) != 0) {
		::close(fd);
		fd = -1;
		return nullptr;
	}
	int64_t start = offset - rem;
	if (map_len == 0) map_len = static_cast<int64_t>(st.st_size) - start;
	// mmap refuses a length of zero, so an empty range gets the placeholder address. The non-null
	// result tells it from a file that could not be opened; check_file still answers 0.
	if (map_len <= 0) {
		// An empty file read from its start is no fault: releases hold many.
		if (map_len < 0 || start > 0)
			xer << "Warning: remaining file space is " << map_len << " and offset is " << start << " for file "
				<< name << "\n";
		begin = cursor = end = no_bytes;
		return begin;
	}
	void* bytes = mmap(nullptr, static_cast<size_t>(map_len), PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
	if (bytes == MAP_FAILED) {
		// Saved first because the output below may change errno.
		int err = errno;
		xer << "Mem file error.  Err=" << err << ", file=" << name << "\n";
		if (err == ENOMEM) UTL_total_mem_fail_msg();
		return nullptr;
	}
	begin = static_cast<char*>(bytes);
	end = begin + map_len;
	cursor = begin + rem;
	return begin;
}

// A read past the end leaves dst and cursor untouched. With swap set, each whole group of four
// bytes is reversed, 01 02 03 04 becoming 04 03 02 01, so it suits runs of 32-bit values; with n =
// 6 the last two bytes keep their order.
void xmap_class::read_n_rev(void* dst, int n)
{
	if (n < 0 || !cursor || end - cursor < n) {
		__MACIBM_alert(0, "Invalid read_n_rev read!", "", "", "", 3, "Quorvex/objects/xmap", 85);
		return;
	}
	memcpy(dst, cursor, static_cast<size_t>(n));
	cursor += n;
	if (swap == 1) {
		unsigned char* b = static_cast<unsigned char*>(dst);
		for (int i = 0; i + 4 <= n; i += 4) {
			std::swap(b[i], b[i + 3]);
			std::swap(b[i + 1], b[i + 2]);
		}
	}
}

int xmap_class::TXT_str_scan_match_no_inline(const char* word, int eoln_ok, char delim)
{
	return TXT_str_scan_match(word, eoln_ok, delim);
}

// Gathers the digits into one whole number and scales it at the end: "-12.5" gives 125, one
// decimal and sign -1. A sign counts wherever it stands, and the last one wins. There is no
// exponent: "1e3" reads as 633, the e counting as the digit 53.
float xmap_class::TXT_flt_scan_no_inline()
{
	TXT_skip_blanks();
	if (cursor >= end || TXT_is_eoln(*cursor)) return 0.0f;
	long double value = 0;
	int decimals = 0;
	bool point = false;
	long double sign = 1;
	while (cursor < end && !TXT_is_blank(*cursor) && !TXT_is_eoln(*cursor)) {
		char c = *cursor++;
		if (c == '-')
			sign = -1;
		else if (c == '+')
			sign = 1;
		else if (c == '.')
			point = true;
		else {
			value = value * 10 + (static_cast<signed char>(c) - 48);
			if (point) ++decimals;
		}
	}
	float scale = static_cast<float>(powl(10.0L, decimals));
	long double exact = value / scale * sign;
	float result = static_cast<float>(exact);
	if (!std::isfinite(exact) || !std::isfinite(result)) {
		scan_overflow = 1;
		return 0.0f;
	}
	return result;
}

// CR and LF are counted apart and the larger count wins, so a CR LF pair is one line: after two
// such pairs both counts are 2 and the answer is 3.
int xmap_class::TXT_line_num() const
{
	int cr = 0, lf = 0;
	for (const char* p = begin; p && p < cursor; ++p) {
		if (*p == '\r') ++cr;
		if (*p == '\n') ++lf;
	}
	return 1 + (cr > lf ? cr : lf);
}

void xmap_class::TXT_xer_line() const
{
	const char* s = cursor;
	const char* e = cursor;
	if (s) {
		while (s > begin && s[-1] != '\r' && s[-1] != '\n') --s;
		while (e < end && *e != '\r' && *e != '\n') ++e;
	}
	xer << path << ":" << TXT_line_num() << "\n" << std::string(s, e) << "\n";
	xer.flush();
}

int xmap_class::check_file(int type, const int* versions, const char* word, std::string* rest)
{
	if (type != file_type_binary && type != file_type_text) {
		__MACIBM_alert(0, "Bad check_file type!", path, "", "", 3, "Quorvex/objects/xmap", 41);
		return 0;
	}
	if (!begin || begin == end) return 0;
	cursor = begin;
	int version = 0;
	if (type == file_type_binary) {
		if (*cursor != 'i' && *cursor != 'a') return 0;
		// swap stays set so that read_n_rev reverses the body too. Version bytes 00 00 00 01 load
		// as 0x01000000 on a little-endian machine and are turned into 1.
		swap = *cursor == 'a' ? 1 : 0;
		++cursor;
		if (end - cursor >= 4) {
			uint32_t v;
			memcpy(&v, cursor, 4);
			if (swap) v = __builtin_bswap32(v);
			version = static_cast<int>(v);
			cursor += 4;
		}
	} else {
		if (end - begin > 3 && static_cast<unsigned char>(begin[0]) == 0xEF &&
			static_cast<unsigned char>(begin[1]) == 0xBB && static_cast<unsigned char>(begin[2]) == 0xBF)
			cursor += 3;
		if (cursor >= end) return 0;
		char letter = *cursor;
		TXT_str_scan_eoln(nullptr);
		if (letter != 'I' && letter != 'A') return 0;
		version = TXT_int_scan();
		TXT_str_scan_eoln(rest);
	}
	// Zero ends the list, so a version of 0, as left by a binary file too short to hold one, is
	// never accepted.
	bool accepted = false;
	for (const int* v = versions; v && *v; ++v)
		if (*v == version) accepted = true;
	if (!accepted) return 0;
	if (!word) return version;
	if (!TXT_str_scan_match(word, 1, 0)) return 0;
	TXT_str_scan_eoln(nullptr);
	return version;
}

// ---------------------------------------------------------------------------

conditional_scanner::conditional_scanner(xmap_class* v, const conditional_t* c) : view(v), conditions(c)
{
	states.push_back(1);
	scan_more();
}

// Values have to be 0 or 1 for 1 - value to negate them. An unknown name is reported and counts as
// true, with NOT or without.
int conditional_scanner::get_conditional(bool negate)
{
	for (const conditional_t* row = conditions; row && row->name; ++row)
		if (view->TXT_str_scan_match(row->name, 1, 0)) return negate ? 1 - row->value : row->value;
	xer << "ERROR: unknown variable for IF statement.\n";
	view->TXT_xer_line();
	return 1;
}

int conditional_scanner::read_condition(bool negate)
{
	int holds = get_conditional(negate);
	// Past the name, also one that is not in the table, so that it is not
	// taken for a line of data.
	while (view->cursor < view->end && !xmap_class::TXT_is_blank(*view->cursor) &&
		!xmap_class::TXT_is_eoln(*view->cursor))
		++view->cursor;
	return holds;
}

// Works through directives and switched-off lines. Keywords are matched at the cursor, so it has
// to be called at the start of a line.
void conditional_scanner::scan_more()
{
	for (;;) {
		if (view->cursor >= view->end) return;
		view->TXT_skip_blanks();
		if (view->TXT_str_scan_match("IF", 0, 0)) {
			bool negate = view->TXT_str_scan_match("NOT", 0, 0) != 0;
			int holds = read_condition(negate);
			int top = states.back();
			// An IF inside a block that is off gets 0, which no ELSE can turn on; its condition is
			// still read to move the cursor past it.
			states.push_back(top > 0 ? (holds ? 1 : -1) : 0);
			continue;
		}
		if (view->TXT_str_scan_match("ELSE", 1, 0)) {
			int& top = states.back();
			if (states.size() == 1) {
				xer << "WARNING: ELSE statement is not inside an IF statement.\n";
				view->TXT_xer_line();
			} else if (top == 2 || top == -2) {
				xer << "WARNING: more than one ELSE statement for an IF statement.\n";
				view->TXT_xer_line();
			} else if (view->TXT_str_scan_match("IF", 0, 0)) {
				bool negate = view->TXT_str_scan_match("NOT", 0, 0) != 0;
				int holds = read_condition(negate);
				// Only a chain with no branch taken yet stands at -1. With A and B both true, IF
				// A, ELSE IF B, ELSE goes through 1, 0 and -2, so just the first branch is used.
				if (top == -1)
					top = holds ? 1 : -1;
				else
					top = 0;
			} else {
				top = top == -1 ? 2 : -2;
			}
			continue;
		}
		if (view->TXT_str_scan_match("ENDIF", 1, 0)) {
			if (states.size() == 1) {
				xer << "WARNING: ENDIF in file is not matched by an IF statement.\n";
				view->TXT_xer_line();
			} else {
				states.pop_back();
			}
			view->TXT_str_scan_eoln(nullptr);
			continue;
		}
		if (states.back() > 0) return;
		view->TXT_str_scan_eoln(nullptr);
	}
}

// ---------------------------------------------------------------------------

ouf_stream::~ouf_stream() { close(); }

bool ouf_stream::open_replacing(const std::string& target, std::ios_base::openmode mode)
{
	close();
	std::string temp, final_path;
	int fd = FILE_create_beside(target, temp, final_path);
	if (fd < 0) {
		setstate(std::ios_base::failbit);
		return false;
	}
	// Keep the mode of the file being replaced.
	struct stat st;
	if (stat(final_path.c_str(), &st) == 0) fchmod(fd, st.st_mode & 0777);
	::close(fd);
	std::ofstream::open(temp, mode | std::ios_base::out | std::ios_base::trunc);
	if (!is_open()) {
		unlink(temp.c_str());
		return false;
	}
	// Set only now, because close takes a non-empty temp_path_ as a replacement still to be
	// finished.
	temp_path_ = temp;
	final_path_ = final_path;
	return true;
}

void ouf_stream::close()
{
	// Closing flushes the buffer and records a failure in the stream state, so good() has to be
	// asked after it. The names cleared below make a second close do nothing.
	if (is_open()) std::ofstream::close();
	if (temp_path_.empty()) return;
	if (good() && rename(temp_path_.c_str(), final_path_.c_str()) != 0) setstate(std::ios_base::failbit);
	if (!good()) unlink(temp_path_.c_str());
	temp_path_.clear();
	final_path_.clear();
}

int ouf_open(ouf_stream* out, std::string path, int type, int version, std::string notice)
{
	if (type != file_type_binary && type != file_type_text) {
		__MACIBM_alert(0, "Bad ouf_open type!", path, "", "", 3, "Quorvex/Files/FILE_ops", 1285);
		return 0;
	}
	std::string full_path = path;
	set_path_to_full(full_path);
	// Lowercases the last three characters: "data.TXT" is saved as "data.txt".
	if (full_path.size() > 3)
		for (size_t i = full_path.size() - 3; i < full_path.size(); ++i)
			if (full_path[i] >= 'A' && full_path[i] <= 'Z') full_path[i] = static_cast<char>(full_path[i] + 32);
	for (int attempt = 0; attempt < 2; ++attempt) {
		out->clear();
		out->close();
		out->clear();
		if (type == file_type_binary) {
			if (out->open_replacing(full_path, std::ios_base::binary)) {
				out->put('i');
				// Split by shifts, so the low byte comes first on any machine, matching the letter
				// i: 1000 becomes E8 03 00 00.
				uint32_t v = static_cast<uint32_t>(version);
				unsigned char le[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
					static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
				out->write(reinterpret_cast<const char*>(le), 4);
			}
		} else {
			if (out->open_replacing(full_path, std::ios_base::out)) {
				// Keeps exponents out of floats written later, since TXT_flt_scan_no_inline has no
				// notion of them. notice follows the word version directly, so it must bring its
				// own space.
				out->setf(std::ios::fixed, std::ios::floatfield);
				*out << "I\n" << version << " version" << (notice == "no-copyright-string" ? std::string() : notice)
					 << "\n";
			}
		}
		if (out->good()) return 1;
		if (attempt == 0) {
			std::string parent;
			get_path_with_path(parent, path);
			make_folder(parent);
		}
	}
	__MACIBM_alert(0,
		"I could not save the file! Could the directory that the file sits in be missing? Or flagged as READ-ONLY "
		"by the operating system? (Windows machines typically do this).",
		full_path, "Could the file be flagged as read-only? This happens in Windows if you copy it from a CD!",
		"Try putting this app in the background and then flag the file as NOT read-only, or creating the folder "
		"listed in the path above.",
		1, "Quorvex/Files/FILE_ops", 1336);
	return 0;
}

// ---------------------------------------------------------------------------

int io_file::xmap_io_open(int m, std::string p, int type, int* versions)
{
	mode = m;
	// Writing uses only the first version, while reading accepts any in the zero-ended list, so
	// the one to write belongs in front.
	if (m == 1) return ouf_open(&out, p, type, versions[0], "no-copyright-string");
	if (m == 0) {
		xmap.retry(p, 0, 0);
		return xmap.check_file(type, versions, nullptr, nullptr) != 0 ? 1 : 0;
	}
	return 0;
}

int io_file::xmap_io_close()
{
	if (mode == 1) {
		out.close();
		return 1;
	}
	if (mode == 0) {
		xmap.close();
		return 1;
	}
	return 0;
}
