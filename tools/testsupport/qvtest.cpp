#include "testsupport/qvtest.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace qvt {

TempDir::TempDir()
{
	const char* base = getenv("TMPDIR");
	std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qvtest.XXXXXX";
	std::vector<char> buf(tmpl.begin(), tmpl.end());
	buf.push_back('\0');
	if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
	dir = std::string(buf.data()) + "/";
}

TempDir::~TempDir() { remove_tree(dir); }

std::string read_file(const std::string& path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream s;
	s << f.rdbuf();
	return s.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
	std::ofstream f(path, std::ios::binary | std::ios::trunc);
	f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

void remove_tree(const std::string& path)
{
	std::string p = path;
	while (p.size() > 1 && p.back() == '/') p.pop_back();
	struct stat st;
	if (lstat(p.c_str(), &st) != 0) return;
	if (S_ISDIR(st.st_mode)) {
		chmod(p.c_str(), 0700);  // tests make unreadable folders
		if (DIR* d = opendir(p.c_str())) {
			while (dirent* e = readdir(d)) {
				std::string n = e->d_name;
				if (n == "." || n == "..") continue;
				remove_tree(p + "/" + n);
			}
			closedir(d);
		}
		rmdir(p.c_str());
	} else {
		unlink(p.c_str());
	}
}

void make_dirs(const std::string& path)
{
	std::string cur;
	for (size_t i = 0; i < path.size(); ++i) {
		cur.push_back(path[i]);
		if (path[i] == '/' && cur.size() > 1) mkdir(cur.c_str(), 0755);
	}
	mkdir(path.c_str(), 0755);
}

std::map<std::string, ListedFile> read_release_listing(const std::string& file)
{
	std::map<std::string, ListedFile> m;
	std::istringstream in(read_file(file));
	std::string line;
	while (std::getline(in, line)) {
		std::string f[4];
		size_t start = 0;
		for (int k = 0; k < 4; ++k) {
			size_t tab = line.find('\t', start);
			if (tab == std::string::npos) break;
			f[k] = line.substr(start, tab - start);
			start = tab + 1;
		}
		m[line.substr(start)] = {f[0], f[1], f[2], f[3]};
	}
	return m;
}

std::map<std::string, std::string> read_release_digests(const std::string& file)
{
	std::map<std::string, std::string> m;
	for (const auto& [path, f] : read_release_listing(file)) m[path] = f.md5;
	return m;
}

namespace {
std::string drain(int fd)
{
	std::string s;
	char buf[4096];
	ssize_t n;
	while ((n = read(fd, buf, sizeof(buf))) > 0) s.append(buf, static_cast<size_t>(n));
	return s;
}
}  // namespace

ChildResult run_in_child(const std::function<void()>& fn, int timeout_seconds)
{
	// Files, not pipes: a chatty child never blocks on a full pipe.
	FILE* out = tmpfile();
	FILE* err = tmpfile();
	fflush(stdout);
	fflush(stderr);
	pid_t pid = fork();
	if (pid == 0) {
		dup2(fileno(out), 1);
		dup2(fileno(err), 2);
		alarm(static_cast<unsigned>(timeout_seconds));
		fn();
		fflush(stdout);
		fflush(stderr);
		exit(0);
	}
	ChildResult r;
	int status = 0;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	if (WIFEXITED(status))
		r.exit_code = WEXITSTATUS(status);
	else if (WIFSIGNALED(status))
		r.signal = WTERMSIG(status);
	lseek(fileno(out), 0, SEEK_SET);
	lseek(fileno(err), 0, SEEK_SET);
	r.out = drain(fileno(out));
	r.err = drain(fileno(err));
	fclose(out);
	fclose(err);
	return r;
}

}  // namespace qvt
