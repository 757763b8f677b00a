#include <deque>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/wins.h"

namespace {
std::deque<std::string> queued_presses;
std::string this_turns_press;  // empty: nothing fires this turn
}  // namespace

void BTN_press(const std::string& label) { queued_presses.push_back(label); }

void BTN_fillwin(int, int)
{
	this_turns_press.clear();
	if (!queued_presses.empty()) {
		this_turns_press = queued_presses.front();
		queued_presses.pop_front();
	} else if (!ogl_inited) {
		wins.cur_win = -1;  // nobody can answer: the box is closed
	}
}

bool BTN_take_press(const std::string& label)
{
	if (this_turns_press.empty() || label != this_turns_press) return false;
	this_turns_press.clear();
	return true;
}

// Without a window there is no box to answer: the question is logged and
// ends as a box closed by something else would.
int msg_alert(std::string title, std::string label1, std::string text1, std::string label2, std::string text2)
{
	xer << "Question not shown (no window): " << title << " [" << label1 << ": " << text1 << "] [" << label2 << ": "
		<< text2 << "]\n";
	return 3;
}
