// qv-bench: qv_Files qv_objects
// bench_md5 FILE: the digest of FILE by calc_file_md5, and the seconds it
// took, on one line.
#include <chrono>
#include <cstdio>
#include <string>

#include "Quorvex/Files/FILE_md5.h"

int main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: bench_md5 FILE\n");
		return 2;
	}
	std::string digest;
	auto start = std::chrono::steady_clock::now();
	int err = calc_file_md5(argv[1], digest);
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	if (err) {
		fprintf(stderr, "calc_file_md5 failed with %d\n", err);
		return 1;
	}
	printf("%s %.3f\n", digest.c_str(), seconds);
	return 0;
}
