// A small MD5 for the generator (the manifest lists MD5 digests of the
// installed files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace relgen {

class Md5 {
public:
	Md5();
	void update(const void* data, size_t size);
	// 32 lower-case hexadecimal digits; the object is spent afterwards.
	std::string hex();

private:
	void block(const uint8_t* p);
	uint32_t h[4];
	uint64_t length = 0;
	uint8_t buf[64];
	size_t used = 0;
};

std::string md5_hex(const void* data, size_t size);

}  // namespace relgen
