/*
 * Translates English strings through two dictionaries, picks plural forms and fills numbered
 * placeholders such as %1:name%. UTL_translate_begin_load empties everything, the dictionaries can
 * then be filled through UTL_translate_dictionary, and UTL_translate_set_loaded turns lookups on;
 * until then the English text comes back unchanged. Strings with no entry can be logged to a file,
 * once each per load. The mutex covers only that log, so the dictionaries must not change while
 * another thread translates.
 */
#include "Quorvex/UTL/UTL_translate.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>

#include "Quorvex/UTL/UTL_globals.h"

namespace {
// Plural lookups use index 1 for the Russian few form and index 0 for everything else.
UTL_dictionary dictionary[2];
int has_translation = 0;
int plural_mode = PLURAL_ENGLISH;
std::set<std::string> logged;
std::mutex missing_lock;  // misses can come from worker threads

struct placeholder {
	size_t open, close;
	long number;
};

// The number right after the opening '%', read as strtol would, clamped to int.
long read_number(const std::string& s, size_t pos)
{
	size_t i = pos;
	while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\v' || s[i] == '\f' || s[i] == '\r'))
		++i;
	bool neg = false;
	if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
	long long v = 0;
	bool big = false;
	for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
		// Digits after the limit is passed are skipped, so v cannot overflow however long the
		// number is. Text with no digits gives 0, which no caller accepts as a placeholder number.
		if (!big) v = v * 10 + (s[i] - '0');
		if (v > INT_MAX) big = true;
	}
	if (big) return neg ? INT_MIN : INT_MAX;
	return neg ? -v : v;
}

// Next placeholder starting at or after from; false when there is none.
bool find_placeholder(const std::string& s, size_t from, placeholder& p)
{
	// The colon and closing '%' may lie far off. In "50% of %1:name%" the first '%' matches up to
	// the end with number 0; the caller then resumes one character later and finds the real
	// placeholder.
	for (size_t pct = s.find('%', from); pct != std::string::npos; pct = s.find('%', pct + 1)) {
		size_t colon = s.find(':', pct + 1);
		if (colon == std::string::npos) continue;
		size_t close = s.find('%', colon + 1);
		if (close == std::string::npos) continue;
		p = {pct, close, read_number(s, pct + 1)};
		return true;
	}
	return false;
}

std::string escape(std::string s)
{
	// Line breaks become two visible characters, so each logged string stays on one line.
	str_replace_all(s, "\r", "\\r");
	str_replace_all(s, "\n", "\\n");
	return s;
}
}  // namespace

std::string UTL_string_sub_x(const std::string& fmt, int count, const std::string** args)
{
	std::string out = fmt;
	size_t pos = 0;
	placeholder p;
	while (find_placeholder(out, pos, p)) {
		if (p.number >= 1 && p.number <= count) {
			const std::string& arg = *args[p.number - 1];
			out.replace(p.open, p.close - p.open + 1, arg);
			// Resumes after the inserted text, so a '%' inside an argument is not expanded. With
			// "Hi %1:name%!" and "Ann", positions 3 to 10 are replaced and the search goes on at
			// 6.
			pos = p.open + arg.size();
		} else {
			// An unknown number stays in the text as it is, and the search looks again just past
			// its '%'.
			pos = p.open + 1;
		}
	}
	return out;
}

// Appends the numbers in order of appearance, repeats included, without clearing out: "%2:b%
// %1:a%" adds 2, then 1.
void UTL_string_check(const std::string& text, std::vector<int>& out)
{
	size_t pos = 0;
	placeholder p;
	while (find_placeholder(text, pos, p)) {
		if (p.number >= 1) {
			out.push_back(static_cast<int>(p.number));
			pos = p.close + 1;
		} else {
			pos = p.open + 1;
		}
	}
}

std::string UTL_string_sub(const std::string& f, const std::string& a1)
{
	// Holds addresses, not copies, and the count passed on must match the array's length; the
	// longer overloads work the same way.
	const std::string* a[] = {&a1};
	return UTL_string_sub_x(f, 1, a);
}
std::string UTL_string_sub(const std::string& f, const std::string& a1, const std::string& a2)
{
	const std::string* a[] = {&a1, &a2};
	return UTL_string_sub_x(f, 2, a);
}
std::string UTL_string_sub(const std::string& f, const std::string& a1, const std::string& a2, const std::string& a3)
{
	const std::string* a[] = {&a1, &a2, &a3};
	return UTL_string_sub_x(f, 3, a);
}
std::string UTL_string_sub(const std::string& f, const std::string& a1, const std::string& a2, const std::string& a3,
	const std::string& a4)
{
	const std::string* a[] = {&a1, &a2, &a3, &a4};
	return UTL_string_sub_x(f, 4, a);
}
std::string UTL_string_sub(const std::string& f, const std::string& a1, const std::string& a2, const std::string& a3,
	const std::string& a4, const std::string& a5)
{
	const std::string* a[] = {&a1, &a2, &a3, &a4, &a5};
	return UTL_string_sub_x(f, 5, a);
}
std::string UTL_string_sub(const std::string& f, const std::string& a1, const std::string& a2, const std::string& a3,
	const std::string& a4, const std::string& a5, const std::string& a6)
{
	const std::string* a[] = {&a1, &a2, &a3, &a4, &a5, &a6};
	return UTL_string_sub_x(f, 6, a);
}

void str_replace_all(std::string& s, const std::string& from, const std::string& to)
{
	if (from.empty()) return;  // would never end
	// The search resumes where the new text begins, so matches formed there are replaced too: "aa"
	// to "a" turns "aaaa" into "a". For that reason the new text must not contain the old.
	for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos)) s.replace(pos, from.size(), to);
}

void UTL_translate_clear()
{
	dictionary[0].clear();
	dictionary[1].clear();
	{
		std::lock_guard<std::mutex> hold(missing_lock);
		logged.clear();
	}
	has_translation = 0;
	plural_mode = PLURAL_ENGLISH;
}

// Any nonzero dict selects the second dictionary, so the index stays in range.
UTL_dictionary& UTL_translate_dictionary(int dict) { return dictionary[dict ? 1 : 0]; }

void UTL_translate_begin_load(int mode)
{
	// Must come before the mode is stored, because clearing sets it back to English.
	UTL_translate_clear();
	plural_mode = mode;
}

void UTL_translate_set_loaded(int mode)
{
	{
		std::lock_guard<std::mutex> hold(missing_lock);
		// What is missing depends on the dictionaries loaded, so each load starts with nothing
		// logged.
		logged.clear();
	}
	has_translation = 1;
	plural_mode = mode;
}

std::string UTL_translate_string(const std::string& english, int dict)
{
	if (!has_translation) return english;
	const UTL_dictionary& d = dictionary[dict ? 1 : 0];
	auto it = d.find(english);
	if (it != d.end()) return it->second;
	if (!mnw.missing_strings) return english;

	static std::string err_path;
	static std::ofstream of_missing;
	std::lock_guard<std::mutex> hold(missing_lock);
	if (logged.count(english)) return english;
	// The path stays set after the first miss, so the file is emptied once per run and later loads
	// add to it.
	if (err_path.empty()) {
		err_path = app_path + "Untranslated Strings.txt";
		of_missing.open(err_path, std::ios::out | std::ios::trunc | std::ios::binary);
	}
	std::string e = escape(english);
	// Both sides hold the English text: a missing "Open" is written as STRING Open====Open.
	of_missing << "STRING " << e << "====" << e << "\n";
	of_missing.flush();
	logged.insert(english);
	return english;
}

std::string UTL_translate_plural(int n, const std::string& singular, const std::string& plural)
{
	switch (plural_mode) {
	case PLURAL_FRENCH:
		// Zero counts as singular here, unlike in the default case.
		return UTL_translate_string(n <= 1 ? singular : plural, 0);
	case PLURAL_RUSSIAN: {
		// One form for 1, 21, 101 ...; the few form for 2-4, 22-24 ...;
		// the many form for everything else, 11-14 included.
		int m10 = n % 10, m100 = n % 100;
		// 21 has remainders 1 and 21 and takes the singular; 111 has 1 and 11 and goes on to the
		// last return.
		if (n == 1 || (m10 == 1 && m100 != 11)) return UTL_translate_string(singular, 0);
		if (m10 >= 2 && m10 <= 4 && !(m100 >= 10 && m100 <= 20)) {
			// The few form is stored under the same plural key in the second dictionary. Testing
			// for it first lets a missing entry fall back to the many form: 22 looks here, 12 does
			// not.
			if (has_translation && dictionary[1].count(plural)) return UTL_translate_string(plural, 1);
			return UTL_translate_string(plural, 0);
		}
		return UTL_translate_string(plural, 0);
	}
	default:
		return UTL_translate_string(n == 1 ? singular : plural, 0);
	}
}
