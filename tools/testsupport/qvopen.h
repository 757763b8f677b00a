// Telling whether code under test opened a special file, on any kernel.
#pragma once

#include <functional>
#include <string>

namespace qvt {

// Runs fn and tells whether it opened the FIFO at path for reading, even
// for a moment. A writer blocked in opening the FIFO is released by such
// an open and never by a path-only (O_PATH) one; see qvopen.cpp. Throws at
// once when the FIFO is open for reading already (as when an earlier fn left
// a descriptor of it open): no open could be told then.
bool fifo_opened_during(const std::string& path, const std::function<void()>& fn);

// Whether inotify reports a path-only open as IN_OPEN: kernels before 6.5
// do, so there an IN_OPEN watch cannot tell whether a device node that
// code looks at through O_PATH was really opened.
bool inotify_reports_path_opens();

}  // namespace qvt
