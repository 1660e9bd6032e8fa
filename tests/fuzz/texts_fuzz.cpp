/*
 * libFuzzer target for the texts-file reader (unix/texts.cpp).  The
 * input is a texts file.  Every buffer handed to the reader is on the heap
 * with exactly its capacity, so AddressSanitizer sees a byte read or
 * written past it.  After each read the texts are fetched: the seven the
 * plug-in asks for with its capacities, every section and key named in
 * the input, each also into 0, 1 and 2 bytes and in the other case.  Each
 * must fit its capacity with its NUL and be the start of the whole text;
 * a failed read must give "PATH:LINE: why" with a line of the file and
 * leave the texts read before; a good one must leave nothing of them.
 * A broken rule is told on stderr and aborts, so that libFuzzer keeps
 * the input.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memfile.h"
#include "texts.h"

namespace {

enum { kWhole = 1024, kErrCap = 256, kShortErrCap = 24, kMaxPairs = 24 };

/* What the plug-in asks for (pex/texts.cpp). */
const struct {
	const char *key;
	size_t cap;
} kPlugin[] = {
	{"MSG1", 90}, {"MSG2", 90}, {"MSG4", 90}, {"MSG5", 10},
	{"MSG6", 10}, {"MSG7", 10}, {"MSG8", 10},
};

/* Read before every input: what a failed read must leave in place. */
const char kBefore[] = "[ZELGA]\nMSG1 = kept from before\n";

struct Pair {
	std::string section, key;
};

[[noreturn]] void Fail(const char *what, const std::string &detail)
{
	std::fprintf(stderr, "texts_fuzz: %s: %s\n", what, detail.c_str());
	std::abort();
}

/* A name on the heap with exactly its bytes and NUL. */
std::vector<char> Heap(const std::string &s)
{
	return std::vector<char>(s.c_str(), s.c_str() + s.size() + 1);
}

/* GetText into a heap buffer of exactly cap bytes; its text, checked to fit. */
std::string Fetch(const std::string &section, const std::string &key, size_t cap)
{
	std::vector<char> s = Heap(section), k = Heap(key), buf(cap);
	GetText(s.data(), k.data(), buf.data(), cap);
	if (cap == 0)
		return "";
	size_t n = strnlen(buf.data(), cap);
	if (n == cap)
		Fail("a text with no NUL within its capacity", "[" + section + "] " + key);
	return std::string(buf.data(), n);
}

std::string Swapped(std::string s)
{
	for (char &c : s)
		if (c >= 'a' && c <= 'z')
			c = static_cast<char>(c - 'a' + 'A');
		else if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	return s;
}

/* The text of one name pair, checked against its cuts and its other case. */
std::string CheckPair(const Pair &p, size_t cap)
{
	std::string whole = Fetch(p.section, p.key, kWhole);
	const size_t caps[] = {0, 1, 2, cap};
	for (size_t c : caps) {
		std::string cut = Fetch(p.section, p.key, c);
		if (c > 0 && cut != whole.substr(0, c - 1))
			Fail("a text cut to its capacity is not the start of the whole",
			     "[" + p.section + "] " + p.key + " cap " + std::to_string(c));
	}
	if (Fetch(Swapped(p.section), Swapped(p.key), kWhole) != whole)
		Fail("names matched with regard to case", "[" + p.section + "] " + p.key);
	return whole;
}

std::string Trim(const std::string &s)
{
	size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
	return b == std::string::npos ? "" : s.substr(b, e + 1 - b);
}

/* The sections and keys the input names, read the simple way. */
std::vector<Pair> Named(const std::string &file)
{
	std::vector<Pair> pairs;
	std::string section;
	size_t at = 0;
	while (at < file.size() && pairs.size() < kMaxPairs) {
		size_t end = file.find('\n', at);
		if (end == std::string::npos)
			end = file.size();
		std::string line = file.substr(at, end - at);
		at = end + 1;
		line = Trim(line.substr(0, line.find('\0')));
		size_t close = line.find(']'), eq = line.find('=');
		if (!line.empty() && line[0] == '[' && close != std::string::npos)
			section = Trim(line.substr(1, close - 1));
		else if (eq != std::string::npos)
			pairs.push_back({section, Trim(line.substr(0, eq))});
	}
	return pairs;
}

char Lower(char c)
{
	return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/* Whether name is anywhere in the file, in any case. */
bool HasName(const std::string &file, const std::string &name)
{
	for (size_t i = 0; i + name.size() <= file.size(); i++) {
		size_t j = 0;
		while (j < name.size() && Lower(file[i + j]) == Lower(name[j]))
			j++;
		if (j == name.size())
			return true;
	}
	return false;
}

/* "PATH:LINE: why", the line one of the file's. */
void CheckError(const std::string &file, const char *path, const std::vector<char> &err)
{
	size_t n = strnlen(err.data(), err.size());
	if (n == err.size())
		Fail("the error has no NUL within its capacity", "");
	std::string e(err.data(), n);
	if (err.size() < kErrCap)
		return;   /* cut short: only its end is checked */
	std::string head = std::string(path) + ":";
	long lines = 1;
	for (char c : file)
		lines += c == '\n';
	char *after = nullptr;
	long line = e.compare(0, head.size(), head) == 0
			    ? std::strtol(e.c_str() + head.size(), &after, 10) : 0;
	if (line < 1 || line > lines || after == nullptr || std::strncmp(after, ": ", 2) != 0 ||
	    after[2] == 0)
		Fail("an error not of the form PATH:LINE: why", e);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static MemFile texts = MakeMemFile("texts");
	static MemFile before = MakeMemFile("before");
	static bool once = (Fill(before, kBefore, sizeof kBefore - 1), true);
	(void)once;

	std::vector<char> err(kErrCap);
	if (ReadTexts(before.path, false, err.data(), err.size()) != kTextsRead)
		Fail("the file read before every input is refused", err.data());
	std::string file(reinterpret_cast<const char *>(data), size);
	Fill(texts, data, size);
	/* A fresh buffer: a vector cut shorter keeps its room, hiding a write past it. */
	std::vector<char> why(size % 2 ? kShortErrCap : kErrCap, '\x7f');
	TextsRead read = ReadTexts(texts.path, false, why.data(), why.size());
	bool ok = read == kTextsRead;
	/* The file is there and regular: only what is in it can be wrong. */
	if (read == kTextsUnreadable)
		Fail("a file in memory could not be read", why.data());
	if (!ok)
		CheckError(file, texts.path, why);

	for (const auto &t : kPlugin) {
		std::string got = CheckPair({"ZELGA", t.key}, t.cap);
		if (!ok && got != (std::strcmp(t.key, "MSG1") == 0 ? "kept from before" : ""))
			Fail("a refused file changed the texts", t.key);
		if (ok && !got.empty() && !HasName(file, t.key))
			Fail("a text left from the file read before", t.key);
	}
	for (const Pair &p : Named(file))
		CheckPair(p, 10);
	return 0;
}
