// Stand-in for the crash-report hooks until they land: whether this run
// only reports a crash ("--report_crash" or "--send_report").
#pragma once

bool IsSimACrashReporter();

#include <string>

// Shows the crash report's window; there is none in this program.
void UTL_crash_report_show_modal_crash_win(const std::string& report_path, const std::string& dump_path);
