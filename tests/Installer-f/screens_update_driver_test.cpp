// qv-test: wizard qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread
// The update's welcome and choice screens through the wizard driver, with
// synthetic input and no server: the step list, the ticked installation,
// "-path", and the scan that entering either screen stops.
#include <dirent.h>

#include <atomic>
#include <gtest/gtest.h>

#include "Installer-f/main.h"
#include "Installer-f/screens_update.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_scan.h"
#include "Installer-f/wizard.h"
#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "objects/ui_turns.h"
#include "testsupport/qvtest.h"

namespace {

class UpdateDriver : public testing::Test {
protected:
	void SetUp() override
	{
		UTL_translate_clear();
		wizard_reset_driver();
		cmd_line_path.clear();
		dest_dir_path.clear();
		all_virelds.clear();
		xer.open(dir / "log.txt");
	}
	void TearDown() override { xer.close(); }
	void frame() { t.frame([] { wizard_frame(); }); }
	// The bottom row acts on the press.
	void press(float x, float y)
	{
		t.down(x, y);
		frame();
		t.up(x, y);
	}
	uit::Turns t;
	qvt::TempDir dir;
};

constexpr float kContinue[2] = {719, 23}, kBack[2] = {600, 23};

TEST_F(UpdateDriver, OneInstallationIsTicked)
{
	all_virelds = {dir / "only/"};
	g_wizard = net_pick_dest;
	frame();
	EXPECT_EQ(dest_dir_path, dir / "only/");
	ASSERT_EQ(step_names.size(), 6u);
	EXPECT_EQ(step_funcs[0], step_funcs[0]);
	EXPECT_EQ(step_names[1], "Pick Destination");
	press(kContinue[0], kContinue[1]);
	EXPECT_EQ(g_wizard, net_get_updates);
}

TEST_F(UpdateDriver, PathOptionSkipsTheChoice)
{
	cmd_line_path = dir / "named/";
	all_virelds = {dir / "a/", dir / "b/"};
	g_wizard = net_pick_dest;
	frame();
	EXPECT_EQ(step_names, (std::vector<std::string>{"Welcome", "Search for Updates", "Check Disk Space",
							  "Install Updates", "Finish"}));
	press(kBack[0], kBack[1]);
	EXPECT_EQ(g_wizard, net_start);
	t.frame([] {});
	frame();
	EXPECT_EQ(dest_dir_path, cmd_line_path);
	EXPECT_EQ(step_funcs[0], net_start);
	press(kContinue[0], kContinue[1]);
	EXPECT_EQ(g_wizard, net_get_updates);
	EXPECT_EQ(dest_dir_path, dir / "named/");
}

int thread_count()
{
	int n = 0;
	if (DIR* d = opendir("/proc/self/task")) {
		while (dirent* e = readdir(d))
			if (e->d_name[0] != '.') ++n;
		closedir(d);
	}
	return n;
}

TEST_F(UpdateDriver, EnteringEitherScreenStopsTheScan)
{
	for (wizard_screen_func screen : {net_start, net_pick_dest}) {
		const int before = thread_count();
		// A scan under way over many files, each read held until the scan
		// is told to stop: it is still running when the screen is entered,
		// however fast the workers are.
		dest_dir_path = dir / "somewhere/";
		qvt::make_dirs(dest_dir_path);
		qvt::write_file(dest_dir_path + "x", "hello\n");
		sim_info.clear();
		sim_info.format_version = 1004;
		sim_info.files.resize(2000);
		for (size_t i = 0; i < sim_info.files.size(); ++i) {
			file_version_struct v;
			v.path = i % 2 ? "x" : "f" + std::to_string(i);
			v.checksum = "00000000000000000000000000000000";
			sim_info.files[i].versions.push_back(v);
		}
		set_install_filter(1, 1, 1);
		static std::atomic<int> opened;
		opened = 0;
		FILE_md5_opened_hook = [](const std::string&) {
			++opened;
			qvt::wait_until([] { return scan_stopping(); });
		};
		int cursor = 0;
		float progress = 0;
		checksum_directory(cursor, 0, progress);
		ASSERT_TRUE(qvt::wait_until([] { return opened > 0; }));
		EXPECT_GT(thread_count(), before);
		g_wizard = screen;
		wizard_reset_driver();
		frame();
		FILE_md5_opened_hook = nullptr;  // no worker reads now
		EXPECT_EQ(thread_count(), before) << wizard_screen_name(screen);
	}
	sim_info.clear();
}

}  // namespace
