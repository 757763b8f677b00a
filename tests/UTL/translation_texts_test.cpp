// qv-test: files qv_UTL qv_objects
// The shipped French, German and Russian files translate every text that the
// program's sources hand to the translation look-up, and keep each text's
// placeholders. A small scanner of the sources finds those texts: the
// literal arguments of UTL_translate_string and UTL_translate_plural (both
// branches of a ?: of literals too), of each file's own one-line wrappers of
// UTL_translate_string, and the literal rows of the tables whose texts are
// translated where they are used (window titles, command descriptions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_language.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "testsupport/qvlog.h"
#include "testsupport/qvtest.h"

namespace {

struct Texts {
	std::set<std::string> all;      // every text looked up
	std::set<std::string> plurals;  // the plural forms among them (Russian needs their form for 2 to 4)
};

bool ident(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The source with its comments turned into blanks, string and character
// literals kept, so that a commented-out call is not taken for a text.
std::string strip_comments(const std::string& s)
{
	std::string out = s;
	for (size_t i = 0; i < s.size(); ++i) {
		if (s[i] == '"' || s[i] == '\'') {
			char q = s[i];
			for (++i; i < s.size() && s[i] != q; ++i)
				if (s[i] == '\\') ++i;
		} else if (s.compare(i, 2, "//") == 0) {
			for (; i < s.size() && s[i] != '\n'; ++i) out[i] = ' ';
		} else if (s.compare(i, 2, "/*") == 0) {
			size_t end = s.find("*/", i + 2);
			end = end == std::string::npos ? s.size() : end + 2;
			for (; i < end; ++i)
				if (out[i] != '\n') out[i] = ' ';
			--i;
		}
	}
	return out;
}

// One C++ string literal starting at src[at] == '"'; at moves past it.
std::string read_literal(const std::string& src, size_t& at)
{
	std::string out;
	for (++at; at < src.size() && src[at] != '"'; ++at) {
		if (src[at] != '\\') {
			out += src[at];
			continue;
		}
		char e = src[++at];
		switch (e) {
		case 'n': out += '\n'; break;
		case 'r': out += '\r'; break;
		case 't': out += '\t'; break;
		case 'x': {
			int v = 0;
			while (at + 1 < src.size() && isxdigit(static_cast<unsigned char>(src[at + 1])))
				v = v * 16 + std::stoi(std::string(1, src[++at]), nullptr, 16);
			out += static_cast<char>(v);
			break;
		}
		default: out += e;
		}
	}
	++at;
	return out;
}

// The arguments of a call whose '(' is at open, each as the texts of its
// literal runs (adjacent literals joined): a plain literal gives one text,
// a ?: between literals two, an argument without literals none.
std::vector<std::vector<std::string>> call_args(const std::string& src, size_t open)
{
	std::vector<std::vector<std::string>> args(1);
	int depth = 0;
	bool in_run = false;
	for (size_t at = open + 1; at < src.size();) {
		char c = src[at];
		if (c == '"') {
			// A raw or prefixed literal is not a plain text.
			bool plain = at == 0 || !ident(src[at - 1]);
			std::string t = read_literal(src, at);
			if (!plain) continue;
			if (in_run)
				args.back().back() += t;
			else
				args.back().push_back(t);
			in_run = true;
			continue;
		}
		if (c == '\'') {
			read_literal(src, at);  // same quoting rules
			in_run = false;
			continue;
		}
		if (!isspace(static_cast<unsigned char>(c))) in_run = false;
		if (c == '(' || c == '[' || c == '{') ++depth;
		if (c == ')' || c == ']' || c == '}') {
			if (depth == 0) break;
			--depth;
		}
		if (c == ',' && depth == 0) args.emplace_back();
		++at;
	}
	return args;
}

void add_arg(Texts& t, const std::vector<std::vector<std::string>>& args, size_t i, bool plural)
{
	if (i >= args.size()) return;
	for (const std::string& s : args[i]) {
		// The empty text stays empty: a file cannot give it a translation.
		if (s.empty()) continue;
		t.all.insert(s);
		if (plural) t.plurals.insert(s);
	}
}

// Calls of name( that are not members or parts of a longer name.
std::vector<size_t> calls(const std::string& src, const std::string& name)
{
	std::vector<size_t> out;
	const std::string pat = name + "(";
	for (size_t at = src.find(pat); at != std::string::npos; at = src.find(pat, at + 1)) {
		if (at > 0 && (ident(src[at - 1]) || src[at - 1] == '.' || src[at - 1] == '>')) continue;
		out.push_back(at + name.size());
	}
	return out;
}

// Tables whose literal texts are translated where a row is used: the file,
// the table's name and which field of a row holds the text.
struct Table {
	const char* file;
	const char* name;
	size_t field;
};
const Table kTables[] = {
	{"Quorvex/objects/wins.cpp", "win_table", 1},
	{"Quorvex/objects/cmnd.cpp", "default_commands", 2},
};

void scan_table(const std::string& src, const Table& tb, Texts& t)
{
	size_t at = src.find(std::string(tb.name) + "[");
	ASSERT_NE(at, std::string::npos) << tb.name;
	at = src.find('{', src.find('=', at));
	ASSERT_NE(at, std::string::npos) << tb.name;
	for (size_t row = src.find('{', at + 1); row != std::string::npos; row = src.find('{', row + 1)) {
		// Rows end where the table does.
		size_t close = src.find('}', row);
		if (src.find("};", at) < row) break;
		add_arg(t, call_args(src, row), tb.field, false);
		row = close;
	}
}

void scan(const std::string& path, const std::string& raw, Texts& t)
{
	const std::string src = strip_comments(raw);
	std::vector<std::string> plain{"UTL_translate_string"};
	// One-line wrappers of this file, e.g. std::string tr(const char* s) { return UTL_translate_string(s, 0); }
	static const std::regex wrapper(R"(std::string\s+(\w+)\s*\(\s*const\s+(?:char\s*\*|std::string\s*&)\s*(\w+)\s*\)\s*)"
									R"(\{\s*return\s+UTL_translate_string\s*\(\s*\2\s*,\s*0\s*\)\s*;\s*\})");
	for (std::sregex_iterator m(src.begin(), src.end(), wrapper), end; m != end; ++m) plain.push_back((*m)[1]);
	for (const std::string& name : plain)
		for (size_t open : calls(src, name)) add_arg(t, call_args(src, open), 0, false);
	for (size_t open : calls(src, "UTL_translate_plural")) {
		auto args = call_args(src, open);
		add_arg(t, args, 1, false);
		add_arg(t, args, 2, true);
	}
	for (const Table& tb : kTables)
		if (path.size() >= strlen(tb.file) && path.compare(path.size() - strlen(tb.file), std::string::npos, tb.file) == 0)
			scan_table(src, tb, t);
}

Texts scan_sources()
{
	Texts t;
	namespace fs = std::filesystem;
	for (const char* folder : {"Quorvex", "Installer-f"})
		for (const auto& e : fs::recursive_directory_iterator(std::string(QV_SOURCE_DIR) + "/" + folder)) {
			std::string ext = e.path().extension().string();
			if (ext == ".cpp" || ext == ".h") scan(e.path().generic_string(), qvt::read_file(e.path().string()), t);
		}
	return t;
}

// The placeholders of a text, whole ("%1:file%"), sorted: the loader finds
// them as UTL_string_check does, a number of at least 1 before the ':'.
std::vector<std::string> placeholders(const std::string& s)
{
	std::vector<std::string> out;
	for (size_t at = s.find('%'); at != std::string::npos;) {
		size_t colon = s.find(':', at + 1);
		size_t close = colon == std::string::npos ? colon : s.find('%', colon + 1);
		if (close == std::string::npos) break;
		std::vector<int> n;
		UTL_string_check(s.substr(at, close + 1 - at), n);
		if (n.size() == 1) {
			out.push_back(s.substr(at, close + 1 - at));
			at = s.find('%', close + 1);
		} else {
			at = s.find('%', at + 1);
		}
	}
	std::sort(out.begin(), out.end());
	return out;
}

// As a translation file writes it.
std::string entry_text(std::string t)
{
	str_replace_all(t, "\r", "\\r");
	str_replace_all(t, "\n", "\\n");
	return t;
}

TEST(TranslationTexts, ScannerFindsTheTexts)
{
	const std::string src = R"cpp(
namespace {
std::string tr(const char* s) { return UTL_translate_string(s, 0); }
}
a = tr("one " "joined\n");
b = UTL_translate_string(gone ? "DELETE" : "install", 0) + UTL_translate_string("x, (y)", 0);
c = UTL_translate_plural(count(1, 2), "%1:n% file", "%1:n% files");
// UTL_translate_string("commented", 0);
/* tr("also commented") */
d = UTL_translate_string(name, 0); e = q.tr("member"); f = str("other"); h = tr("");
g = UTL_translate_string(u8"prefixed", 0) + UTL_translate_string("quote \" and \x41", 0);
)cpp";
	Texts t;
	scan("Installer-f/some.cpp", src, t);
	EXPECT_EQ(t.all, (std::set<std::string>{"one joined\n", "DELETE", "install", "x, (y)", "%1:n% file", "%1:n% files",
						 "quote \" and A"}));
	EXPECT_EQ(t.plurals, (std::set<std::string>{"%1:n% files"}));

	Texts tables;
	scan("/src/Quorvex/objects/wins.cpp",
		"const win_row win_table[] = {\n\t{-1, nullptr, 1, 2},\n\t{993, \"Version\", 600, 400},\n};\n"
		"x = {0, \"not a row\"};",
		tables);
	EXPECT_EQ(tables.all, (std::set<std::string>{"Version"}));
}

TEST(TranslationTexts, PlaceholdersAsTheLoaderSeesThem)
{
	struct Case {
		const char* text;
		std::vector<std::string> want;
	} cases[] = {
		{"Installing: %1:file%", {"%1:file%"}},
		{"%2:b% then %1:a% and %2:b%", {"%1:a%", "%2:b%", "%2:b%"}},
		{"%1:progress%% done", {"%1:progress%"}},
		{"100% sure: %1:x%", {"%1:x%"}},
		{"no number %:x% and %0:y%", {}},
		{"50%", {}},
	};
	for (const Case& k : cases) EXPECT_EQ(placeholders(k.text), k.want) << k.text;
}

TEST(TranslationTexts, EveryTextInEveryShippedLanguage)
{
	const Texts texts = scan_sources();
	// The scanner still finds the program's texts (a broken scanner finds none).
	ASSERT_GT(texts.all.size(), 100u);
	for (const char* known : {"Aviarix is totally out of memory.", "Version and Updates", "General command: pan left.",
			 "I am about to DELETE:", "I am about to install:"})
		EXPECT_EQ(texts.all.count(known), 1u) << known;

	qvt::TempDir dir;
	qvt::LogFile log;
	log.open(dir / "log.txt");
	for (int lang : {1, 2, 3}) {
		log.reopen();
		UTL_translate_load(lang);
		const std::string name = UTL_lang_get_button(lang).substr(1);
		// The file loads without a finding: header, splitters, placeholder
		// numbers, help tips, spaces, UTF-8, no text translated twice.
		EXPECT_EQ(log.text(), " ==== CHANGING LANGUAGE TO: " + name + ". ====\n") << name;

		std::string missing;
		for (const std::string& t : texts.all)
			if (!UTL_translate_dictionary(0).count(t)) missing += "STRING " + entry_text(t) + "====\n";
		if (lang == 3)
			for (const std::string& t : texts.plurals)
				if (!UTL_translate_dictionary(1).count(t)) missing += "GENITIVE " + entry_text(t) + "====\n";
		EXPECT_TRUE(missing.empty()) << name << " lacks:\n" << missing;

		// Every entry keeps its placeholders whole: none dropped, renumbered
		// or renamed.
		for (int dict : {0, 1})
			for (const auto& [english, translated] : UTL_translate_dictionary(dict))
				EXPECT_EQ(placeholders(translated), placeholders(english))
					<< name << (dict ? " GENITIVE " : " STRING ") << entry_text(english) << "====" << entry_text(translated);
	}
	UTL_translate_clear();
}

}  // namespace
