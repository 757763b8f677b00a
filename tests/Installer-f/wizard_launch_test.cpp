// qv-test: wizard qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread
// What ends the process, each in a forked child: the relaunch off a disc
// and starting the simulator.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Installer-f/main.h"
#include "Installer-f/wizard.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "testsupport/qvtest.h"

namespace {

// A small program that leaves a marker: its own path, and its arguments.
std::string marker_script(const std::string& marker)
{
	return "#!/bin/sh\necho \"$0 $#\" > '" + marker + "'\n";
}

// Waits for the marker's whole line: the shell makes the file before it
// writes into it.
bool wait_file(const std::string& path)
{
	auto whole = [&] {
		const std::string text = qvt::exists(path) ? qvt::read_file(path) : std::string();
		return !text.empty() && text.back() == '\n';
	};
	auto start = std::chrono::steady_clock::now();
	while (!whole() && std::chrono::steady_clock::now() - start < qvt::patience)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	return whole();
}

class Launch : public testing::Test {
protected:
	void SetUp() override
	{
		log_path = dir / "log.txt";
		xer.open(log_path);
	}
	void TearDown() override { xer.close(); }
	std::string log()
	{
		xer.flush();
		return qvt::read_file(log_path);
	}
	qvt::TempDir dir;
	std::string log_path;
};

TEST_F(Launch, RelaunchOffADisc)
{
	const std::string disc = dir / "disc/", temp = dir / "temp/", marker = dir / "ran";
	qvt::make_dirs(disc + "bin");
	qvt::make_dirs(temp);
	const std::string exe = disc + "bin/installer";
	qvt::write_file(exe, marker_script(marker));
	chmod(exe.c_str(), 0755);
	auto r = qvt::run_in_child([&] { installer_relaunch_from_disc(exe, disc, temp); });
	EXPECT_EQ(r.exit_code, 1);
	ASSERT_TRUE(wait_file(marker));
	// The checked copy ran, with no arguments of its own.
	EXPECT_EQ(qvt::read_file(marker), temp + "installer 0\n");
	EXPECT_EQ(qvt::read_file(temp + "installer"), qvt::read_file(exe));

	// Not under the disc: nothing happens.
	unlink(marker.c_str());
	r = qvt::run_in_child([&] { installer_relaunch_from_disc(dir / "elsewhere/installer", disc, temp); });
	EXPECT_EQ(r.exit_code, 0);
	// A temporary folder that cannot take the copy: logged, and the
	// installer goes on from the disc.
	r = qvt::run_in_child([&] {
		installer_relaunch_from_disc(exe, disc, dir / "no such folder/");
		_exit(log().find("runs from the disc") != std::string::npos ? 5 : 6);
	});
	EXPECT_EQ(r.exit_code, 5);
	EXPECT_FALSE(qvt::exists(marker));
}

TEST_F(Launch, RunTheSimulator)
{
	const std::string inst = dir / "inst/", marker = dir / "flew";
	qvt::make_dirs(inst);
	launch_app_name = "Aviarix-i386";
	qvt::write_file(inst + launch_app_name, marker_script(marker));
	chmod((inst + launch_app_name).c_str(), 0755);
	auto r = qvt::run_in_child([&] {
		dest_dir_path = inst;
		wizard_screen s;
		dvd_do_run_sim(1, s);
		_exit(9);  // only when the start failed
	});
	EXPECT_EQ(r.exit_code, 0);
	ASSERT_TRUE(wait_file(marker));
	EXPECT_EQ(qvt::read_file(marker), inst + launch_app_name + " 0\n");
}

TEST_F(Launch, FailedStartIsToldOnce)
{
	dest_dir_path = dir / "missing/";
	launch_app_name = "Aviarix-i386";
	wizard_screen s;
	dvd_do_run_sim(1, s);
	for (int i = 0; i < 50; ++i) {
		s = wizard_screen();
		dvd_do_run_sim(0, s);
	}
	std::string l = log();
	EXPECT_EQ(l.find("Launching: "), l.rfind("Launching: "));
	EXPECT_NE(l.find("Launching: "), std::string::npos);
	EXPECT_NE(s.text.find(dest_dir_path + "Aviarix-i386"), std::string::npos) << s.text;
	EXPECT_NE(s.text.find("No such file or directory"), std::string::npos) << s.text;
	EXPECT_EQ(s.next, nullptr);
	EXPECT_EQ(s.back, nullptr);
}

TEST_F(Launch, NeverBesideTheInstaller)
{
	for (const char* folder : {"", "relative/"}) {
		dest_dir_path = folder;
		wizard_screen s;
		dvd_do_run_sim(1, s);
		EXPECT_FALSE(s.text.empty());
	}
	EXPECT_EQ(log().find("Launching: "), std::string::npos);
}

}  // namespace
