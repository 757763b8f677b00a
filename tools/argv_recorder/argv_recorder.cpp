// Writes "argc=N" and then each argument on a line of its own to the file
// named by QV_ARGV_FILE; the file appears whole (written beside, renamed).
// With QV_SIGNALS_FILE, first writes there the SigIgn and SigBlk lines of
// its /proc/self/status: the signals it was started with ignored and
// blocked.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
	const char* out = getenv("QV_ARGV_FILE");
	if (!out) return 2;
	// Before the arguments, whose file tells the waiting test it may look.
	if (const char* signals = getenv("QV_SIGNALS_FILE")) {
		FILE* status = fopen("/proc/self/status", "r");
		if (!status) return 5;
		std::string lines;
		char line[512];
		while (fgets(line, sizeof(line), status))
			if (strncmp(line, "SigIgn:", 7) == 0 || strncmp(line, "SigBlk:", 7) == 0) lines += line;
		fclose(status);
		FILE* s = fopen(signals, "w");
		if (!s) return 6;
		fputs(lines.c_str(), s);
		if (fclose(s) != 0) return 7;
	}
	std::string temp = std::string(out) + ".part";
	FILE* f = fopen(temp.c_str(), "w");
	if (!f) return 3;
	fprintf(f, "argc=%d\n", argc);
	for (int i = 0; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
	if (fclose(f) != 0 || rename(temp.c_str(), out) != 0) return 4;
	return 0;
}
