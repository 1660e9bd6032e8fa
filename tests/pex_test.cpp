/*
 * The built plug-in entered by a recording host: every host function it
 * calls is logged with what it was passed, so the tests can show which
 * numbered function serves which operation, where the colour calls fall,
 * how the caller's screen length pages the listing, and that every road
 * returns 0 to the host with the history file closed.  Each run loads a
 * fresh copy of the plug-in file, since the plug-in starts from the
 * values it was loaded with.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "host_table.h"
#include "sdk.h"

namespace {

struct Op {
	int n;             /* host function number */
	std::string text;  /* the text passed: path, format, key, set, ... */
	long long a = 0, b = 0;
	long long result = 0;
};

using Texts = std::map<std::string, std::string>;

const Texts kEnglish = {
	{"MSG1", "Recent calls"}, {"MSG2", "\n Total calls ="},
	{"MSG4", "Press a key"},  {"MSG5", "More "},
	{"MSG6", "Y"},            {"MSG7", "n"},
	{"MSG8", "c"},
};

/* The state of the one run in progress. */
struct Session {
	std::vector<Op> ops;
	std::string screen;       /* output, with {N} for a colour call */
	std::string keys;         /* one per 133 or 132 call */
	size_t nextKey = 0;
	Texts texts = kEnglish;
	unsigned char record[kHostRecordSize] = {};
	int opens = 0, closes = 0;
	int resizeTo = -1;
} *s;

Op &Log(int n, std::string text = "", long long a = 0, long long b = 0)
{
	s->ops.push_back({n, std::move(text), a, b, 0});
	return s->ops.back();
}

__attribute__((format(printf, 1, 0))) std::string Formatted(const char *fmt, va_list ap)
{
	char buf[4096];
	va_list args;
	va_copy(args, ap);
	std::vsnprintf(buf, sizeof buf, fmt, args);
	va_end(args);
	return buf;
}

int64_t Mul(int64_t a, int64_t b) { return Log(kHostMul, "", a, b).result = a * b; }
int64_t Div(int64_t a, HostDivisor divisor)
{
	int64_t b = static_cast<int64_t>(divisor);
	return Log(kHostDiv, "", a, b).result = a / b;
}

void *Open(const char *path, const char *mode)
{
	Log(kHostOpen, std::string(path) + " " + mode);
	FILE *f = std::fopen(path, mode);
	s->opens += f != nullptr;
	return f;
}

void Seek(void *f, int64_t offset, int origin)
{
	Log(kHostSeek, "", offset, origin);
	fseeko(static_cast<FILE *>(f), offset, origin == 2 ? SEEK_END : SEEK_SET);
}

int64_t Tell(void *f) { return Log(kHostTell).result = ftello(static_cast<FILE *>(f)); }

void Close(void *f)
{
	Log(kHostClose);
	s->closes++;
	std::fclose(static_cast<FILE *>(f));
}

void PutChar(char c)
{
	Log(kHostPutChar, std::string(1, c));
	s->screen += c;
}

size_t Read(void *buf, size_t size, size_t count, void *f)
{
	Log(kHostRead, "", static_cast<long long>(size), static_cast<long long>(count));
	return std::fread(buf, size, count, static_cast<FILE *>(f));
}

__attribute__((format(printf, 1, 0))) int Print(const char *fmt, va_list ap)
{
	std::string text = Formatted(fmt, ap);
	Log(kHostPrint, fmt);
	s->screen += text;
	return static_cast<int>(text.size());
}

__attribute__((format(printf, 3, 0))) int Format(char *buf, size_t cap, const char *fmt,
						 va_list ap)
{
	Log(kHostFormat, fmt, static_cast<long long>(cap));
	va_list args;
	va_copy(args, ap);
	int n = std::vsnprintf(buf, cap, fmt, args);
	va_end(args);
	return n;
}

int32_t ToInt(const char *t) { return static_cast<int32_t>(Log(kHostToInt, t).result = std::atoi(t)); }
void Append(char *d, const char *t) { Log(kHostAppend, t); std::strcat(d, t); }
size_t Length(const char *t) { return static_cast<size_t>(Log(kHostLength, t).result = static_cast<long long>(std::strlen(t))); }

void Upper(char *t)
{
	Log(kHostUpper, t);
	for (; *t; t++)
		if (*t >= 'a' && *t <= 'z')
			*t = static_cast<char>(*t - 'a' + 'A');
}

void SetColor(unsigned char c)
{
	Log(kHostSetColor, "", c);
	s->screen += "{" + std::to_string(c) + "}";
}

char NextKey()
{
	if (s->nextKey < s->keys.size())
		return s->keys[s->nextKey++];
	ADD_FAILURE() << "a key was awaited and none was left";
	return 'C';
}

void WaitKey()
{
	Log(kHostWaitKey);
	NextKey();
}

char ChooseKey(const char *set)
{
	Log(kHostChooseKey, set);
	if (s->resizeTo >= 0) {
		s->record[kScreenLengthAt] = static_cast<unsigned char>(s->resizeTo);
		s->record[kScreenLengthAt + 1] = 0;
		s->resizeTo = -1;
	}
	return NextKey();
}

void GetText(const char *section, const char *key, char *buf, size_t cap)
{
	Log(kHostGetText, std::string(section) + " " + key, static_cast<long long>(cap));
	auto t = s->texts.find(key);
	std::snprintf(buf, cap, "%s", t == s->texts.end() ? "" : t->second.c_str());
}

HostServices RecordingHost()
{
	HostServices h = {};
	h.mul = Mul;
	h.div = Div;
	h.open = Open;
	h.seek = Seek;
	h.tell = Tell;
	h.close = Close;
	h.putChar = PutChar;
	h.read = Read;
	h.print = Print;
	h.format = Format;
	h.toInt = ToInt;
	h.append = Append;
	h.length = Length;
	h.upper = Upper;
	h.setColor = SetColor;
	h.waitKey = WaitKey;
	h.chooseKey = ChooseKey;
	h.getText = GetText;
	return h;
}

void Missing(int n)
{
	Log(-n - 1000);
	ADD_FAILURE() << "host function " << n << " called, which the plug-in has no use for";
}

struct Entered {
	int rc = -1;
	Session session;
};

struct Road {
	std::string history;                 /* file bytes; path "" for none */
	std::vector<std::string> options;    /* after the path */
	std::string keys = "";
	unsigned lines = 0;
	bool noPath = false;
	std::string path;                    /* overrides the file made from history */
	int resizeTo = -1;                   /* the screen length after the first prompt */
};

Road R(std::string history, std::vector<std::string> options, std::string keys, unsigned lines,
       bool noPath = false, std::string path = "")
{
	Road r;
	r.history = std::move(history);
	r.options = std::move(options);
	r.keys = std::move(keys);
	r.lines = lines;
	r.noPath = noPath;
	r.path = std::move(path);
	return r;
}

/* Loads a fresh copy of the plug-in and enters it once. */
Entered Enter(const Road &setup)
{
	static int copies = 0;
	TempDir dir;
	std::string plugin = dir.path + "/zelgapex" + std::to_string(++copies) + ".pex";
	{
		std::string cmd = "cp '" ZELGAPEX "' '" + plugin + "'";
		EXPECT_EQ(0, std::system(cmd.c_str()));
	}
	std::string history = setup.path.empty() ? dir.Write("HISTORY.DAT", setup.history) : setup.path;

	Entered run;
	s = &run.session;
	s->keys = setup.keys;
	s->resizeTo = setup.resizeTo;
	s->record[kScreenLengthAt] = static_cast<unsigned char>(setup.lines & 0xff);
	s->record[kScreenLengthAt + 1] = static_cast<unsigned char>(setup.lines >> 8);

	HostFunction table[kHostFunctions];
	FillHostTable<Missing>(table, RecordingHost());
	void *hostData[] = {s->record, nullptr};

	std::vector<std::string> args = {plugin};
	if (!setup.noPath)
		args.push_back(history);
	args.insert(args.end(), setup.options.begin(), setup.options.end());
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(&a[0]);
	argv.push_back(nullptr);

	void *so = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (!so) {
		ADD_FAILURE() << dlerror();
		return run;
	}
	auto *entry = reinterpret_cast<PexEntry *>(dlsym(so, PEX_ENTRY_NAME));
	EXPECT_NE(nullptr, entry);
	if (entry)
		run.rc = entry(table, hostData, static_cast<int>(argv.size() - 1), argv.data());
	dlclose(so);
	s = nullptr;
	return run;
}

std::string Calls(int n)
{
	return Records(Numbered(n));
}

/* How many call lines the screen shows before its first page prompt. */
int CallLinesBeforePrompt(const std::string &screen)
{
	size_t prompt = screen.find("More [");
	std::string before = screen.substr(0, prompt);
	int n = 0;
	for (size_t at = 0; (at = before.find("Call ", at)) != std::string::npos; at++)
		n++;
	return n;
}

int Count(const Session &ses, int n)
{
	int k = 0;
	for (const Op &op : ses.ops)
		k += op.n == n;
	return k;
}

TEST(PexHost, LooksUpTheSevenTextsBeforeAnythingElse)
{
	const std::pair<const char *, long long> want[] = {
		{"ZELGA MSG1", 90}, {"ZELGA MSG2", 90}, {"ZELGA MSG4", 90}, {"ZELGA MSG5", 10},
		{"ZELGA MSG6", 10}, {"ZELGA MSG7", 10}, {"ZELGA MSG8", 10},
	};
	for (bool noPath : {true, false}) {
		Entered r = Enter(R(Calls(3), {}, "x", 0, noPath));
		ASSERT_GE(r.session.ops.size(), 7u);
		for (size_t i = 0; i < 7; i++) {
			const Op &op = r.session.ops[i];
			EXPECT_EQ(kHostGetText, op.n) << i;
			EXPECT_EQ(want[i].first, op.text);
			EXPECT_EQ(want[i].second, op.a);
		}
		EXPECT_EQ(7, Count(r.session, kHostGetText));
	}
}

/* The services go through their numbers, each with what it needs. */
TEST(PexHost, ServesEachOperationByItsNumber)
{
	Entered r = Enter(R(Calls(5) + "tail", {"/n:2"}, "x", 0));
	const std::vector<Op> &ops = r.session.ops;
	EXPECT_EQ(0, r.rc);

	/* The option: its letter upper-cased, its value appended and converted. */
	std::vector<std::string> upper, append, toInt;
	for (const Op &op : ops) {
		if (op.n == kHostUpper) upper.push_back(op.text);
		if (op.n == kHostAppend) append.push_back(op.text);
		if (op.n == kHostToInt) toInt.push_back(op.text);
	}
	EXPECT_EQ(std::vector<std::string>{"n"}, upper);
	EXPECT_EQ(std::vector<std::string>{"2"}, append);
	EXPECT_EQ(std::vector<std::string>{"2"}, toInt);

	/* Opened for binary reading, measured, counted through 1. */
	size_t open = 0;
	while (open < ops.size() && ops[open].n != kHostOpen)
		open++;
	ASSERT_LT(open + 4, ops.size());
	EXPECT_NE(std::string::npos, ops[open].text.find("HISTORY.DAT rb"));
	EXPECT_EQ(kHostSeek, ops[open + 1].n);
	EXPECT_EQ(0, ops[open + 1].a);
	EXPECT_EQ(2, ops[open + 1].b);
	EXPECT_EQ(kHostTell, ops[open + 2].n);
	EXPECT_EQ(5 * 102 + 4, ops[open + 2].result);
	EXPECT_EQ(kHostDiv, ops[open + 3].n);
	EXPECT_EQ(5 * 102 + 4, ops[open + 3].a);
	EXPECT_EQ(102, ops[open + 3].b);

	/* Every record is found through 0 and read whole (101 bytes, 1 item). */
	std::vector<long long> records;
	for (size_t i = open + 4; i < ops.size(); i++) {
		if (ops[i].n != kHostSeek)
			continue;
		ASSERT_EQ(kHostMul, ops[i - 1].n);
		EXPECT_EQ(102, ops[i - 1].a);
		EXPECT_EQ(ops[i - 1].result, ops[i].a) << "offset not the product";
		EXPECT_EQ(0, ops[i].b);
		ASSERT_EQ(kHostRead, ops[i + 1].n);
		EXPECT_EQ(101, ops[i + 1].a);
		EXPECT_EQ(1, ops[i + 1].b);
		records.push_back(ops[i - 1].b);
	}
	EXPECT_EQ((std::vector<long long>{0, 1}), records);

	/* Each line: the prefix formatted through 31 into 80 bytes, shown
	 * through 27, padded through 23; the file closed before the total,
	 * whose rows are measured through 31 too. */
	const std::string prefix = "\x05%2d/%2.2d/%4d \x07%2d:%2.2d \x06%d:%d/%d.%d ";
	int lines = 0;
	for (size_t i = 0; i < ops.size(); i++) {
		if (ops[i].n == kHostFormat && ops[i].text != prefix) {
			EXPECT_TRUE(ops[i].text == "%s %ld" || ops[i].text.find("Compiled on") != std::string::npos)
				<< ops[i].text;
			continue;
		}
		if (ops[i].n == kHostFormat) {
			lines++;
			EXPECT_EQ(80, ops[i].a);
			EXPECT_EQ("\x05%2d/%2.2d/%4d \x07%2d:%2.2d \x06%d:%d/%d.%d ", ops[i].text);
			ASSERT_EQ(kHostPrint, ops[i + 1].n);
			EXPECT_EQ("%s", ops[i + 1].text);
		}
		if (ops[i].n == kHostPutChar) {
			EXPECT_EQ(" ", ops[i].text);
		}
	}
	EXPECT_EQ(2, lines);
	EXPECT_EQ(1, Count(r.session, kHostClose));
	size_t close = 0, total = 0;
	for (size_t i = 0; i < ops.size(); i++) {
		if (ops[i].n == kHostClose) close = i;
		if (ops[i].n == kHostPrint && ops[i].text == "%s %ld") total = i;
	}
	EXPECT_LT(close, total);
	EXPECT_GT(Count(r.session, kHostLength), 0);
}

/* What the caller sees, colour calls as {N}. */
TEST(PexHost, ShowsTitleLinesAndSummaryInColour)
{
	Call a;
	a.name = "Pedro\x07Martin\xa4";
	Call b;
	b.day = 25, b.hour = 23, b.minute = 59, b.zone = 21, b.net = 3410, b.node = 1234, b.point = 56;
	b.name = "Ana";
	Entered r = Enter(R(Records({a, b}), {}, "x", 0));
	/* The three in-text codes count in the prefix's 35 bytes. */
	std::string line1 = "\x05" "24/05/1996 \x07 9:05 \x06" "2:341/12.0     \x04" "Pedro Martin " +
			    std::string(42 - 13, ' ') + "\n";
	std::string line2 = "\x05" "25/05/1996 \x07" "23:59 \x06" "21:3410/1234.56 \x04" "Ana" +
			    std::string(39, ' ') + "\n";
	std::string head = "\fRecent calls\n" + line1 + line2 +
			   "{7}\n Total calls = 2\n\nZelga\n\x06(c) 2026 \x07los autores de Zelga \n"
			   "Version 1.9 \n\x07" "Compiled on \x06";
	std::string tail = "{3}\n\n" + std::string(33, ' ') + "Press a key\n";
	const std::string &screen = r.session.screen;
	EXPECT_EQ(0, r.rc);
	ASSERT_GE(screen.size(), head.size() + tail.size());
	EXPECT_EQ(head, screen.substr(0, head.size()));
	/* "Dec 22 2026 \x07at \x05" "06:45:03\n", the build's own moment. */
	std::string stamp = screen.substr(head.size(), screen.size() - head.size() - tail.size());
	ASSERT_EQ(12u + 5 + 9, stamp.size()) << stamp;
	EXPECT_EQ(" \x07" "at \x05", stamp.substr(11, 6));
	EXPECT_EQ(tail, screen.substr(screen.size() - tail.size()));
	EXPECT_EQ(0, Count(r.session, kHostChooseKey));
	EXPECT_EQ(1, Count(r.session, kHostWaitKey));
}

/* The page prompt: three pieces in colours 7, 3, 7, then one of its answers. */
TEST(PexHost, PromptsInColourForOneOfItsAnswers)
{
	/* A screen of 5: the title's three counts, one call line, the prompt
	 * and the row the cursor waits on fill it. */
	Entered r = Enter(R(Calls(2), {}, std::string(8, 'S'), 5));
	std::string want = "Call 0" + std::string(36, ' ') + "\n{7}More [{3}Y{7},n,c]\n\x05";
	EXPECT_NE(std::string::npos, r.session.screen.find(want)) << r.session.screen;
	EXPECT_LT(0, Count(r.session, kHostChooseKey));
	for (const Op &op : r.session.ops) {
		if (op.n == kHostChooseKey) {
			EXPECT_EQ("SJYNC\r", op.text);
		}
	}
}

/* The screen length pages the listing; the title's counts are on the page. */
TEST(PexHost, PagesByTheCallersScreenLength)
{
	struct {
		unsigned lines;
		int beforeFirst;   /* call lines before the first prompt; -1: no prompt */
		int prompts;       /* for 30 calls and the summary */
	} const cases[] = {
		{0, -1, 0},
		{1, 0, 3 + 30},   /* every counted line: title 3, calls; the summary after the last */
		{2, 0, 3 + 30},   /* the prompt and the cursor's row fill it */
		/* The prompt and the row below it take two of the 24 rows. */
		{24, 20, 1},
		{0x10000 - 1, -1, 0},
	};
	for (const auto &c : cases) {
		Entered r = Enter(R(Calls(30), {"/D:-1"}, std::string(60, 'S') + "x", c.lines));
		EXPECT_EQ(0, r.rc);
		EXPECT_EQ(c.prompts, Count(r.session, kHostChooseKey)) << "lines " << c.lines;
		if (c.beforeFirst >= 0) {
			EXPECT_EQ(c.beforeFirst, CallLinesBeforePrompt(r.session.screen)) << "lines " << c.lines;
		}
	}
}

/* The length is read at every line: the host may change it in between. */
TEST(PexHost, TakesANewScreenLengthAtTheNextLine)
{
	Road setup = R(Calls(40), {"/D:-1"}, std::string(10, 'S') + "x", 24);
	setup.resizeTo = 6;
	Entered r = Enter(setup);
	const std::string &screen = r.session.screen;
	EXPECT_EQ(20, CallLinesBeforePrompt(screen));
	/* The prompt line opens the new page of 6: four lines, then a prompt
	 * and the row the cursor waits on. */
	size_t second = screen.find("More [") + 1;
	EXPECT_EQ(4, CallLinesBeforePrompt(screen.substr(second)));
}

/* "N" ends the run at once; the file is closed and the host gets 0. */
TEST(PexHost, ReturnsZeroOnEveryRoadWithTheFileClosed)
{
	struct {
		const char *road;
		Road setup;
		bool summary;      /* the total line was printed */
		int lastOp;        /* the last host function called */
	} const cases[] = {
		{"summary", R(Calls(3), {}, "x", 0), true, kHostWaitKey},
		{"N in the title", R(Calls(3), {}, "N", 2), false, kHostChooseKey},
		{"N in the listing", R(Calls(30), {}, "N", 24), false, kHostChooseKey},
		{"N before the summary", R(Calls(19), {}, "N", 24), false, kHostChooseKey},
		{"missing parameter", R("", {}, "x", 0, true), false, kHostWaitKey},
		{"cannot open", R("", {}, "x", 0, false, "/nonexistent/HISTORY.DAT"), false, kHostWaitKey},
	};
	for (const auto &c : cases) {
		Entered r = Enter(c.setup);
		const Session &ses = r.session;
		EXPECT_EQ(0, r.rc) << c.road;
		EXPECT_EQ(ses.opens, ses.closes) << c.road;
		/* The last call but the closing of the file on the way out. */
		auto last = ses.ops.rbegin();
		while (last != ses.ops.rend() && last->n == kHostClose)
			++last;
		ASSERT_NE(ses.ops.rend(), last);
		EXPECT_EQ(c.lastOp, last->n) << c.road;
		EXPECT_EQ(c.summary, ses.screen.find("Total calls") != std::string::npos) << c.road;
		EXPECT_EQ(std::string::npos, ses.screen.find("HISTORY")) << c.road << ": the path shows";
	}
}

TEST(PexHost, NAtATitlePromptShowsNoCall)
{
	for (unsigned lines : {1u, 2u, 3u}) {
		Entered r = Enter(R(Calls(3), {}, "N", lines));
		EXPECT_EQ(0, r.rc);
		EXPECT_EQ(0, CallLinesBeforePrompt(r.session.screen + "More [")) << lines;
		EXPECT_EQ(1, Count(r.session, kHostChooseKey));
		EXPECT_EQ(0, Count(r.session, kHostRead)) << lines;
		EXPECT_EQ(1, r.session.closes);
	}
}

TEST(PexHost, MessagesOfItsOwn)
{
	Entered missing = Enter(R("", {}, "x", 0, true));
	EXPECT_EQ("\f\n\n\n  Error 001: READ MANUAL.\n  Please Call Sysop{3}\n\n" + std::string(33, ' ') +
			  "Press a key\n",
		  missing.session.screen);
	EXPECT_EQ(0, Count(missing.session, kHostOpen));
	Entered cannot = Enter(R("", {}, "x", 0, false, "/nonexistent/HISTORY.DAT"));
	EXPECT_EQ("\f\n\n\n  The call history cannot be shown.{3}\n\n" + std::string(33, ' ') +
			  "Press a key\n",
		  cannot.session.screen);
}

} // namespace
