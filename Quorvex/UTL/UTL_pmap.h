// Settings maps: named values moved between variables and a key -> text map
// in the direction of the store's mode, so that one routine listing a
// component's settings serves for saving and for loading. The map travels
// through a text file as lines "P <key> <value>".
#pragma once

#include <cstdarg>
#include <fstream>
#include <list>
#include <map>
#include <string>

#include "Quorvex/GenH/zq_string.h"

class xmap_class;

enum IO_mode { IO_read = 0, IO_write = 1 };

// A string whose text is transferred as it is.
struct safe_string {
	std::string text;
};

typedef std::map<std::string, std::string> pmap_t;

class io_pmap_class {
public:
	explicit io_pmap_class(IO_mode mode) : mode(mode) {}

	void push_prefix(const std::string& p);
	// Each pop matches an earlier push.
	void pop_prefix();

	// Each returns 1 when the value was written, or read from a key the map
	// holds; 0 when reading a missing key (the variable is left alone).
	int io_any(std::string& value, const char* fmt, va_list args);
	int io_stl(std::string& value, const char* fmt, ...) QV_PRINTF(3, 4);
	int io_flt(float& value, const char* fmt, ...) QV_PRINTF(3, 4);
	int io_byt(unsigned char& value, const char* fmt, ...) QV_PRINTF(3, 4);
	int io_int(int& value, const char* fmt, ...) QV_PRINTF(3, 4);
	// A zero-terminated text in a buffer of n bytes (n at least 1).
	int io_cst(char* buf, int n, const char* fmt, ...) QV_PRINTF(4, 5);

	// The key is taken as plain text, never as a format.
	int io_obj(std::string& value, const std::string& key);
	int io_obj(safe_string& value, const std::string& key);
	int io_obj(float& value, const std::string& key);
	int io_obj(unsigned char& value, const std::string& key);
	int io_obj(int& value, const std::string& key);

	// Writes "P" lines for every entry whose value is not empty.
	void write_to_disk(std::ofstream& out);
	// Reads "P" lines from the view's cursor: 1 at the end of the data or
	// past a line that starts with end_word; 0 with the cursor on the first
	// word of any other line.
	int read_from_disk(xmap_class& view, const std::string& end_word);

	IO_mode mode;
	pmap_t map;
	std::string prefix;
	std::list<std::string> prefix_stack;

private:
	int transfer(std::string& value, const std::string& key_text);
};

int io_pmap_any(pmap_t& map, IO_mode mode, std::string& value, const char* fmt, va_list args);
int io_pmap_stl(pmap_t& map, IO_mode mode, std::string& value, const char* fmt, ...) QV_PRINTF(4, 5);
int io_pmap_dob(pmap_t& map, IO_mode mode, float& value, const char* fmt, ...) QV_PRINTF(4, 5);
int io_pmap_flt(pmap_t& map, IO_mode mode, float& value, const char* fmt, ...) QV_PRINTF(4, 5);
int io_pmap_int(pmap_t& map, IO_mode mode, int& value, const char* fmt, ...) QV_PRINTF(4, 5);

// Decimal text to int: blanks, a sign, digits up to the first other byte;
// 0 without digits; a number beyond the type reads as its limit.
int pmap_read_int(const std::string& text);
// Decimal text to float; 0 without a number.
float pmap_read_float(const std::string& text);
