/*
 * Enter as terminals and telnet clients send it (CR LF, CR NUL, a lone CR
 * or LF, and two of them in a row), typed on standard input without a
 * terminal: both programs, zelga and pexhost entering the plug-in, each
 * case once for each (named Zelga_... and Pexhost_...).  The keys, then
 * "n": the prompts shown before the run stops tell how many Enters they
 * were, and the whole output is compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "case_names.h"
#include "fixture.h"
#include "listing.h"
#include "run_program.h"

namespace {

using named_cases::operator<<;

/* A paging program as the cases run it, and the listing it prints. */
struct Program {
	const char *what;
	std::vector<std::string> argv;   /* before the history file */
	int calls;                       /* in the history file: more than the pages shown */
	std::string title;               /* before the first call */
	std::string prompt;
	int firstPage, perPage;          /* calls on the first page, and on each after it */
	std::string (*lines)(const std::vector<Call> &calls, size_t from, size_t to);
};

const Program kPrograms[] = {
	/* 23 calls on the first page, 22 on each after. */
	{"Zelga", {ZELGA_BIN}, 90, "", "Mas [S,n,c]\n", 23, 22, zelga_lines::Lines},
	/* Screen length 9: 5 calls on the first page, 7 on each after it. */
	{"Pexhost", {PEXHOST_BIN, "--lines", "9", "--color", "never", ZELGAPEX}, 40,
	 "\f                          Recent calls to this system\n", "More [Y,n,c]\n", 5, 7,
	 pexhost_lines::Lines},
};

struct EnterCase {
	const char *what;
	std::string keys;   /* the Enters, then "n" */
	int prompts;        /* shown by then */
};

const EnterCase kEnterCases[] = {
	{"CR LF is one Enter", "\r\nn", 2},
	{"CR NUL is one Enter", std::string("\r\0n", 3), 2},
	{"a lone CR is Enter", "\rn", 2},
	{"a lone LF is Enter", "\nn", 2},
	{"CR LF twice is two", "\r\n\r\nn", 3},
	{"CR, then CR LF, is two", "\r\r\nn", 3},
	{"LF, then CR, is two", "\n\rn", 3},
	{"CR LF, then LF, is two", "\r\n\nn", 3},
};

class Enter : public testing::TestWithParam<std::tuple<Program, EnterCase>> {};

TEST_P(Enter, AsTerminalsAndTelnetClientsSendIt)
{
	const Program &p = std::get<0>(GetParam());
	const EnterCase &c = std::get<1>(GetParam());
	std::vector<Call> calls = Numbered(p.calls);
	TempDir dir;
	std::vector<std::string> argv = p.argv;
	argv.push_back(dir.Write("history.dat", Records(calls)));
	std::string out = p.title + p.lines(calls, 0, p.firstPage) + p.prompt;
	for (int page = 2; page <= c.prompts; page++) {
		size_t from = p.firstPage + p.perPage * (page - 2);
		out += p.lines(calls, from, from + p.perPage) + p.prompt;
	}
	Ran r = RunProgram(Checked(argv), c.keys);
	EXPECT_EQ(r.out, out);
	EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(, Enter,
			 testing::Combine(testing::ValuesIn(kPrograms), testing::ValuesIn(kEnterCases)),
			 ByWhat());

} // namespace
