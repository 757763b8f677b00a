// The file view: the one way a file is read. A read-only byte range with a
// cursor over a memory-mapped file or an embedded resource, the text
// scanners that walk it, the shared file header, and its writer.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

enum { file_type_binary = 10000, file_type_text = 10001 };

class xmap_class {
public:
	int swap;          // set by the header check for a file of the other byte order
	std::string path;  // as last handed to retry, prefix and all
	char* begin;       // null while nothing is open
	char* cursor;
	char* end;
	int fd;            // -1 when no descriptor is held
	int borrowed;      // 1 for resource bytes, which are never released
	// Set when a scanned number did not fit its type (it then reads as 0);
	// cleared by retry and close.
	int scan_overflow;

	// offset 0 and length 0 mean the whole file; an empty path stays closed.
	xmap_class(const std::string& path, int64_t offset, int64_t length);
	~xmap_class();
	xmap_class(const xmap_class&) = delete;
	xmap_class& operator=(const xmap_class&) = delete;

	char* retry(const std::string& path, int64_t offset, int64_t length);
	void close();
	static void set_granularity(int bytes);
	void read_n_rev(void* dst, int n);

	// Text scanners. Blanks are space and tab; a line ends at CR, LF or a
	// zero byte; nothing is read at or past end.
	static bool TXT_is_blank(char c) { return c == ' ' || c == '\t'; }
	static bool TXT_is_eoln(char c) { return c == '\r' || c == '\n' || c == '\0'; }
	void TXT_skip_blanks()
	{
		while (cursor < end && TXT_is_blank(*cursor)) ++cursor;
	}

	inline int TXT_str_scan_match(const char* word, int eoln_ok, char delim);
	int TXT_str_scan_match_no_inline(const char* word, int eoln_ok, char delim);
	inline void TXT_str_scan_eoln(std::string* out);
	inline int TXT_int_scan();
	float TXT_flt_scan_no_inline();
	int TXT_line_num() const;
	void TXT_xer_line() const;

	// The shared header: the version found (one of versions, which ends in
	// 0), or 0. On success the cursor stands on the body's first byte.
	int check_file(int type, const int* versions, const char* word, std::string* rest);
};

inline int xmap_class::TXT_str_scan_match(const char* word, int eoln_ok, char delim)
{
	TXT_skip_blanks();
	char* start = cursor;
	const char* w = word;
	while (*w && cursor < end && *cursor == *w) {
		++cursor;
		++w;
	}
	if (!*w) {
		if (cursor >= end) {
			if (eoln_ok) return 1;
		} else {
			char c = *cursor;
			if (TXT_is_blank(c) || (eoln_ok && TXT_is_eoln(c)) || (delim && c == delim)) return 1;
		}
	}
	cursor = start;
	return 0;
}

inline void xmap_class::TXT_str_scan_eoln(std::string* out)
{
	TXT_skip_blanks();
	char* start = cursor;
	while (cursor < end && !TXT_is_eoln(*cursor)) ++cursor;
	if (out) out->assign(start, cursor);
	while (cursor < end && (TXT_is_eoln(*cursor) || TXT_is_blank(*cursor))) ++cursor;
}

inline int xmap_class::TXT_int_scan()
{
	TXT_skip_blanks();
	int64_t sign = 1;
	if (cursor < end && *cursor == '-') {
		sign = -1;
		++cursor;
	}
	if (cursor >= end) return 0;
	if (*cursor == '+') {
		sign = 1;
		++cursor;
		if (cursor >= end) return 0;
	}
	if (TXT_is_blank(*cursor) || TXT_is_eoln(*cursor)) return 0;
	// Every byte counts as a digit, as the formats have always been read;
	// a value beyond 32 bits is refused rather than wrapped.
	int64_t value = 0;
	bool over = false;
	while (cursor < end && !TXT_is_blank(*cursor) && !TXT_is_eoln(*cursor)) {
		if (!over) {
			value = value * 10 + (static_cast<signed char>(*cursor) - 48);
			int64_t v = sign * value;
			over = v > INT32_MAX || v < INT32_MIN;
		}
		++cursor;
	}
	if (over) {
		scan_overflow = 1;
		return 0;
	}
	return static_cast<int>(sign * value);
}

// A table of named conditions for conditional_scanner, ended by a null name.
struct conditional_t {
	const char* name;
	int value;
};

// Filters IF / IF NOT / ELSE / ELSE IF / ENDIF lines out of a text view and
// skips the lines of blocks that are off.
class conditional_scanner {
public:
	xmap_class* view;
	const conditional_t* conditions;
	// Open IF blocks: 1 on, -1 off (an ELSE may turn it on), 0 off for good,
	// 2 on after its ELSE, -2 off after its ELSE. The first is never removed.
	std::vector<int> states;

	conditional_scanner(xmap_class* view, const conditional_t* conditions);
	void scan_more();
	int get_conditional(bool negate);
};

// An output file that takes its target's place only when it is closed whole:
// until then it is written beside the target, so a failed write never costs
// the old file. A failed write or close leaves the stream failed and the old
// file as it was.
class ouf_stream : public std::ofstream {
public:
	ouf_stream() = default;
	~ouf_stream() override;
	ouf_stream(const ouf_stream&) = delete;
	ouf_stream& operator=(const ouf_stream&) = delete;

	// Opens the writing beside target (a full path); false when it cannot.
	bool open_replacing(const std::string& target, std::ios_base::openmode mode);
	// Closes and, when everything was written, renames over the target.
	void close();

private:
	std::string temp_path_;
	std::string final_path_;
};

// Creates (or replaces) the file at path and writes the header. notice goes
// after the word version; "no-copyright-string" means none. 1 written, 0 not.
int ouf_open(ouf_stream* out, std::string path, int type, int version, std::string notice);

// One open and one close call for reading (through a view) or writing a
// file with the shared header.
class io_file {
public:
	xmap_class xmap{std::string(), 0, 0};
	ouf_stream out;
	int mode = 0;  // 0 read, 1 write

	int xmap_io_open(int mode, std::string path, int type, int* versions);
	int xmap_io_close();
};
