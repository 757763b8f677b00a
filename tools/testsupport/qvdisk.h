// Disks of other file systems for the tests, mounted in a test's scratch
// folder for as long as the object lives.
#pragma once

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

private:
	std::string image, image_real, mount_point, loop, reason, log;
	bool mounted = false;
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
