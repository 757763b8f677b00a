// The log stream pointed at a file of the test's own, and read back.
// Header only: the tests that use it link the runtime library anyway.
#pragma once

#include <string>

#include "Quorvex/UTL/UTL_globals.h"
#include "testsupport/qvtest.h"

namespace qvt {

class LogFile {
public:
	LogFile() = default;
	LogFile(const LogFile&) = delete;
	LogFile& operator=(const LogFile&) = delete;
	~LogFile() { xer.close(); }

	void open(const std::string& path)
	{
		path_ = path;
		xer.open(path_);
	}
	// Starts the file afresh.
	void reopen()
	{
		xer.close();
		xer.open(path_);
	}
	std::string text() const
	{
		xer.flush();
		return read_file(path_);
	}
	const std::string& path() const { return path_; }

private:
	std::string path_;
};

}  // namespace qvt
