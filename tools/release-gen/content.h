// Deterministic pseudo-random numbers and file contents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace relgen {

// splitmix64: seeds and hashes.
inline uint64_t mix64(uint64_t x)
{
	x += 0x9e3779b97f4a7c15ull;
	x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
	x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
	return x ^ (x >> 31);
}

inline uint64_t hash_combine(uint64_t a, uint64_t b) { return mix64(a ^ mix64(b)); }

// xoshiro256**: fast, good enough for test data.
class Rng {
public:
	explicit Rng(uint64_t seed)
	{
		for (auto& w : s) w = seed = mix64(seed);
	}
	uint64_t next()
	{
		uint64_t r = rotl(s[1] * 5, 7) * 9;
		uint64_t t = s[1] << 17;
		s[2] ^= s[0];
		s[3] ^= s[1];
		s[1] ^= s[2];
		s[0] ^= s[3];
		s[2] ^= t;
		s[3] = rotl(s[3], 45);
		return r;
	}
	// Uniform in [0, n); n > 0.
	uint64_t below(uint64_t n) { return (unsigned __int128)next() * n >> 64; }
	// Uniform in [lo, hi].
	int64_t range(int64_t lo, int64_t hi) { return lo + int64_t(below(uint64_t(hi - lo) + 1)); }
	// True with probability percent / 100.
	bool chance(unsigned percent) { return below(100) < percent; }
	double unit() { return double(next() >> 11) * 0x1.0p-53; }
	template <class T>
	const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }

private:
	static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
	uint64_t s[4];
};

enum class Kind { text, binary, script };

// The simulator's stand-in: a shell script that exits 0, and first writes
// its own path into the file named by QV_SIM_MARKER when that is set.
const std::string& script_text();

// Fills out with size bytes of content of the given kind, determined by seed
// alone. Text reads like configuration and notes; binary mixes incompressible
// runs, slowly varying numbers and repeats of earlier bytes.
void make_content(Kind kind, uint64_t seed, uint64_t size, std::vector<char>& out);

}  // namespace relgen
