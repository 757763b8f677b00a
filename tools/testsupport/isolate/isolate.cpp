// Linked into every test program: before main(), HOME and TMPDIR point into
// the process's own run folder, which goes when the process does.
#include "testsupport/qvtest.h"

namespace {
const bool isolated = (qvt::isolate_process(), true);
}  // namespace
