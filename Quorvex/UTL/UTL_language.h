// The languages the program knows, the choice of the start-up language, and
// the loading of a language's translation file into the look-up.
#pragma once

#include <string>
#include <vector>

enum { LANG_COUNT = 8 };

struct lang_info_t {
	const char* label;          // "|" + the language's own name: its chooser button
	const char* folder;         // ends in '/'
	const char* resource_path;  // the embedded translation file, or null
	const char* disk_path;      // the file inside an installation, or null
	const char* iso_code;       // ISO 639-1
	int lang_id;
	int plural_rule;            // PLURAL_FRENCH, PLURAL_ENGLISH or PLURAL_RUSSIAN
};

// 0 English, 1 French, 2 German, 3 Russian, 4 Italian, 5 Spanish,
// 6 Portuguese, 7 Japanese.
extern const lang_info_t kLangInfo[LANG_COUNT];

// Both take 0 to 7 and do no range check.
std::string UTL_lang_get_button(int lang);
std::string UTL_lang_get_folder(int lang);

// The available languages in order (all eight until a disc limits them).
void UTL_lang_get_languages(std::vector<int>& out);
// The start-up language: the only available one, else "--lang", else the
// first set of LC_ALL, LC_MESSAGES and LANG by its first two letters; -1
// when none matches.
int UTL_get_default_language();
// Limits the available languages to the "LANG <code>" lines of a file and
// switches to the new default language when it differs.
void UTL_limit_lang(const std::string& path);
// Replaces the current translation by language lang's file (1 to 7).
void UTL_translate_load(int lang);
