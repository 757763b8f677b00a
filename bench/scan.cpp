// qv-bench: qv_installer qv_UTL qv_objects qv_Files qv_Thread qv_GenC qv_LIN
// bench_scan TREE LISTING [FRAME_MS]: scans the installed tree TREE against
// a manifest made from LISTING (the generator's linux.txt: md5, size, mode,
// storage, path per line), calling checksum_directory once per frame with
// FRAME_MS milliseconds between frames (default 1). Prints the seconds the
// scan took and fails unless every file matched.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_scan.h"
#include "Quorvex/UTL/UTL_globals.h"

int main(int argc, char** argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: bench_scan TREE LISTING [FRAME_MS]\n");
		return 2;
	}
	dest_dir_path = argv[1];
	if (dest_dir_path.back() != '/') dest_dir_path += '/';
	const int frame_us = argc > 3 ? static_cast<int>(atof(argv[3]) * 1000) : 1000;

	std::ifstream in(argv[2]);
	std::string line;
	while (std::getline(in, line)) {
		size_t tab = 0;
		for (int k = 0; k < 4; ++k) tab = line.find('\t', tab) + 1;
		file_version_struct v;
		v.checksum = line.substr(0, 32);
		v.path = line.substr(tab);
		sim_info.files.emplace_back();
		sim_info.files.back().versions.push_back(std::move(v));
	}
	stg.target_os = 3;
	set_install_filter(1, 1, 1);

	int cursor = 0, frames = 0;
	float progress = 0;
	auto start = std::chrono::steady_clock::now();
	while (!checksum_directory(cursor, 0, progress)) {
		++frames;
		if (frame_us > 0) usleep(frame_us);
	}
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

	size_t bad = 0;
	for (const file_history_struct& h : sim_info.files)
		if (!h.versions.back().is_current) {
			if (bad++ < 5) fprintf(stderr, "no match: %s\n", h.versions.back().path.c_str());
		}
	if (bad) {
		fprintf(stderr, "%zu of %zu files did not match\n", bad, sim_info.files.size());
		return 1;
	}
	printf("%.3f %zu files %d frames\n", seconds, sim_info.files.size(), frames);
	return 0;
}
