/*
 * Holds the language table, picks the start-up language and fills the translation dictionaries
 * from a language's file. The choice works on a shared list of available languages, which
 * UTL_limit_lang rebuilds from a file and fill_all restores to the full set whenever it is empty.
 * Loading runs line by line: a keyword selects the dictionary, then add_entry checks the pair and
 * stores it. Most faults in an entry are only reported to the log; few keep it out.
 */
#include "Quorvex/UTL/UTL_language.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/xmap.h"

// The index is the language number used everywhere here, so the order of the rows must not change.
// Row 0 has no files because English is the language of the keys. The leading '|' belongs to the
// button label and is skipped where the name is logged.
const lang_info_t kLangInfo[LANG_COUNT] = {
	{"|English", "English/", nullptr, nullptr, "en", 9, PLURAL_ENGLISH},
	{"|Français", "French/", "RESOURCE:French.txt", "Resources/text/French.txt", "fr", 12, PLURAL_FRENCH},
	{"|Deutsch", "German/", "RESOURCE:German.txt", "Resources/text/German.txt", "de", 7, PLURAL_ENGLISH},
	{"|Русский", "Russian/", "RESOURCE:Russian.txt", "Resources/text/Russian.txt", "ru", 32, PLURAL_RUSSIAN},
	{"|Italiano", "Italian/", "RESOURCE:Italian.txt", "Resources/text/Italian.txt", "it", 16, PLURAL_ENGLISH},
	{"|Español", "Spanish/", "RESOURCE:Spanish.txt", "Resources/text/Spanish.txt", "es", 10, PLURAL_ENGLISH},
	{"|Português", "Portuguese/", "RESOURCE:Portuguese.txt", "Resources/text/Portuguese.txt", "pt", 22,
		PLURAL_ENGLISH},
	{"|日本語", "Japanese/", "RESOURCE:Japanese.txt", "Resources/text/Japanese.txt", "ja", 17, PLURAL_ENGLISH},
};

namespace {

// The available languages; empty means no limit was made.
std::vector<int> all;

// Called before each use of the list. A limiting file that is absent or names no known language
// leaves the list empty, so all languages become available again.
void fill_all()
{
	if (!all.empty()) return;
	for (int i = 0; i < LANG_COUNT; ++i) all.push_back(i);
}

// Each lead byte must be followed by its continuation bytes inside the text.
bool utf8_well_formed(const std::string& s)
{
	// For the bytes C3 A9 the lead C3 matches the second case and asks for one continuation byte,
	// which A9 is. A text cut off after C3 fails at i >= n.
	size_t i = 0, n = s.size();
	while (i < n) {
		unsigned char c = static_cast<unsigned char>(s[i]);
		int more;
		if (c < 0x80)
			more = 0;
		else if ((c & 0xE0) == 0xC0)
			more = 1;
		else if ((c & 0xF0) == 0xE0)
			more = 2;
		else if ((c & 0xF8) == 0xF0)
			more = 3;
		else
			return false;
		++i;
		for (int k = 0; k < more; ++k, ++i)
			if (i >= n || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return false;
	}
	return true;
}

size_t leading_spaces(const std::string& s)
{
	size_t i = 0;
	while (i < s.size() && s[i] == ' ') ++i;
	return i;
}

size_t trailing_spaces(const std::string& s)
{
	size_t i = 0;
	while (i < s.size() && s[s.size() - 1 - i] == ' ') ++i;
	return i;
}

void decode_escapes(std::string& s)
{
	// The file writes a line break as a backslash and a letter. Both sides are decoded before the
	// checks, so the key holds real control characters.
	str_replace_all(s, "\\r", "\r");
	str_replace_all(s, "\\n", "\n");
}

// Checks one entry line (the text after its keyword) and adds it to
// dictionary dict unless it cannot be used.
void add_entry(int dict, const std::string& line)
{
	auto report = [&](const char* what) { xer << "ERROR: language file line '" << line << what << "\n"; };
	// The first "====" splits the line: in "Cancel====Abbrechen" split is 6 and the translation
	// starts at 10.
	size_t split = line.find("====");
	if (split == std::string::npos) {
		report("' missing ==== splitter.");
		return;
	}
	if (split + 4 == line.size()) {
		report("' missing right side translation.");
		return;
	}
	std::string english = line.substr(0, split);
	std::string translated = line.substr(split + 4);
	decode_escapes(english);
	decode_escapes(translated);

	std::vector<int> p_english, p_translated;
	UTL_string_check(english, p_english);
	UTL_string_check(translated, p_translated);
	// Sorted, because a translation may use the same parameters in another order.
	std::sort(p_english.begin(), p_english.end());
	std::sort(p_translated.begin(), p_translated.end());
	if (p_english != p_translated) report("' has incorrect translated parameters.");

	if (!utf8_well_formed(line)) report("' contains invalid UTF8 characters.");

	std::string e[3], t[3];
	BTN_expand_label(english, &e[0], &e[1], &e[2]);
	BTN_expand_label(translated, &t[0], &t[1], &t[2]);
	// Each label part that the English text fills must be filled in the translation too; one
	// report per line is enough.
	for (int i = 0; i < 3; ++i)
		if (!e[i].empty() && t[i].empty()) {
			report("' does not have its help tips correctly formatted.");
			break;
		}

	if (leading_spaces(english) != leading_spaces(translated)) report("' does not have the same leading spaces.");
	if (trailing_spaces(english) != trailing_spaces(translated)) report("' does not have the same trailing spaces.");

	UTL_dictionary& d = UTL_translate_dictionary(dict);
	auto it = d.find(english);
	// The first translation of a text wins; a later one is reported and dropped.
	if (it != d.end()) {
		xer << "ERROR: language file line '" << line << "' is a second translation of " << it->first << "===="
			<< it->second << "\n";
		return;
	}
	d.emplace(std::move(english), std::move(translated));
}

// The entry keyword at the cursor followed by its one separator blank.
bool take_keyword(xmap_class& view, const char* word)
{
	size_t n = strlen(word);
	// The size must exceed n, since the byte after the word is read as well. Just one blank is
	// passed, because further blanks are leading spaces of the English text and belong to the key.
	if (static_cast<size_t>(view.end - view.cursor) <= n || memcmp(view.cursor, word, n) != 0 ||
		!xmap_class::TXT_is_blank(view.cursor[n]))
		return false;
	view.cursor += n + 1;
	return true;
}

}  // namespace

std::string UTL_lang_get_button(int lang) { return kLangInfo[lang].label; }

std::string UTL_lang_get_folder(int lang) { return kLangInfo[lang].folder; }

void UTL_lang_get_languages(std::vector<int>& out)
{
	fill_all();
	out = all;
}

int UTL_get_default_language()
{
	fill_all();
	std::vector<int> candidates = all;
	// A single available language wins even over --lang.
	if (candidates.size() == 1) return candidates[0];

	if (cmdline.has_option("--lang")) {
		std::string want = cmdline.get_option("--lang");
		// A code that is not available falls through to the environment.
		for (int lang : candidates)
			if (want == kLangInfo[lang].iso_code) return lang;
	}
	// Only the first variable that is set counts, even when it is empty.
	const char* value = getenv("LC_ALL");
	if (!value) value = getenv("LC_MESSAGES");
	if (!value) value = getenv("LANG");
	// An empty or one-letter value ends the search here. "de_DE.UTF-8" is compared by "de" and
	// gives 2.
	if (!value || strlen(value) < 2) return -1;
	for (int lang : candidates)
		if (strncmp(value, kLangInfo[lang].iso_code, 2) == 0) return lang;
	return -1;
}

void UTL_limit_lang(const std::string& path)
{
	// Emptied first, so that the file's languages replace the earlier ones instead of adding to
	// them.
	all.clear();
	{
		xmap_class view(path, 0, 0);
		while (view.begin && view.cursor < view.end) {
			view.TXT_skip_blanks();
			if (view.TXT_str_scan_match("LANG", 0, 0)) {
				std::string code;
				view.TXT_str_scan_eoln(&code);
				for (int lang = 0; lang < LANG_COUNT; ++lang)
					if (code == kLangInfo[lang].iso_code) all.push_back(lang);
			} else {
				view.TXT_str_scan_eoln(nullptr);
			}
		}
	}
	int d = UTL_get_default_language();
	// With -1, when nothing matches, the current language stays. English has no file to load, so
	// for it the translation is just cleared.
	if (d >= 0 && d != mnw.lang) {
		mnw.lang = d;
		if (d == 0)
			UTL_translate_clear();
		else
			UTL_translate_load(d);
	}
}

void UTL_translate_load(int lang)
{
	const lang_info_t& row = kLangInfo[lang];
	xer << " ==== CHANGING LANGUAGE TO: " << (row.label + 1) << ". ====\n";
	// Comes before the file is opened, while UTL_translate_set_loaded comes after the last line,
	// so a missing file or a bad header returns without marking the language as loaded.
	UTL_translate_begin_load(row.plural_rule);

	// A std::string must not be built from a null pointer, which the English row has here.
	std::string path = row.resource_path ? row.resource_path : "";
	xmap_class view(path, 0, 0);
	if (!view.begin) {
		xer << "Could not find translation file: " << path << "; using English.\n";
		return;
	}
	static const int versions[] = {900, 0};
	if (view.check_file(file_type_text, versions, "TRANSLATION", nullptr) != 900) {
		xer << "Translation file " << path << " is not version 900 or has a bad header.\n";
		return;
	}
	while (view.cursor < view.end) {
		view.TXT_skip_blanks();
		// take_keyword moves the cursor only on a match, so the second try starts at the same
		// place.
		int dict = take_keyword(view, "STRING") ? 0 : take_keyword(view, "GENITIVE") ? 1 : -1;
		if (dict < 0) {
			view.TXT_str_scan_eoln(nullptr);
			continue;
		}
		const char* start = view.cursor;
		while (view.cursor < view.end && !xmap_class::TXT_is_eoln(*view.cursor)) ++view.cursor;
		// The cast gives both ends the same type, which the range constructor needs.
		std::string line(start, static_cast<const char*>(view.cursor));
		while (view.cursor < view.end &&
			(xmap_class::TXT_is_eoln(*view.cursor) || xmap_class::TXT_is_blank(*view.cursor)))
			++view.cursor;
		add_entry(dict, line);
	}

	if (row.plural_rule == PLURAL_RUSSIAN) {
		// Each genitive text needs an entry in the normal dictionary as well; one without it is
		// only warned about.
		const UTL_dictionary& normal = UTL_translate_dictionary(0);
		for (const auto& [english, genitive] : UTL_translate_dictionary(1))
			if (!normal.count(english))
				xer << "WARNING: language file line " << english << "====" << genitive
					<< " is provided in genitive but not plural case.\n";
	}
	UTL_translate_set_loaded(row.plural_rule);
	if (cmdline.has_option("--missing_strings")) mnw.missing_strings = 1;
}
