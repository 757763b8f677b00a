// Stand-in for the folder chooser until the controls bring it: the user
// always cancels. The real chooser replaces this file.
#pragma once

#include <string>

bool GetFilePathFromUser(int kind, const std::string& prompt, const std::string& button, int flag,
	const std::string& start, std::string& out);
