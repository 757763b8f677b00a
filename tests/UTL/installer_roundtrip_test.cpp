// qv-test: data qv_installer qv_UTL qv_objects qv_Files qv_release_gen
// Releases written by the sample-release generator, read back by the
// installer's own readers: servers, histories, digests and the Linux filter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_installer.h"
#include "testsupport/qvtest.h"

namespace {

// The output path goes in single quotes, so blanks in it survive the shell, while args stays
// unquoted so that the shell splits it into options. The ASSERT returns from this helper alone:
// after a failed run check_release carries on, and its first read reports the failure again.
void generate(const std::string& out, const std::string& args)
{
	std::string cmd = std::string(QV_RELEASE_GEN) + " --out '" + out + "' " + args + " > /dev/null";
	ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}

void check_release(int format)
{
	qvt::TempDir dir;
	generate(dir / "rel", "--files 20000 --size 24M --format " + std::to_string(format) +
		" --server 127.0.0.2:8080/dl/ --server 127.0.0.3/ --server 127.0.0.4/m/");

	UTL_server_info_list list;
	ASSERT_EQ(UTL_read_server_list(dir / "rel/web/_lookup_10_/server_list_10.txt", list), 0);
	EXPECT_EQ(list.valid, 1000);
	EXPECT_EQ(list.final_folder, "demo_1001");
	ASSERT_EQ(list.servers.size(), 3u);
	EXPECT_EQ(list.servers[0].host, "127.0.0.2:8080");
	EXPECT_EQ(list.servers[0].path, "/dl/");
	EXPECT_EQ(list.servers[2].path, "/m/");

	sim_info_struct info;
	ASSERT_EQ(UTL_read_directory(dir / "rel/expected/demo_1001/directory.txt", info), 0);
	EXPECT_EQ(info.format_version, format);
	// 20000 files were asked for. The bound is on histories, one for each run of equal paths, not
	// on FILE lines.
	ASSERT_GE(info.files.size(), 19000u);

	// What a fresh Linux install of the simulator wants is exactly the
	// generator's expected listing, digest for digest.
	stg.target_os = 3;
	set_install_filter(1, 0, 0);
	std::map<std::string, std::string> want = qvt::read_release_digests(dir / "rel/expected/demo_1001/linux.txt");
	std::map<std::string, std::string> got;
	std::set<std::string> paths;
	int several = 0;
	// want_this_f receives only indices, so the histories must be in the global sim_info before
	// the loop asks about them.
	sim_info.files = info.files;
	for (size_t h = 0; h < sim_info.files.size(); ++h) {
		const auto& versions = sim_info.files[h].versions;
		ASSERT_FALSE(versions.empty());
		if (versions.size() > 1) ++several;
		// Only the last version of a history is a candidate for the install. One whose checksum is
		// GONE carries no digest and stays out of the comparison.
		const file_version_struct& v = versions.back();
		EXPECT_TRUE(paths.insert(v.path).second) << "one history per path: " << v.path;
		if (want_this_f(static_cast<int>(h), static_cast<int>(versions.size()) - 1) && v.checksum != "GONE")
			got[v.path] = v.checksum;
	}
	EXPECT_GT(several, 0) << "some files list older versions";
	EXPECT_EQ(got.size(), want.size());
	EXPECT_TRUE(got == want);
	// sim_info outlives the test, so it is emptied before the other format is read.
	sim_info.clear();
}

TEST(ReleaseRoundTrip, Format1004) { check_release(1004); }
TEST(ReleaseRoundTrip, Format1000) { check_release(1000); }

}  // namespace
