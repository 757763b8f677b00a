// The HTTP/1.1 client: one connection class that carries one GET at a time
// and streams the body into a file, and the polled client with its numbered
// streams, host-name cache and proxy settings. A client is driven by one
// thread: the global one once per frame from the main thread, others by a
// thread of their own; nothing waits on the network.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class KVRNSocket;
class THREAD_call;

// One HTTP/1.1 connection to one IPv4 address and port.
class down_class {
public:
	// Most a reply's header block (interim replies included) may take.
	static constexpr size_t max_head_bytes = 64 * 1024;
	// Most one call receives.
	static constexpr long receive_bytes = 65536;

	// address in network byte order (0: no socket, never connects). clock:
	// the seconds that time a silent connection out (null: the frame clock).
	down_class(unsigned long address, unsigned short port, double (*clock)() = nullptr);
	~down_class();
	down_class(const down_class&) = delete;
	down_class& operator=(const down_class&) = delete;

	// Queues a request; the headers must hold "Host". The body file is made
	// at local_path (made full) once the reply's header block has ended,
	// unless the body goes to memory (memory_body).
	void MakeRequest(const char* path, bool post, const std::map<std::string, std::string>& headers,
		const char* body, int length, const char* local_path);
	// One step: send what the socket takes, receive at most 64 KiB, parse,
	// write body bytes.
	void DoProcessing();
	// Parses and stores bytes as if DoProcessing had just received them.
	void TakeReceived(const char* data, long size);

	// 0 no socket, 1 connecting, 2 socket error, 3 closed or body complete,
	// 4 sending, 5 receiving the body, 6 waiting for the header block.
	int GetStat();
	bool IsDone() { return GetStat() == 3; }
	bool IsComplete() const { return content_length == received; }
	bool IsErr();
	int GetOSErr();
	// Whether another request to that address and port can go on this
	// connection. Notices a close by the server while the connection was idle.
	bool ConnectedTo(unsigned long address, unsigned short port);

	uint32_t address;
	uint16_t port;
	KVRNSocket* socket;
	std::vector<char> out_bytes;  // request bytes not yet sent
	std::vector<char> in_bytes;   // received bytes of the header block not yet parsed
	bool headers_done;
	int status_code;
	std::string reason;
	std::map<std::string, std::string> headers;  // names as received; the first of a name wins
	FILE* file;
	std::string local_path;  // made full once the body file is made
	int os_error;
	int file_error;          // the local body file could not be made or written (disk full...)
	int64_t content_length;  // -1 until known
	int64_t received;        // body bytes handed to the file
	// The most body bytes the caller takes: a reply announcing or sending
	// more fails as the server's fault. -1: any; MakeRequest sets -1.
	int64_t max_body = -1;
	bool over_max_body = false;  // the reply failed for passing max_body
	bool malformed = false;      // the reply failed for a bad length or chunk framing
	// A body whose Content-Length announces at most this many bytes is kept
	// in body, and no file is made. -1: none; MakeRequest sets -1.
	int64_t memory_body = -1;
	bool in_memory = false;  // the current reply's body goes to body
	std::vector<char> body;
	double (*clock)() = nullptr;
	double last_activity;    // clock at the request's start or the last body data

private:
	void parse_head();
	bool parse_status_line(const char* line, size_t size);
	void end_of_head();
	void take_body(const char* data, int64_t size);
	void take_chunked(const char* data, int64_t size);
	bool chunk_line_done();
	void write_body(const char* data, int64_t size);
	void reply_malformed();
	void reply_broken();
	void close_file();
	bool send_again_on_fresh_socket();
	double now() const;

	std::vector<char> request;  // the whole request, to send again after a stale close
	bool reused = false;        // the socket carried an earlier request
	int requests_made = 0;      // on the current socket
	int64_t reply_bytes = 0;    // bytes received for the current request
	size_t head_bytes = 0;      // header-block bytes parsed for the current request
	size_t head_scan = 0;       // in_bytes before this hold no CR LF
	bool broken = false;        // the reply broke the protocol; nothing more is read
	bool have_length = false;
	std::string length_text;
	bool transfer_coded = false;
	std::string transfer_text;  // the last Transfer-Encoding line's value
	// A chunked body (RFC 9112 section 7.1): where its framing stands, the
	// bytes left of the current chunk, the line being collected (a chunk
	// size line, the end of a chunk's data, or a trailer line) and the
	// trailer's bytes so far.
	enum { chunk_size_line, chunk_data, chunk_data_end, chunk_trailer, chunk_done };
	bool chunked = false;
	int chunk_state = chunk_size_line;
	int64_t chunk_left = 0;
	std::string chunk_line;
	size_t trailer_bytes = 0;
};

// Standard Base64 (RFC 4648) with padding.
std::string base64(const std::string& text);

class http_class {
public:
	struct http_stream_t {
		down_class* conn = nullptr;
		THREAD_call* dns_job = nullptr;
		std::string dns_host;
		unsigned long dns_address = 0;
		int file_error = 0;  // of the last failed request: this machine's fault, not the server's
		// How the last failed request failed (a failed_* value), and the
		// reply's status when the server answered with an error.
		int failure = 0;
		int failure_status = 0;
		// With once_per_reason, a failure of this machine's (file_error)
		// is logged only when it differs from the last failure logged
		// (told_here): a fetch asked again and again under a limit that
		// lasts does not fill the log. Any other outcome clears told_here.
		bool once_per_reason = false;
		int told_here = 0;
	};
	enum {
		failed_address = 1,  // the host or path cannot go on a request
		failed_lookup,       // the host name was not found
		failed_connect,      // no connection, or it broke before any reply
		failed_status,       // the server answered with a status other than 2xx
		failed_short,        // the reply ended before the body was whole
		failed_silent,       // nothing arrived for too long
		failed_oversize,     // the body was larger than the caller takes
		failed_malformed,    // the reply's length or chunk framing cannot be read
	};

	http_class() = default;
	~http_class();
	http_class(const http_class&) = delete;
	http_class& operator=(const http_class&) = delete;

	// One step of fetching "http://" + host + path into local_path on stream
	// id: 0 working, 1 complete with a 2xx status, 2 failed. host may carry
	// ":port"; path begins with '/'. A body longer than max_body bytes (when
	// not negative; taken when the request starts) fails. One announced at
	// no more than memory_body bytes is kept in the connection's body
	// instead (in_memory), and nothing is saved at local_path.
	int net_check(int id, std::string host, std::string path, const std::string& local_path,
		int64_t max_body = -1, int64_t memory_body = -1);
	void make_stream_if_needed(int id);
	// arg: the stream record whose dns_host is to be looked up.
	static void* async_dns_lookup(void* arg);
	const char* ProxyHost(const char* host);
	unsigned short ProxyPort(unsigned short port);

	std::string proxy_host;  // empty: no proxy
	std::string proxy_port;  // as the user typed it; not read here
	int proxy_port_int = 0;  // 0: none
	std::map<int, http_stream_t*> streams;
	std::map<std::string, unsigned long> dns_cache;  // by host as given; only successful look-ups
	// Off a thread that draws: the seconds that time connections out (null:
	// the frame clock), and whether a transfer's progress keeps the
	// window's turns coming.
	double (*clock)() = nullptr;
	bool drives_frames = true;
};

extern http_class http;

// "host[:port]" -> the name to look up and the port (80 when none is given).
// False when a port is given but is not a number from 1 to 65535.
bool http_split_host(const std::string& host, std::string& name, unsigned short& port);
// The path as it goes on the request line: every byte other than the
// unreserved ones and '/' percent-encoded.
std::string http_encode_path(const std::string& path);
