/*
 * Makes the seed corpus of the listing's and the texts reader's fuzz
 * targets: small hand-made inputs that reach each part of them, from
 * which libFuzzer mutates.  tests/fuzz/corpus/zelga and corpus/texts are
 * what
 *
 *     fuzz_seeds tests/fuzz/corpus samples/en.ini
 *
 * writes; the zelga inputs have the layout told atop zelga_fuzz.cpp.  The
 * other targets' seeds are small files kept as they are.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fixture.h"

namespace {

// Cleared when a seed can't be written or the sample can't be opened; main makes it the exit
// status, so one failure doesn't stop the seeds that follow.
bool ok = true;

void Put(const std::string &path, const std::string &bytes)
{
	FILE *f = std::fopen(path.c_str(), "wb");
	if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
		std::perror(path.c_str());
		ok = false;
	}
	if (f != nullptr)
		std::fclose(f);
}

/* A zelga_fuzz input: page length, options one a line, keys, history. */
std::string Listing(int page, const std::string &options, const std::string &keys,
		    const std::string &history)
{
	// Each length goes into a single byte, so options and keys must stay within 255 bytes, or the
	// target would split the input elsewhere.
	std::string s;
	s += static_cast<char>(page);
	s += static_cast<char>(options.size());
	s += static_cast<char>(keys.size());
	return s + options + keys + history;
}

Call Named(const std::string &name)
{
	Call c;
	c.name = name;
	return c;
}

void ListingSeeds(const std::string &dir)
{
	std::string three = Records({Named("Juan Garcia"), Named("Ana"), Named("Pedro  Martin")});
	std::string dirty;
	// The piece is 11 bytes, so eight rounds give 88, cut to 80: the name field's full width, with
	// no room for a NUL.
	while (dirty.size() < 80)
		dirty += "\x1b[2J\x07\xff\x80\x7f\x0d\x0a\x09";
	dirty.resize(80);
	Call extreme{-32768, -1, -32768, 32767, -5, 32767, -32768, 32767, -32768, "x"};
	Call zero{0, 0, 0, 0, 0, 0, 0, 0, 0, ""};
	// The target's model reads 79 bytes of a value, so in odd-options these blanks push the 5 out
	// of reach and /N sets no limit.
	std::string blanks(79, ' ');

	Put(dir + "/three-calls", Listing(22, "", "x", three));
	Put(dir + "/empty-history", Listing(22, "", "x", ""));
	Put(dir + "/short-of-a-record", Listing(22, "", "x", Record(Call{}).substr(0, 101)));
	// 254 bytes: two whole records, then 50 bytes that make no call.
	Put(dir + "/trailing-piece", Listing(22, "", "x", three.substr(0, 2 * 102 + 50)));
	Put(dir + "/name-of-control-bytes-no-nul", Listing(22, "", "x", Record(Named(dirty))));
	Put(dir + "/extreme-fields", Listing(22, "", "x", Records({extreme, zero})));
	Put(dir + "/no-key-for-the-last-wait", Listing(22, "", "", three));
	// The model skips q, which is no answer, and takes S; the blank is left for the last wait.
	Put(dir + "/reverse-paged", Listing(22, "/R\n/N:28", "qS ", Records(Numbered(30))));
	Put(dir + "/day-runs", Listing(22, "/d:3", "cx", Records(Numbered(40, 5))));
	Put(dir + "/stop-at-prompt", Listing(22, "", "n", Records(Numbered(50))));
	// The first page holds 23 calls and the next 22: Enter passes the first prompt, C at the
	// second lets the other 15 through unpaged, and x ends the last wait.
	Put(dir + "/go-on-unpaged", Listing(22, "", "\rCx", Records(Numbered(60))));
	// With a limit of 1 the model expects prompts after calls 2 to 7, six in all, which take the
	// keys up to the second s.
	Put(dir + "/small-pages", Listing(1, "/n:7", "sjyS\rs\r y", Records(Numbered(8))));
	Put(dir + "/page-of-zero", Listing(0, "", "sssssssssss", Records(Numbered(4))));
	Put(dir + "/odd-options",
	    Listing(22, "/X:1\nplain\n/\n/d=2\n/N:" + blanks + "5", "x", Records(Numbered(10, 3))));
	// 78 zeros and the 5 just fill the 79 bytes, so the limit is 5.
	Put(dir + "/value-within-79-bytes",
	    Listing(22, "/N:" + std::string(78, '0') + "5", "x", Records(Numbered(10))));
	Put(dir + "/negative-limits",
	    Listing(22, "/N:-3\n/D:-1\n/r", "cx", Records(Numbered(25, 1))));
}

void TextsSeeds(const std::string &dir, const std::string &sample)
{
	std::ifstream in(sample, std::ios::binary);
	std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	// Reading through the buffer leaves the stream's state alone, so this catches a file that did
	// not open.
	if (!in.good() && !in.eof()) {
		std::perror(sample.c_str());
		ok = false;
	}
	Put(dir + "/sample.ini", ini);
	Put(dir + "/good",
	    "; the plug-in's texts\r\n[ZELGA]\r\nMSG1 = \"  Llamadas  \"  ; title\r\n"
	    "MSG2=\"\\n Total =\"\r\nmsg4 = Pulsa\\tuna tecla\r\n# the prompt\r\n"
	    "MSG5=\"Mas \"\r\nMSG6=\\x53\r\nMSG7=n\r\nMSG8=c\r\n[other]\r\nMSG1=not this\r\n");
	// With the capacities in texts_fuzz.cpp, MSG1 keeps 89 bytes and MSG5 "Mas de di", each with
	// its NUL.
	Put(dir + "/cut-to-capacity",
	    "[ZELGA]\nMSG1=" + std::string(200, 'a') + "\nMSG5=Mas de diez\nMSG6=\"\"\nMSG6=later\n");
	Put(dir + "/missing-quote", "[ZELGA]\nMSG1=\"open\n");
	Put(dir + "/unknown-escape", "[ZELGA]\nMSG1=a\\qb\n");
	Put(dir + "/hex-nul", "[ZELGA]\nMSG1=\\x00\n");
	Put(dir + "/short-hex", "[ZELGA]\nMSG1=\\x4\n");
	Put(dir + "/lone-backslash", "[ZELGA]\nMSG1=a\\\n");
	Put(dir + "/key-outside-a-section", "MSG1=x\n[ZELGA]\n");
	// An array, so that sizeof counts past the inner NUL; a string made from the bare pointer
	// would end at "a".
	const char nul[] = "[ZELGA]\nMSG1=a\0b\n";
	Put(dir + "/nul-byte", std::string(nul, sizeof nul - 1));
	Put(dir + "/name-too-long", "[ZELGA]\n" + std::string(32, 'K') + "=v\n");
	Put(dir + "/no-closing-bracket", "[ZELGA\nMSG1=x\n");
	Put(dir + "/text-after-quote", "[ZELGA]\nMSG1=\"a\" b\n");
	Put(dir + "/empty-key-and-section", "[ ]\n=v\n");
	Put(dir + "/no-line-end", "[ZELGA]\nMSG8=c");
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: %s CORPUS-DIR SAMPLE-INI\n", argv[0]);
		return 2;
	}
	std::string root = argv[1];
	// The root comes first, since mkdir makes no parents. Its result is not needed: an existing
	// directory is fine, and a missing one makes Put fail.
	for (const char *sub : {"", "/zelga", "/texts"})
		mkdir((root + sub).c_str(), 0777);
	ListingSeeds(root + "/zelga");
	TextsSeeds(root + "/texts", argv[2]);
	return ok ? 0 : 1;
}
