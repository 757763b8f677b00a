// MD5 message digests (RFC 1321): an incremental interface and the digest
// of a whole file as 32 lower-case hexadecimal digits.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

struct stat;

struct md5_context {
	uint32_t count[2];         // bits fed so far, low word first
	uint32_t state[4];         // A, B, C, D
	unsigned char input[64];   // the block being filled
	unsigned char digest[16];  // written by MD5Final
};

void MD5Init(md5_context* ctx);
// Only the low 16 bits of length count: one call feeds at most 65,535 bytes.
void MD5Update(md5_context* ctx, const void* bytes, unsigned length);
// Feeds any number of bytes, as repeated MD5Update calls would.
void MD5UpdateWide(md5_context* ctx, const char* bytes, unsigned length);
void MD5Final(md5_context* ctx);
// The compression function over one block read as 16 little-endian words.
void Transform(uint32_t state[4], const uint32_t block[16]);

// 0 with the digest text of the whole file in out; 20006 when the file
// cannot be read (out is then untouched). With seen, the status of a
// plain file given by a full path as it was opened, before any byte was
// read; seen->st_ino is 0 when the call did not take it.
int calc_file_md5(const std::string& path, std::string& out, struct stat* seen = nullptr);
// The same for a full path that set_path_to_full has already resolved: it
// is read as it is, not looked up again. A plain file's read stops with
// ECANCELED once stop (when given) is set, so a long read never holds up
// whoever waits for its thread. With error, a failure's system reason (the
// open's or the read's errno; 0 for what is no plain file), so that a
// limit of this process (EMFILE, ENOMEM) is told from the file's own fault.
int calc_resolved_file_md5(const std::string& path, std::string& out, struct stat* seen = nullptr,
	const std::atomic<bool>* stop = nullptr, int* error = nullptr);
// The digest of a file already open for reading at its start (fd, of
// size bytes as it was opened; path names it to the hook below). 0 with
// the digest text in out; the read's error or ECANCELED (stop, as above)
// leaves out as it was. fd stays open.
int calc_opened_file_md5(const std::string& path, int fd, off_t size, std::string& out,
	const std::atomic<bool>* stop = nullptr);
// Called with the path once a file is open for its digest and before its
// first byte is read; null but in tests, which slow a read with it.
extern void (*FILE_md5_opened_hook)(const std::string& path);
