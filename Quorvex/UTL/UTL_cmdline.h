// The command line: option text (leading dashes included) -> value.
#pragma once

#include <map>
#include <string>

class UTL_cmdline {
public:
	void init_unix(int argc, const char** argv);
	int init_common();
	bool has_option(const char* key) const;
	std::string get_option(const char* key) const;
	void get_options(std::map<std::string, std::string>& out) const;
	static bool no_alerts();

private:
	std::map<std::string, std::string> options;
};

extern UTL_cmdline cmdline;
