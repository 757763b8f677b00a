// qv-test: engine qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread
// A download whose archive keeps its member's size in a zip64 field goes
// through the engine's unpacking and installs exactly, under the bound the
// manifest's size sets.
#include <gtest/gtest.h>

#include <minizip/unzip.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Installer-f/utils_download.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "testsupport/qvtest.h"

namespace {

// What minizip 1.1 makes of the member's uncompressed size.
uint64_t minizip_size(const std::string& archive, const char* member)
{
	unzFile z = unzOpen64(archive.c_str());
	if (!z) return 0;
	unz_file_info64 info{};
	if (unzLocateFile(z, member, 1) != UNZ_OK ||
		unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
		info.uncompressed_size = 0;
	unzClose(z);
	return info.uncompressed_size;
}

TEST(Zip64Install, MemberSizedInAZip64FieldInstallsExactly)
{
	qvt::TempDir dir;
	xer.open(dir / "log.txt");
	qvt::make_dirs(dir / "dest/");
	std::string data;
	for (int i = 0; data.size() < 200000; ++i) data += "line " + std::to_string(i * 7919 % 100003) + "\n";
	qvt::write_file(dir / "tool.bin", data);
	qvt::write_file(dir / "readme.txt", "read me");
	// Info-ZIP's -fz keeps each size in the central record's zip64 field.
	ASSERT_EQ(system(("cd '" + dir.path() + "' && zip -q -fz a.zip readme.txt tool.bin").c_str()), 0);
	ASSERT_EQ(minizip_size(dir / "a.zip", "tool.bin"), 0xffffffffu) << "the archive shows minizip's misreading";
	const std::string archive = qvt::read_file(dir / "a.zip");
	// The manifest lists the file by its size in kilobytes.
	const uint64_t bound = unpack_limit(static_cast<float>(data.size()) / 1024.0f);

	qvt::write_file(dir / "dest/tool.bin", "the installed file");
	EXPECT_EQ(extract_and_delete_file(dir / "a.zip", dir / "dest/tool.bin", data.size() - 1), ERR_ZIP_TOO_LARGE);
	EXPECT_EQ(qvt::read_file(dir / "dest/tool.bin"), "the installed file") << "a refused member costs nothing";

	qvt::write_file(dir / "a.zip", archive);
	ASSERT_EQ(extract_and_delete_file(dir / "a.zip", dir / "dest/tool.bin", bound), 0);
	EXPECT_TRUE(qvt::read_file(dir / "dest/tool.bin") == data);
	EXPECT_FALSE(qvt::exists(dir / "dest/readme.txt"));
	EXPECT_FALSE(qvt::exists(dir / "a.zip"));

	// A small download held in memory, staged beside the file it replaces.
	const std::vector<char> held(archive.begin(), archive.end());
	std::string staged;
	ASSERT_EQ(stage_download(dir / "b.zip", dir / "dest/tool.bin", "tool.bin", staged, bound, nullptr, &held), 0);
	EXPECT_EQ(staged.substr(0, (dir / "dest/").size()), dir / "dest/");
	EXPECT_TRUE(qvt::read_file(staged) == data);
	unlink(staged.c_str());
	staged.clear();
	EXPECT_EQ(stage_download(dir / "b.zip", dir / "dest/tool.bin", "tool.bin", staged, data.size() - 1, nullptr, &held),
		ERR_ZIP_TOO_LARGE);
	EXPECT_TRUE(staged.empty());
	xer.close();
}

}  // namespace
