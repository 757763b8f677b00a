// Disks of other file systems for the tests, mounted in a test's scratch
// folder for as long as the object lives.
#pragma once

#include <sys/types.h>

#include <string>

namespace qvt {

// An exFAT disk image in folder, attached to a loop device and mounted
// through exfat-fuse at folder + "exfat/": names fold case, there is no
// change time of its own and no links. Needs root, /dev/fuse, a free loop
// device and the exfatprogs and exfat-fuse tools; without them nothing is
// mounted and skip_reason() says what was missing. Going, it unmounts and
// waits for the loop device to be let go of: nothing stays mounted or
// attached (a file still open on the disk keeps the device until closed).
class ExfatDisk {
public:
	explicit ExfatDisk(const std::string& folder, const std::string& size = "64M");
	~ExfatDisk();
	ExfatDisk(const ExfatDisk&) = delete;
	ExfatDisk& operator=(const ExfatDisk&) = delete;
	// Why there is no disk; empty when it is mounted.
	const std::string& skip_reason() const { return reason; }
	// The mount point, ending in '/'.
	const std::string& path() const { return mount_point; }
	// The loop device it is on ("/dev/loopN"), empty when none.
	const std::string& device() const { return loop; }
	// Whether the loop device still holds this disk's image.
	bool attached() const;
	// The exfat-fuse process that serves the disk, this process's child
	// (reaped when the disk goes); 0 when none.
	pid_t daemon_pid() const { return fuse_daemon; }

private:
	void forget_daemon();
	std::string image, image_real, mount_point, loop, reason, log;
	bool mounted = false;
	pid_t fuse_daemon = 0;
};

// Two spellings of a name, and whether an ExfatDisk takes them for one name
// (measured: the disk opens either under the other). Every pair but the
// first two kinds (NFC and NFD, "ß" and "SS") folds alike by
// FILE_fold_case, which so cannot tell which are one.
struct SpellingPair {
	const char* x;
	const char* y;
	bool one_on_exfat;
};
inline constexpr SpellingPair kSpellingPairs[] = {
	{"a", "A", true},
	{"\u00E9", "\u00C9", true},  // é É
	{"\u03C3", "\u03C2", true},  // σ ς
	{"\u00FF", "\u0178", true},  // ÿ Ÿ
	{"\u00E9", "e\u0301", false},  // é in NFC and in NFD
	{"\u00DF", "SS", false},  // ß
	{"\u00DF", "\u1E9E", false},  // ß ẞ
	{"\u0131", "I", false},  // dotless ı
	{"\u0131", "i", false},
	{"i", "\u0130", false},  // İ
	{"I", "\u0130", false},
	{"k", "\u212A", false},  // the Kelvin sign
	{"\u00E5", "\u212B", false},  // å and the Ångström sign
	{"s", "\u017F", false},  // long ſ
	{"\u10D0", "\u1C90", false},  // Georgian ა Ა
};

// A small tmpfs mounted at point (a folder, made when missing) with the
// given mount options ("size=1m", "nr_inodes=8"), unmounted when the
// object goes. Needs root; skip_reason() says why there is none.
class SmallDisk {
public:
	SmallDisk(const std::string& point, const std::string& options);
	~SmallDisk();
	SmallDisk(const SmallDisk&) = delete;
	SmallDisk& operator=(const SmallDisk&) = delete;
	const std::string& skip_reason() const { return reason; }

private:
	std::string at, reason;
};

}  // namespace qvt
