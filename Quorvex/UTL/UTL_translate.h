// Translation of user-visible texts and their numbered placeholders
// ("%1:file path%").
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

std::string UTL_string_sub(const std::string& fmt, const std::string& a1);
std::string UTL_string_sub(const std::string& fmt, const std::string& a1, const std::string& a2);
std::string UTL_string_sub(const std::string& fmt, const std::string& a1, const std::string& a2,
	const std::string& a3);
std::string UTL_string_sub(const std::string& fmt, const std::string& a1, const std::string& a2,
	const std::string& a3, const std::string& a4);
std::string UTL_string_sub(const std::string& fmt, const std::string& a1, const std::string& a2,
	const std::string& a3, const std::string& a4, const std::string& a5);
std::string UTL_string_sub(const std::string& fmt, const std::string& a1, const std::string& a2,
	const std::string& a3, const std::string& a4, const std::string& a5, const std::string& a6);
std::string UTL_string_sub_x(const std::string& fmt, int count, const std::string** args);
void UTL_string_check(const std::string& text, std::vector<int>& out);
void str_replace_all(std::string& s, const std::string& from, const std::string& to);

// Plural rules: 0 French, 1 English and the rest, 2 Russian.
enum { PLURAL_FRENCH = 0, PLURAL_ENGLISH = 1, PLURAL_RUSSIAN = 2 };

void UTL_translate_clear();
// dict 0 the normal dictionary, 1 the genitive one.
std::string UTL_translate_string(const std::string& english, int dict);
std::string UTL_translate_plural(int n, const std::string& singular, const std::string& plural);

// For the translation loader: the two dictionaries and the state it sets.
typedef std::unordered_map<std::string, std::string> UTL_dictionary;
UTL_dictionary& UTL_translate_dictionary(int dict);
// Empties both dictionaries and puts the language's plural rule in force
// with no translation loaded yet.
void UTL_translate_begin_load(int plural_mode);
void UTL_translate_set_loaded(int plural_mode);
