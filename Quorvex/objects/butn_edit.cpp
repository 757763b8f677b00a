/*
 * Steps through UTF-8 text by whole characters, finds word ends, encodes code points and exchanges
 * text with the clipboard. Positions are byte offsets, and the two position functions answer -1
 * before the start and one past the length after the end, so a caller can tell that it ran out of
 * text. The variables tie the one shared editing engine to the focused field: the field sets them,
 * and the engine's callbacks read the string through OGLE_input on each call.
 */
#include "Quorvex/objects/butn_edit.h"

#include "Quorvex/LIN/LIN_window.h"

int OGLE_x = 0, OGLE_y = 0, OGLE_entry_dx = 0;
float OGLE_dx = 0, OGLE_dy = 0;
std::string* OGLE_input = nullptr;
int OGLE_edit = 0;

namespace {
// Continuation bytes have the form 10xxxxxx; any other byte starts a character.
bool is_cont(const char* p) { return (static_cast<unsigned char>(*p) & 0xC0) == 0x80; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

const char* BTN_utf8_next(const char* begin, const char* end, const char* p)
{
	if (p >= end) return end;
	if (p < begin) return begin;
	while (p > begin && is_cont(p)) --p;
	++p;
	while (p < end && is_cont(p)) ++p;
	return p;
}

int BTN_utf8_next_pos(const char* begin, const char* end, int pos)
{
	int len = static_cast<int>(end - begin);
	if (pos >= len) return pos + 1;
	if (pos < 0) return 0;
	return static_cast<int>(BTN_utf8_next(begin, end, begin + pos) - begin);
}

int BTN_utf8_prev_pos(const char* begin, const char* end, int pos)
{
	if (pos <= 0) return -1;
	int len = static_cast<int>(end - begin);
	if (pos > len) pos = len;
	const char* p = begin + pos;
	// At the very end there is no character to go back to the start of; the step below finds the
	// last one.
	if (p < end)
		while (p > begin && is_cont(p)) --p;  // the lead byte of pos's character
	if (p == begin) return 0;
	--p;
	while (p > begin && is_cont(p)) --p;
	return static_cast<int>(p - begin);
}

const char* BTN_word_break(const char* b, const char* e)
{
	while (b < e && is_blank(*b)) ++b;
	while (b < e && !is_blank(*b)) ++b;
	return b;
}

// The lead byte carries the top bits and each later byte six more: 0x20AC becomes E2 82 AC.
int BTN_utf8_encode(int c, std::string& out)
{
	if (c < 0 || c > 0x10FFFF) return 0;
	if (c < 0x80) {
		out += static_cast<char>(c);
		return 1;
	}
	if (c < 0x800) {
		out += static_cast<char>(0xC0 | (c >> 6));
		out += static_cast<char>(0x80 | (c & 0x3F));
		return 2;
	}
	if (c < 0x10000) {
		out += static_cast<char>(0xE0 | (c >> 12));
		out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
		out += static_cast<char>(0x80 | (c & 0x3F));
		return 3;
	}
	out += static_cast<char>(0xF0 | (c >> 18));
	out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
	out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
	out += static_cast<char>(0x80 | (c & 0x3F));
	return 4;
}

// For "a" and a two-byte letter with maxlen 2, s[2] is a continuation byte, so the result is 1 and
// the letter goes whole.
size_t BTN_utf8_cut(const std::string& s, size_t maxlen)
{
	if (s.size() <= maxlen) return s.size();
	size_t n = maxlen;
	// s[n] is the first byte dropped: while it continues a character, the
	// character it belongs to goes too.
	while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
	return n;
}

void c_str_into_str(const char* text, void* ref) { *static_cast<std::string*>(ref) = text; }

void BTN_text_to_clipboard(const std::string& text) { WIN_clipboard_put_text(text.c_str()); }

bool BTN_text_from_clipboard(std::string& out)
{
	std::string got;
	WIN_clipboard_get_text([](void* ref, const char* text) { c_str_into_str(text, ref); }, &got);
	// An empty clipboard leaves out as it was.
	if (got.empty()) return false;
	out = got;
	return true;
}
