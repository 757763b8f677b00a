// The HTTP connection and Base64. Kept apart from the client so that the
// reply parser builds on its own (the fuzzer links only this, the socket
// and the frame clock).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/LIN/LIN_socket.h"
#include "Quorvex/objects/http.h"
#include "Quorvex/objects/xtim.h"

namespace {
// Shared by every connection: all of them run on the main thread.
thread_local char readChunk[down_class::receive_bytes];

bool same_text_any_case(const std::string& a, const char* b)
{
	size_t n = strlen(b);
	if (a.size() != n) return false;
	for (size_t i = 0; i < n; ++i) {
		char x = a[i], y = b[i];
		if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
		if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
		if (x != y) return false;
	}
	return true;
}

void append(std::vector<char>& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::string http_encode_path(const std::string& path)
{
	static const char hex[] = "0123456789ABCDEF";
	std::string out;
	out.reserve(path.size());
	for (unsigned char c : path) {
		bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
			c == '.' || c == '_' || c == '~' || c == '/';
		if (keep) {
			out.push_back(static_cast<char>(c));
		} else {
			out.push_back('%');
			out.push_back(hex[c >> 4]);
			out.push_back(hex[c & 15]);
		}
	}
	return out;
}

std::string base64(const std::string& text)
{
	static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string out;
	out.reserve((text.size() + 2) / 3 * 4);
	size_t i = 0;
	for (; i + 3 <= text.size(); i += 3) {
		uint32_t v = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8) |
			static_cast<unsigned char>(text[i + 2]);
		out.push_back(alphabet[(v >> 18) & 63]);
		out.push_back(alphabet[(v >> 12) & 63]);
		out.push_back(alphabet[(v >> 6) & 63]);
		out.push_back(alphabet[v & 63]);
	}
	size_t rest = text.size() - i;
	if (rest) {
		uint32_t v = static_cast<unsigned char>(text[i]) << 16;
		if (rest == 2) v |= static_cast<unsigned char>(text[i + 1]) << 8;
		out.push_back(alphabet[(v >> 18) & 63]);
		out.push_back(alphabet[(v >> 12) & 63]);
		out.push_back(rest == 2 ? alphabet[(v >> 6) & 63] : '=');
		out.push_back('=');
	}
	return out;
}

down_class::down_class(unsigned long addr, unsigned short prt, double (*clk)())
	: address(static_cast<uint32_t>(addr)),
	  port(prt),
	  socket(nullptr),
	  headers_done(false),
	  status_code(0),
	  file(nullptr),
	  os_error(0),
	  file_error(0),
	  content_length(-1),
	  received(0),
	  clock(clk),
	  last_activity(now())
{
	if (address == 0) {
		os_error = ERR_NET_NO_SERVER;
		return;
	}
	socket = new KVRNSocket(0, false);
	socket->Connect(address, port);
}

double down_class::now() const { return clock ? clock() : xtim.real_time; }

down_class::~down_class()
{
	close_file();
	delete socket;
}

void down_class::close_file()
{
	if (file && fclose(file) != 0 && !file_error) {
		file_error = errno ? errno : ERR_NET_WRITE_FILE;
		if (!os_error) os_error = file_error;
	}
	file = nullptr;
}

void down_class::MakeRequest(const char* path, bool post, const std::map<std::string, std::string>& hdrs,
	const char* body, int length, const char* local)
{
	close_file();
	out_bytes.clear();
	in_bytes.clear();
	headers.clear();
	reason.clear();
	content_length = -1;
	status_code = 0;
	received = 0;
	max_body = -1;
	over_max_body = false;
	memory_body = -1;
	in_memory = false;
	this->body.clear();
	malformed = false;
	os_error = 0;
	file_error = 0;
	headers_done = false;
	last_activity = now();
	reply_bytes = 0;
	head_bytes = 0;
	head_scan = 0;
	broken = false;
	have_length = false;
	length_text.clear();
	transfer_coded = false;
	transfer_text.clear();
	chunked = false;
	chunk_state = chunk_size_line;
	chunk_left = 0;
	chunk_line.clear();
	trailer_bytes = 0;

	// Made full only when a body file is made: most bodies of the
	// downloads are held in memory.
	local_path = local ? local : "";

	auto host = hdrs.find("Host");
	std::string line = post ? "POST " : "GET ";
	line += "http://";
	if (host != hdrs.end()) line += host->second;
	line += http_encode_path(path ? path : "");
	line += " HTTP/1.1\r\n";
	append(out_bytes, line);
	for (const auto& [name, value] : hdrs) append(out_bytes, name + ": " + value + "\r\n");
	if (body) append(out_bytes, "Content-Length: " + std::to_string(length) + "\r\n");
	append(out_bytes, "\r\n");
	if (body && length > 0) out_bytes.insert(out_bytes.end(), body, body + length);

	request = out_bytes;
	// A socket that has carried a request before may have been closed by
	// the server since; such a close costs a new socket, not a failure.
	reused = socket && requests_made > 0;
	++requests_made;
}

void down_class::DoProcessing()
{
	if (!socket) return;
	int s = socket->GetStatus();
	if (s == KVRNSocket::status_closed || s == KVRNSocket::status_error) {
		if (!send_again_on_fresh_socket()) close_file();
		return;
	}
	if (s != KVRNSocket::status_connected) return;

	if (!out_bytes.empty()) {
		int sent = socket->http_WriteData(out_bytes.data(), static_cast<long>(out_bytes.size()));
		if (sent > 0) out_bytes.erase(out_bytes.begin(), out_bytes.begin() + sent);
		if (sent < 0) {
			if (!send_again_on_fresh_socket()) close_file();
			return;
		}
	}

	int got = socket->ReadData(readChunk, receive_bytes);
	if (got < 0) {
		if (!send_again_on_fresh_socket()) close_file();
		return;
	}
	if (got == 0) {
		// The server has ended the connection: nothing more can come, so an
		// unfinished reply is over now rather than at the time-out.
		if (socket->ReceivedRelease() && !IsComplete() && !send_again_on_fresh_socket()) {
			socket->Disconnect();
			close_file();
		}
		return;
	}
	TakeReceived(readChunk, got);
}

bool down_class::send_again_on_fresh_socket()
{
	if (!reused || reply_bytes > 0 || request.empty() || address == 0) return false;
	delete socket;
	socket = new KVRNSocket(0, false);
	socket->Connect(address, port);
	out_bytes = request;
	reused = false;
	requests_made = 1;
	last_activity = now();
	return true;
}

void down_class::TakeReceived(const char* data, long size)
{
	if (size <= 0) return;
	reply_bytes += size;
	if (broken) return;
	if (headers_done) {
		take_body(data, size);
		return;
	}
	in_bytes.insert(in_bytes.end(), data, data + size);
	parse_head();
	if (broken) return;
	if (!headers_done) {
		if (head_bytes + in_bytes.size() > max_head_bytes) reply_broken();
		return;
	}
	// Also with no body bytes yet: an empty body is complete (and its file
	// closed) as soon as the header block ends.
	take_body(in_bytes.data(), static_cast<int64_t>(in_bytes.size()));
	in_bytes.clear();
}

void down_class::parse_head()
{
	size_t pos = 0;          // start of the unparsed bytes
	size_t scan = head_scan;  // where to look for the next CR LF
	const size_t n = in_bytes.size();
	const char* b = in_bytes.data();
	while (!headers_done && n - pos >= 2) {
		size_t end = scan < pos ? pos : scan;
		while (end + 1 < n && !(b[end] == '\r' && b[end + 1] == '\n')) ++end;
		if (end + 1 >= n) break;  // no complete line yet
		size_t line_size = end - pos;
		head_bytes += line_size + 2;
		if (head_bytes > max_head_bytes) {
			reply_broken();
			return;
		}
		const char* line = b + pos;
		pos = end + 2;
		scan = pos;
		if (line_size == 0) {
			if (status_code > 199) {
				end_of_head();
				if (broken) return;
			} else if (status_code != 0) {
				// An interim reply is over; the final one may follow at once.
				status_code = 0;
				reason.clear();
				headers.clear();
				have_length = false;
				length_text.clear();
				transfer_coded = false;
				transfer_text.clear();
			}
			continue;
		}
		if (status_code == 0) {
			if (!parse_status_line(line, line_size)) {
				reply_broken();
				return;
			}
			continue;
		}
		const void* colon = memchr(line, ':', line_size);
		if (!colon || colon == line) continue;  // not a header line: ignored
		size_t name_size = static_cast<size_t>(static_cast<const char*>(colon) - line);
		size_t v = name_size + 1, ve = line_size;
		while (v < ve && is_blank(line[v])) ++v;
		while (ve > v && is_blank(line[ve - 1])) --ve;
		std::string name(line, name_size);
		std::string value(line + v, ve - v);
		if (same_text_any_case(name, "Content-Length") && !have_length) {
			have_length = true;
			length_text = value;
		}
		if (same_text_any_case(name, "Transfer-Encoding")) {
			transfer_coded = true;
			transfer_text = value;
		}
		headers.emplace(std::move(name), std::move(value));
	}
	// A line that trickles in is not scanned again from its start.
	head_scan = n - pos >= 1 ? n - pos - 1 : 0;
	in_bytes.erase(in_bytes.begin(), in_bytes.begin() + static_cast<std::ptrdiff_t>(pos));
}

bool down_class::parse_status_line(const char* line, size_t size)
{
	// "HTTP/x.y DDD reason": the reason may be empty.
	if (size < 12 || memcmp(line, "HTTP/", 5) != 0 || line[8] != ' ') return false;
	if (size > 12 && line[12] != ' ') return false;
	int code = 0;
	for (int i = 9; i < 12; ++i) {
		if (line[i] < '0' || line[i] > '9') return false;
		code = code * 10 + (line[i] - '0');
	}
	if (code < 100) return false;
	status_code = code;
	reason.assign(size > 13 ? line + 13 : "", size > 13 ? size - 13 : 0);
	return true;
}

void down_class::end_of_head()
{
	headers_done = true;
	if (transfer_coded) {
		// The last coding applied says how the body ends: chunked framing,
		// else the end of the connection.
		size_t comma = transfer_text.rfind(',');
		std::string last = transfer_text.substr(comma == std::string::npos ? 0 : comma + 1);
		size_t b = 0, e = last.size();
		while (b < e && is_blank(last[b])) ++b;
		while (e > b && is_blank(last[e - 1])) --e;
		chunked = same_text_any_case(last.substr(b, e - b), "chunked");
	}
	// A transfer coding frames the body: its Content-Length does not count.
	if (have_length && !transfer_coded) {
		int64_t n = 0;
		bool digits = !length_text.empty();
		for (char c : length_text) {
			if (c < '0' || c > '9' || n > (INT64_MAX - (c - '0')) / 10) {
				digits = false;
				break;
			}
			n = n * 10 + (c - '0');
		}
		if (!digits) {
			// Not a number, or 2^63 or more.
			reply_malformed();
			return;
		}
		content_length = n;
		// Announced bigger than the caller takes: nothing is saved.
		if (max_body >= 0 && n > max_body) {
			over_max_body = true;
			reply_broken();
			return;
		}
		// Small enough to be held: no file.
		if (n <= memory_body) {
			in_memory = true;
			body.reserve(static_cast<size_t>(n));
			return;
		}
	}
	if (!local_path.empty()) {
		set_path_to_full(local_path);
		// Only a regular file or a link at the name is ours to replace (the
		// link itself, never what it names); the file is then made new
		// without following a link planted meanwhile. A device, a FIFO, a
		// folder or a socket there stays as it is and the save fails.
		struct stat st;
		if (lstat(local_path.c_str(), &st) == 0) {
			if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
				unlink(local_path.c_str());
			else
				file_error = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
		}
		int fd = -1;
		if (!file_error) {
			fd = open(local_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
			file = fd < 0 ? nullptr : fdopen(fd, "wb");
			if (!file) file_error = errno ? errno : ERR_NET_WRITE_FILE;
		}
		if (!file) {
			os_error = file_error;
			if (fd >= 0) close(fd);
		}
	}
}

void down_class::take_body(const char* data, int64_t size)
{
	last_activity = now();
	if (chunked) {
		take_chunked(data, size);
		return;
	}
	bool excess = false;
	if (content_length >= 0 && size > content_length - received) {
		// One request at a time: nothing may follow the body.
		excess = true;
		size = content_length - received;
	}
	if (max_body >= 0 && size > max_body - received) {
		// More than the caller takes: what fits is kept, the reply fails.
		excess = true;
		over_max_body = true;
		size = max_body - received;
	}
	write_body(data, size);
	if (content_length == received) close_file();
	if (excess) reply_broken();
}

void down_class::write_body(const char* data, int64_t size)
{
	if (in_memory && size > 0) {
		// Never more than announced: take_body cuts what follows.
		body.insert(body.end(), data, data + size);
		received += size;
		return;
	}
	if (!file || size <= 0) return;
	received += size;
	errno = 0;
	size_t written = fwrite(data, 1, static_cast<size_t>(size), file);
	if (written < static_cast<size_t>(size) && !file_error) file_error = errno ? errno : ERR_NET_WRITE_FILE;
	if (content_length == received && fflush(file) != 0 && !file_error) file_error = errno ? errno : ERR_NET_WRITE_FILE;
	if (file_error && !os_error) os_error = file_error;
}

void down_class::take_chunked(const char* data, int64_t size)
{
	while (size > 0 && !broken) {
		if (chunk_state == chunk_done) {
			// One request at a time: nothing may follow the body.
			reply_broken();
			return;
		}
		if (chunk_state == chunk_data) {
			int64_t n = size < chunk_left ? size : chunk_left;
			write_body(data, n);
			chunk_left -= n;
			data += n;
			size -= n;
			if (chunk_left == 0) chunk_state = chunk_data_end;
			continue;
		}
		// The other states read one line, which may arrive in pieces.
		const void* lf = memchr(data, '\n', static_cast<size_t>(size));
		int64_t take = lf ? static_cast<const char*>(lf) - data + 1 : size;
		if (chunk_line.size() + static_cast<size_t>(take) > max_head_bytes) {
			reply_malformed();
			return;
		}
		chunk_line.append(data, static_cast<size_t>(take));
		data += take;
		size -= take;
		if (!lf) return;
		if (!chunk_line_done()) return;
		chunk_line.clear();
	}
}

// Acts on the complete line in chunk_line; false when the reply failed.
bool down_class::chunk_line_done()
{
	const size_t n = chunk_line.size();
	if (n < 2 || chunk_line[n - 2] != '\r') {
		reply_malformed();
		return false;
	}
	const char* line = chunk_line.data();
	const size_t len = n - 2;
	switch (chunk_state) {
	case chunk_size_line: {
		// Hex digits, then blanks and extensions (";name=value"), ignored.
		size_t i = 0;
		int64_t value = 0;
		for (; i < len; ++i) {
			char c = line[i];
			int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
			if (d < 0) break;
			if (value > (INT64_MAX - d) / 16) {
				reply_malformed();
				return false;
			}
			value = value * 16 + d;
		}
		size_t rest = i;
		while (rest < len && is_blank(line[rest])) ++rest;
		if (i == 0 || (rest < len && line[rest] != ';')) {
			reply_malformed();
			return false;
		}
		if (value == 0) {
			chunk_state = chunk_trailer;
		} else if (max_body >= 0 && value > max_body - received) {
			// Announced bigger than the caller takes: nothing more is saved.
			over_max_body = true;
			reply_broken();
			return false;
		} else {
			chunk_left = value;
			chunk_state = chunk_data;
		}
		return true;
	}
	case chunk_data_end:
		if (len != 0) {
			reply_malformed();
			return false;
		}
		chunk_state = chunk_size_line;
		return true;
	default:  // chunk_trailer
		if (len == 0) {
			// The body is whole.
			chunk_state = chunk_done;
			content_length = received;
			close_file();
			return true;
		}
		trailer_bytes += n;
		if (trailer_bytes > max_head_bytes) {
			reply_malformed();
			return false;
		}
		return true;
	}
}

void down_class::reply_malformed()
{
	malformed = true;
	reply_broken();
}

void down_class::reply_broken()
{
	broken = true;
	if (!os_error) os_error = ERR_NET_BAD_STATE;
	in_bytes.clear();
	in_bytes.shrink_to_fit();
	close_file();
	if (socket) socket->Disconnect();
}

int down_class::GetStat()
{
	if (!socket) return 0;
	switch (socket->GetStatus()) {
	case KVRNSocket::status_connecting:
		return 1;
	case KVRNSocket::status_error:
		return 2;
	case KVRNSocket::status_closed:
		return 3;
	default:
		break;
	}
	if (!out_bytes.empty()) return 4;
	if (headers_done) return content_length != received ? 5 : 3;
	return 6;
}

bool down_class::IsErr()
{
	if (os_error != 0) return true;
	int s = GetStat();
	return s == 0 || s == 2;
}

int down_class::GetOSErr()
{
	if (os_error != 0) return os_error;
	if (socket) return socket->GetOSError();
	return ERR_NET_NO_CONNECTION;
}

bool down_class::ConnectedTo(unsigned long addr, unsigned short prt)
{
	for (const auto& [name, value] : headers)
		if (same_text_any_case(name, "Connection") && same_text_any_case(value, "close")) return false;
	if (addr != address || prt != port || !socket) return false;
	if (socket->GetStatus() != KVRNSocket::status_connected) return false;
	// Between requests nothing may arrive but the server's close.
	if (headers_done && IsComplete() && out_bytes.empty() && !socket->ReceivedRelease()) {
		if (socket->ReadData(readChunk, receive_bytes) != 0) return false;
	}
	return socket->GetStatus() == KVRNSocket::status_connected && !socket->ReceivedRelease();
}
