// libFuzzer target: arbitrary bytes as the reply to one request, split into
// pieces as they might arrive. The first byte sets the piece size (0: all at
// once; an odd size also caps the body at 1000 bytes; with bit 0x80 set the
// bytes are a chunked body behind a fixed head). Checks that memory stays
// bounded and the body never overruns its length or the cap. The body is
// saved in a temporary folder the process makes for itself, which a
// watcher removes however the process ends (a finding included).
#include <fcntl.h>
#include <signal.h>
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

// A child that waits for this process to end, however it ends (libFuzzer
// leaves by _Exit on a finding, so no exit handler would run), then
// removes the folder.
void watch_folder()
{
	int ends[2];
	if (pipe2(ends, O_CLOEXEC) != 0) {
		perror("pipe2");
		abort();
	}
	pid_t pid = fork();
	if (pid < 0) {
		perror("fork");
		abort();
	}
	if (pid == 0) {
		// Its own session, so a signal to the fuzzer's group does not stop
		// it first; nothing of the fuzzer's output stays open.
		setsid();
		signal(SIGINT, SIG_IGN);
		signal(SIGTERM, SIG_IGN);
		int null = open("/dev/null", O_RDWR);
		for (int fd = 0; fd < 3 && null >= 0; ++fd) dup2(null, fd);
		close(ends[1]);
		char c;
		while (read(ends[0], &c, 1) != 0) {
		}
		unlink(body.c_str());
		rmdir(folder.c_str());
		_exit(0);
	}
	close(ends[0]);  // the write end stays open until this process is gone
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
		watch_folder();
	}
	return body.c_str();
}

const char kChunkedHead[] = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size == 0) return 0;
	size_t piece = data[0] == 0 ? size : data[0];
	// Odd piece sizes also cap the body.
	const int64_t cap = data[0] & 1 ? 1000 : -1;
	const bool chunked = data[0] & 0x80;
	++data;
	--size;
	down_class c(0, 0);
	c.MakeRequest("/f", false, {{"Host", "h"}}, nullptr, 0, body_path());
	c.max_body = cap;
	if (chunked) c.TakeReceived(kChunkedHead, static_cast<long>(sizeof(kChunkedHead) - 1));
	for (size_t at = 0; at < size; at += piece) {
		size_t n = size - at < piece ? size - at : piece;
		c.TakeReceived(reinterpret_cast<const char*>(data) + at, static_cast<long>(n));
		if (c.content_length >= 0 && c.received > c.content_length) abort();
		if (cap >= 0 && c.received > cap) abort();
		if (c.headers_done && !c.in_bytes.empty()) abort();
		if (!c.headers_done && c.in_bytes.size() > down_class::max_head_bytes + n) abort();
		if (c.headers_done && c.status_code < 200) abort();
		// A body complete by its chunks has its decoded size as its length.
		if (c.IsComplete() && c.received != c.content_length) abort();
		if (chunked && !c.headers_done) abort();
		c.IsComplete();
		c.IsErr();
		c.GetOSErr();
		c.ConnectedTo(0, 0);
	}
	return 0;
}
