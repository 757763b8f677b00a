// The alert's core: the one way any part of the program tells the user
// something. It routes workers' alerts to the main thread, logs the boxed
// record, prints when nothing can be drawn and ends the program after fatal
// errors. The drawing of the box belongs to the shell, which registers it
// at start-up; until then (and in programs without a window) alerts print.
#pragma once

#include <string>

// kind: 0 language chooser, 1 warning, 2 fatal error, 3 internal error.
// Kinds 2 and 3 do not return (on a worker thread they end that thread).
void __MACIBM_alert(int return_window, const std::string& text1, const std::string& text2,
	const std::string& text3, const std::string& text4, int kind, const char* file, int line);

#define MACIBM_alert(win, t1, t2, t3, t4, kind) \
	__MACIBM_alert((win), (t1), (t2), (t3), (t4), (kind), __FILE__, __LINE__)

// A fatal alert (kind 2 or 3) for when memory has run out: on any thread,
// and without allocating, it prints the texts, logs their box and ends the
// process, leaving full-screen mode first on the main thread. The steps at
// exit are not run: they may need memory there is none of.
[[noreturn]] void UTL_alert_without_memory(const char* const texts[4], int kind, const char* file, int line);

// Exit status of a fatal (2) and an internal (3) error.
int alert_exit_status(int kind);

// The drawn alert: runs the modal box until it is dismissed. texts holds the
// four lines, where the location text "(file:line)".
typedef void (*UTL_alert_drawer)(int return_window, const std::string* texts, int kind, const std::string& where);
// Closes the windows on the way out of a fatal alert (main thread only).
typedef void (*UTL_alert_teardown)();
void UTL_alert_register(UTL_alert_drawer drawer, UTL_alert_teardown teardown);

// Set while an alert is shown on the main thread.
int UTL_in_alert();

// The window can no longer show anything (its frames no longer reach it):
// from now on alerts are told in their text form, and one that is being
// drawn now, which the user never saw, is told so at once and logged.
void UTL_alert_window_lost();

// True from the moment a fatal alert begins to end the program, on any
// thread. Steps run at exit see it set when the end is a fatal error: only
// the main thread then runs them (any other thread ends the process without
// them), and they should not wait for other threads, which may be stuck.
bool UTL_ending();

// Makes passing the file-size limit a write that fails with EFBIG instead
// of a signal that ends the process. Start-up does it; programs without the
// shell call it themselves. The setting is inherited by programs started
// from here.
void UTL_ignore_file_size_signal();

// Opens a web page with the desktop's "xdg-open" and logs the outcome.
bool go_to_URL(const std::string& url);
