// qv-test: files qv_UTL qv_objects qv_GenC
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_language.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "testsupport/qvlog.h"
#include "testsupport/qvtest.h"

// The program's own French, German and Russian files are embedded here.

namespace {

void parse(std::vector<const char*> args)
{
	args.insert(args.begin(), "prog");
	cmdline.init_unix(static_cast<int>(args.size()), args.data());
}

// Sets each variable, or unsets it when the value is null.
void environment(const char* lc_all, const char* lc_messages, const char* lang)
{
	const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
	const char* values[] = {lc_all, lc_messages, lang};
	for (int i = 0; i < 3; ++i) {
		if (values[i])
			setenv(names[i], values[i], 1);
		else
			unsetenv(names[i]);
	}
}

struct Languages : ::testing::Test {
	qvt::TempDir dir;
	qvt::LogFile logfile;
	// The cases change these; the next test finds them as they were.
	qvt::ScopedEnv lc_all{"LC_ALL", getenv("LC_ALL")}, lc_messages{"LC_MESSAGES", getenv("LC_MESSAGES")},
		lang_env{"LANG", getenv("LANG")};
	void SetUp() override
	{
		app_path = dir.path();
		logfile.open(dir / "log.txt");
	}
	std::string log() { return logfile.text(); }
};

TEST_F(Languages, TheTable)
{
	const char* buttons[] = {"|English", "|Français", "|Deutsch", "|Русский", "|Italiano", "|Español", "|Português",
		"|日本語"};
	const char* folders[] = {"English/", "French/", "German/", "Russian/", "Italian/", "Spanish/", "Portuguese/",
		"Japanese/"};
	for (int i = 0; i < LANG_COUNT; ++i) {
		EXPECT_EQ(UTL_lang_get_button(i), buttons[i]);
		EXPECT_EQ(UTL_lang_get_folder(i), folders[i]);
	}
	std::vector<int> all;
	UTL_lang_get_languages(all);
	EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(Languages, DefaultFromTheCommandLineAndTheEnvironment)
{
	struct Case {
		std::vector<const char*> args;
		const char *lc_all, *lc_messages, *lang;
		int want;
	} cases[] = {
		{{}, nullptr, nullptr, "fr_FR.UTF-8", 1},
		{{}, nullptr, "de_AT", "fr_FR.UTF-8", 2},
		{{}, "ru_RU", "de_AT", "fr_FR.UTF-8", 3},
		{{}, "", nullptr, "fr_FR.UTF-8", -1},  // an empty LC_ALL is the first one set
		{{}, nullptr, nullptr, nullptr, -1},
		{{}, nullptr, nullptr, "C.UTF-8", -1},
		{{}, nullptr, nullptr, "j", -1},
		{{}, nullptr, nullptr, "ja", 7},
		{{}, nullptr, nullptr, "FR_fr", -1},
		{{"--lang=es"}, nullptr, nullptr, "de_DE", 5},
		{{"--lang=pt_BR"}, nullptr, nullptr, "de_DE", 2},  // a whole locale is no code
		{{"--lang"}, nullptr, nullptr, "it_IT", 4},
	};
	for (const Case& k : cases) {
		parse(k.args);
		environment(k.lc_all, k.lc_messages, k.lang);
		EXPECT_EQ(UTL_get_default_language(), k.want)
			<< (k.args.empty() ? "" : k.args[0]) << " " << (k.lc_all ? k.lc_all : "-") << " "
			<< (k.lc_messages ? k.lc_messages : "-") << " " << (k.lang ? k.lang : "-");
	}
}

TEST_F(Languages, ShippedTranslationsLoadCleanly)
{
	struct Case {
		int lang;
		const char* name;
		const char* yes;
		const char* title;
	} cases[] = {
		{1, "Français", "Oui", "AVIS"},
		{2, "Deutsch", "Ja", "HINWEIS"},
		{3, "Русский", "Да", "ВНИМАНИЕ"},
	};
	for (const Case& k : cases) {
		logfile.reopen();
		UTL_translate_load(k.lang);
		EXPECT_EQ(log(), std::string(" ==== CHANGING LANGUAGE TO: ") + k.name + ". ====\n");
		EXPECT_EQ(UTL_translate_string("Yes", 0), k.yes);
		EXPECT_EQ(UTL_translate_string("BE ADVISED", 0), k.title);
		// The files hold every text of the program (the wizard's translation
		// test checks each); only Russian has the forms for 2 to 4.
		EXPECT_GT(UTL_translate_dictionary(0).size(), 14u);
		EXPECT_EQ(UTL_translate_dictionary(1).empty(), k.lang != 3);
		EXPECT_EQ(UTL_translate_string("No such text", 0), "No such text");
	}
}

TEST_F(Languages, LanguagesWithoutAFileStayEnglish)
{
	UTL_translate_load(2);
	UTL_translate_load(4);
	EXPECT_NE(log().find(" ==== CHANGING LANGUAGE TO: Italiano. ====\n"
						 "Could not find translation file: RESOURCE:Italian.txt; using English.\n"),
		std::string::npos)
		<< log();
	EXPECT_EQ(UTL_translate_string("Yes", 0), "Yes");
	EXPECT_TRUE(UTL_translate_dictionary(0).empty());

	// The language's plural rule holds even without its file.
	UTL_translate_load(1);
	EXPECT_EQ(UTL_translate_plural(0, "Yes", "No"), "Oui");
}

TEST_F(Languages, MissingStringsAreRecordedOnlyAfterALoad)
{
	parse({"--missing_strings"});
	UTL_translate_load(4);
	EXPECT_EQ(mnw.missing_strings, 0);
	UTL_translate_load(2);
	EXPECT_EQ(mnw.missing_strings, 1);
}

TEST_F(Languages, LimitedByADisc)
{
	struct Case {
		const char* file;  // null: no file
		std::vector<int> want;
		const char* lang;  // the environment's choice
		int now;           // mnw.lang afterwards (it starts at 1)
	} cases[] = {
		{"A\n1000\nDVD\nLANG en\nLANG de\n", {0, 2}, "fr_FR", 1},
		{"LANG de\n", {2}, "fr_FR", 2},
		{"  LANG ru\r\nLANGUAGE fr\nLANG\nlang fr\n", {3}, "fr_FR", 3},
		{"LANG de \nLANG fr\n", {1}, "de_DE", 1},  // a trailing blank is part of the code
		{"LANG it\nLANG it\n", {4, 4}, "de_DE", 1},  // twice: no single language any more
		{"LANG xx\n", {0, 1, 2, 3, 4, 5, 6, 7}, "de_DE", 2},
		{nullptr, {0, 1, 2, 3, 4, 5, 6, 7}, "en_GB", 0},
	};
	for (const Case& k : cases) {
		environment(nullptr, nullptr, k.lang);
		mnw.lang = 1;
		UTL_translate_load(1);
		std::string path = dir / "dvd_version.txt";
		unlink(path.c_str());
		if (k.file) qvt::write_file(path, k.file);
		UTL_limit_lang(path);
		std::vector<int> got;
		UTL_lang_get_languages(got);
		EXPECT_EQ(got, k.want) << (k.file ? k.file : "(none)");
		EXPECT_EQ(mnw.lang, k.now) << (k.file ? k.file : "(none)");
		const char* yes[] = {"Yes", "Oui", "Ja", "Да", "Yes"};
		EXPECT_EQ(UTL_translate_string("Yes", 0), yes[k.now]) << (k.file ? k.file : "(none)");
	}
}

TEST_F(Languages, StartUpSettlesTheLanguage)
{
	struct Case {
		const char* lang;
		int want;
		const char* yes;
	} cases[] = {
		{"de_DE.UTF-8", 2, "Ja"},
		{"ru_RU.UTF-8", 3, "Да"},
		{"C.UTF-8", 0, "Yes"},  // nothing matches: English, and no chooser without a window
	};
	for (const Case& k : cases) {
		qvt::ChildResult r = qvt::run_in_child([&] {
			environment(nullptr, nullptr, k.lang);
			std::string home = dir.path().substr(0, dir.path().size() - 1);
			setenv("HOME", home.c_str(), 1);
			const char* argv[] = {"prog", nullptr};
			MACIBM_init(1, argv);
			printf("%d %s", mnw.lang, UTL_translate_string("Yes", 0).c_str());
			fflush(stdout);
			MACIBM_finishup(0);
		});
		EXPECT_EQ(r.exit_code, 0);
		EXPECT_EQ(r.out, std::to_string(k.want) + " " + k.yes) << k.lang;
	}
}

}  // namespace
