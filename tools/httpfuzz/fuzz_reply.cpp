// libFuzzer target: arbitrary bytes as the reply to one request, split into
// pieces as they might arrive. The first byte sets the piece size (0: all at
// once; an odd size also caps the body at 1000 bytes). Checks that memory
// stays bounded and the body never overruns its length or the cap. The body
// is saved in a temporary folder the process makes for itself.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/objects/http.h"

// Paths are used as given; nothing else of the file layer is linked in.
void set_path_to_full(std::string&) {}

namespace {
std::string folder;  // this process's own, under TMPDIR or /tmp
std::string body;    // where every reply's body is saved

void remove_folder()
{
	unlink(body.c_str());
	rmdir(folder.c_str());
}

// The body file lies in a folder made for this process, so the saves never
// touch anything else on the machine.
const char* body_path()
{
	if (body.empty()) {
		const char* tmp = getenv("TMPDIR");
		std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/httpfuzz-XXXXXX";
		if (!mkdtemp(pattern.data())) {
			perror("mkdtemp");
			abort();
		}
		folder = pattern;
		body = folder + "/body.bin";
		atexit(remove_folder);
	}
	return body.c_str();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size == 0) return 0;
	size_t piece = data[0] == 0 ? size : data[0];
	// Odd piece sizes also cap the body.
	const int64_t cap = data[0] & 1 ? 1000 : -1;
	++data;
	--size;
	down_class c(0, 0);
	c.MakeRequest("/f", false, {{"Host", "h"}}, nullptr, 0, body_path());
	c.max_body = cap;
	for (size_t at = 0; at < size; at += piece) {
		size_t n = size - at < piece ? size - at : piece;
		c.TakeReceived(reinterpret_cast<const char*>(data) + at, static_cast<long>(n));
		if (c.content_length >= 0 && c.received > c.content_length) abort();
		if (cap >= 0 && c.received > cap) abort();
		if (c.headers_done && !c.in_bytes.empty()) abort();
		if (!c.headers_done && c.in_bytes.size() > down_class::max_head_bytes + n) abort();
		if (c.headers_done && c.status_code < 200) abort();
		c.IsComplete();
		c.IsErr();
		c.GetOSErr();
		c.ConnectedTo(0, 0);
	}
	return 0;
}
