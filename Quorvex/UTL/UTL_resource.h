// Files embedded in the program itself, named "RESOURCE:" + the file's name.
// Their bytes are read-only, live as long as the process and end without a
// terminating zero: readers stop at the end address.
#pragma once

#include <string>

// 1 when path begins with "RESOURCE:" (and is longer than the prefix); the
// prefix is then removed in place. Otherwise 0 and path is untouched.
int UTL_path_is_resource(std::string& path);

// The first byte of the embedded file name (prefix removed) with its length
// in size; null, with size untouched, when no such file is embedded.
char* UTL_resource_get_memory(const std::string& name, int& size);
