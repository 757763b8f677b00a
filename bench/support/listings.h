// Whole folder listings (opendir, fdopendir) of a bench program, counted per
// folder by device and inode: linking this wraps both for the program.
#pragma once

#include <string>

namespace qvb {

struct listing_counts {
	long folders = 0;  // folders listed at least once
	long most = 0;     // listings of the folder listed most often
	long total = 0;
	std::string most_path;  // that folder, as first listed
};

// Counts from now on, on every thread.
void count_listings();
listing_counts listings_so_far();

}  // namespace qvb
