// The modal alert: the one way the program shows a message.
#pragma once

#include <string>

// kind: 0 language chooser, 1 warning, 2 fatal error, 3 internal error.
// Kinds 2 and 3 do not return (on a worker thread they end that thread).
void __MACIBM_alert(int return_window, const std::string& text1, const std::string& text2,
	const std::string& text3, const std::string& text4, int kind, const char* file, int line);

#define MACIBM_alert(win, t1, t2, t3, t4, kind) \
	__MACIBM_alert((win), (t1), (t2), (t3), (t4), (kind), __FILE__, __LINE__)

// Exit status of a fatal (2) and an internal (3) error.
int alert_exit_status(int kind);

// Opens a web page with the desktop's "xdg-open" and logs the outcome.
void go_to_URL(const std::string& url);
