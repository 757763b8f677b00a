// UTF-8 to and from UTF-16 units and UTF-32 code points, for interfaces
// that take wide text. They convert without validating: malformed input
// always yields some output and never an error. And names with their case
// folded, for comparing them as disks that ignore case do.
#pragma once

#include <string>

// One UTF-8 character starting at p, which must be before end: its code
// point (0 for a byte that cannot start a character, or for a sequence that
// the end cuts short) and, in next, where the following character starts:
// the first byte after the lead byte that is no continuation byte, so a
// letter inside a cut-short sequence is still read as its own character.
// Continuation bytes are taken as they are; surplus ones are skipped. No
// byte at or past end is read.
inline unsigned UTF8_decode(const unsigned char* p, const unsigned char* end, const unsigned char** next)
{
	unsigned b = *p;
	int more;
	unsigned v;
	if (b < 0x80) {
		*next = p + 1;
		return b;
	} else if ((b & 0xE0) == 0xC0) {
		more = 1;
		v = b & 0x1F;
	} else if ((b & 0xF0) == 0xE0) {
		more = 2;
		v = b & 0x0F;
	} else if ((b & 0xF8) == 0xF0) {
		more = 3;
		v = b & 0x07;
	} else {
		more = 0;
		v = 0;
	}
	// The end cuts the sequence short: its value is 0, but whatever follows
	// the lead byte that is no continuation byte still starts a character.
	if (more > end - p - 1) v = 0;
	else
		for (int i = 1; i <= more; ++i) v = (v << 6) | (p[i] & 0x3F);
	const unsigned char* q = p + 1;
	while (q < end && (*q & 0xC0) == 0x80) ++q;
	*next = q;
	return v;
}

// The start of the character before p: the nearest byte before it that is
// not a continuation byte, or begin.
inline const unsigned char* UTF8_prev(const unsigned char* begin, const unsigned char* p)
{
	if (p <= begin) return begin;
	--p;
	while (p > begin && (*p & 0xC0) == 0x80) --p;
	return p;
}

// Each empties out first. Code points from U+10000 become surrogate pairs;
// surrogates written in UTF-8 become lone units.
void string_utf_8_to_16(const std::string& in, std::u16string& out);
void string_utf_8_to_16(const std::string& in, std::wstring& out);
// A high surrogate takes the next unit as its low half, whatever it is (0
// when it is the last unit). A wide element above 0xFFFF, which is no
// UTF-16 unit, is written as U+FFFD.
void string_utf_16_to_8(const std::u16string& in, std::string& out);
void string_utf_16_to_8(const std::wstring& in, std::string& out);
// A value above 0x10FFFF, which is no code point, is written as U+FFFD.
void string_utf_32_to_8(const std::u32string& in, std::string& out);
void string_utf_32_to_8(const std::wstring& in, std::string& out);

// name with each character's case folded: the lower case of its upper
// case under C.UTF-8, Unicode's simple case folding. So "Ä" and "ä" fold
// alike, as do "Σ", "σ" and "ς", "ſ" and "s", the Kelvin sign and "k"; "ß"
// stays. Which spellings a disk takes for one name only the disk tells (on
// exFAT, the Kelvin sign and "k" are two): this only narrows the spellings
// to ask it about. Bytes that are not well-formed UTF-8 (overlong,
// surrogates, cut short) are kept as they are, and ASCII letters among
// them still fold. Thread-safe.
std::string FILE_fold_case(const std::string& name);
// name with the case of each letter that has another turned (an upper case
// letter to its lower case, any other to its upper case); with ascii_only,
// of the ASCII letters only. Bytes that are not UTF-8 are kept as they are.
std::string FILE_turn_case(const std::string& name, bool ascii_only);
// Whether text is well-formed UTF-8 throughout.
bool FILE_is_utf8(const std::string& text);
