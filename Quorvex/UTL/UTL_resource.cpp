#include "Quorvex/UTL/UTL_resource.h"

#include <dlfcn.h>

int UTL_path_is_resource(std::string& path)
{
	if (path.size() > 8 && path.compare(0, 9, "RESOURCE:") == 0) {
		path.erase(0, 9);
		return 1;
	}
	return 0;
}

char* UTL_resource_get_memory(const std::string& name, int& size)
{
	// The build exports each embedded file as _binary_<stem>_start and
	// _binary_<stem>_end, the stem being the name with '.' and '-' as '_'.
	std::string stem = name;
	for (char& c : stem)
		if (c == '.' || c == '-') c = '_';
	void* self = dlopen(nullptr, RTLD_NOW);
	if (!self) return nullptr;
	char* start = static_cast<char*>(dlsym(self, ("_binary_" + stem + "_start").c_str()));
	char* end = static_cast<char*>(dlsym(self, ("_binary_" + stem + "_end").c_str()));
	if (!start || !end) return nullptr;
	size = static_cast<int>(end - start);
	return start;
}
