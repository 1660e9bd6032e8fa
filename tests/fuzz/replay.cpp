/*
 * A main for a fuzz target where there is no libFuzzer (the gcc builds):
 * runs LLVMFuzzerTestOneInput once on every file named and on every file
 * in every directory named, in name order, so the seeds and reproducers
 * are checked under the build's own sanitizers.  A target aborts on a
 * broken rule, so the input's name is told before it runs; nothing to run
 * at all is a failure too, as it means a wrong path.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool ReadAll(const std::string &path, std::vector<uint8_t> &bytes)
{
	FILE *f = std::fopen(path.c_str(), "rb");
	if (f == nullptr)
		return false;
	bytes.clear();
	uint8_t buf[8192];
	size_t n;
	while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
		bytes.insert(bytes.end(), buf, buf + n);
	bool ok = !std::ferror(f);
	std::fclose(f);
	return ok;
}

/* The files to run for one argument; false if it is neither file nor directory. */
bool Inputs(const std::string &path, std::vector<std::string> &out)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		return false;
	if (!S_ISDIR(st.st_mode)) {
		out.push_back(path);
		return true;
	}
	DIR *d = opendir(path.c_str());
	if (d == nullptr)
		return false;
	std::vector<std::string> names;
	while (dirent *e = readdir(d)) {
		std::string p = path + "/" + e->d_name;
		if (e->d_name[0] != '.' && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
			names.push_back(p);
	}
	closedir(d);
	std::sort(names.begin(), names.end());
	out.insert(out.end(), names.begin(), names.end());
	return true;
}

} // namespace

int main(int argc, char *argv[])
{
	std::vector<std::string> files;
	for (int i = 1; i < argc; i++)
		if (!Inputs(argv[i], files)) {
			std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
			return 2;
		}
	if (files.empty()) {
		std::fprintf(stderr, "%s: no inputs\n", argv[0]);
		return 2;
	}
	std::vector<uint8_t> bytes;
	for (const std::string &f : files) {
		std::fprintf(stderr, "%s: running %s\n", argv[0], f.c_str());
		if (!ReadAll(f, bytes)) {
			std::fprintf(stderr, "%s: cannot read %s\n", argv[0], f.c_str());
			return 2;
		}
		/* A copy of its own, never null, so that a read past the end is seen. */
		std::unique_ptr<uint8_t[]> input(new uint8_t[bytes.size()]);
		std::copy(bytes.begin(), bytes.end(), input.get());
		LLVMFuzzerTestOneInput(input.get(), bytes.size());
	}
	std::fprintf(stderr, "%s: %zu inputs passed\n", argv[0], files.size());
	return 0;
}
