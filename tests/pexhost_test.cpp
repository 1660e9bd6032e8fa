/*
 * The built pexhost running the real plug-in, and a probe plug-in, as
 * from a shell without a terminal: fixture files made here, keys on
 * standard input, whole output compared; and a caller who goes away
 * altogether.  The texts are the English sample's, read from the .ini
 * beside the plug-in.  Enter in each of its forms is enter_test.cpp's,
 * for both programs.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>

#include "fixture.h"
#include "listing.h"
#include "run_program.h"

namespace {

const std::string kTitle = "\f                          Recent calls to this system\n";
const std::string kPrompt = "More [Y,n,c]\n";
const std::string kPressKey = "\n\n" + std::string(27, ' ') + "Press a key to continue\n";
/* A path with its links resolved, as the kernel tells pexhost its own. */
std::string Real(const std::string &path)
{
	char *real = realpath(path.c_str(), nullptr);
	std::string resolved = real ? real : "";
	std::free(real);
	return resolved;
}

/* The directory a program is in. */
std::string RealDir(const std::string &program)
{
	std::string path = Real(program);
	return path.substr(0, path.rfind('/'));
}

/* The tree pexhost would be installed in: the parent of its directory. */
std::string InstalledTree()
{
	std::string dir = RealDir(PEXHOST_BIN);
	return dir.substr(0, dir.rfind('/'));
}

/* The English sample's texts, as a caller sees them. */
const char kSampleTitle[] = "                          Recent calls to this system";

const std::string kUsage =
	"pexhost: usage: pexhost [OPTION...] PLUGIN [ARG...] (pexhost --help: the options)\n";

using namespace pexhost_lines;

/* The summary up to the build line, and the build line. */
std::string Banner(long total)
{
	return "\n Total calls = " + std::to_string(total) +
	       "\n\nZelga\n(c) 2026 los autores de Zelga \nVersion 1.9 \n";
}
const std::string kBuild = "Compiled on BUILD at TIME\n";

/* The build moment differs from build to build. */
std::string Stamped(const std::string &out)
{
	static const std::regex stamp("(Compiled on (?:\033\\[1;35m)?)[A-Z][a-z]{2} [0-9]{2} [0-9]{4}"
				      "( (?:\033\\[1;37m)?at (?:\033\\[1;32m)?)"
				      "[0-9]{2}:[0-9]{2}:[0-9]{2}\n");
	return std::regex_replace(out, stamp, "$1BUILD$2TIME\n");
}

Ran Pexhost(const std::vector<std::string> &args, const std::string &keys,
	    const char *stdoutPath = nullptr, const Leaving *leaving = nullptr)
{
	std::vector<std::string> argv = {PEXHOST_BIN};
	argv.insert(argv.end(), args.begin(), args.end());
	return RunProgram(Checked(argv), keys, stdoutPath, leaving);
}

/* argv run in directory dir, for plug-ins named relative to it. */
Ran PexhostIn(const std::string &dir, const std::vector<std::string> &args,
	      const std::string &keys)
{
	std::vector<std::string> host = {PEXHOST_BIN};
	host.insert(host.end(), args.begin(), args.end());
	std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir};
	for (const std::string &a : Checked(host))
		argv.push_back(a);
	return RunProgram(argv, keys);
}

std::string Contents(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	std::ostringstream s;
	s << f.rdbuf();
	return s.str();
}

/* NO_COLOR for the programs this test starts, put back afterwards. */
class NoColor {
public:
	explicit NoColor(const char *value)
	{
		const char *old = std::getenv("NO_COLOR");
		had = old != nullptr;
		if (had)
			saved = old;
		if (value)
			setenv("NO_COLOR", value, 1);
		else
			unsetenv("NO_COLOR");
	}
	~NoColor()
	{
		if (had)
			setenv("NO_COLOR", saved.c_str(), 1);
		else
			unsetenv("NO_COLOR");
	}

private:
	bool had;
	std::string saved;
};

struct KeysCase {
	const char *what;
	std::string keys;
	std::string out;
	int status;
};

TEST(PexhostEndToEnd, PagedListingAnsweredFromStandardInput)
{
	std::vector<Call> calls = Numbered(20, 6);
	calls[2].name = "\x1b[2J\x07" "Clear screen";
	calls[3].name = std::string(80, 'Z');
	calls[4].zone = 32767;
	calls[4].net = 32767;
	calls[4].node = 32767;
	calls[4].point = -1;
	calls[6].name = "Jos\xe9 Mar\xed" "a";
	calls[7].year = 2026;
	calls[7].month = 12;
	calls[7].hour = 23;
	calls[7].minute = 59;
	TempDir dir;
	std::string path = dir.Write("history.dat", Records(calls));

	/* Screen length 9: seven counted lines a page (the prompt and the row
	 * the cursor waits on take the other two); the title takes three of
	 * the first page's, the prompt one of each page after it. */
	const std::string page1 = kTitle + Lines(calls, 0, 5) + kPrompt;
	const std::string paged = page1 + Lines(calls, 5, 12) + kPrompt + Lines(calls, 12, 19) +
				  kPrompt + Lines(calls, 19, 20) + kPrompt + Banner(20) + kBuild +
				  kPressKey;
	const std::string unpaged = page1 + Lines(calls, 5, 20) + Banner(20) + kBuild + kPressKey;
	const KeysCase cases[] = {
		{"lower case, LF and CR, other keys and NUL ignored", std::string("x\0y\n?\rS!", 8),
		 paged, 0},
		{"N ends at once", "qn", page1, 0},
		{"C goes on unpaged", "cx", unpaged, 0},
		{"input ending at a prompt is the caller hanging up", "", page1, 129},
		{"input ending at the last wait too", "c", unpaged, 129},
	};
	for (const KeysCase &c : cases) {
		Ran r = Pexhost({"--lines", "9", "--color", "never", ZELGAPEX, path}, c.keys);
		EXPECT_EQ(Stamped(r.out), c.out) << c.what;
		EXPECT_EQ(r.err, "") << c.what;
		EXPECT_EQ(r.status, c.status) << c.what;
	}
}

TEST(PexhostEndToEnd, OptionsAfterThePathAndNoPaging)
{
	std::vector<Call> calls = Numbered(30, 3);
	std::vector<Call> reversed(calls.rbegin(), calls.rend());
	TempDir dir;
	std::string path = dir.Write("h.dat", Records(calls));
	struct {
		std::vector<std::string> options;
		std::string lines;
		long total;
	} const cases[] = {
		{{}, Lines(calls, 0, 30), 30},
		{{"/r", "/n:4"}, Lines(reversed, 0, 4), 4},
		{{"/D:2"}, Lines(calls, 0, 6), 6},
	};
	for (const auto &c : cases) {
		std::vector<std::string> args = {"--lines", "0", "--color", "never", ZELGAPEX, path};
		args.insert(args.end(), c.options.begin(), c.options.end());
		Ran r = Pexhost(args, "x");
		EXPECT_EQ(Stamped(r.out), kTitle + c.lines + Banner(c.total) + kBuild + kPressKey);
		EXPECT_EQ(r.status, 0);
	}
}

TEST(PexhostEndToEnd, ColourWhenAskedForOnly)
{
	std::vector<Call> calls = Numbered(3);
	TempDir dir;
	std::string path = dir.Write("h.dat", Records(calls));

	/* Screen length 7: a prompt after the calls; the summary, never
	 * split, follows it whole. */
	const std::string prompt = kGrey + "More [" + kCyan + "Y" + kGrey + ",n,c]\n";
	const std::string keyText = std::string(27, ' ') + "Press a key to continue\n";
	const std::string colored =
		kTitle + Line(calls[0], true) + Line(calls[1], true) + Line(calls[2], true) + prompt +
		kGrey + "\n Total calls = 3\n\nZelga\n" + kAddress + "(c) 2026 " + kTime +
		"los autores de Zelga \n" + "Version 1.9 \n" + kTime + "Compiled on " +
		kAddress + "BUILD " + kTime + "at " + kDate + "TIME\n" + kCyan + "\n\n" +
		keyText + kReset;
	const std::string plain = kTitle + Lines(calls, 0, 3) + kPrompt +
				  "\n Total calls = 3\n\nZelga\n(c) 2026 los autores de Zelga \n" +
				  "Version 1.9 \n" + kBuild + "\n\n" + keyText;
	struct {
		const char *color;
		const char *noColor;   /* NO_COLOR's value, or null for none */
		const std::string &out;
	} const cases[] = {
		{"always", nullptr, colored},
		{"always", "1", colored},
		{"auto", nullptr, plain},    /* standard output is no terminal */
		{"never", nullptr, plain},
	};
	for (const auto &c : cases) {
		NoColor env(c.noColor);
		Ran r = Pexhost({"--lines", "7", "--color", c.color, ZELGAPEX, path}, "sssx");
		EXPECT_EQ(Stamped(r.out), c.out)
			<< c.color << " NO_COLOR=" << (c.noColor ? c.noColor : "(unset)");
		EXPECT_EQ(r.status, 0);
	}
}

TEST(PexhostEndToEnd, RoadsWithoutAListing)
{
	TempDir dir;
	std::string fifo = dir.path + "/fifo";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	const std::string missing = "\f\n\n\n  Error 001: READ MANUAL.\n  Please Call Sysop" + kPressKey;
	/* The caller is told nothing of where the sysop keeps the file. */
	const std::string cannot = "\f\n\n\n  The call history cannot be shown." + kPressKey;
	/* The sysop is: on standard error, which file and why. */
	const std::string log = "pexhost: the plug-in could not open ";
	struct {
		std::vector<std::string> args;
		const std::string &out;
		std::string err;
	} const cases[] = {
		{{}, missing, ""},
		{{dir.path + "/secret-place/HISTORY.DAT"}, cannot,
		 log + dir.path + "/secret-place/HISTORY.DAT: No such file or directory\n"},
		{{dir.path}, cannot, log + dir.path + ": Is a directory\n"},
		{{fifo}, cannot, log + fifo + ": not a regular file\n"},
		{{"/dev/null"}, cannot, log + "/dev/null: not a regular file\n"},
	};
	for (const auto &c : cases) {
		std::vector<std::string> args = {"--color", "never", ZELGAPEX};
		args.insert(args.end(), c.args.begin(), c.args.end());
		Ran r = Pexhost(args, "x");
		std::string what = c.args.empty() ? "no history file" : c.args[0];
		EXPECT_EQ(r.out, c.out) << what;
		EXPECT_EQ(r.err, c.err) << what;
		EXPECT_EQ(r.status, 0) << what;
	}
}

TEST(PexhostEndToEnd, HostErrors)
{
	TempDir dir;
	const std::string notes = dir.Write("notes.txt", "not a plug-in\n");
	const std::string history = dir.Write("h.dat", Records(Numbered(3)));
	const std::string malformed = dir.Write("malformed.ini", "[ZELGA]\nMSG1 = \"unclosed\n");
	dir.Write("bad.pex", Contents(ZELGAPEX));
	dir.Write("bad.ini", "[ZELGA]\nMSG1 = fine\nMSG2\n");
	const std::string shortDoor = dir.Write("DOOR.SYS", "COM1:\r\n38400\r\n");
	struct {
		const char *what;
		std::vector<std::string> args;
		std::string err;
		int status;
		const char *stdoutPath;
	} const cases[] = {
		{"a text file", {notes},
		 "pexhost: " + notes + " is not a plug-in: not a shared object of this machine\n", 66,
		 nullptr},
		{"a program", {"/bin/true"},
		 "pexhost: /bin/true is not a plug-in: it has no pex_main entry\n", 66, nullptr},
		{"no such file", {dir.path + "/missing.pex"},
		 "pexhost: cannot load " + dir.path + "/missing.pex: No such file or directory\n", 66,
		 nullptr},
		{"a directory", {dir.path},
		 "pexhost: cannot load " + dir.path + ": Is a directory\n", 66, nullptr},
		/* A bare name is a file here, not one the loader would search for:
		 * not found, the host says where it looked. */
		{"a bare name", {"libc.so.6"},
		 "pexhost: cannot find libc.so.6: looked for libc.so.6 and libc.so.6.pex in " +
			 InstalledTree() + "/lib/zelga, in " + RealDir(PEXHOST_BIN) +
			 " and in the current directory\n",
		 66, nullptr},
		{"an unknown option", {"--bogus", ZELGAPEX},
		 "pexhost: unknown option --bogus\n" + kUsage, 64, nullptr},
		{"too many lines", {"--lines", "65536", ZELGAPEX},
		 "pexhost: --lines wants a number from 0 to 65535, not 65536\n" + kUsage, 64, nullptr},
		{"lines not a number", {"--lines=12x", ZELGAPEX},
		 "pexhost: --lines wants a number from 0 to 65535, not 12x\n" + kUsage, 64, nullptr},
		{"lines without a value", {"--lines"},
		 "pexhost: --lines wants a value\n" + kUsage, 64, nullptr},
		{"a bad colour", {"--color", "sometimes", ZELGAPEX},
		 "pexhost: --color wants auto, always or never, not sometimes\n" + kUsage, 64, nullptr},
		{"no plug-in", {"--color", "never"}, "pexhost: no plug-in named\n" + kUsage, 64, nullptr},
		{"no plug-in after --", {"--"}, "pexhost: no plug-in named\n" + kUsage, 64, nullptr},
		{"a texts file missing", {"--texts", dir.path + "/none.ini", ZELGAPEX},
		 "pexhost: cannot read " + dir.path + "/none.ini: No such file or directory\n", 66,
		 nullptr},
		{"a malformed texts file", {"--texts", malformed, ZELGAPEX},
		 "pexhost: " + malformed + ":2: missing closing quote\n", 65, nullptr},
		{"a malformed .ini beside the plug-in", {dir.path + "/bad.pex"},
		 "pexhost: " + dir.path + "/bad.ini:3: neither KEY=VALUE, [SECTION] nor a comment\n",
		 65, nullptr},
		{"a socket that is no socket", {"--socket", "0", ZELGAPEX},
		 "pexhost: --socket: descriptor is no connected socket: 0\n" + kUsage, 64, nullptr},
		{"a time left of more than a day", {"--time-left", "1441", ZELGAPEX},
		 "pexhost: --time-left wants a number from 0 to 1440, not 1441\n" + kUsage, 64, nullptr},
		{"an idle limit that is no number", {"--idle=-5", ZELGAPEX},
		 "pexhost: --idle wants a number from 0 to 86400, not -5\n" + kUsage, 64, nullptr},
		{"a drop file missing", {"--dropfile", dir.path + "/door32.sys", ZELGAPEX},
		 "pexhost: cannot read " + dir.path + "/door32.sys: No such file or directory\n", 66,
		 nullptr},
		{"a drop file cut short", {"--dropfile", shortDoor, ZELGAPEX},
		 "pexhost: " + shortDoor + ":3: DOOR.SYS ends after 2 lines; it has at least 21\n", 65,
		 nullptr},
		{"output that fails", {"--color", "never", ZELGAPEX, history},
		 "pexhost: write error: No space left on device\n", 1, "/dev/full"},
	};
	for (const auto &c : cases) {
		Ran r = Pexhost(c.args, "x", c.stdoutPath);
		EXPECT_EQ(r.err, c.err) << c.what;
		EXPECT_EQ(r.out, "") << c.what;
		EXPECT_EQ(r.status, c.status) << c.what;
	}
}

TEST(PexhostEndToEnd, TextsBesideThePluginOrNamed)
{
	TempDir dir;
	const Call call = Numbered(1)[0];
	const std::string history = dir.Write("h.dat", Records({call}));
	const std::string plugin = Contents(ZELGAPEX);
	ASSERT_FALSE(plugin.empty());
	ASSERT_EQ(mkdir((dir.path + "/sub.d").c_str(), 0700), 0);
	const std::string beside = "[ZELGA]\nMSG1=Beside\nMSG2=Sum:\nMSG4=Go\nMSG5=\"Next \"\n"
				   "MSG6=A\nMSG7=b\nMSG8=c\n";
	/* Names and sections are matched without regard to case. */
	const std::string named = dir.Write("named.ini", "[zelga]\nmsg1=Named\nmsg2=All:\n"
							 "msg4=On\nmsg5=\"Then \"\nmsg6=P\nmsg7=q\nmsg8=r\n");
	const std::string empty = dir.Write("empty.ini", "");
	struct Shown {
		const char *title, *total, *prompt, *key;
	};
	const Shown fromBeside = {"Beside", "Sum:", "Next [A,b,c]", "Go"};
	const Shown none = {"", "", "[,,]", ""};
	const Shown sample = {kSampleTitle, "\n Total calls =", "More [Y,n,c]",
			      "Press a key to continue"};
	struct {
		const char *plugin;   /* relative to dir, where the host runs */
		const char *ini;      /* written beside it, or null */
		std::vector<std::string> options;
		Shown shown;
		const char *typed = nullptr;   /* the name given, if not the file's */
	} const cases[] = {
		{"z.pex", "z.ini", {}, fromBeside},
		{"sub.d/zelga", "sub.d/zelga.ini", {}, fromBeside},
		{"z.v2.pex", "z.v2.ini", {}, fromBeside},
		{"z.pex", "z.ini", {"--texts", named}, {"Named", "All:", "Then [P,q,r]", "On"}},
		{"z.pex", "z.ini", {"--texts=" + empty}, none},
		{"z.pex", "z.ini", {"--texts", SAMPLE_INI}, sample},
		/* No texts file: the host's own, the English sample's. */
		{"alone.pex", nullptr, {}, sample},
		/* A path typed is shown as it was typed. */
		{"sub.d/../typed.pex", nullptr, {}, sample},
		/* A bare name is found with .pex added, its texts beside it. */
		{"w.pex", "w.ini", {}, fromBeside, "w"},
	};
	for (const auto &c : cases) {
		dir.Write(c.plugin, plugin);
		if (c.ini)
			dir.Write(c.ini, beside);
		std::vector<std::string> args = {"--lines", "8", "--color", "never"};
		args.insert(args.end(), c.options.begin(), c.options.end());
		args.insert(args.end(), {c.typed ? c.typed : c.plugin, history});
		Ran r = PexhostIn(dir.path, args, "ssx");
		/* Screen length 8: the summary does not fit below the call,
		 * so a prompt comes before it. */
		const std::string head = std::string("\f") + c.shown.title + "\n" + Line(call) +
					 c.shown.prompt + "\n" + c.shown.total + " 1\n\n";
		const std::string tail = std::string(c.shown.key) + "\n";
		EXPECT_EQ(r.out.substr(0, head.size()), head) << c.plugin;
		EXPECT_TRUE(r.out.size() > tail.size() &&
			    r.out.compare(r.out.size() - tail.size(), tail.size(), tail) == 0)
			<< c.plugin << "\n" << r.out;
		/* With no texts file the sysop is told so, once, and where
		 * they were looked for: beside the plug-in, then in the
		 * configuration directory of the tree pexhost is in (here the
		 * build's parent, which has none).  The plug-in found in the
		 * current directory is shown by its name, as the texts file
		 * beside it. */
		std::string ini = c.plugin;
		ini = ini.substr(0, ini.rfind('.')) + ".ini";
		std::string name = ini.substr(ini.rfind('/') + 1);
		EXPECT_EQ(r.err, c.ini || !c.options.empty()
					 ? ""
					 : "pexhost: no texts file for " + std::string(c.plugin) + " at " +
						   ini + " or " + InstalledTree() + "/etc/zelga/" + name +
						   ": the plug-in gets the built-in English texts\n")
			<< c.plugin;
		EXPECT_EQ(r.status, 0) << c.plugin;
	}
}

TEST(PexhostEndToEnd, NoTextsFileIsTheEnglishSample)
{
	/* Every text, the prompt's and the summary's too, as samples/en.ini
	 * gives them: the host's built-in texts are that file. */
	TempDir dir;
	const std::string history = dir.Write("h.dat", Records(Numbered(30)));
	const std::string plugin = dir.Write("alone.pex", Contents(ZELGAPEX));
	const std::vector<std::string> args = {"--lines", "12", "--color", "always"};
	std::vector<std::string> builtIn = args, sample = args;
	builtIn.insert(builtIn.end(), {plugin, history});
	sample.insert(sample.end(), {"--texts", SAMPLE_INI, plugin, history});
	Ran r = Pexhost(builtIn, "scx");
	Ran want = Pexhost(sample, "scx");
	EXPECT_EQ(r.out.substr(0, sizeof kSampleTitle + 1), "\f" + std::string(kSampleTitle) + "\n");
	EXPECT_EQ(r.out, want.out);
	EXPECT_EQ(want.err, "");
	EXPECT_EQ(r.status, 0);
}

TEST(PexhostEndToEnd, BareNameBesideTheBuiltHost)
{
	/* The build's pexhost, run from elsewhere, takes the plug-in and
	 * the texts the build put beside it. */
	TempDir dir;
	const std::string history = dir.Write("h.dat", Records(Numbered(3)));
	const std::vector<std::string> args = {"--lines", "0", "--color", "never"};
	std::vector<std::string> bare = args, path = args;
	bare.insert(bare.end(), {"zelgapex", history});
	path.insert(path.end(), {ZELGAPEX, history});
	Ran r = PexhostIn(dir.path, bare, "x");
	EXPECT_EQ(r.out.substr(0, kTitle.size()), kTitle);
	EXPECT_EQ(r.out, Pexhost(path, "x").out);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 0);
}

TEST(PexhostEndToEnd, BareNameSearchOrder)
{
	/* A tree of the test's: TREE/bin/pexhost, run in TREE/cwd.  The
	 * probe is the plug-in that must be found; the real plug-in, where
	 * it must not be, would list a history file instead. */
	TempDir dir;
	const std::string tree = Real(dir.path);
	for (const char *d : {"/bin", "/lib", "/lib/zelga", "/cwd"})
		ASSERT_EQ(mkdir((tree + d).c_str(), 0700), 0) << d;
	const std::string host = dir.Write("bin/pexhost", Contents(PEXHOST_BIN));
	ASSERT_EQ(chmod(host.c_str(), 0700), 0);
	const std::string probe = Contents(PROBE_PLUGIN), real = Contents(ZELGAPEX);
	const std::string lib = tree + "/lib/zelga", bin = tree + "/bin";
	const std::string noTexts = "pexhost: no texts file for " + lib + "/p.pex at " + lib +
				    "/p.ini or " + tree + "/etc/zelga/p.ini: the plug-in gets the"
				    " built-in English texts\n";
	struct {
		const char *what;
		std::vector<std::pair<std::string, const std::string *>> files;
		std::string out, err;
		int status;
	} const cases[] = {
		{"the plug-in directory first, shown without ..",
		 {{"lib/zelga/p.pex", &probe}, {"bin/p.pex", &real}, {"cwd/p.pex", &real}},
		 "found", noTexts, 0},
		{"beside pexhost before the current directory",
		 {{"bin/p.pex", &probe}, {"bin/p.ini", nullptr}, {"cwd/p.pex", &real}},
		 "found", "", 0},
		{"NAME before NAME.pex",
		 {{"bin/p", &probe}, {"bin/p.ini", nullptr}, {"bin/p.pex", &real}}, "found", "", 0},
		{"the current directory last", {{"cwd/p.pex", &probe}, {"cwd/p.ini", nullptr}},
		 "found", "", 0},
		{"nowhere", {}, "",
		 "pexhost: cannot find p: looked for p and p.pex in " + lib + ", in " + bin +
			 " and in the current directory\n",
		 66},
	};
	for (const auto &c : cases) {
		for (const char *old : {"lib/zelga/p.pex", "bin/p.pex", "bin/p", "bin/p.ini",
					"cwd/p.pex", "cwd/p.ini"})
			std::remove((tree + "/" + old).c_str());
		for (const auto &f : c.files)
			dir.Write(f.first, f.second ? *f.second : "");
		std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"",
						 tree + "/cwd"};
		for (const std::string &a : Checked({host, "p", "say:found"}))
			argv.push_back(a);
		Ran r = RunProgram(argv, "");
		EXPECT_EQ(r.out, c.out) << c.what;
		EXPECT_EQ(r.err, c.err) << c.what;
		EXPECT_EQ(r.status, c.status) << c.what;
	}
}

TEST(PexhostEndToEnd, StandardInputClosed)
{
	/* Nobody to answer: the caller has gone, as when input ends; the
	 * history file, opened after, is never taken for the keyboard. */
	std::vector<Call> calls = Numbered(100);
	for (Call &c : calls)
		c.name = "Nodo " + c.name;   /* "N" in every record, were it read as keys */
	TempDir dir;
	std::string path = dir.Write("h.dat", Records(calls));
	const std::vector<std::string> args = {"--color", "never", ZELGAPEX, path};
	Ran ended = Pexhost(args, "");
	std::vector<std::string> host = {PEXHOST_BIN};
	host.insert(host.end(), args.begin(), args.end());
	Ran r = RunProgram(InShell("exec \"$@\" <&-", Checked(host, true)), "");
	EXPECT_EQ(r.out, ended.out);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 129);
}

TEST(PexhostEndToEnd, OutputThatFails)
{
	/* More than a pipe holds, on one page: no wait comes before the end. */
	TempDir dir;
	std::string path = dir.Write("h.dat", Records(Numbered(10000)));
	for (const OutputCase &c : OutputCases("pexhost")) {
		Ran r = RunProgram(c.Command(Checked({PEXHOST_BIN, "--lines", "0", "--color",
						      "always", ZELGAPEX, path},
						     c.closesOutput)),
				   "");
		EXPECT_EQ(r.status, c.status) << c.what;
		EXPECT_EQ(r.err, c.err) << c.what;
		EXPECT_EQ(r.out.find("Total"), std::string::npos) << c.what;
	}
}

TEST(PexhostEndToEnd, CallerGoneAtAWait)
{
	/* Nothing more can reach the caller, the colour reset included: that
	 * is neither an error nor a broken pipe, and the status still says
	 * how the session ended. */
	TempDir dir;
	std::string path = dir.Write("h.dat", Records(Numbered(30)));
	struct {
		const char *color;
		int sig;   /* 0: input ends */
		int status;
	} const cases[] = {
		{"never", 0, 129},
		{"always", 0, 129},
		{"always", SIGTERM, 128 + SIGTERM},
	};
	for (const auto &c : cases) {
		/* The reader leaves at the first prompt; input ends after it. */
		const Leaving gone = {"More [", c.sig};
		Ran r = Pexhost({"--color", c.color, ZELGAPEX, path}, "", nullptr, &gone);
		EXPECT_EQ(r.status, c.status) << "--color " << c.color << ", signal " << c.sig;
		EXPECT_EQ(r.err, "") << "--color " << c.color << ", signal " << c.sig;
	}
}

TEST(PexhostEndToEnd, HelpAndVersion)
{
	/* Only before the plug-in: after it, they are the plug-in's own. */
	struct {
		std::vector<std::string> args;
		std::string out;
		int status;
	} const cases[] = {
		{{"--version"}, "pexhost 1.81\n", 0},
		{{"-V"}, "pexhost 1.81\n", 0},
		{{"--color", "never", "--help"}, "usage: pexhost [OPTION...] PLUGIN", 0},
		{{"-h", "whatever"}, "usage: pexhost [OPTION...] PLUGIN", 0},
		{{"--color", "never", PROBE_PLUGIN, "--help", "return:3"}, "", 3},
	};
	for (const auto &c : cases) {
		Ran r = Pexhost(c.args, "");
		EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.args[0];
		EXPECT_EQ(r.err, "") << c.args[0];
		EXPECT_EQ(r.status, c.status) << c.args[0];
	}
	Ran help = Pexhost({"--help"}, "");
	for (const char *part : {"--lines N", "--texts FILE", "--color WHEN", "NO_COLOR",
				 "[SECTION]", "KEY = VALUE", "Exit status"})
		EXPECT_NE(help.out.find(part), std::string::npos) << part;
}

TEST(PexhostEndToEnd, PluginFileRunOnItsOwn)
{
	Ran r = RunProgram(Checked({ZELGAPEX}), "");
	EXPECT_EQ(r.out, "ProBoard SDK 2.10\r\n");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 1);
}

/* The probe plug-in: host roads the real plug-in never takes. */

Ran Probe(std::vector<std::string> hostOptions, const std::vector<std::string> &words,
	  const std::string &keys = "")
{
	hostOptions.push_back(PROBE_PLUGIN);
	hostOptions.insert(hostOptions.end(), words.begin(), words.end());
	return Pexhost(hostOptions, keys);
}

TEST(PexhostProbe, ScreenLengthInTheHostRecord)
{
	struct {
		std::vector<std::string> options;
		const char *out;
	} const cases[] = {
		{{}, "lines=24\n"},          /* standard output is no terminal */
		{{"--lines", "0"}, "lines=0\n"},
		{{"--lines=300"}, "lines=300\n"},   /* both bytes of the field */
		{{"--lines", "65535"}, "lines=65535\n"},
	};
	for (const auto &c : cases) {
		Ran r = Probe(c.options, {"lines"});
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.status, 0);
	}
}

TEST(PexhostProbe, ArgumentsAfterThePluginAreItsOwn)
{
	Ran r = Probe({"--lines", "9"}, {"argv", "lines", "--lines", "5", "--", "x"});
	EXPECT_EQ(r.out, "argc=7|" PROBE_PLUGIN "|argv|lines|--lines|5|--|x\nlines=9\n");
	EXPECT_EQ(r.status, 0);

	/* A bare name, after "--": entered under the name it was given. */
	TempDir dir;
	dir.Write("-probe.pex", Contents(PROBE_PLUGIN));
	dir.Write("-probe.ini", "");
	r = PexhostIn(dir.path, {"--", "-probe.pex", "argv"}, "");
	EXPECT_EQ(r.out, "argc=2|-probe.pex|argv\n");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 0);
}

TEST(PexhostProbe, ExitsWithWhatThePluginReturns)
{
	/* A value the status cannot carry as it is (cut to 8 bits, or taken
	 * for the shell's or a signal's) is told, and the status is 1. */
	struct {
		std::vector<std::string> words;
		const char *out;
		int status;
		const char *err = "";
	} const cases[] = {
		{{"say:done"}, "done", 0},
		{{"say:before", "return:42", "say:after"}, "before", 42},
		{{"return:3"}, "", 3},
		{{"return:125"}, "", 125},
		{{"return:126"}, "", 1, "pexhost: the plug-in returned 126\n"},
		{{"return:129"}, "", 1, "pexhost: the plug-in returned 129\n"},
		{{"return:255"}, "", 1, "pexhost: the plug-in returned 255\n"},
		{{"say:before", "return:256"}, "before", 1, "pexhost: the plug-in returned 256\n"},
		{{"return:-1"}, "", 1, "pexhost: the plug-in returned -1\n"},
		{{"return:-2147483648"}, "", 1, "pexhost: the plug-in returned -2147483648\n"},
	};
	for (const auto &c : cases) {
		Ran r = Probe({}, c.words);
		EXPECT_EQ(r.out, c.out) << c.words.back();
		EXPECT_EQ(r.err, c.err) << c.words.back();
		EXPECT_EQ(r.status, c.status) << c.words.back();
	}
}

TEST(PexhostProbe, NullPointersAreNothing)
{
	/* Null for a pointer, alone or with the others, gives nothing back
	 * and changes nothing; the session goes on. */
	struct {
		const char *function;
		const char *out;
	} const cases[] = {
		{"9", " 0 0 0"},           /* no file opened */
		{"11", ""},
		{"12", " -1"},
		{"16", ""},
		{"25", " 0 0 0 [ab]"},
		{"27", " 0"},
		{"31", " 0 0 0 [ab]"},
		{"73", " 0"},
		{"91", " [ab]"},
		{"105", " 0"},
		{"112", ""},
		{"193", " [ab]"},
	};
	for (const auto &c : cases) {
		const std::string word = std::string("null:") + c.function;
		Ran r = Probe({}, {word, "say:after"});
		EXPECT_EQ(r.out, word + c.out + "\nafter") << word;
		EXPECT_EQ(r.err, "") << word;
		EXPECT_EQ(r.status, 0) << word;
	}
	/* An empty set of keys: no key counts, until the caller has gone. */
	Ran r = Probe({}, {"null:133", "say:after"}, "yn\r");
	EXPECT_EQ(r.out, "null:133");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 129);
}

TEST(PexhostProbe, MultiplySaturates)
{
	const char *const max = "9223372036854775807", *const min = "-9223372036854775808";
	struct {
		std::string a, b;
		const char *product;
	} const cases[] = {
		{"102", "7", "714"},
		{"-3", "-4", "12"},
		{"0", min, "0"},
		{min, "1", min},
		{"3037000499", "3037000499", "9223372030926249001"},
		{"3037000500", "3037000500", max},
		{"4294967296", "4294967296", max},
		{max, "2", max},
		{max, "-2", min},
		{min, "2", min},
		{min, "-1", max},
		{min, min, max},
	};
	for (const auto &c : cases) {
		const std::string word = "mul:" + c.a + ":" + c.b;
		Ran r = Probe({}, {word});
		EXPECT_EQ(r.out, c.a + ":" + c.b + "=" + c.product + "\n") << word;
		EXPECT_EQ(r.err, "") << word;
		EXPECT_EQ(r.status, 0) << word;
	}
}

/* The probe's words after it opened a file of ten bytes, "0123456789",
 * and what it said of them. */
struct FileWordsCase {
	const char *what;
	std::vector<std::string> words;
	std::string out;
};

template <size_t N>
void ExpectOnTenBytes(const FileWordsCase (&cases)[N])
{
	TempDir dir;
	const std::string path = dir.Write("ten", "0123456789");
	for (const auto &c : cases) {
		std::vector<std::string> words = {"open:" + path};
		words.insert(words.end(), c.words.begin(), c.words.end());
		Ran r = Probe({}, words);
		EXPECT_EQ(r.out, c.out) << c.what;
		EXPECT_EQ(r.err, "") << c.what;
		EXPECT_EQ(r.status, 0) << c.what;
	}
}

TEST(PexhostProbe, SeeksToNoPositionFail)
{
	/* A seek to before the start or past what a position can hold fails:
	 * the position stays where it was, and reads find nothing until a
	 * seek succeeds, so that a plug-in that asked for a place no byte can
	 * be at is given no bytes from another.  Near INT64_MAX a read finds
	 * nothing, as past the end of the file, and is no read error. */
	const std::string max = "9223372036854775807", min = "-9223372036854775808";
	const std::string max2 = "9223372036854775805", max5 = "9223372036854775802";
	const FileWordsCase cases[] = {
		{"INT64_MAX from the end", {"seek:0:4", "seek:2:" + max, "tell", "read:2", "seek:1:0",
		  "read:2"}, "tell=4\nread=0:\nread=2:45\n"},
		{"INT64_MAX from where it is", {"seek:0:1", "seek:1:" + max, "tell", "read:2",
		  "seek:0:7", "read:9"}, "tell=1\nread=0:\nread=3:789\n"},
		{"to INT64_MAX, then INT64_MAX from there", {"seek:1:" + max, "tell", "read:1",
		  "seek:1:" + max, "tell", "read:1"}, "tell=" + max + "\nread=0:\ntell=" + max +
		  "\nread=0:\n"},
		{"reads at INT64_MAX - 2, into the read-ahead buffer and past it",
		 {"seek:0:" + max2, "read:1", "read:3", "read:101", "read:70000", "tell"},
		 "read=0:\nread=0:\nread=0:\nread=0:\ntell=" + max2 + "\n"},
		{"a read before a read-ahead buffer loaded near INT64_MAX",
		 {"seek:0:" + max2, "read:1", "seek:0:" + max5, "read:101", "seek:1:-" + max5,
		  "read:3"}, "read=0:\nread=0:\nread=3:012\n"},
		{"INT64_MIN from each origin", {"seek:0:3", "seek:0:" + min, "tell", "seek:1:" + min,
		  "tell", "seek:2:" + min, "tell", "read:2"}, "tell=3\ntell=3\ntell=3\nread=0:\n"},
		{"a negative result from where it is and from the end",
		 {"seek:0:5", "seek:1:-6", "tell", "read:1", "seek:2:-11", "tell", "read:1",
		  "seek:2:-10", "read:2"}, "tell=5\nread=0:\ntell=5\nread=0:\nread=2:01\n"},
		{"past the end is a position", {"seek:0:20", "tell", "read:1", "seek:1:-15",
		  "read:2"}, "tell=20\nread=0:\nread=2:56\n"},
	};
	ExpectOnTenBytes(cases);
}

TEST(PexhostProbe, HandlesTheHostNeverGaveAreRefused)
{
	/* Only a handle the host gave, and has not taken back by a close,
	 * reaches a file: one moved into it, past it or before it, or closed,
	 * is refused as null is (a tell gives -1, a read nothing, a seek and a
	 * close change nothing), and the file it was moved from is as it was. */
	const FileWordsCase cases[] = {
		{"the handle given", {"seek:0:3", "tell", "read:2"}, "tell=3\nread=2:34\n"},
		{"one byte into it", {"moved:1", "seek:0:3", "tell", "read:2", "close", "moved:-1",
		  "tell", "read:2"}, "tell=-1\nread=0:\ntell=0\nread=2:01\n"},
		{"a byte before it", {"moved:-1", "tell", "read:1", "moved:1", "read:1"},
		 "tell=-1\nread=0:\nread=1:0\n"},
		{"eight bytes on", {"moved:8", "tell", "moved:-8", "tell"}, "tell=-1\ntell=0\n"},
		{"far past the table", {"moved:1000000", "tell", "read:1"}, "tell=-1\nread=0:\n"},
		{"far before it", {"moved:-1000000", "tell", "read:1"}, "tell=-1\nread=0:\n"},
		{"closed", {"read:1", "close", "tell", "read:1", "seek:0:0", "tell"},
		 "read=1:0\ntell=-1\nread=0:\ntell=-1\n"},
	};
	ExpectOnTenBytes(cases);
}

TEST(PexhostProbe, ChooseKeyGivesTheSetsOwnCharacter)
{
	/* Letters match in either case, LF as CR; what comes back is the
	 * character as the set has it.  zelga's own set is "SJYNC\r". */
	struct {
		const char *what;
		std::string set, keys;
		const char *out;
		int status = 0;
	} const cases[] = {
		{"a lower-case set, an upper-case key", "yn", "Y", "key=y\n"},
		{"a lower-case set, its own key", "yn", "n", "key=n\n"},
		{"keys not in the set and NUL passed over", "yn", std::string("xq\0\x1bN", 5),
		 "key=n\n"},
		{"a mixed set", "aB", "bA", "key=B\n"},
		{"zelga's set, a lower-case key", "SJYNC\r", "s", "key=S\n"},
		{"zelga's set, LF", "SJYNC\r", "\n", "key=\r\n"},
		{"only letters have a case", "@[", "`{[", "key=[\n"},
		{"no key of the set: the caller has gone", "yn", "abc", "", 129},
	};
	for (const auto &c : cases) {
		Ran r = Probe({}, {"choose:" + c.set}, c.keys);
		EXPECT_EQ(r.out, c.out) << c.what;
		EXPECT_EQ(r.err, "") << c.what;
		EXPECT_EQ(r.status, c.status) << c.what;
	}
}

TEST(PexhostProbe, HostFunctionNotProvided)
{
	for (const char *n : {"2", "200", "255"}) {
		Ran r = Probe({"--color", "always"},
			      {"color:2", "say:before", std::string("call:") + n, "say:after"});
		/* What came before is shown, and the colour put back. */
		EXPECT_EQ(r.out, "\033[0;32mbefore" + kReset) << n;
		EXPECT_EQ(r.err, std::string("pexhost: host function ") + n + " is not provided\n");
		EXPECT_EQ(r.status, 70) << n;
	}
}

TEST(PexhostProbe, ColoursAndControlBytes)
{
	/* The PC's sixteen text colours, then one with a background, which
	 * a text colour ignores. */
	const char *const pc[] = {
		"\033[0;30m", "\033[0;34m", "\033[0;32m", "\033[0;36m",   /* black blue green cyan */
		"\033[0;31m", "\033[0;35m", "\033[0;33m", "\033[0;37m",   /* red magenta brown grey */
		"\033[1;30m", "\033[1;34m", "\033[1;32m", "\033[1;36m",
		"\033[1;31m", "\033[1;35m", "\033[1;33m", "\033[1;37m",
		"\033[1;33m",                                             /* 0x1e: yellow on blue */
	};
	const int colors[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x1e};
	std::vector<std::string> words;
	std::string colored, plain;
	for (size_t i = 0; i < sizeof colors / sizeof colors[0]; i++) {
		words.push_back("color:" + std::to_string(colors[i]));
		words.push_back("say:|");
		colored += std::string(pc[i]) + "|";
		plain += "|";
	}
	words.push_back("say:\x04n\x05" "d\x06" "a\x07t\x0c.");
	colored += "\033[1;33mn\033[1;32md\033[1;35ma\033[1;37mt\f." + kReset;
	plain += "ndat\f.";

	Ran r = Probe({"--color", "always"}, words);
	EXPECT_EQ(r.out, colored);
	r = Probe({"--color", "never"}, words);
	EXPECT_EQ(r.out, plain);
	/* No colour sent, none to put back. */
	r = Probe({"--color", "always"}, {"say:plain\x0c"});
	EXPECT_EQ(r.out, "plain\f");
}

} // namespace
