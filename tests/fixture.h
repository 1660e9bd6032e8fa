/*
 * Call-history files made in a test: a few records built field by field,
 * written to a temporary directory that goes away with the test.
 */
#ifndef ZELGA_TESTS_FIXTURE_H
#define ZELGA_TESTS_FIXTURE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

struct Call {
	int year = 1996, month = 5, day = 24, hour = 9, minute = 5;
	int zone = 2, net = 341, node = 12, point = 0;
	std::string name = "Juan Garcia";
};

inline void PutLE16(std::string &r, size_t off, int v)
{
	r[off] = static_cast<char>(v & 0xff);
	r[off + 1] = static_cast<char>((v >> 8) & 0xff);
}

/* One 102-byte record; the name is cut at 80 bytes and not NUL-padded
 * past its end when it fills the field. */
inline std::string Record(const Call &c)
{
	std::string r(102, '\0');
	PutLE16(r, 0, c.year);
	PutLE16(r, 2, c.month);
	PutLE16(r, 4, c.day);
	PutLE16(r, 6, c.hour);
	PutLE16(r, 8, c.minute);
	PutLE16(r, 10, 0x5a5a);
	PutLE16(r, 12, c.zone);
	PutLE16(r, 14, c.net);
	PutLE16(r, 16, c.node);
	PutLE16(r, 18, c.point);
	r[20] = '\x77';
	r.replace(21, c.name.size() < 80 ? c.name.size() : 80, c.name.substr(0, 80));
	r[101] = '\xee';  /* never read: must never show */
	return r;
}

inline std::string Records(const std::vector<Call> &calls)
{
	std::string s;
	for (const Call &c : calls)
		s += Record(c);
	return s;
}

/* Calls numbered 0..n-1: node = number, so each line says which it is. */
inline std::vector<Call> Numbered(int n, int perDay = 1000)
{
	std::vector<Call> v;
	for (int i = 0; i < n; i++) {
		Call c;
		c.node = i;
		c.day = 1 + (i / perDay) % 28;
		c.name = "Call " + std::to_string(i);
		v.push_back(c);
	}
	return v;
}

/* The name of call n, as a line shows it: padded, so "Call 2 " is not "Call 20". */
inline std::string CallName(int n)
{
	return "Call " + std::to_string(n) + " ";
}

/*
 * A temporary directory, removed with everything in it.  A directory or
 * file that cannot be made ends the test program: every check after it
 * would fail for a reason of the machine, not of the code.
 */
struct TempDir {
	std::string path;
	TempDir()
	{
		char tmpl[] = "/tmp/zelga-test-XXXXXX";
		if (!mkdtemp(tmpl)) {
			std::perror("mkdtemp");
			std::abort();
		}
		path = tmpl;
	}
	~TempDir()
	{
		std::string cmd = "rm -rf '" + path + "'";
		if (std::system(cmd.c_str()) != 0)
			std::perror("rm");
	}
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;

	/* Writes name (a path under the directory), anew; returns its path. */
	std::string Write(const std::string &name, const std::string &bytes) const
	{
		std::string p = path + "/" + name;
		FILE *f = std::fopen(p.c_str(), "wb");
		if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
		    std::fclose(f) != 0) {
			std::perror(p.c_str());
			std::abort();
		}
		return p;
	}
};

#endif
