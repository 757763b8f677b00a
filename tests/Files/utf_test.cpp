// qv-test: files qv_Files
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Quorvex/Files/FILE_utf.h"

namespace {

std::string bytes(std::initializer_list<int> b)
{
	std::string s;
	for (int c : b) s += static_cast<char>(c);
	return s;
}

// Decodes text held in a heap block of exactly its size, so that the
// sanitizer build catches any read past the end.
std::vector<unsigned> decode_exact(const std::string& text)
{
	std::unique_ptr<unsigned char[]> block(new unsigned char[text.size()]);
	std::copy(text.begin(), text.end(), block.get());
	const unsigned char* p = block.get();
	const unsigned char* end = p + text.size();
	std::vector<unsigned> codes;
	while (p < end) {
		const unsigned char* next;
		codes.push_back(UTF8_decode(p, end, &next));
		EXPECT_GT(next, p);
		EXPECT_LE(next, end);
		p = next;
	}
	// Walking back visits the same starts.
	const unsigned char* q = end;
	size_t back = 0;
	while (q > block.get()) {
		q = UTF8_prev(block.get(), q);
		++back;
	}
	EXPECT_GE(back, codes.size());
	return codes;
}

TEST(Utf8Decode, MalformedAndCutShortAtTheVeryEnd)
{
	struct Case {
		std::string text;
		std::vector<unsigned> codes;
	} cases[] = {
		{bytes({0x41}), {0x41}},
		{bytes({0xC3, 0xA9}), {0xE9}},
		{bytes({0xC3}), {0}},                    // lead byte alone
		{bytes({0x41, 0xE2, 0x82}), {0x41, 0}},  // three-byte form one short
		{bytes({0xE2}), {0}},
		{bytes({0xF0, 0x9F, 0x98}), {0}},
		{bytes({0xF0, 0x9F, 0x98, 0x80}), {0x1F600}},
		{bytes({0xE2, 0x41}), {0, 0x41}},        // cut short: the letter is still read
		{bytes({0xF0, 0x41, 0x42}), {0, 0x41, 0x42}},
		{bytes({0xF0, 0x9F, 0x41}), {0, 0x41}},
		{bytes({0xE2, 0x41, 0x42}), {0x2042, 0x41, 0x42}},  // not cut short
		{bytes({0xC3, 0x41}), {0xC1, 0x41}},     // not cut short: borrows the letter's bits
		{bytes({0x80}), {0}},                    // stray continuation byte
		{bytes({0x80, 0x80, 0x80}), {0}},        // and its followers are skipped
		{bytes({0xFF}), {0}},
		{bytes({0xF8, 0x80}), {0}},
		{bytes({0xC3, 0xA9, 0x80, 0x80}), {0xE9}},  // surplus continuations skipped
		{bytes({0xC0, 0x80}), {0}},              // overlong, decoded as is
		{bytes({0xED, 0xA0, 0x80}), {0xD800}},   // a surrogate written in UTF-8
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.text));
		EXPECT_EQ(decode_exact(c.text), c.codes);
	}
}

TEST(Utf8Decode, PrevStopsAtBegin)
{
	const unsigned char t[] = {0x80, 0x80, 0x41};
	EXPECT_EQ(UTF8_prev(t, t + 2), t);
	EXPECT_EQ(UTF8_prev(t, t + 3), t + 2);
	EXPECT_EQ(UTF8_prev(t, t), t);
}

TEST(UtfConvert, EightToSixteen)
{
	struct Case {
		std::string in;
		std::u16string out;
	} cases[] = {
		{"", u""},
		{bytes({0xC3, 0xA9, 0x41}), {0x00E9, 0x0041}},
		{bytes({0xC3, 0x41}), {0x00C1, 0x0041}},
		{bytes({0x41, 0x80, 0x42}), {0x41, 0, 0x42}},
		{bytes({0x41, 0xFF, 0x42}), {0x41, 0, 0x42}},
		{bytes({0xF0, 0x9F, 0x98, 0x80}), {0xD83D, 0xDE00}},
		{bytes({0xC0, 0x80}), {0}},
		{bytes({0x41, 0xF0, 0x9F}), {0x41, 0}},
		// A lead byte cut short by the end: the letter after it is its own.
		{"x\xE2y", {0x78, 0, 0x79}},
		{bytes({0x41, 0xF0, 0x9F, 0x42}), {0x41, 0, 0x42}},
		// 0x1FFFFF, beyond U+10FFFF: the pair keeps only twenty bits.
		{bytes({0xF7, 0xBF, 0xBF, 0xBF}), {0xDBBF, 0xDFFF}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.in));
		std::u16string out = u"stale";
		string_utf_8_to_16(c.in, out);
		EXPECT_EQ(out, c.out);
		std::wstring wide = L"stale";
		string_utf_8_to_16(c.in, wide);
		EXPECT_EQ(wide, std::wstring(c.out.begin(), c.out.end()));
	}
}

TEST(UtfConvert, SixteenAndThirtyTwoToEight)
{
	struct Case {
		std::u16string in;
		std::string out;
	} cases[] = {
		{u"", ""},
		{{0xD83D, 0xDE00}, bytes({0xF0, 0x9F, 0x98, 0x80})},
		{{0xD800, 0xDC00}, bytes({0xF0, 0x90, 0x80, 0x80})},
		{{0xDBFF, 0xDFFF}, bytes({0xF4, 0x8F, 0xBF, 0xBF})},
		{{0xDC00}, bytes({0xED, 0xB0, 0x80})},               // lone low surrogate
		{{0xD800}, bytes({0xF0, 0x90, 0x80, 0x80})},         // high one last: low half 0
		{{0xD800, 0x41}, bytes({0xF0, 0x90, 0x81, 0x81})},   // any next unit is the low half
		{{0x41, 0xE9}, bytes({0x41, 0xC3, 0xA9})},
		{{0x7FF}, bytes({0xDF, 0xBF})},
		{{0x800}, bytes({0xE0, 0xA0, 0x80})},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.out));
		std::string out = "stale";
		string_utf_16_to_8(c.in, out);
		EXPECT_EQ(out, c.out);
		out = "stale";
		string_utf_16_to_8(std::wstring(c.in.begin(), c.in.end()), out);
		EXPECT_EQ(out, c.out);
	}

	std::string out = "stale";
	std::u16string back;
	string_utf_8_to_16(bytes({0xF0, 0x9F, 0x98, 0x80}), back);
	string_utf_16_to_8(back, out);
	EXPECT_EQ(out, bytes({0xF0, 0x9F, 0x98, 0x80}));

	const std::string fffd = bytes({0xEF, 0xBF, 0xBD});
	// Wide elements that are no UTF-16 unit, alone and after a high surrogate.
	string_utf_16_to_8(std::wstring{0x41, 0x1F600, 0x42}, out);
	EXPECT_EQ(out, "A" + fffd + "B");
	string_utf_16_to_8(std::wstring{0xD800, 0x1F600}, out);
	EXPECT_EQ(out, bytes({0xF0, 0x90, 0x80, 0x80}) + fffd);
	string_utf_16_to_8(std::wstring{static_cast<wchar_t>(-1)}, out);
	EXPECT_EQ(out, fffd);

	struct Case32 {
		char32_t in;
		std::string out;
	} cases32[] = {
		{0x10FFFF, bytes({0xF4, 0x8F, 0xBF, 0xBF})},
		{0x7FF, bytes({0xDF, 0xBF})},
		{0x800, bytes({0xE0, 0xA0, 0x80})},
		{0xD800, bytes({0xED, 0xA0, 0x80})},
		{0x7F, bytes({0x7F})},
		{0x110000, fffd},
		{0xFFFFFFFF, fffd},
	};
	for (const Case32& c : cases32) {
		SCOPED_TRACE(static_cast<unsigned>(c.in));
		out = "stale";
		string_utf_32_to_8(std::u32string(1, c.in), out);
		EXPECT_EQ(out, c.out);
		out = "stale";
		string_utf_32_to_8(std::wstring(1, static_cast<wchar_t>(c.in)), out);
		EXPECT_EQ(out, c.out);
	}
	string_utf_32_to_8(std::u32string(), out);
	EXPECT_EQ(out, "");
}

// Names fold as a disk that ignores case compares them.
TEST(FoldCase, UnicodeSimpleFoldingAndMalformedBytesKept)
{
	const struct {
		std::string in, out;
	} cases[] = {
		{"", ""},
		{"Engine.WAV 1-_", "engine.wav 1-_"},
		{"Ä.wav", "ä.wav"},
		{"ä.wav", "ä.wav"},
		{"ÖL", "öl"},
		{"Été", "été"},
		{"ΣΟΦΟΣ", "σοφοσ"},
		{"σοφος", "σοφοσ"},  // the final sigma too
		{"ſ", "s"},           // one byte shorter
		{"\u212A", "k"},    // the Kelvin sign
		{"Straße", "straße"},  // kept: no single upper case
		{"\u1E9E", "ß"},     // capital sharp s
		{"\U00010400", "\U00010428"},  // beyond 16 bits
		// Malformed: each byte kept, letters beside them still fold.
		{bytes({0xC3, 'A'}), bytes({0xC3, 'a'})},
		{bytes({0xFF, 'Z', 0x80}), bytes({0xFF, 'z', 0x80})},
		{bytes({0xC1, 0x81}), bytes({0xC1, 0x81})},              // overlong "A"
		{bytes({0xE0, 0x83, 0x84}), bytes({0xE0, 0x83, 0x84})},  // overlong "\u00C4"
		{bytes({0xED, 0xA0, 0x80}), bytes({0xED, 0xA0, 0x80})},  // a surrogate
		{bytes({0xF4, 0x90, 0x80, 0x80}), bytes({0xF4, 0x90, 0x80, 0x80})},  // past U+10FFFF
		{bytes({'X', 0xC3}), bytes({'x', 0xC3})},                // cut short by the end
		{bytes({0xC3, 0x84, 0x84}), bytes({0xC3, 0xA4, 0x84})},  // a surplus continuation
	};
	for (const auto& c : cases) EXPECT_EQ(FILE_fold_case(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(FoldCase, TurnedCaseAndWellFormedness)
{
	const struct {
		std::string in, all, ascii;
	} cases[] = {
		{"", "", ""},
		{"Ab1.txt", "aB1.TXT", "aB1.TXT"},
		{"Äb", "äB", "ÄB"},
		{"ΣσςßΩ", "σΣΣßω", "ΣσςßΩ"},  // ß has no single upper case
		{bytes({0xC1, 0x81, 'a'}), bytes({0xC1, 0x81, 'A'}), bytes({0xC1, 0x81, 'A'})},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(FILE_turn_case(c.in, false), c.all) << testing::PrintToString(c.in);
		EXPECT_EQ(FILE_turn_case(c.in, true), c.ascii) << testing::PrintToString(c.in);
	}
	for (const std::string& good : {std::string(), std::string("a/Ä \U0010FFFF"), bytes({0xEF, 0xBF, 0xBF})})
		EXPECT_TRUE(FILE_is_utf8(good)) << testing::PrintToString(good);
	for (const std::string& bad : {bytes({0xC0, 0xB1}), bytes({0xED, 0xA0, 0x80}), bytes({'a', 0xC3}), bytes({0x80}),
			 bytes({0xF4, 0x90, 0x80, 0x80}), bytes({0xC3, 0xA4, 0xA4})})
		EXPECT_FALSE(FILE_is_utf8(bad)) << testing::PrintToString(bad);
}

}  // namespace
