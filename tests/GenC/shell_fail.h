// Start-ups that must fail: each test program embeds its own set of the
// installer's images, starts the program in a forked child under Xvfb and
// expects status 1, the alert's texts on standard output and its box in
// the log, and any lines told before it in both.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Quorvex/GenC/zq_init.h"
#include "testsupport/qvtest.h"
#include "testsupport/qvx.h"

// The program's frame is not reached in these tests.
void APP_update() {}
void APP_per_event_proc() {}

// texts: the alert's, on standard output and in its box in the log. lines:
// the starts of lines told before it, in both. before: run in the child
// first.
inline void expect_failed_start(const std::vector<std::string>& texts, const std::string& where = "",
	const std::vector<std::string>& lines = {}, const std::function<void()>& before = {})
{
	qvx::Xvfb server;
	ASSERT_TRUE(server.ok());
	qvt::TempDir dir;
	auto r = qvt::run_in_child([&] {
		if (before) before();
		setenv("HOME", dir.path().c_str(), 1);
		std::string log = "--log_path=" + (dir / "log.txt");
		const char* argv[] = {"installer", "--lang=en", log.c_str()};
		MACIBM_init(3, argv);
		printf("started\n");
		exit(0);
	});
	EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
	EXPECT_EQ(r.out.find("started"), std::string::npos);
	std::string log = qvt::read_file(dir / "log.txt");
	for (const std::string& t : texts) {
		EXPECT_NE(r.out.find(t), std::string::npos) << t << "\n" << r.out;
		EXPECT_NE(log.find("| " + t), std::string::npos) << t << "\n" << log;
	}
	for (const std::string& l : lines) {
		EXPECT_NE(r.out.find("\n" + l), std::string::npos) << l << "\n" << r.out;
		EXPECT_NE(log.find("\n" + l), std::string::npos) << l << "\n" << log;
	}
	EXPECT_NE(log.find("+-----"), std::string::npos) << log;
	if (!where.empty()) {
		EXPECT_NE(log.find("| " + where), std::string::npos) << log;
	}
}
