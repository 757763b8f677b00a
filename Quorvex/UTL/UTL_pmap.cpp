/*
 * Moves strings, ints, bytes and floats between variables and a key-to-text map, and the map to
 * and from text lines. A typed call formats its key, turns the value into text when writing, hands
 * both to core, and converts the text back only when a read found the key. Class methods add the
 * current prefix in transfer on the way to core; the free functions take map and mode as arguments
 * and use no prefix. The disk routines handle the whole map and ignore the mode, so loading means
 * filling the map first and running the reading transfers after.
 */
#include "Quorvex/UTL/UTL_pmap.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/xmap.h"

namespace {
// Tries a small stack buffer first; vsnprintf reports the full length, so a longer key is
// formatted again at its exact size. Nine characters fit in small, ten do not, because the
// terminator needs a byte. Each pass consumes its own va_copy, leaving args unread.
std::string format_key(const char* fmt, va_list args)
{
	char small[10];
	va_list copy;
	va_copy(copy, args);
	int n = vsnprintf(small, sizeof(small), fmt, copy);
	va_end(copy);
	if (n < 0) return std::string();
	if (static_cast<size_t>(n) < sizeof(small)) return std::string(small, static_cast<size_t>(n));
	std::vector<char> big(static_cast<size_t>(n) + 1);
	va_copy(copy, args);
	vsnprintf(big.data(), big.size(), fmt, copy);
	va_end(copy);
	return std::string(big.data(), static_cast<size_t>(n));
}

// Any mode other than IO_read stores, replacing an earlier value of the key. Reading uses find,
// not [], so a missing key is not created and value keeps its content.
int core(pmap_t& map, IO_mode mode, std::string& value, const std::string& key)
{
	if (mode != IO_read) {
		map[key] = value;
		return 1;
	}
	auto it = map.find(key);
	if (it == map.end()) return 0;
	value = it->second;
	return 1;
}

// 2 becomes "2.0" and 0.5 becomes "0.500000000".
std::string float_text(float v)
{
	// A whole number (an infinity counts as one) keeps one decimal.
	if (std::isinf(v) || (!std::isnan(v) && v == std::trunc(v))) return stl_printf("%.1f", static_cast<double>(v));
	return stl_printf("%.9f", static_cast<double>(v));
}

// Text for the typed transfers; a mode other than 0 and 1 writes nothing.
std::string write_text(IO_mode mode, const std::string& text) { return mode == IO_write ? text : std::string(); }
}  // namespace

int pmap_read_int(const std::string& text)
{
	size_t i = 0;
	while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
	bool neg = false;
	if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
	long long v = 0;
	bool over = false;
	for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
		// Further digits are skipped once the number is too large, so v stays near 2^31 and cannot
		// overflow the long long.
		if (over) continue;
		v = v * 10 + (text[i] - '0');
		if (v > static_cast<long long>(INT_MAX) + 1) over = true;
	}
	if (neg) {
		// The negative side reaches one further than the positive: "-2147483648" gives v = INT_MAX
		// + 1, which is still exact, while the same digits without the sign are cut to INT_MAX.
		if (over || v > static_cast<long long>(INT_MAX) + 1) return INT_MIN;
		return static_cast<int>(-v);
	}
	if (over || v > INT_MAX) return INT_MAX;
	return static_cast<int>(v);
}

float pmap_read_float(const std::string& text)
{
	const char* s = text.c_str();
	while (isspace(static_cast<unsigned char>(*s))) ++s;
	const char* p = s;
	if (*p == '+' || *p == '-') ++p;
	// Decimal forms only: digits, a point, an exponent, and the infinity
	// and NaN texts the writer itself produces.
	if (!(isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == 'i' || *p == 'n' || *p == 'I' || *p == 'N'))
		return 0.0f;
	// strtof would accept hexadecimal, so "0x10" is turned away here and reads as 0. p is already
	// past a sign, which covers "-0x10" too.
	if ((p[0] == '0') && (p[1] == 'x' || p[1] == 'X')) return 0.0f;
	return strtof(s, nullptr);
}

// Saves the whole previous prefix, so popping restores it without searching for a slash. Pushing
// "a" and then "b" gives "a/b/".
void io_pmap_class::push_prefix(const std::string& p)
{
	prefix_stack.push_back(prefix);
	prefix += p;
	prefix += '/';
}

void io_pmap_class::pop_prefix()
{
	if (prefix_stack.empty()) return;
	prefix = prefix_stack.back();
	prefix_stack.pop_back();
}

// The single place where the prefix is joined on. It comes after formatting, so a percent sign in
// a prefix is never taken as a format.
int io_pmap_class::transfer(std::string& value, const std::string& key_text)
{
	return core(map, mode, value, prefix + key_text);
}

int io_pmap_class::io_any(std::string& value, const char* fmt, va_list args)
{
	return transfer(value, format_key(fmt, args));
}

int io_pmap_class::io_stl(std::string& value, const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int r = io_any(value, fmt, args);
	va_end(args);
	return r;
}

// A macro because va_start has to run inside the variadic function itself. It declares args and
// key in the caller's scope, so it can appear once per function.
#define PMAP_KEY(fmt) \
	va_list args; \
	va_start(args, fmt); \
	std::string key = format_key(fmt, args); \
	va_end(args)

int io_pmap_class::io_flt(float& value, const char* fmt, ...)
{
	PMAP_KEY(fmt);
	return io_obj(value, key);
}

int io_pmap_class::io_byt(unsigned char& value, const char* fmt, ...)
{
	PMAP_KEY(fmt);
	return io_obj(value, key);
}

int io_pmap_class::io_int(int& value, const char* fmt, ...)
{
	PMAP_KEY(fmt);
	return io_obj(value, key);
}

int io_pmap_class::io_cst(char* buf, int n, const char* fmt, ...)
{
	PMAP_KEY(fmt);
	if (n < 1) return 0;
	std::string text;
	// strnlen stops at n, so a buffer filled to its last byte without a zero is not read past its
	// end.
	if (mode == IO_write) text.assign(buf, strnlen(buf, static_cast<size_t>(n)));
	int r = transfer(text, key);
	if (mode == IO_read && r) {
		// One byte is kept for the zero: with n = 4, "abcdef" is read as "abc". When the key is
		// missing, buf stays untouched.
		size_t take = std::min(text.size(), static_cast<size_t>(n - 1));
		memcpy(buf, text.data(), take);
		buf[take] = 0;
	}
	return r;
}

int io_pmap_class::io_obj(std::string& value, const std::string& key) { return transfer(value, key); }

int io_pmap_class::io_obj(safe_string& value, const std::string& key) { return transfer(value.text, key); }

int io_pmap_class::io_obj(float& value, const std::string& key)
{
	std::string text = write_text(mode, float_text(value));
	int r = transfer(text, key);
	if (mode == IO_read && r) value = pmap_read_float(text);
	return r;
}

int io_pmap_class::io_obj(unsigned char& value, const std::string& key)
{
	std::string text = write_text(mode, stl_printf("%d", value));
	int r = transfer(text, key);
	// The byte travels as a decimal number, not as a character. Reading keeps the low eight bits,
	// so "300" gives 44 and "-1" gives 255.
	if (mode == IO_read && r) value = static_cast<unsigned char>(pmap_read_int(text) & 0xff);
	return r;
}

int io_pmap_class::io_obj(int& value, const std::string& key)
{
	std::string text = write_text(mode, stl_printf("%d", value));
	int r = transfer(text, key);
	if (mode == IO_read && r) value = pmap_read_int(text);
	return r;
}

void io_pmap_class::write_to_disk(std::ofstream& out)
{
	for (const auto& [key, value] : map) {
		if (value.empty()) continue;
		std::string v = value;
		// Line ends become two-character escapes because the reader takes one entry per line.
		str_replace_all(v, "\r", "\\r");
		str_replace_all(v, "\n", "\\n");
		out << "P " << key << ' ' << v << '\n';
	}
}

int io_pmap_class::read_from_disk(xmap_class& view, const std::string& end_word)
{
	for (;;) {
		if (view.cursor >= view.end) return 1;
		view.TXT_skip_blanks();
		if (view.cursor >= view.end) return 1;  // only blanks were left
		// Tested before "P", so an end word that itself begins with P still ends the block.
		if (!end_word.empty() && view.TXT_str_scan_match(end_word.c_str(), 1, 0)) {
			view.TXT_str_scan_eoln(nullptr);
			return 1;
		}
		if (!view.TXT_str_scan_match("P", 0, 0)) return 0;
		view.TXT_skip_blanks();
		char* start = view.cursor;
		// The key runs to the first blank or line end, so keys must contain neither.
		while (view.cursor < view.end && !xmap_class::TXT_is_blank(*view.cursor) &&
			   !xmap_class::TXT_is_eoln(*view.cursor))
			++view.cursor;
		std::string key(start, view.cursor);
		std::string value;
		view.TXT_str_scan_eoln(&value);
		str_replace_all(value, "\\r", "\r");
		str_replace_all(value, "\\n", "\n");
		// Keys in the file already carry their prefix, so none is added. A repeated key keeps its
		// last value, and entries the file does not name stay in the map.
		map[key] = value;
	}
}

int io_pmap_any(pmap_t& map, IO_mode mode, std::string& value, const char* fmt, va_list args)
{
	return core(map, mode, value, format_key(fmt, args));
}

int io_pmap_stl(pmap_t& map, IO_mode mode, std::string& value, const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int r = io_pmap_any(map, mode, value, fmt, args);
	va_end(args);
	return r;
}

namespace {
// Shared body of the numeric free functions: the caller supplies the text to write and a read
// callback that stores the parsed value, which runs only after a successful read.
template <class Read>
int typed(pmap_t& map, IO_mode mode, const std::string& key, const std::string& text_out, Read read)
{
	std::string text = write_text(mode, text_out);
	int r = core(map, mode, text, key);
	if (mode == IO_read && r) read(text);
	return r;
}
}  // namespace

// Six decimals for whole numbers too: 2 is stored as "2.000000", where io_flt stores "2.0". printf
// treats %lf and %f alike, so io_pmap_flt produces the same text.
int io_pmap_dob(pmap_t& map, IO_mode mode, float& value, const char* fmt, ...)
{
	PMAP_KEY(fmt);
	return typed(map, mode, key, stl_printf("%lf", static_cast<double>(value)),
		[&](const std::string& t) { value = pmap_read_float(t); });
}

int io_pmap_flt(pmap_t& map, IO_mode mode, float& value, const char* fmt, ...)
{
	PMAP_KEY(fmt);
	return typed(map, mode, key, stl_printf("%f", static_cast<double>(value)),
		[&](const std::string& t) { value = pmap_read_float(t); });
}

int io_pmap_int(pmap_t& map, IO_mode mode, int& value, const char* fmt, ...)
{
	PMAP_KEY(fmt);
	return typed(map, mode, key, stl_printf("%d", value), [&](const std::string& t) { value = pmap_read_int(t); });
}
