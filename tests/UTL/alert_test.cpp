// qv-test: runtime qv_UTL qv_objects
#include <gtest/gtest.h>

#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_log.h"
#include "Quorvex/objects/alrt.h"
#include "testsupport/qvtest.h"

namespace {

const char* const rule = "0:00:00.000 E/SYS: +-------------------------------------------------------------------------------\n";

std::string box(const char* t1, const char* t2, const char* t3, const char* t4, const char* where)
{
	std::string s = rule;
	for (const char* t : {t1, t2, t3, t4, where}) s += std::string("0:00:00.000 E/SYS: | ") + t + "\n";
	return s + rule;
}

struct AlertRun {
	qvt::ChildResult r;
	std::string log;
};

AlertRun alert_in_child(int kind, std::vector<const char*> args = {})
{
	qvt::TempDir dir;
	AlertRun a;
	a.r = qvt::run_in_child([&] {
		args.insert(args.begin(), "prog");
		cmdline.init_unix(static_cast<int>(args.size()), args.data());
		xer.open(dir / "log.txt");
		aviarix_log_start();
		__MACIBM_alert(0, "first", "second", "", "", kind, "./some/dir/unit.cpp", 77);
		printf("returned");
	});
	a.log = qvt::read_file(dir / "log.txt");
	return a;
}

TEST(Alert, WarningLogsItsBoxAndReturns)
{
	AlertRun a = alert_in_child(1);
	EXPECT_EQ(a.r.exit_code, 0);
	EXPECT_EQ(a.r.out, "Vireld Error:\nfirst\nsecond\n\n\nSorry.\nreturned");
	EXPECT_EQ(a.log, box("first", "second", "", "", "(unit.cpp:77)"));
}

TEST(Alert, FatalAndInternalErrorsExitWithOne)
{
	for (int kind : {2, 3}) {
		AlertRun a = alert_in_child(kind);
		EXPECT_EQ(a.r.exit_code, 1) << kind;
		EXPECT_EQ(a.r.out.find("returned"), std::string::npos);
		EXPECT_EQ(a.log, box("first", "second", "", "", "(unit.cpp:77)"));
	}
}

TEST(Alert, LanguageChooserLogsNothing)
{
	AlertRun a = alert_in_child(0);
	EXPECT_EQ(a.r.exit_code, 0);
	EXPECT_EQ(a.log, "");
}

TEST(Alert, NoAlertModeOnlyLogs)
{
	for (const char* opt : {"--qa_script", "--fps_test"}) {
		AlertRun a = alert_in_child(2, {opt});
		EXPECT_EQ(a.r.exit_code, 1);
		EXPECT_EQ(a.r.out, "") << "nothing shown";
		EXPECT_EQ(a.log, box("first", "second", "", "", "(unit.cpp:77)"));
		a = alert_in_child(1, {opt});
		EXPECT_EQ(a.r.exit_code, 0);
		EXPECT_EQ(a.r.out, "returned");
	}
}

TEST(Alert, SourcePathWithoutSlashIsUsedWhole)
{
	qvt::TempDir dir;
	auto r = qvt::run_in_child([&] {
		xer.open(dir / "log.txt");
		__MACIBM_alert(0, "", "", "", "", 3, "plain", 5);
	});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(qvt::read_file(dir / "log.txt").find("| (plain:5)\n"), std::string::npos);
}

}  // namespace
