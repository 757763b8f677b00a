#include "Quorvex/UTL/UTL_cmdline.h"

UTL_cmdline cmdline;

void UTL_cmdline::init_unix(int argc, const char** argv)
{
	options.clear();
	for (int i = 1; i < argc; ++i) {
		std::string arg = argv[i];
		size_t eq = arg.find('=');
		std::string key = arg.substr(0, eq);
		if (key.empty()) continue;
		options[key] = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
	}
	init_common();
}

int UTL_cmdline::init_common() { return 0; }

bool UTL_cmdline::has_option(const char* key) const { return options.count(key) != 0; }

std::string UTL_cmdline::get_option(const char* key) const
{
	auto it = options.find(key);
	return it == options.end() ? std::string() : it->second;
}

void UTL_cmdline::get_options(std::map<std::string, std::string>& out) const { out = options; }

bool UTL_cmdline::no_alerts()
{
	return cmdline.has_option("--fps_test") || cmdline.has_option("--qa_script");
}
