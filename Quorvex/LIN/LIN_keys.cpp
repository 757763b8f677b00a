/*
 * Turns X keysyms and typed text into virtual key codes and the characters to report. A
 * translation tries the caller's keysym table, then the characters of the text, then a code handed
 * out on first use, and last adjusts the character. Handed-out codes and the latest press are kept
 * in unlocked variables shared by all calls, so calls must not overlap. The code point lookup is
 * separate: it builds a sorted table when first needed and searches it by halving.
 */
#include "Quorvex/LIN/LIN_keys.h"

#include <algorithm>
#include <map>
#include <vector>

// Letters and square brackets have no row here; they are found through the key's text in
// kAsciiMappings.
const WIN_key_pair kKeyTranslations[] = {
	{'0', 48}, {'1', 49}, {'2', 50}, {'3', 51}, {'4', 52}, {'5', 53}, {'6', 54}, {'7', 55}, {'8', 56}, {'9', 57},
	// The digits once more: kept as the table has always been; never reached.
	{'0', 48}, {'1', 49}, {'2', 50}, {'3', 51}, {'4', 52}, {'5', 53}, {'6', 54}, {'7', 55}, {'8', 56}, {'9', 57},
	{0xFF08, 8}, {0xFF09, 9}, {0xFF0B, 12}, {0xFF0D, 13}, {0xFF1B, 27}, {0x20, 32},
	{0xFF55, 33}, {0xFF56, 34}, {0xFF57, 35}, {0xFF50, 36},
	{0xFF51, 37}, {0xFF52, 38}, {0xFF53, 39}, {0xFF54, 40},
	{0xFF60, 41}, {0xFF61, 42}, {0xFF62, 43}, {0xFF63, 45}, {0xFFFF, 46}, {0xFF6A, 47},
	{0xFFB0, 96}, {0xFFB1, 97}, {0xFFB2, 98}, {0xFFB3, 99}, {0xFFB4, 100},
	{0xFFB5, 101}, {0xFFB6, 102}, {0xFFB7, 103}, {0xFFB8, 104}, {0xFFB9, 105},
	// The keypad with Num Lock off.
	{0xFF95, 103}, {0xFF96, 100}, {0xFF97, 104}, {0xFF98, 102}, {0xFF99, 98},
	{0xFF9A, 105}, {0xFF9B, 99}, {0xFF9C, 97}, {0xFF9D, 101}, {0xFF9E, 96}, {0xFF9F, 110},
	{0xFFAA, 106}, {0xFFAB, 107}, {0xFFAC, 108}, {0xFFAD, 109}, {0xFFAE, 110}, {0xFFAF, 111},
	{0xFFBE, 112}, {0xFFBF, 113}, {0xFFC0, 114}, {0xFFC1, 115}, {0xFFC2, 116}, {0xFFC3, 117},
	{0xFFC4, 118}, {0xFFC5, 119}, {0xFFC6, 120}, {0xFFC7, 121}, {0xFFC8, 122}, {0xFFC9, 123},
	{0xFFCA, 124}, {0xFFCB, 125}, {0xFFCC, 126}, {0xFFCD, 127}, {0xFFCE, 128}, {0xFFCF, 129},
	{0xFFD0, 130}, {0xFFD1, 131}, {0xFFD2, 132}, {0xFFD3, 133}, {0xFFD4, 134}, {0xFFD5, 135},
	{'=', 176}, {'-', 177}, {'}', 178}, {'{', 179}, {'\'', 180}, {';', 181}, {'\\', 182},
	{',', 183}, {'/', 184}, {'.', 185}, {'`', 186},
	{0xFF8D, 188}, {0xFFBD, 189},
	{0, 0},
};

// Letters are listed in lower case only, so the text must include the unshifted character for a
// letter to match.
const WIN_key_pair kAsciiMappings[] = {
	{'.', 185},
	{' ', 32},
	{'a', 65}, {'b', 66}, {'c', 67}, {'d', 68}, {'e', 69}, {'f', 70}, {'g', 71}, {'h', 72}, {'i', 73},
	{'j', 74}, {'k', 75}, {'l', 76}, {'m', 77}, {'n', 78}, {'o', 79}, {'p', 80}, {'q', 81}, {'r', 82},
	{'s', 83}, {'t', 84}, {'u', 85}, {'v', 86}, {'w', 87}, {'x', 88}, {'y', 89}, {'z', 90},
	{'=', 176}, {'-', 177}, {']', 178}, {'[', 179}, {'\'', 180}, {';', 181}, {'\\', 182},
	{',', 183}, {'/', 184}, {'.', 185}, {'`', 186},
	{'0', 48}, {'1', 49}, {'2', 50}, {'3', 51}, {'4', 52}, {'5', 53}, {'6', 54}, {'7', 55}, {'8', 56}, {'9', 57},
	{0, 0},
};

// Handed out from the front: the first unknown keysym gets 1, the next 2. The closing 0 also stops
// the index from running past the end.
const int k_free_codes[] = {
	1, 2, 3, 4, 5, 6, 7, 10, 11,
	14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
	28, 29, 30, 31,
	58, 59, 60, 61, 62, 63, 64,
	91, 92, 93, 94, 95,
	108,
	136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155,
	156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175,
	0,
};

namespace {
// Remembers the code given to each unknown keysym, so its release and later presses report the
// same one.
std::map<int, int> raw_to_anon_vkey;
// An index into k_free_codes, the next entry to hand out, not a key code.
int highest_known_vkey = 0;
int last_vkey = 0;
int last_uni_code = 0;
}  // namespace

void WIN_translate_keys(int keysym, int character, const char* text, int down, int up, const WIN_key_pair* table,
	int* vkey_out, int* character_out)
{
	int ch = character;
	int vkey = 0;
	for (const WIN_key_pair* p = table; p->vkey; ++p)
		if (p->from == keysym) {
			vkey = p->vkey;
			break;
		}
	// A keysym of ']' has no row in kKeyTranslations, but the text "]}" matches here at its first
	// character and gives 178.
	if (!vkey && text) {
		for (const char* c = text; *c && !vkey; ++c) {
			if (*c == '.') {
				vkey = 185;
				break;
			}
			// Starts at the second row because the full stop was dealt with above.
			for (const WIN_key_pair* p = kAsciiMappings + 1; p->from; ++p)
				if (p->from == *c) {
					vkey = p->vkey;
					break;
				}
		}
	}
	if (!vkey) {
		auto it = raw_to_anon_vkey.find(keysym);
		if (it != raw_to_anon_vkey.end()) {
			// Once the free codes run out, a new unknown keysym keeps vkey 0, while those already
			// remembered still resolve.
			vkey = it->second;
		} else if (k_free_codes[highest_known_vkey] != 0) {
			vkey = k_free_codes[highest_known_vkey++];
			raw_to_anon_vkey[keysym] = vkey;
		}
	}
	// These keys report a fixed character whatever was passed in: the arrows give 28 to 31, and
	// keypad code 101 gives '5', with Num Lock off as well.
	switch (vkey) {
	case 8: case 9: case 13: case 27: ch = vkey; break;
	case 37: ch = 28; break;
	case 38: ch = 30; break;
	case 39: ch = 29; break;
	case 40: ch = 31; break;
	case 110: ch = '.'; break;
	default:
		if (vkey >= 96 && vkey <= 105) ch = '0' + (vkey - 96);
	}
	// A release repeats the character of its press, even if Shift changed in between. Only the
	// latest press is remembered: after A down, B down, A up, the release of A reports the
	// character worked out for the release itself.
	if (down) {
		last_vkey = vkey;
		last_uni_code = ch;
	} else if (up && vkey == last_vkey) {
		ch = last_uni_code;
	}
	*vkey_out = vkey;
	*character_out = ch;
}

namespace {
struct sym_uni {
	unsigned short sym, uni;
};
// Every keysym the system's keysym header maps to a code point, generated
// at build time from it (may hold aliases and unsorted rows).
const unsigned int keysym_rows[][2] = {
#include "LIN_keysymtab.inc"
};

// Built once, on the first call; later calls share the same table.
const std::vector<sym_uni>& keysymtab()
{
	static const std::vector<sym_uni> tab = [] {
		std::vector<sym_uni> t;
		for (const auto& r : keysym_rows) {
			unsigned k = r[0];
			// Latin-1 keysyms are their own code points and need no row.
			if (k > 0xFFFF || (k >= 0x20 && k <= 0x7E) || (k >= 0xA0 && k <= 0xFF) || r[1] > 0xFFFF) continue;
			// The casts lose nothing, since values above 0xFFFF were skipped.
			t.push_back({static_cast<unsigned short>(k), static_cast<unsigned short>(r[1])});
		}
		// The search needs ascending keysyms. A stable sort keeps aliases in their listed order,
		// so the erase below keeps the first row of each keysym.
		std::stable_sort(t.begin(), t.end(), [](sym_uni a, sym_uni b) { return a.sym < b.sym; });
		t.erase(std::unique(t.begin(), t.end(), [](sym_uni a, sym_uni b) { return a.sym == b.sym; }), t.end());
		return t;
	}();
	return tab;
}
}  // namespace

int WIN_keysym_to_unicode(unsigned long keysym)
{
	if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return static_cast<int>(keysym);
	// A top byte of 01 marks a keysym that carries its code point in the low 24 bits: 0x010020AC
	// gives 0x20AC.
	if ((keysym & 0xFF000000u) == 0x01000000u) return static_cast<int>(keysym & 0x00FFFFFFu);
	const auto& t = keysymtab();
	size_t lo = 0, hi = t.size();
	// The candidates are lo up to but not including hi, so an empty table falls straight through
	// to 0.
	while (lo < hi) {
		size_t mid = (lo + hi) / 2;
		if (t[mid].sym == keysym) return t[mid].uni;
		if (t[mid].sym < keysym)
			lo = mid + 1;
		else
			hi = mid;
	}
	return 0;
}
