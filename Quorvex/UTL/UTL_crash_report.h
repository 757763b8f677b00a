// The crash reporter's fixed interface. This platform has no reporter: the
// operations that would act do nothing, and only the two questions about how
// the process was started read the command line.
#pragma once

#include <string>

void UTL_crash_report_init();
void UTL_crash_report_minidump();
// Called by start-up in crash-reporter mode with the values of
// "--report_crash" and "--dump_file"; returns at once.
void UTL_crash_report_show_modal_crash_win(const std::string& report, const std::string& dump_file);
void finish_report(const std::string& report, const std::string& dump_file, std::string& out);
// "--no_crash_reporter" was given.
bool IsBreakpadDisabled();
// "--report_crash" or "--send_report" was given.
bool IsSimACrashReporter();
// The MD5 digest of every byte of text, 32 lower-case hexadecimal digits.
std::string md5_it(const std::string& text);
