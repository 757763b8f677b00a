// Stand-in for the disc search until the disc reader lands: it finds no
// disc. The disc reader's real search replaces this file.
#pragma once

#include <string>

std::string UTL_locate_dvd(int (*probe)(const std::string& mount));
