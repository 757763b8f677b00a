/*
 * Routes key events to a single control. Drawing code clears focus_ring and the controls append
 * themselves; dispatch then finds the entry whose id equals focus_id and either moves the focus or
 * writes the event through that entry's pointers. focus_id outlives the clearing, so a control
 * keeps the focus by registering again under the same id, and 0 stands for no focus.
 */
#include "Quorvex/objects/butn_focus.h"

#include "Quorvex/objects/wins.h"

std::vector<focus_info_t> focus_ring;
int focus_id = 0;
int wind_focus = 0;

void BTN_begin_focus_ring()
{
	focus_ring.clear();
	wind_focus = 0;
}

void BTN_unfocus_any() { focus_id = 0; }

void BTN_focus_any() { focus_id = focus_ring.empty() ? 0 : focus_ring[0].id; }

void BTN_window_has_focus() { wind_focus = 1; }

int BTN_no_focus_yet() { return wind_focus == 0 && focus_id == 0; }

int BTN_register_focus(int id, int* chars, int* vkeys, int* flags, int* ids, int* counter, int capacity, int mask,
	int grab)
{
	// The entry holds the caller's pointers, so the arrays and counter must stay valid until the
	// ring is next cleared.
	focus_ring.push_back({id, chars, vkeys, flags, ids, counter, capacity, mask});
	if (grab) {
		focus_id = id;
		return 1;
	}
	return id == focus_id;
}

int BTN_classify_key(int character, int vkey, int flags)
{
	if (vkey == 27) return focus_escape;
	if (vkey == 9) return focus_tab;
	if (BTN_is_return_key(vkey)) return focus_return;
	if (vkey == 8 || vkey == 46) return focus_delete;
	if (vkey >= 33 && vkey <= 40) return focus_nav;
	if (character == '+' || character == '-') return focus_sign;
	if (character >= '0' && character <= '9') return focus_digit;
	if ((character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z')) return focus_letter;
	bool printable = (character >= 32 && character < 127) || character >= 128;
	if (printable) return focus_print;
	// Reached only for unprintable characters: vkey 67 with Control and character 3 is focus_clip,
	// but with 'c' it has already returned focus_letter.
	if ((vkey == 67 || vkey == 86 || vkey == 88) && (flags & 4)) return focus_clip;
	return focus_other;
}

int BTN_dispatch_to_focus(int character, int vkey, int flags)
{
	if (wins.cur_win == 994) return 0;  // nothing takes keys under the alert
	bool tab = vkey == 9;
	bool down = !(flags & kwzn_KeyUpFlag);
	if (focus_id == 0) {
		if (tab && down && !focus_ring.empty()) {
			focus_id = focus_ring[0].id;
			return 1;
		}
		return 0;
	}
	int n = static_cast<int>(focus_ring.size());
	int i = 0;
	while (i < n && focus_ring[i].id != focus_id) ++i;
	if (i == n) {  // the focused control was not drawn last frame
		if (tab && down && n > 0) {
			focus_id = focus_ring[0].id;
			return 1;
		}
		focus_id = 0;
		return 0;
	}
	focus_info_t& e = focus_ring[i];
	// A control with focus_tab in its mask receives Tab as an ordinary key instead.
	if (tab && !(e.mask & focus_tab)) {
		if (!down) return 0;
		// Shift steps backwards and both ends wrap: in a ring of three, index 0 goes to 2, and 2
		// goes to 0.
		int j = (flags & 1) ? i - 1 : i + 1;
		if (j < 0) j = n - 1;
		if (j >= n) j = 0;
		focus_id = focus_ring[j].id;
		return 1;
	}
	if (!(e.mask & BTN_classify_key(character, vkey, flags))) return 0;
	int k = *e.counter;
	// A full queue drops the key: nothing is written past the arrays.
	if (k < 0 || k >= e.capacity) return 1;
	e.chars[k] = character;
	e.vkeys[k] = vkey;
	e.flags[k] = flags;
	e.ids[k] = focus_id;
	*e.counter = k + 1;
	return 1;
}

void UNDO_BeginCommand(const char*) {}
