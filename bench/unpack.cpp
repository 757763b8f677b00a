// qv-bench: qv_Files qv_objects
// bench_unpack tree DIR          makes the benchmark's tree of files in DIR
// bench_unpack zip ARCHIVE DEST  zip_to_file, then prints the seconds taken
// bench_unpack 7z ARCHIVE DEST   p7z_to_file, the same
//
// The tree is the same every time: 40 folders of 100 small files (up to
// 40 KB; a third random bytes, the rest text) and five files of 55 MiB
// (mostly random, some text), about 360 MB in all.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Quorvex/Files/FILE_compress.h"

namespace {

std::mt19937_64 gen(1);

std::vector<std::string> make_words()
{
	std::vector<std::string> words;
	for (int i = 0; i < 5000; ++i) {
		std::string w(2 + gen() % 8, 'a');
		for (char& c : w) c = static_cast<char>('a' + gen() % 26);
		words.push_back(w);
	}
	return words;
}

std::string text(const std::vector<std::string>& words, size_t n)
{
	std::string s;
	s.reserve(n + 16);
	while (s.size() < n) {
		s += words[gen() % words.size()];
		s += ' ';
	}
	s.resize(n);
	return s;
}

std::string noise(size_t n)
{
	std::string s(n, '\0');
	for (size_t i = 0; i + 8 <= n; i += 8) {
		uint64_t v = gen();
		memcpy(&s[i], &v, 8);
	}
	for (size_t i = n & ~size_t{7}; i < n; ++i) s[i] = static_cast<char>(gen());
	return s;
}

bool put(const std::string& path, const std::string& bytes)
{
	FILE* f = fopen(path.c_str(), "wb");
	if (!f) return false;
	bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
	return fclose(f) == 0 && ok;
}

int make_tree(const std::string& root)
{
	std::vector<std::string> words = make_words();
	mkdir(root.c_str(), 0755);
	mkdir((root + "/data").c_str(), 0755);
	for (int d = 0; d < 40; ++d) {
		char folder[64];
		snprintf(folder, sizeof(folder), "/data/set%02d", d);
		std::string dir = root + folder;
		mkdir(dir.c_str(), 0755);
		for (int f = 0; f < 100; ++f) {
			size_t n = 1 + gen() % 40000;
			char name[32];
			snprintf(name, sizeof(name), "/file%03d.txt", f);
			if (!put(dir + name, f % 3 ? text(words, n) : noise(n))) return 1;
		}
	}
	mkdir((root + "/big").c_str(), 0755);
	for (int i = 0; i < 5; ++i) {
		std::string bytes;
		for (int mb = 0; mb < 55; ++mb) bytes += gen() % 10 < 7 ? noise(1 << 20) : text(words, 1 << 20);
		if (!put(root + "/big/pack" + std::to_string(i) + ".bin", bytes)) return 1;
	}
	return 0;
}

}  // namespace

int main(int argc, char** argv)
{
	std::string mode = argc > 1 ? argv[1] : "";
	if (mode == "tree" && argc == 3) return make_tree(argv[2]);
	if ((mode != "zip" && mode != "7z") || argc != 4) {
		fprintf(stderr, "usage: bench_unpack tree DIR | zip ARCHIVE DEST/ | 7z ARCHIVE DEST/\n");
		return 2;
	}
	auto start = std::chrono::steady_clock::now();
	int err = mode == "zip" ? zip_to_file(argv[2], argv[3], nullptr, 0) : p7z_to_file(argv[2], argv[3], nullptr, 0);
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	if (err) {
		fprintf(stderr, "unpacking failed with %d\n", err);
		return 1;
	}
	printf("%.3f\n", seconds);
	return 0;
}
