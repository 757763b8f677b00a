// qv-test: wizard qv_UTL qv_objects
// Every literal text the program hands to the translation look-up has a
// French, German and Russian translation that the loader accepts; the
// Russian plural texts also have their form for 2 to 4.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_language.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "testsupport/qvtest.h"

namespace {

struct Found {
	std::set<std::string> texts;    // every text looked up
	std::set<std::string> plurals;  // the plural forms among them
};

bool ident(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Adjacent string literals from at (after blanks); false when the argument
// is not a literal.
bool literal(const std::string& src, size_t& at, std::string& out)
{
	out.clear();
	bool any = false;
	for (;;) {
		while (at < src.size() && isspace(static_cast<unsigned char>(src[at]))) ++at;
		if (at >= src.size() || src[at] != '"') return any;
		any = true;
		for (++at; at < src.size() && src[at] != '"'; ++at) {
			if (src[at] != '\\') {
				out += src[at];
				continue;
			}
			char e = src[++at];
			out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
		}
		++at;
	}
}

void scan(const std::string& src, Found& f)
{
	for (const char* call : {"UTL_translate_string(", "UTL_translate_plural(", "tr("}) {
		const bool plural = std::string(call) == "UTL_translate_plural(";
		for (size_t at = src.find(call); at != std::string::npos; at = src.find(call, at + 1)) {
			if (at > 0 && (ident(src[at - 1]) || src[at - 1] == '.' || src[at - 1] == ':')) continue;
			size_t p = at + strlen(call);
			if (plural) {
				int depth = 0;
				while (p < src.size() && !(depth == 0 && src[p] == ',')) {
					depth += src[p] == '(' ? 1 : src[p] == ')' ? -1 : 0;
					if (depth < 0) break;
					++p;
				}
				if (p >= src.size() || src[p] != ',') continue;
				++p;
			}
			std::string one, two;
			if (!literal(src, p, one)) continue;
			if (!one.empty()) f.texts.insert(one);
			if (!plural) continue;
			while (p < src.size() && src[p] != ',') ++p;
			++p;
			if (!literal(src, p, two)) continue;
			f.texts.insert(two);
			f.plurals.insert(two);
		}
	}
}

Found scan_sources()
{
	Found f;
	namespace fs = std::filesystem;
	for (const char* folder : {"Quorvex", "Installer-f"})
		for (const auto& e : fs::recursive_directory_iterator(std::string(QV_SOURCE_DIR) + "/" + folder))
			if (e.path().extension() == ".cpp") scan(qvt::read_file(e.path().string()), f);
	return f;
}

TEST(Translations, ScannerFindsLiterals)
{
	Found f;
	scan("x = tr(\"a\"\n\t\"b\\n\"); y = UTL_translate_plural(n(1, 2), \"one %1:n%\", \"many %1:n%\");"
		 " str(\"no\"); UTL_translate_string(name, 0); q.tr(\"no\");",
		f);
	EXPECT_EQ(f.texts, (std::set<std::string>{"ab\n", "one %1:n%", "many %1:n%"}));
	EXPECT_EQ(f.plurals, (std::set<std::string>{"many %1:n%"}));
}

TEST(Translations, EveryTextInEveryLanguage)
{
	const Found f = scan_sources();
	ASSERT_GT(f.texts.size(), 100u);
	qvt::TempDir dir;
	for (int lang : {1, 2, 3}) {
		xer.open(dir / "log.txt");
		UTL_translate_load(lang);
		xer.close();
		std::string log = qvt::read_file(dir / "log.txt");
		EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
		EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
		// Listed as the file writes them, ready to be translated.
		auto line = [](std::string t) {
			str_replace_all(t, "\n", "\\n");
			return t;
		};
		std::string missing;
		for (const std::string& t : f.texts)
			if (!UTL_translate_dictionary(0).count(t)) missing += "STRING " + line(t) + "====\n";
		if (lang == 3)
			for (const std::string& t : f.plurals)
				if (!UTL_translate_dictionary(1).count(t)) missing += "GENITIVE " + line(t) + "====\n";
		EXPECT_TRUE(missing.empty()) << "language " << lang << " lacks:\n" << missing;
	}
	UTL_translate_clear();
}

}  // namespace
