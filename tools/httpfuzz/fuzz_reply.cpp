// libFuzzer target: arbitrary bytes as the reply to one request, split into
// pieces as they might arrive. The first byte sets the piece size (0: all at
// once). Checks that memory stays bounded and the body never overruns.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/objects/http.h"

// The body goes to /dev/null as given; nothing else of the file layer is
// linked in.
void set_path_to_full(std::string&) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size == 0) return 0;
	size_t piece = data[0] == 0 ? size : data[0];
	++data;
	--size;
	down_class c(0, 0);
	c.MakeRequest("/f", false, {{"Host", "h"}}, nullptr, 0, "/dev/null");
	for (size_t at = 0; at < size; at += piece) {
		size_t n = size - at < piece ? size - at : piece;
		c.TakeReceived(reinterpret_cast<const char*>(data) + at, static_cast<long>(n));
		if (c.content_length >= 0 && c.received > c.content_length) abort();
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
