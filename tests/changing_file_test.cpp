/*
 * Both editions listing a history file that changes on disk while the
 * run waits at a prompt, as it does while the mailer appends to it, cuts
 * it short or writes it anew.  Each case changes the file at chosen
 * prompts and keeps a model of the bytes the run may read while each
 * page is listed; every call line is then checked against it: a line is
 * one whole record of the file as it stood while its page was read,
 * never part of a record, a mixture of two, or one the file no longer
 * holds.  The listing ends at the last record of the file as measured at
 * the start or at the first record no longer whole, and the total counts
 * the lines shown.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "case_names.h"
#include "fixture.h"
#include "on_pty.h"

namespace {

using named_cases::operator<<;

constexpr int64_t kRec = 102;

struct Edition {
	const char *what;
	std::vector<std::string> argv;   /* the program and what comes before the file */
	const char *prompt, *next, *total, *pressKey;
};

const Edition kConsole = {"Console", {ZELGA_BIN},
			  "Mas [S,n,c]", "s", "Total llamadas", "Pulsa una tecla para continuar"};
const Edition kPlugIn = {"PlugIn", {PEXHOST_BIN, "--color", "never", ZELGAPEX},
			 "More [Y,n,c]", "y", "Total calls", "Press a key to continue"};
/* A page of three calls puts a page end next to nearly every edge of the
 * host's stdio buffer: a record read partly before a wait and partly
 * after it would show as a mixture. */
const Edition kPlugInShortPages = {"PlugInShortPages",
				   {PEXHOST_BIN, "--color", "never", "--lines", "4", ZELGAPEX},
				   "More [Y,n,c]", "y", "Total calls", "Press a key to continue"};

/* The history file, and which bytes the run may be reading. */
struct History {
	std::string path;
	std::string atPath;     /* the file at the path */
	std::string opened;     /* the file the run opened, once another is renamed over it */
	bool replaced = false;
	std::string mailer;     /* all the mailer will have written, a chunk at a time */
	size_t written = 0;
};

void Fail(const char *what, const std::string &path)
{
	ADD_FAILURE() << what << " " << path << ": " << std::strerror(errno);
}

void Changed(History &h)
{
	if (!h.replaced)
		h.opened = h.atPath;
}

/* The mailer writes its next n bytes, as a write of its own. */
void Append(History &h, size_t n)
{
	const std::string chunk = h.mailer.substr(h.written, n);
	int fd = open(h.path.c_str(), O_WRONLY | O_APPEND);
	if (fd < 0 || write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
		Fail("append to", h.path);
	if (fd >= 0)
		close(fd);
	h.written += chunk.size();
	h.atPath += chunk;
	Changed(h);
}

void CutTo(History &h, int64_t size)
{
	if (truncate(h.path.c_str(), size) != 0)
		Fail("truncate", h.path);
	h.atPath.resize(static_cast<size_t>(size));
	Changed(h);
}

/* The same file written again from its start; with `shorten`, cut to what is written. */
void WriteOver(History &h, const std::string &bytes, bool shorten)
{
	int fd = open(h.path.c_str(), O_WRONLY | (shorten ? O_TRUNC : 0));
	if (fd < 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
		Fail("write over", h.path);
	if (fd >= 0)
		close(fd);
	if (shorten)
		h.atPath = bytes;
	else
		h.atPath.replace(0, bytes.size(), bytes);
	Changed(h);
}

/* Another file renamed over the path: the run may go on with the one it opened. */
void ReplaceWith(History &h, const std::string &bytes)
{
	const std::string other = h.path + ".new";
	FILE *f = std::fopen(other.c_str(), "wb");
	if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
		Fail("write", other);
	if (f)
		std::fclose(f);
	if (rename(other.c_str(), h.path.c_str()) != 0)
		Fail("rename onto", h.path);
	h.replaced = true;
	h.atPath = bytes;
}

/* The g-th rewrite of the file: every field differs from the first
 * writing's and from every other rewrite's, so a line made of two
 * records cannot pass for either. */
std::string Generation(int g, int64_t n)
{
	std::vector<Call> calls;
	for (int64_t i = 0; i < n; i++) {
		Call c;
		c.year = 2000 + g;
		c.month = 1 + g % 12;
		c.day = 10 + g % 18;
		c.hour = 10 + g % 14;
		c.minute = 30 + g % 30;
		c.zone = 3;
		c.net = 900 + g;
		c.node = static_cast<int>(i);
		c.point = 1 + g;
		c.name = "Rewrite " + std::to_string(g) + " record " + std::to_string(i);
		calls.push_back(c);
	}
	return Records(calls);
}

/* What happens to the file while the run waits. */
enum class Change {
	kAppend,          /* at the first three prompts, three chunks of `bytes` each */
	kCut,             /* at the first prompt, cut to `records` records and `bytes` */
	kCutPastNext,     /* at the second, cut `records` records past the next one, and `bytes` */
	kRewriteShorter,  /* at the first, written anew: `records` past the next, `bytes` of one more */
	kOverwrite,       /* at every prompt, written over in place by other records */
	kRename,          /* at the first two, another file renamed over it */
};

struct Case {
	const char *what;
	bool newestFirst;
	int calls;      /* whole records when the run starts */
	size_t tail;    /* bytes of the next record already written then */
	Change change;
	int64_t records;
	int64_t bytes;
};

/* ---- What the run printed ---- */

/* The text with the terminal's sequences, carriage returns and runs of
 * blanks taken out: both editions pad their lines their own way. */
std::string Canon(const std::string &line)
{
	std::string s;
	for (size_t i = 0; i < line.size(); i++) {
		char c = line[i];
		if (c == '\033' && i + 1 < line.size() && line[i + 1] == '[') {
			for (i += 2; i < line.size() && !(line[i] >= 0x40 && line[i] <= 0x7e); i++) {
			}
			continue;
		}
		if (c == '\r' || c == '\f')
			continue;
		if (c == ' ' && (s.empty() || s.back() == ' '))
			continue;
		s += c;
	}
	while (!s.empty() && s.back() == ' ')
		s.pop_back();
	return s;
}

bool IsCallLine(const std::string &canon)
{
	static const std::regex call(R"(^-?\d+/-?\d+/-?\d+ -?\d+:-?\d+ -?\d+:-?\d+/-?\d+\.-?\d+( |$))");
	return std::regex_search(canon, call);
}

std::vector<std::string> Lines(const std::string &out)
{
	std::vector<std::string> lines;
	size_t from = 0;
	for (size_t nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1)
		lines.push_back(Canon(out.substr(from, nl - from)));
	lines.push_back(Canon(out.substr(from)));
	return lines;
}

long CallLinesIn(const std::string &out)
{
	long n = 0;
	for (const std::string &l : Lines(out))
		n += IsCallLine(l);
	return n;
}

/* ---- What it may print ---- */

/* Whole as far as a listing goes: the last byte of a record is never
 * read, so a record short of only that byte shows all the same. */
bool Whole(const std::string &file, int64_t k)
{
	return static_cast<int64_t>(file.size()) >= k * kRec + kRec - 1;
}

int Field(const std::string &file, int64_t k, int off)
{
	const size_t at = static_cast<size_t>(k * kRec + off);
	return static_cast<int16_t>(static_cast<uint16_t>(
		static_cast<unsigned char>(file[at]) | static_cast<unsigned char>(file[at + 1]) << 8));
}

/* Record k of the file as a call line shows it, after Canon. */
std::string Shown(const std::string &file, int64_t k)
{
	char prefix[96];
	std::snprintf(prefix, sizeof prefix, "%d/%02d/%d %d:%02d %d:%d/%d.%d ", Field(file, k, 4),
		      Field(file, k, 2), Field(file, k, 0), Field(file, k, 6), Field(file, k, 8),
		      Field(file, k, 12), Field(file, k, 14), Field(file, k, 16), Field(file, k, 18));
	std::string line = prefix;
	/* The name: 80 bytes up to a NUL, shown in 42 columns. */
	for (int i = 21; i < 101 && i < 21 + 42; i++) {
		unsigned char c = static_cast<unsigned char>(file[static_cast<size_t>(k * kRec + i)]);
		if (c == 0)
			break;
		line += c < 0x20 || c >= 0x80 ? ' ' : static_cast<char>(c);
	}
	return Canon(line);
}

/* The files the run may be reading now. */
std::vector<std::string> Readable(const History &h)
{
	if (h.replaced)
		return {h.opened, h.atPath};
	return {h.atPath};
}

/*
 * Walks the output up to the total line: each call line against what
 * its page may show, then the end of the listing and its count.
 * pages[p] is what may be read after p prompts.
 */
void CheckListing(const std::string &out, const Edition &e, bool newestFirst, int64_t atStart,
		  const std::vector<std::vector<std::string>> &pages)
{
	size_t page = 0;
	int64_t listed = 0;
	long total = -1;
	for (const std::string &l : Lines(out)) {
		/* The total line may have a prompt after it on the same line. */
		if (l.find(e.total) != std::string::npos) {
			const size_t eq = l.find('=');
			total = eq == std::string::npos ? -1 : std::atol(l.c_str() + eq + 1);
			break;
		}
		if (l.find(e.prompt) != std::string::npos) {
			page++;
			continue;
		}
		if (!IsCallLine(l))
			continue;
		ASSERT_LT(listed, atStart) << "more calls than the file had at the start: " << l;
		ASSERT_LT(page, pages.size()) << "more prompts than were answered";
		const int64_t k = newestFirst ? atStart - 1 - listed : listed;
		bool fits = false;
		std::string could;
		for (const std::string &file : pages[page])
			if (Whole(file, k)) {
				fits = fits || Shown(file, k) == l;
				could += "\n  " + Shown(file, k);
			}
		ASSERT_TRUE(fits) << "call " << listed << " (record " << k << ", page " << page
				  << "):\n  " << l << "\nwhere the file holds:"
				  << (could.empty() ? std::string("\n  no whole record") : could);
		listed++;
	}
	ASSERT_GE(total, 0) << "no total line";
	EXPECT_EQ(total, listed) << "the total does not count the lines shown";
	if (listed < atStart) {
		ASSERT_LT(page, pages.size());
		const int64_t k = newestFirst ? atStart - 1 - listed : listed;
		bool cut = false;
		for (const std::string &file : pages[page])
			cut = cut || !Whole(file, k);
		EXPECT_TRUE(cut) << "stopped after " << listed << " calls, at record " << k
				 << ", which is whole";
	}
}

/* Waits for the run's next key wait after `from`: a page prompt or the
 * press-a-key line, each ended by a line end. */
testing::AssertionResult NextWait(OnPty &z, const Edition &e, size_t from, size_t &at,
				  bool &isPrompt)
{
	for (;;) {
		const size_t p = z.out.find(e.prompt, from), k = z.out.find(e.pressKey, from);
		if (p != std::string::npos || k != std::string::npos) {
			isPrompt = p < k;
			at = isPrompt ? p : k;
			return testing::AssertionSuccess();
		}
		size_t more;
		testing::AssertionResult got = z.WaitFor("\n", z.out.size(), more);
		if (!got)
			return got;
	}
}

/* Case c's change at prompt p (from 0); `next` is the record the run reads next. */
void ChangeAt(History &h, const Case &c, int p, int64_t next)
{
	const int64_t whole = static_cast<int64_t>(h.atPath.size()) / kRec;
	switch (c.change) {
	case Change::kAppend:
		for (int i = 0; p < 3 && i < 3; i++)
			Append(h, static_cast<size_t>(c.bytes));
		break;
	case Change::kCut:
		if (p == 0)
			CutTo(h, c.records * kRec + c.bytes);
		break;
	case Change::kCutPastNext:
		if (p == 1)
			CutTo(h, (next + c.records) * kRec + c.bytes);
		break;
	case Change::kRewriteShorter:
		if (p == 0)
			WriteOver(h, Generation(1, next + c.records + 1).substr(
					     0, static_cast<size_t>((next + c.records) * kRec + c.bytes)),
				  true);
		break;
	case Change::kOverwrite:
		WriteOver(h, Generation(p + 1, whole), false);
		break;
	case Change::kRename:
		if (p < 2)
			ReplaceWith(h, Generation(p + 1, whole));
		break;
	}
}

/* One case on one edition: the file changed at its prompts, every page answered. */
void RunCase(const Edition &e, const Case &c)
{
	TempDir dir;
	History h;
	h.mailer = Records(Numbered(c.calls + 60));
	h.written = static_cast<size_t>(c.calls * kRec) + c.tail;
	h.atPath = h.mailer.substr(0, h.written);
	h.opened = h.atPath;
	h.path = dir.Write("HISTORY.DAT", h.atPath);

	std::vector<std::string> argv = e.argv;
	argv.push_back(h.path);
	if (c.newestFirst)
		argv.push_back("/R");
	OnPty z;
	ASSERT_TRUE(z.Start(argv));

	std::vector<std::vector<std::string>> pages = {Readable(h)};
	size_t from = 0;
	for (int p = 0;; p++) {
		size_t at;
		bool isPrompt;
		ASSERT_TRUE(NextWait(z, e, from, at, isPrompt));
		ASSERT_TRUE(z.WaitForKeyWait());
		if (!isPrompt) {
			/* A prompt may still follow the press-a-key line: its key,
			 * then one for the last wait.  Keys typed ahead wait their
			 * turn, and at the last wait any key will do. */
			z.Send(e.next);
			z.Send("x");
			break;
		}
		const int64_t listed = CallLinesIn(z.out.substr(0, at));
		ChangeAt(h, c, p, c.newestFirst ? c.calls - 1 - listed : listed);
		pages.push_back(Readable(h));
		z.Send(e.next);
		from = at + std::strlen(e.prompt);
	}
	ASSERT_TRUE(z.WaitForEnd());
	EXPECT_TRUE(WIFEXITED(z.status) && WEXITSTATUS(z.status) == 0) << StatusText(z.status);
	CheckListing(z.out, e, c.newestFirst, c.calls, pages);
	if (testing::Test::HasFailure())
		ADD_FAILURE() << "output:\n" << z.out;
}

/* ---- The cases ---- */

/* 80 calls: at least three page prompts in both editions. */
const Case kGrowing[] = {
	{"AppendedByteByByte", false, 80, 50, Change::kAppend, 0, 1},
	{"AppendedIn50ByteChunks", false, 80, 50, Change::kAppend, 0, 50},
	{"AppendedInWholeRecords", false, 80, 0, Change::kAppend, 0, kRec},
	{"AppendedIn50ByteChunksNewestFirst", true, 80, 50, Change::kAppend, 0, 50},
	{"AppendedInWholeRecordsNewestFirst", true, 80, 0, Change::kAppend, 0, kRec},
};

const Case kShrinking[] = {
	{"CutBehindToARecordEdge", false, 80, 0, Change::kCut, 10, 0},
	{"CutBehindIntoARecord", false, 80, 0, Change::kCut, 10, 50},
	{"CutToNothing", false, 80, 0, Change::kCut, 0, 0},
	{"CutAheadToARecordEdge", false, 80, 0, Change::kCutPastNext, 3, 0},
	{"CutAheadIntoARecord", false, 80, 0, Change::kCutPastNext, 3, 50},
	/* Short of the one byte never read: still listed. */
	{"CutAheadOneByteShort", false, 80, 0, Change::kCutPastNext, 3, kRec - 1},
	{"CutIntoTheNextNewestFirst", true, 80, 0, Change::kCutPastNext, 0, 50},
	{"CutOneByteShortOfTheNextNewestFirst", true, 80, 0, Change::kCutPastNext, 0, kRec - 1},
	{"CutBelowTheNextNewestFirst", true, 80, 0, Change::kCutPastNext, -5, 0},
	{"CutToNothingNewestFirst", true, 80, 0, Change::kCut, 0, 0},
	{"RewrittenShorterWithAHalfRecord", false, 80, 0, Change::kRewriteShorter, 2, 50},
};

/* 150 calls: six page ends or more, each at another offset in a block. */
const Case kRewritten[] = {
	{"OverwrittenInPlace", false, 150, 0, Change::kOverwrite, 0, 0},
	{"OverwrittenInPlaceNewestFirst", true, 150, 0, Change::kOverwrite, 0, 0},
	{"RenamedOver", false, 80, 0, Change::kRename, 0, 0},
	{"RenamedOverNewestFirst", true, 80, 0, Change::kRename, 0, 0},
};

using Param = std::tuple<Edition, Case>;

class ChangingFile : public testing::TestWithParam<Param> {};

TEST_P(ChangingFile, ListsOnlyWholeRecordsOfTheFileAsRead)
{
	RunCase(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

const Edition kEditions[] = {kConsole, kPlugIn};

INSTANTIATE_TEST_SUITE_P(Growing, ChangingFile,
	testing::Combine(testing::ValuesIn(kEditions), testing::ValuesIn(kGrowing)), ByWhat());
INSTANTIATE_TEST_SUITE_P(Shrinking, ChangingFile,
	testing::Combine(testing::ValuesIn(kEditions), testing::ValuesIn(kShrinking)), ByWhat());
INSTANTIATE_TEST_SUITE_P(Rewritten, ChangingFile,
	testing::Combine(testing::Values(kConsole, kPlugIn, kPlugInShortPages),
			 testing::ValuesIn(kRewritten)),
	ByWhat());

} // namespace
