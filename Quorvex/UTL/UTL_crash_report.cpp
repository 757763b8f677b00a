/*
 * Answers from the parsed command line how the process was started, and hashes text with MD5; the
 * reporting hooks have empty bodies, so finish_report leaves out unchanged.
 */
#include "Quorvex/UTL/UTL_crash_report.h"

#include <algorithm>
#include <cstdio>

#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/UTL/UTL_cmdline.h"

void UTL_crash_report_init() {}

void UTL_crash_report_minidump() {}

void UTL_crash_report_show_modal_crash_win(const std::string&, const std::string&) {}

void finish_report(const std::string&, const std::string&, std::string&) {}

bool IsBreakpadDisabled() { return cmdline.has_option("--no_crash_reporter"); }

bool IsSimACrashReporter() { return cmdline.has_option("--report_crash") || cmdline.has_option("--send_report"); }

std::string md5_it(const std::string& text)
{
	md5_context ctx;
	MD5Init(&ctx);
	// The wide update splits the text into pieces the plain one can take.
	for (size_t at = 0; at < text.size();) {
		// Capping a piece at 1 GiB keeps the cast to unsigned lossless. Empty text skips the loop
		// and yields the digest of no input.
		size_t n = std::min<size_t>(text.size() - at, 1u << 30);
		MD5UpdateWide(&ctx, text.data() + at, static_cast<unsigned>(n));
		at += n;
	}
	MD5Final(&ctx);
	std::string out;
	// Two digits and the terminating zero.
	char hex[3];
	for (unsigned char b : ctx.digest) {
		snprintf(hex, sizeof(hex), "%02x", b);
		out += hex;
	}
	return out;
}
