// qv-test: data qv_release_gen_itself
// The sample-release generator: same seed, same bytes; archives that the
// real zip and 7z tools accept; digests and sizes in the manifest that match
// the unpacked members; the expected Linux tree; the derived update release.
#include "testsupport/qvtest.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Cmd {
	int status = -1;
	std::string out;
};

Cmd sh(const std::string& cmd)
{
	Cmd r;
	FILE* p = popen(cmd.c_str(), "r");
	if (!p) return r;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
	int st = pclose(p);
	r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	return r;
}

std::string q(const std::string& s)
{
	std::string out = "'";
	for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return out + "'";
}

Cmd gen(const std::string& args) { return sh(q(QV_RELEASE_GEN) + " " + args + " 2>&1"); }

std::string md5_of(const std::string& path)
{
	Cmd c = sh("md5sum < " + q(path));
	return c.out.substr(0, 32);
}

// Every file under root: relative path -> bytes.
std::map<std::string, std::string> files_under(const std::string& root)
{
	std::map<std::string, std::string> m;
	for (auto& e : fs::recursive_directory_iterator(root))
		if (e.is_regular_file()) m[fs::relative(e.path(), root).string()] = qvt::read_file(e.path().string());
	return m;
}

struct Line {
	int flags = 0, platform = 0, version = 0;
	bool scenery = false;
	int class_bits = 0, compression = 0;
	int tiles[4] = {0, 0, 0, 0};
	long dl_kb = 0, in_kb = 0;
	std::string sum, path;
};

struct Manifest {
	int format = 0;
	std::vector<std::vector<Line>> histories;  // consecutive lines of one path
	const std::vector<Line>* find(const std::string& path) const
	{
		for (auto& h : histories)
			if (h.back().path == path) return &h;
		return nullptr;
	}
};

Manifest parse_manifest(const std::string& text)
{
	Manifest m;
	std::istringstream in(text);
	std::string line, dir;
	std::getline(in, line);
	EXPECT_EQ(line, "I");
	std::getline(in, line);
	m.format = std::stoi(line);
	EXPECT_EQ(line, std::to_string(m.format) + " version");
	std::getline(in, line);
	EXPECT_EQ(line, "INSTALLER");
	while (std::getline(in, line)) {
		if (line.rfind("DIR ", 0) == 0) {
			dir = line.substr(4);
			continue;
		}
		EXPECT_EQ(line.rfind("FILE ", 0), 0u) << line;
		std::istringstream f(line.substr(5));
		Line l;
		if (m.format == 1004) {
			f >> l.flags >> l.version >> l.tiles[0] >> l.tiles[1] >> l.tiles[2] >> l.tiles[3] >> l.dl_kb >> l.in_kb >> l.sum;
			l.platform = l.flags & 3;
			l.scenery = l.flags & 8;
			l.class_bits = l.flags & 0x30;
			l.compression = l.flags & 0xC0;
		} else {
			int ignored;
			f >> ignored >> l.platform >> l.version >> l.dl_kb >> l.in_kb >> l.sum;
			l.compression = 0x40;
		}
		f.get();
		std::string name;
		std::getline(f, name);
		l.path = dir + name;
		if (m.format == 1000 && l.path.find("Global Scenery/") != std::string::npos) {
			l.class_bits = 0x30;
			l.compression = 0;
			l.scenery = l.path.size() > 4 && l.path.compare(l.path.size() - 4, 4, ".dsf") == 0;
		}
		if (m.histories.empty() || m.histories.back().back().path != l.path) m.histories.emplace_back();
		m.histories.back().push_back(l);
	}
	return m;
}

const char* suffix(int compression) { return compression == 0x40 ? ".zip" : compression == 0x80 ? ".7z" : ""; }

// A new installation takes no scenery class; an update takes the classes'
// files that are not tile scenery too.
bool linux_installs(const Line& v, bool update = false)
{
	return v.sum != "GONE" && (v.platform == 0 || v.platform == 3) && !v.scenery && (update || v.class_bits == 0);
}

std::string base_name(const std::string& p) { return p.substr(p.rfind('/') + 1); }

// Runs a program (no shell between) and returns its exit status and output.
Cmd run(const std::vector<std::string>& argv)
{
	Cmd r;
	int out[2];
	if (pipe(out) != 0) return r;
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_adddup2(&fa, out[1], 1);
	posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addclose(&fa, out[0]);
	std::vector<char*> args;
	for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
	args.push_back(nullptr);
	pid_t pid = -1;
	const int err = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
	posix_spawn_file_actions_destroy(&fa);
	close(out[1]);
	char buf[4096];
	ssize_t n;
	while ((n = read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
	close(out[0]);
	int st = 0;
	if (err == 0 && waitpid(pid, &st, 0) == pid) r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	return r;
}

// Unpacks one downloaded file with the real tool (which checks each
// member's CRC as it extracts) into an empty folder under scratch and
// returns its bytes; fails the test when the tool rejects the archive or it
// holds anything but one member named like the file.
std::string unpack(const std::string& archive, int compression, const std::string& name, const std::string& scratch)
{
	if (compression != 0x40 && compression != 0x80) return qvt::read_file(archive);
	const std::string into = scratch + "unpacked/";
	qvt::remove_tree(into.substr(0, into.size() - 1));
	qvt::make_dirs(into);
	if (compression == 0x40)
		EXPECT_EQ(run({"unzip", "-qq", archive, "-d", into}).status, 0) << archive;
	else
		EXPECT_EQ(run({"7z", "x", "-y", "-bd", "-o" + into, archive}).status, 0) << archive;
	std::vector<std::string> members;
	for (const auto& e : std::filesystem::directory_iterator(into))
		members.push_back(e.path().filename().string() + (e.is_regular_file() ? "" : " (not a file)"));
	EXPECT_EQ(members, std::vector<std::string>{name}) << archive;
	return qvt::read_file(into + name);
}

long kb(size_t bytes) { return long((bytes + 1023) / 1024); }

// A path as the installer matches paths without regard to case: every
// letter, accented ones too, folded to the lower case of its upper case.
std::string folded(const std::string& s)
{
	static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
	EXPECT_TRUE(utf8);
	if (!utf8) return s;
	const locale_t was = uselocale(utf8);
	std::wstring wide(s.size() + 1, L'\0');
	const size_t n = std::mbstowcs(wide.data(), s.c_str(), wide.size());
	if (n == size_t(-1)) {
		uselocale(was);
		ADD_FAILURE() << "not UTF-8: " << s;
		return s;
	}
	wide.resize(n);
	for (wchar_t& c : wide) c = wchar_t(towlower_l(towupper_l(wint_t(c), utf8), utf8));
	std::string out(wide.size() * MB_LEN_MAX + 1, '\0');
	out.resize(std::wcstombs(out.data(), wide.c_str(), out.size()));
	uselocale(was);
	return out;
}

// Checks one release folder on every server root against its manifest and
// its expected Linux listing and tree. With before (the folder of the
// release a Linux installation is updated from), a file that the release
// respells only in letter case (of any letter) stays at the path that
// installation had.
void check_release(const std::string& out, const std::vector<std::string>& roots, const std::string& folder,
                   const std::string& scratch, const std::string& before = "")
{
	SCOPED_TRACE(folder);
	const std::string exp = out + "expected/" + folder + "/";
	std::map<std::string, std::string> held;  // folded -> as installed
	if (!before.empty()) {
		std::istringstream in(qvt::read_file(out + "expected/" + before + "/linux.txt"));
		for (std::string line; std::getline(in, line);) {
			std::string p = line.substr(line.rfind('\t') + 1);
			held[folded(p)] = p;
		}
	}
	std::string zip = out + roots[0] + folder + "/directory.txt.zip";
	EXPECT_EQ(unpack(zip, 0x40, "directory.txt", scratch), qvt::read_file(exp + "directory.txt"));
	Manifest m = parse_manifest(qvt::read_file(exp + "directory.txt"));

	std::map<std::string, std::pair<Line, std::string>> present;  // path -> current line, bytes
	struct Digested {
		std::string kept, sum, path;  // the member's bytes kept, the manifest's digest and path
	};
	std::vector<Digested> digested;
	for (auto& h : m.histories) {
		const Line& v = h.back();
		SCOPED_TRACE(v.path);
		std::string archive = out + roots[0] + folder + "/" + v.path + suffix(v.compression);
		if (v.sum == "GONE") {
			EXPECT_FALSE(qvt::exists(archive));
			continue;
		}
		ASSERT_TRUE(qvt::exists(archive));
		std::string bytes = unpack(archive, v.compression, base_name(v.path), scratch);
		const std::string kept = scratch + "bytes" + std::to_string(digested.size());
		qvt::write_file(kept, bytes);
		digested.push_back({kept, v.sum, v.path});
		EXPECT_EQ(v.in_kb, kb(bytes.size()));
		EXPECT_EQ(v.dl_kb, kb(qvt::read_file(archive).size()));
		for (size_t i = 1; i < roots.size(); i++)
			EXPECT_EQ(qvt::read_file(out + roots[i] + folder + "/" + v.path + suffix(v.compression)),
			          qvt::read_file(archive));
		present[v.path] = {v, bytes};
	}
	// The members' digests, by one md5sum run over them all.
	std::vector<std::string> sums{"md5sum", "--"};
	for (const Digested& d : digested) sums.push_back(d.kept);
	if (!digested.empty()) {
		std::istringstream lines(run(sums).out);
		for (const Digested& d : digested) {
			std::string line;
			std::getline(lines, line);
			EXPECT_EQ(line, d.sum + "  " + d.kept) << d.path;
		}
	}

	// The listing and the tree of a new installation and of an update.
	for (bool update : {false, true}) {
		std::string road = update ? "linux-update" : "linux";
		SCOPED_TRACE(road);
		std::map<std::string, std::string> listed;  // path -> the whole line
		std::istringstream in(qvt::read_file(exp + road + ".txt"));
		for (std::string line; std::getline(in, line);) listed[line.substr(line.rfind('\t') + 1)] = line;
		auto tree = files_under(exp + road);
		size_t wanted = 0, extra = 0;
		for (auto& [path, vb] : present) {
			auto& [v, bytes] = vb;
			SCOPED_TRACE(path);
			if (!linux_installs(v, update)) {
				EXPECT_EQ(listed.count(path) + tree.count(path), 0u);
				continue;
			}
			wanted++;
			if (!linux_installs(v)) extra++;
			std::string at = path;
			if (auto it = held.find(folded(path)); update && it != held.end()) at = it->second;
			std::string mode = path == "Aviarix-i386" ? "0755" : "0644";
			const char* storage = v.compression == 0x40 ? "zip" : v.compression == 0x80 ? "7z" : "plain";
			EXPECT_EQ(listed[at], v.sum + "\t" + std::to_string(bytes.size()) + "\t" + mode + "\t" + storage + "\t" + at);
			EXPECT_EQ(tree[at], bytes);
		}
		EXPECT_EQ(listed.size(), wanted);
		EXPECT_EQ(tree.size(), wanted);
		if (update) {
			EXPECT_GE(extra, 1u);  // the scenery classes' readme at least
		}
	}
}

std::string release_args(const std::string& out) { return "--out " + q(out) + " --files 60 --size 1M --seed 7"; }

}  // namespace

TEST(ReleaseGen, SameSeedGivesTheSameBytesWhateverTheThreads)
{
	qvt::TempDir dir;
	std::string more = " --update --tree --server 127.0.0.2/dl/ --server 127.0.0.3/";
	ASSERT_EQ(gen(release_args(dir / "a") + more + " --threads 1").status, 0);
	ASSERT_EQ(gen(release_args(dir / "b") + more + " --threads 5").status, 0);
	auto a = files_under(dir / "a"), b = files_under(dir / "b");
	EXPECT_GT(a.size(), 300u);
	EXPECT_TRUE(a == b);

	ASSERT_EQ(gen("--out " + q(dir / "c") + " --files 60 --size 1M --seed 8").status, 0);
	EXPECT_NE(qvt::read_file(dir / "a/expected/demo_1001/directory.txt"),
	          qvt::read_file(dir / "c/expected/demo_1001/directory.txt"));
}

TEST(ReleaseGen, ArchivesDigestsAndExpectedTreeMatchTheManifest)
{
	for (const char* format : {"1004", "1000"}) {
		SCOPED_TRACE(format);
		qvt::TempDir dir;
		std::string out = dir / "out/";
		Cmd r = gen(release_args(out) + " --tree --format " + format + " --server 127.0.0.2/dl/ --server 127.0.0.3/");
		ASSERT_EQ(r.status, 0) << r.out;
		EXPECT_EQ(qvt::read_file(out + "web/_lookup_10_/server_list_10.txt"),
		          "I\n1000 version\nSERVERS\nFINAL demo_1001\nBETA demo_1001\nFINAL_VERSION 1\nBETA_VERSION 1\n"
		          "FINAL_INSTALLER_LIN 3.22r1 Aviarix Demo Installer\n"
		          "BETA_INSTALLER_LIN 3.22r1 Aviarix Demo Installer\n"
		          "SERVER 127.0.0.2\n/dl/\nTest server 0 (127.0.0.2)\n"
		          "SERVER 127.0.0.3\n/\nTest server 1 (127.0.0.3)\nENDOFLIST\n");
		check_release(out, {"srv/0/dl/", "srv/1/"}, "demo_1001", dir.path());

		// What the release is meant to exercise is there.
		Manifest m = parse_manifest(qvt::read_file(out + "expected/demo_1001/directory.txt"));
		EXPECT_EQ(m.format, std::stoi(format));
		std::set<int> platforms, linux_storage;
		int gone = 0, older = 0, scenery = 0, spaces = 0, utf8 = 0, empty = 0;
		for (auto& h : m.histories) {
			const Line& v = h.back();
			platforms.insert(v.platform);
			if (v.sum == "GONE") gone++;
			if (h.size() > 1 && v.sum != "GONE") older++;
			if (v.scenery) scenery++;
			if (linux_installs(v)) linux_storage.insert(v.compression);
			if (v.path.find(' ') != std::string::npos) spaces++;
			if (std::any_of(v.path.begin(), v.path.end(), [](char c) { return c & 0x80; })) utf8++;
			if (v.sum == "d41d8cd98f00b204e9800998ecf8427e") empty++;
			if (m.format == 1004 && v.scenery) {
				EXPECT_NE(v.class_bits, 0);
				EXPECT_LE(v.tiles[0], v.tiles[2]);
				EXPECT_LE(v.tiles[1], v.tiles[3]);
			}
		}
		EXPECT_EQ(platforms, (std::set<int>{0, 1, 2, 3}));
		EXPECT_GE(gone, 2);
		EXPECT_GE(older, 2);
		EXPECT_GE(scenery, 6);
		EXPECT_GT(spaces, 3);
		EXPECT_GT(utf8, 3);
		EXPECT_EQ(empty, 1);
		std::set<int> storage_forms = m.format == 1004 ? std::set<int>{0, 0x40, 0x80} : std::set<int>{0x40};
		EXPECT_EQ(linux_storage, storage_forms);
		EXPECT_NE(sh("unzip -Z " + q(out + "srv/0/dl/demo_1001/Aviarix-i386.zip")).out.find("-rwxr-xr-x"),
		          std::string::npos);
		struct stat st;
		ASSERT_EQ(stat((out + "expected/demo_1001/linux/Aviarix-i386").c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 0777, 0755u);
	}
}

TEST(ReleaseGen, UpdateChangesAddsAndDropsFiles)
{
	qvt::TempDir dir;
	std::string out = dir / "out/";
	Cmd r = gen(release_args(out) + " --update --tree");
	ASSERT_EQ(r.status, 0) << r.out;
	check_release(out, {"srv/0/"}, "demo_1002", dir.path());

	auto list = [&](const char* web) { return qvt::read_file(out + web + "/_lookup_10_/server_list_10.txt"); };
	EXPECT_NE(list("web").find("FINAL demo_1001\nBETA demo_1002\n"), std::string::npos);
	EXPECT_NE(list("web-update").find("FINAL demo_1002\nBETA demo_1002\n"), std::string::npos);

	Manifest a = parse_manifest(qvt::read_file(out + "expected/demo_1001/directory.txt"));
	Manifest b = parse_manifest(qvt::read_file(out + "expected/demo_1002/directory.txt"));
	int changed = 0, changed_linux = 0, dropped = 0, dropped_linux = 0, added = 0, same = 0;
	auto same_line = [](const Line& x, const Line& y) {
		return x.sum == y.sum && x.version == y.version && x.path == y.path && x.flags == y.flags;
	};
	for (auto& hb : b.histories) {
		const Line& v = hb.back();
		const auto* ha = a.find(v.path);
		if (!ha) {
			added++;
			continue;
		}
		SCOPED_TRACE(v.path);
		// The update keeps the release's lines and may add one after them.
		ASSERT_GE(hb.size(), ha->size());
		for (size_t i = 0; i < ha->size(); i++) EXPECT_TRUE(same_line((*ha)[i], hb[i]));
		if (hb.size() == ha->size()) {
			same++;
			if (v.sum == "GONE") continue;
			std::string name = v.path + suffix(v.compression);
			struct stat s1, s2;
			ASSERT_EQ(stat((out + "srv/0/demo_1001/" + name).c_str(), &s1), 0);
			ASSERT_EQ(stat((out + "srv/0/demo_1002/" + name).c_str(), &s2), 0);
			EXPECT_EQ(s1.st_ino, s2.st_ino);  // the same archive, linked
			continue;
		}
		ASSERT_EQ(hb.size(), ha->size() + 1);
		EXPECT_GT(v.version, ha->back().version);
		if (v.sum == "GONE") {
			dropped++;
			if (linux_installs(ha->back())) dropped_linux++;
		} else if (ha->back().sum != "GONE") {
			EXPECT_NE(v.sum, ha->back().sum);
			changed++;
			if (linux_installs(v)) changed_linux++;
		}
	}
	EXPECT_GE(changed, 3);
	EXPECT_GE(changed_linux, 2);
	EXPECT_GE(dropped, 2);
	EXPECT_GE(dropped_linux, 1);
	EXPECT_GE(added, 2);
	EXPECT_GT(same, 30);
	// One dropped file of the release is no longer listed at all.
	EXPECT_EQ(a.histories.size() + size_t(added) - 1, b.histories.size());

	// A folder of the release that the update empties, and one it adds.
	std::set<std::string> dirs_a, dirs_b;
	for (auto& [p, bytes] : files_under(out + "expected/demo_1001/linux")) dirs_a.insert(p.substr(0, p.rfind('/') + 1));
	for (auto& [p, bytes] : files_under(out + "expected/demo_1002/linux")) dirs_b.insert(p.substr(0, p.rfind('/') + 1));
	EXPECT_TRUE(std::any_of(dirs_a.begin(), dirs_a.end(), [&](auto& d) { return !dirs_b.count(d); }));
	EXPECT_TRUE(dirs_b.count("Resources/Zusätzliche Daten/neue Flüge/"));
}

// Pins what a fixed seed gives without --reshape, which other tests' seeds
// rely on: the listings, and the manifests but for the archives' sizes
// (those follow from the compression libraries).
TEST(ReleaseGen, FixedSeedKeepsItsRelease)
{
	qvt::TempDir dir;
	std::string out = dir / "out/";
	Cmd r = gen(release_args(out) + " --update --tree");
	ASSERT_EQ(r.status, 0) << r.out;
	auto md5_text = [&](const std::string& text) {
		qvt::write_file(dir / "text", text);
		return md5_of(dir / "text");
	};
	// FILE flags version 4 tiles download_kb ...: the download size goes.
	auto without_download_sizes = [](const std::string& text) {
		std::istringstream in(text);
		std::string masked;
		for (std::string line; std::getline(in, line);) {
			if (line.rfind("FILE ", 0) == 0) {
				size_t at = 0;
				for (int i = 0; i < 7; i++) at = line.find(' ', at) + 1;
				line.replace(at, line.find(' ', at) - at, "-");
			}
			masked += line + "\n";
		}
		return masked;
	};
	const std::string exp = out + "expected/";
	EXPECT_EQ(md5_of(exp + "demo_1001/linux.txt"), "8b14359a4f9b7e38514e53c7746f42cf");
	EXPECT_EQ(md5_of(exp + "demo_1001/linux-update.txt"), "4c4f279aebc6b3cb3b8bdcbcf8d30d13");
	EXPECT_EQ(md5_of(exp + "demo_1002/linux.txt"), "5848959af740d6cc0f527e53ae28a628");
	EXPECT_EQ(md5_of(exp + "demo_1002/linux-update.txt"), "80527e77dc4e7113da7474b9dff24cac");
	EXPECT_EQ(md5_text(without_download_sizes(qvt::read_file(exp + "demo_1001/directory.txt"))),
	          "9e5a5b5578575b6b61931fc22d230a1e");
	EXPECT_EQ(md5_text(without_download_sizes(qvt::read_file(exp + "demo_1002/directory.txt"))),
	          "c54bb1fe9a84fbe034b912073dfa1653");
}

// --reshape: the update also respells (by the case of ASCII and accented
// letters), renames and moves files under Reshape/, moves some between
// platforms, and gives twin files new bytes of their own, as real releases
// do; an installation updated from the release keeps the spelling it had.
// The rest of both releases stays byte for byte as without --reshape.
TEST(ReleaseGen, ReshapedUpdateRenamesAndMovesFiles)
{
	constexpr int absent = -1;
	struct Case {
		const char* path;
		int before;     // platform of the release's line, or absent
		int after;      // platform of the update's current line
		bool gone;      // that line is GONE
		size_t lines;   // the update's lines for the path
	};
	const Case cases[] = {
		{"Reshape/Sounds/Engine.wav", 0, 0, true, 2},
		{"Reshape/sounds/engine.wav", absent, 0, false, 1},
		{"Reshape/Sounds/Horn.wav", 0, 0, true, 2},
		{"Reshape/sounds/horn.wav", absent, 0, false, 1},
		{"Reshape/Sounds/Bell.wav", 0, 0, false, 1},
		{"Reshape/maps/a.txt", 0, 0, true, 2},
		{"Reshape/maps/b.txt", 0, 0, true, 2},
		{"Reshape/maps", absent, 0, false, 1},
		{"Reshape/chart", 0, 0, true, 2},
		{"Reshape/chart/route.txt", absent, 0, false, 1},
		{"Reshape/Aircraft/Jet/jet_v1.acf", 0, 0, true, 2},
		{"Reshape/Aircraft/Jet/jet_v2.acf", absent, 0, false, 1},
		{"Reshape/Plugins/all_to_mac.txt", 0, 1, false, 2},
		{"Reshape/Plugins/linux_to_win.txt", 3, 2, false, 2},
		{"Reshape/Plugins/gone_elsewhere.txt", 0, 2, true, 2},
		{"Reshape/Plugins/win_to_all.txt", 2, 0, false, 2},
		{"Reshape/Sounds/Ä.wav", 0, 0, true, 2},
		{"Reshape/Sounds/ä.wav", absent, 0, false, 1},
		{"Reshape/Sounds/Ö.wav", 0, 0, true, 2},
		{"Reshape/Sounds/ö.wav", absent, 0, false, 1},
		{"Reshape/Twins/left.dat", 0, 0, false, 2},
		{"Reshape/Twins/right.dat", 0, 0, false, 2},
	};
	using Set = std::set<std::string>;
	const Set twins = {"Reshape/Twins/left.dat", "Reshape/Twins/right.dat"};
	Set release_linux = {
		"Reshape/Sounds/Engine.wav", "Reshape/Sounds/Horn.wav", "Reshape/Sounds/Bell.wav",
		"Reshape/maps/a.txt", "Reshape/maps/b.txt", "Reshape/chart", "Reshape/Aircraft/Jet/jet_v1.acf",
		"Reshape/Plugins/all_to_mac.txt", "Reshape/Plugins/linux_to_win.txt", "Reshape/Plugins/gone_elsewhere.txt",
		"Reshape/Sounds/Ä.wav", "Reshape/Sounds/Ö.wav"};
	Set update_linux = {
		"Reshape/Sounds/Bell.wav", "Reshape/sounds/engine.wav", "Reshape/sounds/horn.wav", "Reshape/maps",
		"Reshape/chart/route.txt", "Reshape/Aircraft/Jet/jet_v2.acf", "Reshape/Plugins/win_to_all.txt",
		"Reshape/Sounds/ä.wav", "Reshape/Sounds/ö.wav"};
	// Updated in place, the accented files keep the spelling they had.
	Set updated_linux = {
		"Reshape/Sounds/Bell.wav", "Reshape/Sounds/Engine.wav", "Reshape/Sounds/Horn.wav", "Reshape/maps",
		"Reshape/chart/route.txt", "Reshape/Aircraft/Jet/jet_v2.acf", "Reshape/Plugins/win_to_all.txt",
		"Reshape/Sounds/Ä.wav", "Reshape/Sounds/Ö.wav"};
	for (Set* s : {&release_linux, &update_linux, &updated_linux}) s->insert(twins.begin(), twins.end());

	for (const char* format : {"1004", "1000"}) {
		SCOPED_TRACE(format);
		qvt::TempDir dir;
		std::string out = dir / "out/", plain = dir / "plain/";
		std::string args = std::string(" --update --tree --format ") + format;
		Cmd r = gen(release_args(out) + args + " --reshape");
		ASSERT_EQ(r.status, 0) << r.out;
		check_release(out, {"srv/0/"}, "demo_1001", dir.path());
		check_release(out, {"srv/0/"}, "demo_1002", dir.path(), "demo_1001");

		Manifest a = parse_manifest(qvt::read_file(out + "expected/demo_1001/directory.txt"));
		Manifest b = parse_manifest(qvt::read_file(out + "expected/demo_1002/directory.txt"));
		for (const Case& c : cases) {
			SCOPED_TRACE(c.path);
			const auto* ha = a.find(c.path);
			const auto* hb = b.find(c.path);
			ASSERT_TRUE(hb);
			ASSERT_EQ(hb->size(), c.lines);
			EXPECT_EQ(hb->back().platform, c.after);
			EXPECT_EQ(hb->back().sum == "GONE", c.gone);
			if (c.before == absent) {
				EXPECT_FALSE(ha);
				continue;
			}
			ASSERT_TRUE(ha);
			ASSERT_EQ(ha->size(), 1u);
			EXPECT_EQ(ha->back().platform, c.before);
			EXPECT_NE(ha->back().sum, "GONE");
			// The update keeps the release's line, platform included.
			EXPECT_EQ(hb->front().sum, ha->back().sum);
			EXPECT_EQ(hb->front().platform, c.before);
			EXPECT_EQ(hb->front().version, ha->back().version);
			if (c.lines == 2) {
				EXPECT_GT(hb->back().version, ha->back().version);
				if (!c.gone) {
					EXPECT_NE(hb->back().sum, ha->back().sum);
				}
			}
		}
		auto sum = [](const Manifest& m, const char* path) { return m.find(path) ? m.find(path)->back().sum : ""; };
		EXPECT_EQ(sum(b, "Reshape/sounds/engine.wav"), sum(a, "Reshape/Sounds/Engine.wav"));
		EXPECT_NE(sum(b, "Reshape/sounds/horn.wav"), sum(a, "Reshape/Sounds/Horn.wav"));
		EXPECT_EQ(sum(b, "Reshape/Sounds/ä.wav"), sum(a, "Reshape/Sounds/Ä.wav"));
		EXPECT_NE(sum(b, "Reshape/Sounds/ö.wav"), sum(a, "Reshape/Sounds/Ö.wav"));
		// The twins: one file's bytes twice in the release, bytes of their
		// own in the update.
		EXPECT_EQ(sum(a, "Reshape/Twins/left.dat"), sum(a, "Reshape/Twins/right.dat"));
		EXPECT_NE(sum(b, "Reshape/Twins/left.dat"), sum(b, "Reshape/Twins/right.dat"));

		// The trees hold exactly these of the reshaped files.
		auto reshaped = [&](const std::string& tree) {
			Set s;
			for (auto& [p, bytes] : files_under(out + "expected/" + tree))
				if (p.rfind("Reshape/", 0) == 0) s.insert(p);
			return s;
		};
		EXPECT_EQ(reshaped("demo_1001/linux"), release_linux);
		EXPECT_EQ(reshaped("demo_1002/linux"), update_linux);
		EXPECT_EQ(reshaped("demo_1002/linux-update"), updated_linux);
		const std::string updated = out + "expected/demo_1002/linux-update/";
		EXPECT_EQ(md5_of(updated + "Reshape/Sounds/Engine.wav"), sum(b, "Reshape/sounds/engine.wav"));
		EXPECT_EQ(md5_of(updated + "Reshape/Sounds/Horn.wav"), sum(b, "Reshape/sounds/horn.wav"));
		EXPECT_EQ(md5_of(updated + "Reshape/Sounds/Ä.wav"), sum(b, "Reshape/Sounds/ä.wav"));
		EXPECT_EQ(md5_of(updated + "Reshape/Sounds/Ö.wav"), sum(b, "Reshape/Sounds/ö.wav"));
		EXPECT_TRUE(fs::is_regular_file(updated + "Reshape/maps"));
		EXPECT_TRUE(fs::is_directory(updated + "Reshape/chart"));
		EXPECT_FALSE(fs::exists(updated + "Reshape/sounds"));

		// Without --reshape: the same files but the reshaped ones.
		r = gen(release_args(plain) + args);
		ASSERT_EQ(r.status, 0) << r.out;
		auto strip = [](const std::string& text) {
			std::istringstream in(text);
			std::string kept;
			bool skip = false;
			for (std::string line; std::getline(in, line);) {
				if (line.rfind("DIR ", 0) == 0) skip = line.rfind("DIR Reshape/", 0) == 0;
				if (!skip && line.find("\tReshape/") == std::string::npos) kept += line + "\n";
			}
			return kept;
		};
		auto with = files_under(out), without = files_under(plain);
		size_t compared = 0;
		for (auto& [p, bytes] : with) {
			SCOPED_TRACE(p);
			std::string name = base_name(p);
			if (name == "directory.txt.zip") continue;  // its directory.txt is compared
			if (name == "directory.txt" || name == "linux.txt" || name == "linux-update.txt") {
				EXPECT_EQ(strip(bytes), without[p]);
				compared++;
			} else if (p.find("/Reshape/") == std::string::npos) {
				EXPECT_EQ(bytes, without[p]);
				compared++;
			}
		}
		EXPECT_EQ(compared + 2, without.size());  // all but the two zipped manifests
	}
}

TEST(ReleaseGen, RefusesBadOptions)
{
	qvt::TempDir dir;
	const char* bad[] = {
		"--files 3",
		"--server 127.0.0.2",
		"--server 127.0.0.2/a",
		"--server /x/",
		"--server 127.0.0.2:80x/",
		"--server 127.0.0.2:99999/",
		"--server :8080/",
		"--server 127.0.0.2/../",
		"--format 1003",
		"--size 12Q",
		"--folder a/b",
		"--update --update-folder demo_1001",
		"--reshape",
		"--reshape --tree --discs",
		"--bogus",
	};
	for (const char* args : bad) {
		SCOPED_TRACE(args);
		Cmd r = gen("--out " + q(dir / "x") + " " + args);
		EXPECT_EQ(r.status, 1);
		EXPECT_NE(r.out.find("release-gen: "), std::string::npos);
		EXPECT_FALSE(qvt::exists(dir / "x"));
	}
	EXPECT_NE(gen("--out " + q(dir / "x") + " --reshape").out.find("--reshape needs --update"), std::string::npos);

	qvt::write_file(dir / "file", "x");
	EXPECT_EQ(gen("--out " + q(dir.path())).status, 1);  // not empty

	Cmd help = gen("--help");
	EXPECT_EQ(help.status, 0);
	EXPECT_EQ(help.out.rfind("Usage: release-gen --out DIR", 0), 0u);
}
