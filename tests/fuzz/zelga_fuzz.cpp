/*
 * libFuzzer target for the listing: the core with the console's services
 * and texts, run through the recording terminal.  An input is
 *
 *   byte 0    the page length: lines counted before the prompt (22 on the console)
 *   byte 1    o, the number of option bytes after the header
 *   byte 2    k, the number of key bytes after the options
 *   o bytes   the arguments after the path, one per line (LF or NUL ends one)
 *   k bytes   the keys, one taken at each prompt or wait
 *   the rest  the history file
 *
 * A header byte missing reads as 0, a piece cut short keeps what there is.
 * Besides what the sanitizers see, every run must show only call lines and
 * prompts before the summary; each call line of the fixed shape and equal
 * to what the C library's printf makes of its record; the calls that the
 * options select as the README and core_test have it, in order; a prompt wherever the
 * pager fills a page, answered as the keys say; a total equal to the call
 * lines shown; and an end through EndRun, or for want of a key.  A broken
 * rule is told on stderr and aborts, so that libFuzzer keeps the input.
 */
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "recording_terminal.h"
#include "edition.h"
#include "log_calls.h"
#include "terminal.h"

/* The console's formats (console/texts.cpp), as literals for the C library. */
#define PREFIX_FORMAT "%2d/%2.2d/%4d %2d:%2.2d %d:%d/%d.%d "
#define NAME_FORMAT "%-42.42s\n"

namespace {

enum { kRecord = 102, kName = 21, kNameBytes = 80, kNameField = 42, kPrefixMin = 35 };

struct Input {
	unsigned pageLimit = 0;
	std::vector<std::string> args;   /* after the path */
	std::string keys;
	const uint8_t *history = nullptr;
	size_t historySize = 0;
};

/* What the README's options select. */
struct Selection {
	long maxCalls = LONG_MAX;
	long days = 365;        /* < 0: any */
	bool reverse = false;
};

/* The answers the keys give, prompt by prompt, and how the run must end. */
struct Answers {
	std::vector<char> at;   /* 0: no key was left */
	int status = -99;       /* not ended yet */
};

[[noreturn]] void Fail(const char *what, const std::string &detail = "")
{
	std::fprintf(stderr, "zelga_fuzz: %s\n", what);
	if (!detail.empty())
		std::fprintf(stderr, "  %s\n", Escaped(detail).c_str());
	std::abort();
}

/* The model below prints lines as the console does; it must still do. */
void CheckModel()
{
	static bool checked;
	if (checked)
		return;
	checked = true;
	if (std::strcmp(kLinePrefix, PREFIX_FORMAT) != 0 ||
	    std::strcmp(kNameFormat, NAME_FORMAT) != 0 || MSG2[0] != '\n')
		Fail("the console's line formats or total label changed: update zelga_fuzz");
}

Input Split(const uint8_t *data, size_t size)
{
	Input in;
	size_t at = 0;
	auto byte = [&]() -> unsigned { return at < size ? data[at++] : 0; };
	in.pageLimit = byte();
	size_t nOptions = byte();
	size_t nKeys = byte();
	auto take = [&](size_t n) {
		n = n < size - at ? n : size - at;
		std::string s(reinterpret_cast<const char *>(data + at), n);
		at += n;
		return s;
	};
	std::string options = take(nOptions);
	in.keys = take(nKeys);
	in.history = data + at;
	in.historySize = size - at;
	if (!options.empty()) {
		std::string arg;
		for (char c : options) {
			if (c == '\n' || c == '\0') {
				in.args.push_back(arg);
				arg.clear();
			} else {
				arg += c;
			}
		}
		in.args.push_back(arg);
	}
	return in;
}

/* C's atoi, but a value too large is taken as the largest int32_t. */
int32_t Number(const char *s)
{
	while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
		s++;
	bool negative = *s == '-';
	if (*s == '-' || *s == '+')
		s++;
	int64_t v = 0;
	for (; *s >= '0' && *s <= '9'; s++)
		if ((v = v * 10 + (*s - '0')) > INT64_C(1) << 32)
			v = INT64_C(1) << 32;
	v = negative ? -v : v;
	return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

Selection ReadOptions(const std::vector<std::string> &args)
{
	Selection sel;
	for (const std::string &a : args) {
		if (a.size() < 2 || a[0] != '/')
			continue;
		/*
		 * The byte after the letter separates; the value follows it and
		 * is read from its first 79 bytes (as core_test pins it).
		 */
		std::string value = a.size() > 3 ? a.substr(3, 79) : "";
		char letter = a[1] >= 'a' && a[1] <= 'z' ? static_cast<char>(a[1] - 'a' + 'A') : a[1];
		if (letter == 'N') {
			int32_t n = Number(value.c_str());
			sel.maxCalls = n >= 1 ? n : LONG_MAX;
		} else if (letter == 'D') {
			sel.days = Number(value.c_str());
		} else if (letter == 'R') {
			sel.reverse = true;
		}
	}
	return sel;
}

int Field(const uint8_t *rec, int off)
{
	return static_cast<int16_t>(static_cast<uint16_t>(rec[off] | rec[off + 1] << 8));
}

/* The records listed, in order: whole records only, within the limits. */
std::vector<size_t> Selected(const Selection &sel, const Input &in)
{
	std::vector<size_t> v;
	size_t n = in.historySize / kRecord;
	long runs = 0;
	int lastDay = 0;
	for (size_t i = 0; i < n && static_cast<long>(v.size()) < sel.maxCalls; i++) {
		size_t k = sel.reverse ? n - 1 - i : i;
		int day = Field(in.history + k * kRecord, 4);
		if (v.empty() || day != lastDay) {
			if (sel.days >= 0 && runs == sel.days)
				break;
			runs++;
			lastDay = day;
		}
		v.push_back(k);
	}
	return v;
}

/* The line a record makes: the prefix padded to 35, the cleaned name in 42. */
std::string CallLine(const uint8_t *rec)
{
	char prefix[80];
	std::snprintf(prefix, sizeof prefix, PREFIX_FORMAT, Field(rec, 4), Field(rec, 2),
		      Field(rec, 0), Field(rec, 6), Field(rec, 8), Field(rec, 12),
		      Field(rec, 14), Field(rec, 16), Field(rec, 18));
	std::string line = prefix;
	if (line.size() < kPrefixMin)
		line.resize(kPrefixMin, ' ');
	char name[kNameBytes + 1];
	size_t n = 0;
	for (; n < kNameBytes && rec[kName + n] != 0; n++) {
		unsigned char c = rec[kName + n];
		name[n] = c < 0x20 || c >= 0x80 ? ' ' : static_cast<char>(c);
	}
	name[n] = 0;
	char field[kNameField + 2];
	std::snprintf(field, sizeof field, NAME_FORMAT, name);
	return line + field;
}

/* The fixed shape, whatever the record held. */
void CheckShape(const std::string &line)
{
	if (line.size() < kPrefixMin + kNameField + 1 || line.back() != '\n')
		Fail("a call line shorter than 35 + 42 bytes and a line end", line);
	size_t nameAt = line.size() - 1 - kNameField;
	for (size_t i = 0; i < nameAt; i++)
		if (std::strchr("0123456789-/:. ", line[i]) == nullptr || line[i] == 0)
			Fail("a byte in the date, time or address that no number prints", line);
	if (line[nameAt - 1] != ' ')
		Fail("no blank between the address and the name", line);
	for (size_t i = nameAt; i < nameAt + kNameField; i++) {
		unsigned char c = static_cast<unsigned char>(line[i]);
		if (c < 0x20 || c >= 0x80)
			Fail("a byte of the name that could drive the terminal", line);
	}
}

/*
 * The answers the keys give as the README has them, prompt by prompt,
 * then the last wait; any key wait after an answer that ends the run is
 * a fault.  All prompts come before the one wait at the end.
 */
Answers Answer(const std::string &keys, int prompts, int waits)
{
	Answers a;
	size_t next = 0;
	for (int p = 0; p < prompts + waits; p++) {
		if (a.status != -99)
			Fail("a key wait after the run should have ended");
		if (p == prompts) {
			a.status = next < keys.size() ? 0 : -1;
			break;
		}
		char got = 0;
		while (got == 0 && next < keys.size()) {
			char c = keys[next++];
			if (c >= 'a' && c <= 'z')
				c = static_cast<char>(c - 'a' + 'A');
			if (c != 0 && std::strchr("SJYNC\r", c))
				got = c;
		}
		a.at.push_back(got);
		if (got == 0 || got == 'N')
			a.status = got ? 0 : -1;
	}
	return a;
}

std::string PromptText()
{
	return std::string(MSG5) + "[" + MSG6 + "," + MSG7 + "," + MSG8 + "]\n";
}

/* Where the run is in its prompts while the screen is read. */
struct Pages {
	const Answers &answers;
	size_t prompts = 0;
	bool paging = true;
};

/* A prompt at pos: it must be allowed, and an answer that ends leaves nothing after. */
void TakePrompt(Pages &pg, const std::string &screen, size_t after)
{
	if (!pg.paging)
		Fail("a prompt after C was answered", screen.substr(0, after));
	char a = pg.prompts < pg.answers.at.size() ? pg.answers.at[pg.prompts] : 0;
	pg.prompts++;
	if (a == 'C')
		pg.paging = false;
	if ((a == 'N' || a == 0) && after != screen.size())
		Fail("output after a prompt that ended the run", screen.substr(after));
}

/* The rows of the summary: its line ends, those of the texts included. */
size_t SummaryRows()
{
	size_t rows = 9;
	for (const char *t : {MSG2, MSG4})
		for (const char *p = t; *p; p++)
			rows += *p == '\n';
	return rows;
}

/*
 * A prompt on a page that is not full is the one before the summary:
 * after the last call, on a page holding more than the prompt, when the
 * rows left cannot hold the summary (never split by a prompt), whose
 * key line stands where the prompt would: two rows past the limit.
 */
bool SummaryPrompt(const Input &in, const Pages &pg, const std::string &screen, size_t after,
		   size_t onPage, bool allShown)
{
	size_t counted = pg.prompts == 0 ? onPage : onPage + 1;
	bool summaryNext = after == screen.size() || screen[after] == '\n';
	return allShown && summaryNext && counted > 1 && counted + SummaryRows() > in.pageLimit + 2;
}

/* The listing up to the summary; returns where the summary starts. */
size_t CheckListing(const Input &in, Pages &pg, const std::string &screen, size_t &shown)
{
	const std::string prompt = PromptText();
	const std::vector<size_t> want = Selected(ReadOptions(in.args), in);
	const size_t first = in.pageLimit + 1;
	const size_t later = in.pageLimit > 1 ? in.pageLimit : 1;  /* the prompt is line 1 */
	size_t pos = 0, onPage = 0;
	while (pos < screen.size() && screen[pos] != '\n') {
		if (screen.compare(pos, prompt.size(), prompt) == 0) {
			if (onPage != (pg.prompts == 0 ? first : later) &&
			    !SummaryPrompt(in, pg, screen, pos + prompt.size(), onPage,
					   shown == want.size()))
				Fail("a prompt where the page is not full", screen.substr(0, pos));
			pos += prompt.size();
			TakePrompt(pg, screen, pos);
			onPage = 0;
			continue;
		}
		size_t end = screen.find('\n', pos);
		if (end == std::string::npos)
			Fail("a line with no end", screen.substr(pos));
		std::string line = screen.substr(pos, end + 1 - pos);
		CheckShape(line);
		if (shown >= want.size())
			Fail("a call line past the calls the options select", line);
		std::string expected = CallLine(in.history + want[shown] * kRecord);
		if (line != expected)
			Fail("a call line that is not its record's", line + " | expected " + expected);
		shown++;
		onPage++;
		pos = end + 1;
	}
	if (pg.paging && onPage >= (pg.prompts == 0 ? first : later))
		Fail("a full page with no prompt", screen.substr(0, pos));
	size_t counted = pg.prompts == 0 ? onPage : onPage + 1;
	if (pg.paging && pos < screen.size() && counted > 1 && counted + SummaryRows() > in.pageLimit + 2)
		Fail("a summary the page cannot hold, with no prompt before it", screen.substr(0, pos));
	if (pos < screen.size() && shown != want.size())
		Fail("the summary before all selected calls were shown",
		     std::to_string(shown) + " of " + std::to_string(want.size()));
	return pos;
}

/* The summary, whole and with no prompt: its total, its banner and its last line. */
void CheckSummary(const std::string &screen, size_t pos, size_t shown, bool waited)
{
	const std::string prompt = PromptText();
	if (screen.find(prompt, pos) != std::string::npos)
		Fail("a prompt inside the summary", screen.substr(0, screen.find(prompt, pos)));
	std::string text = screen.substr(pos);
	std::string head = std::string(MSG2) + " " + std::to_string(shown);
	if (text.compare(0, head.size(), head) != 0 ||
	    (text.size() > head.size() && text[head.size()] >= '0' && text[head.size()] <= '9'))
		Fail("the total is not the number of call lines shown",
		     std::to_string(shown) + " lines, summary: " + text);
	if (!waited)
		return;
	std::string banner = head + "\n\n" + kNameLine + kNotice + kAuthor + kVersionLine;
	std::string last = std::string(MSG4) + "\n";
	if (text.compare(0, banner.size(), banner) != 0 || text.size() < last.size() ||
	    text.compare(text.size() - last.size(), last.size(), last) != 0)
		Fail("the summary is not the total, the banner and the press-a-key line", text);
}

void Check(const Input &in, const Listed &r)
{
	if (!r.opened)
		Fail("the history file could not be opened");
	if (r.waits > 1)
		Fail("more than the one wait at the end", r.trace);
	Answers answers = Answer(in.keys, r.prompts, r.waits);
	if (answers.status == -99)
		Fail("the run ended without its last wait or a prompt that ends it", r.trace);
	if (r.status != answers.status)
		Fail("the run ended with the wrong status",
		     std::to_string(r.status) + ", not " + std::to_string(answers.status));

	Pages pg{answers};
	size_t shown = 0;
	size_t summary = CheckListing(in, pg, r.screen, shown);
	bool waited = r.waits == 1;
	if (summary == r.screen.size()) {
		if (waited || r.prompts == 0)
			Fail("no summary, yet the run did not end at a prompt", r.screen);
	} else {
		CheckSummary(r.screen, summary, shown, waited);
	}
	if (pg.prompts != answers.at.size())
		Fail("prompts on the screen and key waits differ", r.trace);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static MemFile history = MakeMemFile("history");
	/* The records' listing is what is checked: a file of text is read as
	 * records too, not refused as no binkd log. */
	gLogOptions.input = LogInput::kHistory;
	CheckModel();
	Input in = Split(data, size);
	Fill(history, in.history, in.historySize);

	std::vector<std::string> args = {history.path};
	args.insert(args.end(), in.args.begin(), in.args.end());
	Script script;
	script.keys = in.keys;
	script.pageLimit = static_cast<uint16_t>(in.pageLimit);
	Listed r = RunListing(args, script);
	Check(in, r);
	return 0;
}
