// The command line: option text (leading dashes included) -> value.
#pragma once

#include <map>
#include <string>

class UTL_cmdline {
public:
	// Parses the process arguments (the program's own name is skipped), then
	// handles the informational options.
	void init_unix(int argc, const char** argv);
	// The same for one command-line text.
	void init_win(const char* text);
	// Prints and exits 0 for "--cmnds", "--version", "-h" and "--help";
	// returns 0 when none of them is given.
	int init_common();
	bool has_option(const char* key) const;
	// The value; empty when the option is absent or has no value.
	std::string get_option(const char* key) const;
	void get_options(std::map<std::string, std::string>& out) const;
	// "--fps_test" or "--qa_script": alerts are only logged.
	static bool no_alerts();
	// Makes a data_ref for every "--dref:<name>" option.
	void set_datarefs();

private:
	std::map<std::string, std::string> options;
};

extern UTL_cmdline cmdline;

// The usage text that "-h" and "--help" print.
extern const char* const UTL_cmdline_usage;
