// Folder listings a test program makes, counted: opendir and fdopendir are
// wrapped in every test program that uses this.
#pragma once

#include <string>

namespace qvt {

// Called with each folder opened for listing (its path; through fdopendir
// the path the system names it by, "" when unknown), on the thread that
// opens it, while set.
extern void (*listing_seen)(const char* path);

// Counts the listings of one folder (by device and inode) from now on.
void count_listings_of(const std::string& folder);
// How many since; stop_counting_listings ends the count.
int listings_counted();
void stop_counting_listings();

}  // namespace qvt
