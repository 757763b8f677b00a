// Writes "argc=N" and then each argument on a line of its own to the file
// named by QV_ARGV_FILE; the file appears whole (written beside, renamed).
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
	const char* out = getenv("QV_ARGV_FILE");
	if (!out) return 2;
	std::string temp = std::string(out) + ".part";
	FILE* f = fopen(temp.c_str(), "w");
	if (!f) return 3;
	fprintf(f, "argc=%d\n", argc);
	for (int i = 0; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
	if (fclose(f) != 0 || rename(temp.c_str(), out) != 0) return 4;
	return 0;
}
