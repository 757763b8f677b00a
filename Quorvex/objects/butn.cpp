/*
 * Parses text for the controls: splits a label into its left, right and help parts, and turns a
 * typed number into an int.
 */
#include "Quorvex/objects/butn.h"

namespace {
// Removes one space directly before (before true) or after every c.
void drop_space(std::string& s, char c, bool before)
{
	for (size_t i = 0; i + 1 < s.size(); ++i) {
		char a = s[i], b = s[i + 1];
		if (before ? (a == ' ' && b == c) : (a == c && b == ' ')) s.erase(before ? i : i + 1, 1);
	}
}
}  // namespace

void BTN_expand_label(std::string label, std::string* left, std::string* right, std::string* help)
{
	if (label.size() >= 2) {
		drop_space(label, '|', true);
		drop_space(label, '|', false);
		drop_space(label, '{', true);
		drop_space(label, '{', false);
	}
	size_t a = label.rfind('{');
	// Missing separators collapse onto the end of the text: without '{' there is no help, and
	// without '|' the right part is empty. "Gear | Down { Lowers" gives "Gear", "Down" and
	// "Lowers".
	if (a == std::string::npos) a = label.size();
	size_t b = label.rfind('|');
	if (b == std::string::npos) b = a;
	*left = label.substr(0, b);
	// A '|' after the last '{' belongs to the help text: no right text then.
	*right = b < a ? label.substr(b + 1, a - b - 1) : std::string();
	*help = a < label.size() ? label.substr(a + 1) : std::string();
}

int str_to_int(const std::string& text)
{
	if (text.empty()) return -1;
	for (char c : text)
		if (!((c >= '0' && c <= '9') || c == '+' || c == '-')) return -1;
	size_t start = 0;
	int sign = 1;
	if (text[0] == '+') {
		start = 1;
	} else if (text[0] == '-') {
		start = 1;
		sign = -1;
	}
	size_t n = text.size() - start;
	// Nine digits reach at most 999999999, which fits a 32-bit int. A lone sign fails here too,
	// and "-1" gives the same result as a refusal.
	if (n < 1 || n > 9) return -1;
	int value = 0;
	for (size_t k = start; k < text.size(); ++k) {
		char c = text[k];
		int v = c == '+' ? 1 : c == '-' ? -1 : c - '0';
		value = value * 10 + v;
	}
	return sign * value;
}

