// qv-test: runtime qv_UTL
#include <gtest/gtest.h>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "testsupport/qvtest.h"

namespace {

// Checks placeholder substitution, text replacement and the choice of translated strings.
// Dictionaries are filled by hand through the fixture, without a translation file. A lookup goes
// by exact text in either the normal or the genitive dictionary, and the loaded mode decides which
// number takes which form. Dictionaries, mode and the missing-strings switch are global, so the
// fixture clears them after each test.
TEST(Placeholders, Substitution)
{
	const std::string a = "A", b = "B", c = "C";
	// With three arguments, numbers outside 1 to 3 leave the text as it stands, and so does a
	// placeholder that is never closed. A blank or a plus sign before the number is accepted.
	struct Case {
		const char* fmt;
		const char* out;
	} cases[] = {
		{"Installing: %1:file%", "Installing: A"},
		{"%1:x% and %1:again%", "A and A"},
		{"%3:c% %1:a% %2:b%", "C A B"},
		{"%4:too big% %0:zero% %-1:neg% %:none%", "%4:too big% %0:zero% %-1:neg% %:none%"},
		{"100%", "100%"},
		{"%1:never closed", "%1:never closed"},
		{"50% off: %1:real%", "50% off: A"},
		{"%1 no colon then %2:two%", "A"},  // the first '%' swallows up to placeholder 2's end
		{"% 2:blank before%", "B"},
		{"%+3:signed%", "C"},
	};
	for (const Case& k : cases) EXPECT_EQ(UTL_string_sub(k.fmt, a, b, c), k.out) << k.fmt;

	// Inserted text is not scanned again, so an argument that looks like a placeholder comes out
	// unchanged.
	EXPECT_EQ(UTL_string_sub("<%1:a%>", "%1:nested%"), "<%1:nested%>");
	EXPECT_EQ(UTL_string_sub("x%1:gone%y", ""), "xy");
	// The closing sign of one placeholder is not taken as the start of the next.
	EXPECT_EQ(UTL_string_sub("%2:b%%1:a%", "1", "2"), "21");

	std::string args[12];
	const std::string* ptrs[12];
	for (int i = 0; i < 12; ++i) {
		args[i] = "v" + std::to_string(i + 1);
		ptrs[i] = &args[i];
	}
	// Two-digit numbers are read whole: %12 gives v12, not v1 followed by a 2.
	EXPECT_EQ(UTL_string_sub_x("%12:last% %1:first%", 12, ptrs), "v12 v1");
	EXPECT_EQ(UTL_string_sub("%1:a% %2:b% %3:c% %4:d% %5:e% %6:f%", "1", "2", "3", "4", "5", "6"), "1 2 3 4 5 6");
}

TEST(Placeholders, Check)
{
	std::vector<int> out{42};
	UTL_string_check("%2:b% %1:a% %2:b% %0:z% 5%", out);
	// Numbers are appended in order of appearance, with repeats, after what was already there.
	// Zero and the unclosed 5% are skipped.
	EXPECT_EQ(out, (std::vector<int>{42, 2, 1, 2}));
	out.clear();
	UTL_string_check("only %9:nine%", out);
	// No argument count is known here, so 9 is reported as it stands.
	EXPECT_EQ(out, std::vector<int>{9});
}

TEST(Placeholders, ReplaceAll)
{
	std::string s = "a\rb\rc";
	str_replace_all(s, "\r", "\\r");
	EXPECT_EQ(s, "a\\rb\\rc");
	// The text is x, two backslashes, r, y. Only the second backslash pairs with the r, so the
	// first one stays before the carriage return.
	s = "x\\\\ry";
	str_replace_all(s, "\\r", "\r");
	EXPECT_EQ(s, "x\\\ry");
}

class Translation : public ::testing::Test {
protected:
	void TearDown() override
	{
		UTL_translate_clear();
		mnw.missing_strings = 0;
	}
	// Replaces both dictionaries, 0 normal and 1 genitive, and then marks the translation loaded
	// with mode as its plural rule.
	void load(int mode, std::initializer_list<std::pair<const char*, const char*>> normal,
		std::initializer_list<std::pair<const char*, const char*>> genitive = {})
	{
		UTL_translate_clear();
		for (auto& [k, v] : normal) UTL_translate_dictionary(0)[k] = v;
		for (auto& [k, v] : genitive) UTL_translate_dictionary(1)[k] = v;
		UTL_translate_set_loaded(mode);
	}
};

TEST_F(Translation, ExactLookupOrEnglish)
{
	EXPECT_EQ(UTL_translate_string("Hello", 0), "Hello");
	load(PLURAL_ENGLISH, {{"Hello", "Bonjour"}});
	EXPECT_EQ(UTL_translate_string("Hello", 0), "Bonjour");
	EXPECT_EQ(UTL_translate_string("hello", 0), "hello");
	EXPECT_EQ(UTL_translate_string("Hello ", 0), "Hello ");
	// The entry is in dictionary 0 only, and a genitive lookup does not fall back to it.
	EXPECT_EQ(UTL_translate_string("Hello", 1), "Hello");
}

TEST_F(Translation, PluralRules)
{
	EXPECT_EQ(UTL_translate_plural(0, "file", "files"), "files");
	EXPECT_EQ(UTL_translate_plural(1, "file", "files"), "file");
	load(PLURAL_FRENCH, {});
	EXPECT_EQ(UTL_translate_plural(0, "file", "files"), "file");
	// The French rule takes the singular for everything below 2, negatives included, where the
	// English one takes it only for 1.
	EXPECT_EQ(UTL_translate_plural(-3, "file", "files"), "file");
	EXPECT_EQ(UTL_translate_plural(2, "file", "files"), "files");
}

TEST_F(Translation, RussianPlurals)
{
	// The last digit decides: 1 takes the singular, 2 to 4 the genitive of the plural key, the
	// rest the normal plural. Numbers ending in 11 to 14 are exceptions, so 21 gives fajl but 111
	// gives fajlov.
	load(PLURAL_RUSSIAN, {{"file", "fajl"}, {"files", "fajlov"}}, {{"files", "fajla"}});
	struct Case {
		int n;
		const char* out;
	} cases[] = {
		{1, "fajl"}, {21, "fajl"}, {101, "fajl"}, {2, "fajla"}, {3, "fajla"}, {22, "fajla"}, {24, "fajla"},
		{104, "fajla"}, {5, "fajlov"}, {11, "fajlov"}, {12, "fajlov"}, {14, "fajlov"}, {111, "fajlov"},
		{112, "fajlov"}, {0, "fajlov"}, {-2, "fajlov"},
	};
	for (const Case& c : cases) EXPECT_EQ(UTL_translate_plural(c.n, "file", "files"), c.out) << c.n;

	// With no genitive entry, 3 and 22 fall back to the normal plural.
	load(PLURAL_RUSSIAN, {{"files", "fajlov"}});
	EXPECT_EQ(UTL_translate_plural(3, "file", "files"), "fajlov");
	EXPECT_EQ(UTL_translate_plural(22, "file", "files"), "fajlov");
}

TEST_F(Translation, MissingStringsAreWrittenOnceEscaped)
{
	qvt::TempDir dir;
	// The file is written under app_path, so this keeps it in the temporary directory.
	app_path = dir.path();
	mnw.missing_strings = 1;
	UTL_translate_string("not loaded", 0);
	EXPECT_FALSE(qvt::exists(dir / "Untranslated Strings.txt")) << "English current: no file";

	load(PLURAL_ENGLISH, {{"known", "connu"}});
	UTL_translate_string("two\nlines", 0);
	UTL_translate_string("two\nlines", 0);
	UTL_translate_string("known", 0);
	UTL_translate_string("cr\rhere", 0);
	EXPECT_EQ(qvt::read_file(dir / "Untranslated Strings.txt"),
		"STRING two\\nlines====two\\nlines\n"
		"STRING cr\\rhere====cr\\rhere\n");

	load(PLURAL_ENGLISH, {});  // a new load forgets what was logged
	UTL_translate_string("two\nlines", 0);
	// The first two entries take 32 and 28 bytes. The repeated string adds 32 more at the end, so
	// the file is appended to and not started afresh.
	EXPECT_EQ(qvt::read_file(dir / "Untranslated Strings.txt").size(), 60u + 32u);
}

}  // namespace
