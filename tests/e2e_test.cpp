/*
 * The built zelga run as from a shell without a terminal: fixture files
 * made here, keys on standard input, whole output compared.  Enter in
 * each of its forms is enter_test.cpp's, for both programs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fixture.h"
#include "listing.h"
#include "run_program.h"

namespace {

using namespace zelga_lines;

const std::string kPrompt = "Mas [S,n,c]\n";
const std::string kKeyLine = "\n\n" + std::string(24, ' ') + "Pulsa una tecla para continuar\n";

std::string Summary(long total)
{
	return "\n Total llamadas = " + std::to_string(total) +
	       "\n\nZelga\n(c) 2026 los autores de Zelga \nVersion 1.81 \n"
	       "Compilado el BUILD a las TIME horas\n" + kKeyLine;
}

/* The build moment differs from build to build. */
std::string Stamped(const std::string &out)
{
	static const std::regex stamp("Compilado el [A-Z][a-z]{2} [0-9]{2} [0-9]{4} a las "
				      "[0-9]{2}:[0-9]{2}:[0-9]{2} horas\n");
	return std::regex_replace(out, stamp, "Compilado el BUILD a las TIME horas\n");
}

Ran Zelga(const std::vector<std::string> &args, const std::string &keys)
{
	std::vector<std::string> argv = {ZELGA_BIN};
	argv.insert(argv.end(), args.begin(), args.end());
	return RunProgram(Checked(argv), keys);
}

struct KeysCase {
	const char *what;
	std::string keys;
	std::string out;   /* for 30 calls: page 1, then what follows */
	int status;
};

TEST(EndToEnd, ThirtyCallsAnsweredFromStandardInput)
{
	std::vector<Call> calls = Numbered(30, 7);
	calls[3].name = "\x1b[2J\x07" "Clear screen";
	calls[4].name = std::string(80, 'Z');
	TempDir dir;
	std::string path = dir.Write("history.dat", Records(calls));
	std::string page1 = Lines(calls, 0, 23) + kPrompt;
	std::string rest = Lines(calls, 23, 30) + Summary(30);
	const KeysCase cases[] = {
		{"S then a key", "Sx", page1 + rest, 0},
		{"lower case, other keys ignored", "x?s!", page1 + rest, 0},
		{"Space the next page, as in a pager", " x", page1 + rest, 0},
		{"q stops, as in a pager", "q", page1, 0},
		{"LF counts as Enter", "\n\n", page1 + rest, 0},
		{"N ends at once", "n", page1, 0},
		{"C goes on unpaged", "c", page1 + rest, 0},
		{"end of input answers C", "", page1 + rest, 0},
	};
	for (const KeysCase &c : cases) {
		Ran r = Zelga({path}, c.keys);
		EXPECT_EQ(Stamped(r.out), c.out) << c.what;
		EXPECT_EQ(r.err, "") << c.what;
		EXPECT_EQ(r.status, c.status) << c.what;
	}
}

/* One record of each kind, its line checked against printf's by what it is. */
struct LineCase {
	const char *what;
	Call call;
};

Call With(void (*change)(Call &))
{
	Call c;
	change(c);
	return c;
}

/*
 * The console makes a mailer's call line in one pass and any other step
 * by step: the lines of both, and of names of every kind, are printf's.
 */
TEST(EndToEnd, CallLinesOfAnyValuesAsPrintfHasThem)
{
	const LineCase cases[] = {
		{"a mailer's call", Call{}},
		{"the smallest date and address", With([](Call &c) {
			 c.year = 1000, c.month = 0, c.day = 0, c.hour = 0, c.minute = 0;
			 c.zone = c.net = c.node = c.point = 0;
		 })},
		{"the widest mailer's values", With([](Call &c) {
			 c.year = 9999, c.month = 12, c.day = 31, c.hour = 23, c.minute = 59;
			 c.zone = c.net = c.node = c.point = 999;
		 })},
		{"two-digit address numbers", With([](Call &c) { c.zone = 10, c.net = 99, c.node = 42; })},
		{"a day of 64", With([](Call &c) { c.day = 64; })},
		{"a minute of 99", With([](Call &c) { c.minute = 99; })},
		{"a three-digit hour", With([](Call &c) { c.hour = 100; })},
		{"a year of three digits", With([](Call &c) { c.year = 999; })},
		{"a year of five digits", With([](Call &c) { c.year = 10000; })},
		{"a node of four digits", With([](Call &c) { c.node = 1000; })},
		{"a negative point", With([](Call &c) { c.point = -1; })},
		{"every field negative, the prefix past 35 columns", With([](Call &c) {
			 c.year = c.month = c.day = c.hour = c.minute = -32768;
			 c.zone = c.net = c.node = c.point = -32768;
		 })},
		{"a prefix of 35 columns", With([](Call &c) { c.zone = 32767, c.net = 32767; })},
		{"an empty name", With([](Call &c) { c.name = ""; })},
		{"a control byte first", With([](Call &c) { c.name = "\x07" "Bell"; })},
		{"a control byte second", With([](Call &c) { c.name = "B\x1b" "[2Jell"; })},
		{"bytes from 0x7f up", With([](Call &c) { c.name = "Jos\xe9 \x7f\x80\xff end"; })},
		{"a control byte as the 42nd", With([](Call &c) { c.name = std::string(41, 'n') + "\x01" + "tail"; })},
		{"a control byte as the 43rd, never shown", With([](Call &c) { c.name = std::string(42, 'n') + "\x01"; })},
		{"42 bytes exactly", With([](Call &c) { c.name = std::string(42, 'x'); })},
		{"80 bytes and no NUL", With([](Call &c) { c.name = std::string(80, 'Z'); })},
		{"what follows the NUL never shown", With([](Call &c) { c.name = std::string("Ana\0hidden", 10); })},
		{"a NUL as the 42nd byte", With([](Call &c) { c.name = std::string(41, 'q') + std::string("\0rest", 5); })},
	};
	std::vector<Call> calls;
	for (const LineCase &c : cases)
		calls.push_back(c.call);
	TempDir dir;
	std::string path = dir.Write("history.dat", Records(calls));
	Ran r = Zelga({path, "/D:-1"}, "");
	std::istringstream lines(r.out);
	for (const LineCase &c : cases) {
		std::string line;
		std::getline(lines, line);
		EXPECT_EQ(line + "\n", Line(c.call)) << c.what;
	}
	EXPECT_EQ(r.status, 0);
}

TEST(EndToEnd, StandardInputClosed)
{
	/* Nothing to read keys from: as at the end of input, and the history
	 * file, opened after, is never taken for the keyboard. */
	std::vector<Call> calls = Numbered(30, 7);
	for (Call &c : calls)
		c.name = "Nodo " + c.name;   /* "N" in every record, were it read as keys */
	TempDir dir;
	std::string path = dir.Write("history.dat", Records(calls));
	Ran r = RunProgram(InShell("exec \"$@\" <&-", Checked({ZELGA_BIN, path}, true)), "");
	EXPECT_EQ(Stamped(r.out), Lines(calls, 0, 23) + kPrompt + Lines(calls, 23, 30) + Summary(30));
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 0);
}

TEST(EndToEnd, OptionsAfterThePath)
{
	std::vector<Call> calls = Numbered(10, 3);
	TempDir dir;
	std::string path = dir.Write("h.dat", Records(calls));
	std::vector<Call> reversed(calls.rbegin(), calls.rend());
	Ran r = Zelga({path, "/r", "/n:4"}, "");
	EXPECT_EQ(Stamped(r.out), Lines(reversed, 0, 4) + Summary(4));
	r = Zelga({path, "/D:2"}, "");
	EXPECT_EQ(Stamped(r.out), Lines(calls, 0, 6) + Summary(6));
}

const std::string kUsage =
	"usage: zelga [OPTION...] HISTORY.DAT [/N:n] [/D:n] [/R] (zelga --help: the options)\n";

std::string kIgnoring(const std::string &arg)
{
	return "zelga: ignoring '" + arg + "': not an option (options are /N:n, /D:n, /R)\n";
}

TEST(EndToEnd, HelpAndVersion)
{
	TempDir dir;
	std::string path = dir.Write("h.dat", Records(Numbered(2)));
	struct {
		std::vector<std::string> args;
		std::string out, err;
		int status;
	} const cases[] = {
		{{"--version"}, "zelga 1.81\n", "", 0},
		{{"-V"}, "zelga 1.81\n", "", 0},
		{{"--help"}, "usage: zelga [OPTION...] HISTORY.DAT [/N:n] [/D:n] [/R]\n", "", 0},
		{{"-h", "/R"}, "usage: zelga [OPTION...] HISTORY.DAT [/N:n] [/D:n] [/R]\n", "", 0},
		/* Anything else first is the history file's path; one that looks
		 * like an option gets the usage after the error. */
		/* A long option anywhere: one it does not know is a usage error. */
		{{"--versions"}, "", "zelga: unknown option --versions\n" + kUsage, 2},
		{{path, "--since"}, "", "zelga: --since wants a value\n" + kUsage, 2},
		/* A Unix tool's option where the path goes: no file of that name. */
		{{"-v"}, "", "zelga: unknown option -v\n" + kUsage, 2},
		{{"-n", "3", path}, "", "zelga: unknown option -n\n" + kUsage, 2},
		/* After a "--" it is a path whatever it looks like. */
		{{"--", "-n"}, "", "zelga: cannot open -n: No such file or directory\n" + kUsage, 1},
		/* --follow waits for a file to come, but not for an option typed as one. */
		{{"--follow", "/N:3"}, "", "zelga: cannot open /N:3: No such file or directory\n" + kUsage, 1},
		{{"/R", path}, "",
		 kIgnoring(path) + "zelga: cannot open /R: No such file or directory\n" + kUsage, 1},
		{{"/none/h.dat"}, "", "zelga: cannot open /none/h.dat: No such file or directory\n", 1},
		/* After the path they are no options of the listing's: told, and passed over. */
		{{path, "--help"}, "usage: zelga [OPTION...] HISTORY.DAT [/N:n] [/D:n] [/R]\n", "", 0},
		{{path, "--", "--help"}, Lines(Numbered(2), 0, 1), kIgnoring("--help"), 0},
		{{path, "/X", "R"}, Lines(Numbered(2), 0, 1), kIgnoring("/X") + kIgnoring("R"), 0},
		{{path, "/"}, Lines(Numbered(2), 0, 1), kIgnoring("/"), 0},
	};
	for (const auto &c : cases) {
		Ran r = Zelga(c.args, "");
		EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.args[0];
		EXPECT_EQ(r.err, c.err) << c.args[0];
		EXPECT_EQ(r.status, c.status) << c.args[0];
	}
	Ran help = Zelga({"--help"}, "");
	for (const char *part : {"/N:n", "/D:n", "/R", "Mas [S,n,c]", "Exit status"})
		EXPECT_NE(help.out.find(part), std::string::npos) << part;
}

TEST(EndToEnd, MissingParameter)
{
	Ran r = Zelga({}, "x");
	EXPECT_EQ(r.out, "\f\n\n\n  Error de ejecucion: FALTA PARAMETRO  .\n  Avisa al Sysop de ello" +
			 kKeyLine);
	/* The message on the screen, the usage for whoever typed the command. */
	EXPECT_EQ(r.err, kUsage);
	EXPECT_EQ(r.status, 2);
}

TEST(EndToEnd, FilesThatCannotBeListed)
{
	TempDir dir;
	std::string fifo = dir.path + "/fifo";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	dir.Write("HISTORY.DAT", Records(Numbered(2)));
	struct Case {
		std::string path, reason;
	} cases[] = {
		{dir.path + "/missing.dat", "No such file or directory"},
		{dir.path + "/history.dat", "No such file or directory"},  /* opened as typed */
		{dir.path, "Is a directory"},
		{fifo, "not a regular file"},
		{"/dev/null", "not a regular file"},
	};
	for (const Case &c : cases) {
		Ran r = Zelga({c.path}, "x");
		EXPECT_EQ(r.out, "") << c.path;
		EXPECT_EQ(r.err, "zelga: cannot open " + c.path + ": " + c.reason + "\n");
		EXPECT_EQ(r.status, 1) << c.path;
	}
}

TEST(EndToEnd, OutputThatFails)
{
	/* More than a pipe holds, and unpaged: nobody answers the prompts. */
	TempDir dir;
	std::string path = dir.Write("h.dat", Records(Numbered(10000)));
	for (const OutputCase &c : OutputCases("zelga")) {
		Ran r = RunProgram(c.Command(Checked({ZELGA_BIN, path}, c.closesOutput)), "");
		EXPECT_EQ(r.status, c.status) << c.what;
		EXPECT_EQ(r.err, c.err) << c.what;
		EXPECT_EQ(r.out.find("Total"), std::string::npos) << c.what;
	}
}

} // namespace
