/*
 * Both editions on a history file with a stretch that cannot be read, as
 * on a disk with a bad block: the failing_pread shim, loaded into the
 * built programs with LD_PRELOAD, makes pread fail there with EIO.  A
 * read error is no end of the file: zelga stops at the first call it
 * cannot read, says so on standard error and exits 1 without a total;
 * the plug-in sees the file end there, and pexhost says why.  Where the
 * calls listed never reach the stretch, nothing fails, and bytes read
 * only ahead of (or behind) the calls asked for cost none of them.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "case_names.h"
#include "fixture.h"
#include "run_program.h"

namespace {

using named_cases::operator<<;

constexpr long kRec = 102, kCalls = 20000;
constexpr long kEnd = kCalls * kRec;   /* then a trailing piece of 50 bytes */

struct Edition {
	const char *what;
	std::vector<std::string> argv;   /* the program and what comes before the file */
	std::string keys;
	std::string total;               /* the total line's head */
	std::string readError;           /* the line on standard error */
	int failedStatus;                /* after a read error */
	bool totalAfterError;
};

/* The plug-in's key is for its last wait: without it the caller would hang up. */
const Edition kEditions[] = {
	{"Console", {ZELGA_BIN}, "", "\n Total llamadas = ",
	 "zelga: read error: Input/output error\n", 1, false},
	{"PlugIn", {PEXHOST_BIN, "--lines", "0", "--color", "never", ZELGAPEX}, "x",
	 "\n Total calls = ", "pexhost: read error: Input/output error\n", 0, true},
};

struct Case {
	const char *what;
	std::vector<std::string> options;
	long from, to;    /* the bad stretch; to < 0: to the end */
	long listed;      /* calls listed, from the first or (with /R) the last */
	bool fails;       /* the listing meets the stretch */
};

const Case kCases[] = {
	{"bad from the first byte", {}, 0, -1, 0, true},
	{"bad inside the first call", {}, 50, -1, 0, true},
	{"bad after the first 64 KiB", {}, 65536, -1, 642, true},
	{"bad many windows on", {}, 1000000, -1, 9803, true},
	/* A call's last byte is never read: the next call is the first lost. */
	{"bad from the last byte of a call", {}, 643 * kRec - 1, -1, 643, true},
	{"bad past every whole call", {}, kEnd, -1, kCalls, false},
	{"stopped by N before the bad part", {"/N:5"}, 65536, -1, 5, false},
	{"newest first, bad at the end", {"/R"}, kEnd - kRec, -1, 0, true},
	/* A load reads a read-ahead buffer's worth behind the call asked for, and so
	 * into the bad stretch long before the listing gets there. */
	{"newest first, bad at the start", {"/R"}, 0, 65536, kCalls - 643, true},
	{"newest first, bad just behind the calls asked for", {"/R", "/N:5"},
	 kEnd - 5 * kRec - 1000, kEnd - 5 * kRec, 5, false},
};

/* The end of the output, for a failure's message. */
std::string Tail(const std::string &out)
{
	return out.substr(out.size() > 300 ? out.size() - 300 : 0);
}

/* The numbers of the calls on the lines shown, in order. */
std::vector<long> Shown(const std::string &out)
{
	static const std::regex call("Call ([0-9]+) ");
	std::vector<long> v;
	for (auto m = std::sregex_iterator(out.begin(), out.end(), call);
	     m != std::sregex_iterator(); ++m)
		v.push_back(std::stol((*m)[1]));
	return v;
}

class ReadError : public testing::TestWithParam<std::tuple<Edition, Case>> {};

TEST_P(ReadError, EndsTheListingWhereTheCallsCannotBeRead)
{
	const Edition &e = std::get<0>(GetParam());
	const Case &c = std::get<1>(GetParam());
	TempDir dir;
	std::string path = dir.Write("history.failing", Records(Numbered(kCalls)) + std::string(50, 'x'));

	std::string env = "LD_PRELOAD='" FAILING_PREAD "' FAILING_PREAD_FROM=" + std::to_string(c.from);
	if (c.to >= 0)
		env += " FAILING_PREAD_TO=" + std::to_string(c.to);
	/* gcc's AddressSanitizer wants its runtime first among the libraries. */
	env += " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"";
	std::vector<std::string> argv = e.argv;
	argv.push_back(path);
	argv.insert(argv.end(), c.options.begin(), c.options.end());
	std::string script = env + " exec \"$@\"";
	Ran r = RunProgram(InShell(script.c_str(), Checked(argv)), e.keys);

	std::vector<long> want;
	bool reverse = !c.options.empty() && c.options[0] == "/R";
	for (long i = 0; i < c.listed; i++)
		want.push_back(reverse ? kCalls - 1 - i : i);
	EXPECT_EQ(Shown(r.out), want);

	std::string total = e.total + std::to_string(c.listed) + "\n";
	if (!c.fails) {
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.status, 0);
		EXPECT_NE(r.out.find(total), std::string::npos) << Tail(r.out);
		return;
	}
	EXPECT_EQ(r.err, e.readError);
	EXPECT_EQ(r.status, e.failedStatus);
	if (e.totalAfterError) {
		EXPECT_NE(r.out.find(total), std::string::npos) << Tail(r.out);
	} else {
		/* Nothing after the last call line: no total, no banner, no wait. */
		EXPECT_EQ(r.out.find("Total"), std::string::npos) << Tail(r.out);
		size_t last = r.out.rfind("Call ");
		size_t end = last == std::string::npos ? 0 : r.out.find('\n', last) + 1;
		EXPECT_EQ(end, r.out.size()) << Tail(r.out);
	}
}

INSTANTIATE_TEST_SUITE_P(, ReadError,
	testing::Combine(testing::ValuesIn(kEditions), testing::ValuesIn(kCases)), ByWhat());

} // namespace
