#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn.h"

// Without a window there is no box to answer: the question is logged and
// ends as a box closed by something else would.
int msg_alert(std::string title, std::string label1, std::string text1, std::string label2, std::string text2)
{
	xer << "Question not shown (no window): " << title << " [" << label1 << ": " << text1 << "] [" << label2 << ": "
		<< text2 << "]\n";
	return 3;
}
