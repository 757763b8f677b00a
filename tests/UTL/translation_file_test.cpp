// qv-test: files qv_UTL qv_objects
#include <gtest/gtest.h>

#include <string>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_language.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "testsupport/qvlog.h"
#include "testsupport/qvtest.h"

// Translation files made for these tests are embedded in place of the
// Italian, Russian, Spanish, Portuguese and Japanese ones.

namespace {

// Loads whole translation files and checks both the resulting dictionaries and the exact text
// logged on the way. The log is opened before each test, so the findings of a load land in it in
// file order. One file mixes good entries with faulty ones, one adds genitive forms, and the rest
// cannot be used and must leave the program in English.
struct TranslationFile : ::testing::Test {
	qvt::TempDir dir;
	qvt::LogFile logfile;
	void SetUp() override
	{
		logfile.open(dir / "log.txt");
	}
	std::string log() { return logfile.text(); }
};

TEST_F(TranslationFile, EntriesAndTheirFindings)
{
	UTL_translate_load(4);
	const std::string e = "ERROR: language file line '";
	// The whole log is compared, so a finding too many, too few or out of order fails the test.
	EXPECT_EQ(log(), " ==== CHANGING LANGUAGE TO: Italiano. ====\n" + e +
						 " two blanks====due spazi' does not have the same leading spaces.\n" + e +
						 " lead====\t lead' does not have the same leading spaces.\n" + e +
						 "dropped====' missing right side translation.\n" + e +
						 "no splitter here' missing ==== splitter.\n" + e +
						 "%1:a% and %2:b%====solo %1:a%' has incorrect translated parameters.\n" + e +
						 "label|tip{help====etichetta|suggerimento' does not have its help tips correctly "
						 "formatted.\n" +
						 e + "trailing ====finale' does not have the same trailing spaces.\n" + e +
						 "plain====di nuovo' is a second translation of plain====semplice\n" + e +
						 "bad \xff byte====x' contains invalid UTF8 characters.\n");

	// Most findings only warn: entries with differing spaces, parameters or help tips, or with
	// invalid UTF-8, are still loaded. A key given twice keeps its first translation, semplice. A
	// line is split at the first ====, so the key a gets b====c.
	struct Case {
		const char* english;
		const char* translated;
	} cases[] = {
		{"plain", "semplice"},
		{"indented", "rientrato"},
		{" two blanks", "due spazi"},
		{" lead", "\t lead"},
		{"one", "x"},
		{"a", "b====c"},
		{"", "vuoto"},
		{"%1:rate% kilobytes/second", "%1:velocit\xc3\xa0% kilobyte al secondo"},
		{"%1:a% and %2:b%", "solo %1:a%"},
		{"%2:b% then %1:a%", "%1:a% poi %2:b%"},
		{"line\nbreak\r", "riga\na capo\r"},
		{"C:\\temp", "C:\\temp"},
		{"label|tip{help", "etichetta|suggerimento"},
		{"label2|tip", "etichetta2|suggerimento"},
		{"trailing ", "finale"},
		{"tabbed", "tabulato"},
		{"bad \xff byte", "x"},
		{"last", "ultimo"},
	};
	for (const Case& k : cases) EXPECT_EQ(UTL_translate_string(k.english, 0), k.translated) << k.english;
	// Equal sizes show that nothing beyond the listed entries got in; the lookups alone would not
	// notice an extra one.
	EXPECT_EQ(UTL_translate_dictionary(0).size(), std::size(cases));
	// A lookup of a missing key returns the key itself, so the dictionary is asked directly.
	for (const char* dropped : {"dropped", "no splitter here", "extra", "lower", "commented"})
		EXPECT_EQ(UTL_translate_dictionary(0).count(dropped), 0u) << dropped;
	// The genitive entry for plain lives in its own dictionary and does not replace semplice, nor
	// count as a second translation of it.
	EXPECT_EQ(UTL_translate_string("plain", 1), "genitivo");
	EXPECT_EQ(UTL_translate_dictionary(1).size(), 1u);
}

TEST_F(TranslationFile, RussianGenitive)
{
	UTL_translate_load(3);
	// A genitive with no plural entry is worth a warning, because numbers such as 5 would have no
	// translation to use.
	EXPECT_EQ(log(), " ==== CHANGING LANGUAGE TO: Русский. ====\n"
					 "WARNING: language file line things====вещи is provided in genitive but not plural case.\n");
	struct Case {
		int n;
		const char* want;
	} cases[] = {{1, "файл"}, {21, "файл"}, {3, "файла"}, {22, "файла"}, {5, "файлов"}, {12, "файлов"}, {0, "файлов"}};
	// 3 and 22 take the genitive entry, 1 and 21 the singular, and 5, 12 and 0 the normal plural.
	for (const Case& k : cases) EXPECT_EQ(UTL_translate_plural(k.n, "file", "files"), k.want) << k.n;
}

TEST_F(TranslationFile, FilesThatCannotBeUsed)
{
	// Three files are refused for their version or header, and one is not found at all. Both kinds
	// of failure must end in the same state.
	struct Case {
		int lang;
		const char* line;
	} cases[] = {
		{5, "Translation file RESOURCE:Spanish.txt is not version 900 or has a bad header.\n"},
		{6, "Translation file RESOURCE:Portuguese.txt is not version 900 or has a bad header.\n"},
		{7, "Translation file RESOURCE:Japanese.txt is not version 900 or has a bad header.\n"},
		{1, "Could not find translation file: RESOURCE:French.txt; using English.\n"},
	};
	for (const Case& k : cases) {
		// A good translation goes in first, so that the empty dictionary afterwards shows the
		// failed load cleared it.
		UTL_translate_load(4);
		ASSERT_FALSE(UTL_translate_dictionary(0).empty());
		// Starts the log again, so that it holds only the lines of the failing load.
		logfile.reopen();
		UTL_translate_load(k.lang);
		// The button text has one character in front that the log line does not show, hence
		// substr(1).
		EXPECT_EQ(log(), " ==== CHANGING LANGUAGE TO: " + UTL_lang_get_button(k.lang).substr(1) + ". ====\n" + k.line);
		EXPECT_TRUE(UTL_translate_dictionary(0).empty()) << "the previous translation is gone";
		// With nothing loaded, a lookup gives back the English text.
		EXPECT_EQ(UTL_translate_string("plain", 0), "plain");
	}
}

}  // namespace
