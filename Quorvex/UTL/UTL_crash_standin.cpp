/*
 * Tells from the parsed options whether this run reports a crash; shows no window.
 */
#include "Quorvex/UTL/UTL_crash_standin.h"

#include "Quorvex/UTL/UTL_cmdline.h"

bool IsSimACrashReporter() { return cmdline.has_option("--report_crash") || cmdline.has_option("--send_report"); }

void UTL_crash_report_show_modal_crash_win(const std::string&, const std::string&) {}
