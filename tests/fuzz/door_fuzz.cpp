/*
 * libFuzzer target for what pexhost reads from outside as a door: the
 * drop file the BBS wrote (host/dropfile.cpp) and the bytes a telnet
 * client sends (host/telnet.cpp).  The input's first byte picks which:
 * even, a drop file; odd, a telnet stream.  The rest is the file or the
 * stream.
 *
 * A drop file: bits 1 to 4 of the first byte pick the file's name (each
 * layout's, in a few cases, and names that are none) and bits 5 to 7
 * its directory (none, a plain one, one named like a layout, one with
 * printf's conversions in it, one long enough to cut the warnings, a DOS
 * one, whose backslashes are no separators here).  The text is parsed
 * from the heap with exactly its bytes, into error buffers on the heap
 * with exactly their capacities, 0 and 1 among them: every capacity must
 * give the same outcome, the message cut to it.  A file read must have
 * every field in its range, its names and warnings fit and clean, each
 * warning "PATH:LINE: why" for a line its layout reads, and the error
 * buffer left alone; a file refused must give "PATH:LINE: why" or
 * "PATH: why" and leave the fields alone.  Line 14 of a DOOR.SYS is the
 * caller's password: it must be in no warning, message or name, and the
 * outcome must not change when it is replaced.
 *
 * A telnet stream: bit 1 of the first byte set, no function is given
 * for the window's height.  The stream goes through TelnetByte byte by
 * byte after TelnetStart, standard output captured.  The keys, the
 * heights reported and the bytes sent must be what a model of the
 * protocol makes of the stream: RFC 854's commands, RFC 1073's window
 * size and RFC 1143's option states, with the host doing ECHO and SGA
 * itself and wanting NAWS of the client, and refusing every other
 * option.
 *
 * A broken rule is told on stderr and aborts, so that libFuzzer keeps
 * the input.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dropfile.h"
#include "harness.h"
#include "output.h"
#include "telnet.h"

extern const char kProgram[] = "door_fuzz";

namespace {

[[noreturn]] void Fail(const char *what, const std::string &detail)
{
	std::fprintf(stderr, "door_fuzz: %s: %s\n", what, detail.c_str());
	std::abort();
}

/* ---- Drop files ---- */

enum : int { kByContent = -1 };
enum : size_t { kWholeErr = 1024, kPasswordLine = 14, kNeedle = 16 };
/* What the buffers hold before a parse, so that what it wrote is seen. */
const char kFill = '\x7e';

const struct {
	const char *name;
	int layout;   /* a DropLayout, or kByContent */
} kNames[16] = {
	{"door32.sys", kDoor32Sys},  {"DOOR32.SYS", kDoor32Sys}, {"DOOR.SYS", kDoorSys},
	{"door.sys", kDoorSys},      {"Door.Sys", kDoorSys},     {"chain.txt", kChainTxt},
	{"CHAIN.TXT", kChainTxt},    {"dorinfo1.def", kDorinfoDef}, {"DORINFO9.DEF", kDorinfoDef},
	{"DORINFOA.DEF", kDorinfoDef}, {"drop.txt", kByContent}, {"dorinfo.def", kByContent},
	{"DOOR.SYS.BAK", kByContent}, {"door32.sy", kByContent}, {"", kByContent},
	{"DROP", kByContent},
};

const char *const kDirs[8] = {
	"",
	"/bbs/node1/",
	"DOOR.SYS/",
	"/srv/%s%n%d%%/",
	("/home/bbs/a-long-way-down/to-the-node-directory/of-a-board-with-many-nodes/"
	 "and-a-sysop-fond-of-long-names/"),
	"C:\\BBS\\NODE1\\",
	"./",
	"/var/spool/bbs/node255/",
};

/* Capacities of the error buffer besides the whole one. */
const size_t kCaps[] = {0, 1, 2, 7, 33, kDropTextSize};

/* The lines each layout's fields come from, by DropLayout. */
const std::vector<long> kReadLines[] = {
	{1, 2, 6, 7, 9, 10, 11},
	{1, 4, 10, 18, 19, 20, 21, 36},
	{2, 3, 9, 10, 14, 16},
	{4, 7, 8, 10, 12},
};

const char *const kLayoutNames[] = {"DOOR32.SYS", "DOOR.SYS", "CHAIN.TXT", "DORINFOn.DEF"};

/* A line of the file: where it is in the text. */
struct Span {
	size_t at, n;
};

/* The file's lines: ended by LF, CR LF or a lone CR, the file by a DOS ^Z. */
std::vector<Span> Lines(const std::string &text)
{
	size_t end = text.find('\x1a');
	if (end == std::string::npos)
		end = text.size();
	std::vector<Span> lines;
	size_t start = 0;
	for (size_t i = 0; i < end; i++) {
		char c = text[i];
		if (c != '\r' && c != '\n')
			continue;
		lines.push_back({start, i - start});
		if (c == '\r' && i + 1 < end && text[i + 1] == '\n')
			i++;
		start = i + 1;
	}
	if (start < end)
		lines.push_back({start, end - start});
	return lines;
}

/* What one parse gave: the outcome, the fields' bytes and the error buffer's bytes. */
struct Outcome {
	DropRead read;
	DropFile d;          /* meaningful only when read */
	std::string fields;  /* the whole DropFile as bytes, read or not */
	std::string err;     /* the whole error buffer */
};

Outcome Parse(const std::string &path, const std::string &text, size_t cap)
{
	std::unique_ptr<char[]> p(new char[path.size() + 1]);
	std::memcpy(p.get(), path.c_str(), path.size() + 1);
	std::unique_ptr<char[]> t(new char[text.size()]);
	std::memcpy(t.get(), text.data(), text.size());
	std::unique_ptr<char[]> e(new char[cap]);
	std::memset(e.get(), kFill, cap);
	/* Raw bytes, not a DropFile: the fill is no value of its enums. */
	std::unique_ptr<unsigned char[]> raw(new unsigned char[sizeof(DropFile)]);
	std::memset(raw.get(), kFill, sizeof(DropFile));
	DropFile *d = reinterpret_cast<DropFile *>(raw.get());
	Outcome o = {};
	o.read = ParseDropFile(p.get(), t.get(), text.size(), *d, e.get(), cap);
	o.fields.assign(reinterpret_cast<const char *>(raw.get()), sizeof(DropFile));
	o.err.assign(e.get(), cap);
	if (o.read == kDropRead)
		std::memcpy(&o.d, raw.get(), sizeof(DropFile));
	return o;
}

/* The text of a buffer of size bytes, which must hold its NUL. */
std::string Within(const char *s, size_t size, const char *what)
{
	size_t n = strnlen(s, size);
	if (n == size)
		Fail(what, "no NUL within its " + std::to_string(size) + " bytes: \"" +
				   Escaped(std::string(s, size)) + "\"");
	return std::string(s, n);
}

bool Clean(const std::string &s)
{
	for (unsigned char c : s)
		if (c < 0x20 || c == 0x7f)
			return false;
	return true;
}

/*
 * "PATH:LINE: why", or "PATH: why" when lines is null; the line one of
 * lines, or 1 to lastLine.  A message cut to its buffer (cut) must only
 * begin as one.
 */
void CheckMessage(const std::string &msg, const std::string &path, bool cut,
		  const std::vector<long> *lines, long lastLine, const char *what)
{
	if (!Clean(msg))
		Fail(what, "a control byte in \"" + Escaped(msg) + "\"");
	if (msg.size() <= path.size()) {
		if (!cut || msg != path.substr(0, msg.size()))
			Fail(what, "\"" + Escaped(msg) + "\" does not begin with the path");
		return;
	}
	if (msg.compare(0, path.size(), path) != 0 || msg[path.size()] != ':')
		Fail(what, "\"" + Escaped(msg) + "\" does not begin with \"PATH:\"");
	const char *rest = msg.c_str() + path.size() + 1;
	if (*rest == ' ') {
		if (lines != nullptr)
			Fail(what, "no line in \"" + Escaped(msg) + "\"");
		if (!cut && rest[1] == '\0')
			Fail(what, "no reason in \"" + Escaped(msg) + "\"");
		return;
	}
	char *after = nullptr;
	long line = std::strtol(rest, &after, 10);
	if (after == rest || *rest == '-' || *rest == '+')
		Fail(what, "neither a line nor a blank after the path: \"" + Escaped(msg) + "\"");
	if (cut && *after == '\0')
		return;
	bool known = lines == nullptr
			     ? line >= 1 && line <= lastLine
			     : std::find(lines->begin(), lines->end(), line) != lines->end();
	if (!known)
		Fail(what, "a line it has no business with: \"" + Escaped(msg) + "\"");
	if (!cut && (std::strncmp(after, ": ", 2) != 0 || after[2] == '\0'))
		Fail(what, "not \"PATH:LINE: why\": \"" + Escaped(msg) + "\"");
}

void CheckName(const char *s, const char *what)
{
	std::string n = Within(s, kDropNameSize, what);
	if (!Clean(n))
		Fail(what, "a control byte in \"" + Escaped(n) + "\"");
}

void CheckRange(long v, long lo, long hi, const char *what)
{
	if (v < lo || v > hi)
		Fail(what, std::to_string(v) + " is not from " + std::to_string(lo) + " to " +
				   std::to_string(hi));
}

/* The fields of a file read, against the ranges and rules dropfile.h gives them. */
void CheckFields(const DropFile &d, const std::string &path, int byName)
{
	int layout = static_cast<int>(d.layout);
	CheckRange(layout, kDoor32Sys, kDorinfoDef, "layout");
	if (byName != kByContent && layout != byName)
		Fail("the layout is not the one the name says",
		     std::string(kLayoutNames[layout]) + " for " + path);
	CheckRange(d.commType, 0, 2, "commType");
	CheckRange(d.lines, 0, 255, "lines");
	CheckRange(d.columns, 0, 255, "columns");
	CheckRange(d.secondsLeft, -1, 86400, "secondsLeft");
	CheckRange(d.node, -1, 65535, "node");
	int emulation = static_cast<int>(d.emulation);
	if (emulation != kEmulationNotGiven && emulation != kEmulationAscii &&
	    emulation != kEmulationAnsi)
		Fail("emulation", std::to_string(emulation) + " is none of the enum");
	if (d.handle < -1 || (d.handle >= 0 && (d.commType != 2 || layout != kDoor32Sys)))
		Fail("handle", std::to_string(d.handle) + " with comm type " +
				       std::to_string(d.commType) + " in " + kLayoutNames[layout]);
	if (d.columns != 0 && layout != kChainTxt)
		Fail("columns", std::to_string(d.columns) + " from " + kLayoutNames[layout]);
	if (layout == kChainTxt && d.commType != 1)
		Fail("commType", "CHAIN.TXT's is not 1");
	CheckName(d.name, "name");
	CheckName(d.alias, "alias");
	CheckRange(d.nWarnings, 0, kDropWarnings, "nWarnings");
	for (int i = 0; i < d.nWarnings; i++) {
		std::string w = Within(d.warnings[i], kDropTextSize, "a warning");
		CheckMessage(w, path, w.size() == kDropTextSize - 1, &kReadLines[layout], 0,
			     "a warning");
	}
}

/* Every capacity must give the full outcome, the message cut to it. */
void CheckCapacities(const Outcome &full, const std::string &path, const std::string &text)
{
	std::string msg =
		full.read == kDropMalformed ? Within(full.err.data(), kWholeErr, "err") : "";
	for (size_t cap : kCaps) {
		Outcome o = Parse(path, text, cap);
		std::string at = " with capacity " + std::to_string(cap);
		if (o.read != full.read)
			Fail("another outcome", at);
		if (o.read == kDropRead && o.fields != full.fields)
			Fail("other fields", at);
		if (o.read == kDropRead && o.err != std::string(cap, kFill))
			Fail("a read file wrote the error buffer", at);
		if (o.read == kDropMalformed && o.fields != std::string(sizeof(DropFile), kFill))
			Fail("a refused file wrote the fields", at);
		if (o.read == kDropMalformed && cap > 0) {
			std::string cut = Within(o.err.data(), cap, "err");
			if (cut != msg.substr(0, cap - 1))
				Fail("the message is not the whole one cut to its capacity",
				     "\"" + Escaped(cut) + "\"" + at + ", the whole \"" +
					     Escaped(msg) + "\"");
		}
	}
}

std::string Trimmed(const std::string &s)
{
	size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
	return b == std::string::npos ? "" : s.substr(b, e + 1 - b);
}

/* Every byte a parse left where a caller could see it. */
std::string Shown(const Outcome &o)
{
	return (o.read == kDropRead ? o.fields : "") + "\n" + o.err;
}

/*
 * DOOR.SYS's line 14, the caller's password, must be in nothing the
 * reader gives back, and must change nothing it gives: the outcome is
 * the same with each of its bytes replaced (its NULs and its length
 * kept, which the reader may rightly look at).  Where the password is
 * also in a line read, the path or the messages of the file without it,
 * finding it there proves nothing.
 */
void CheckPassword(const Outcome &full, const std::string &path, const std::string &text,
		   const std::vector<Span> &lines)
{
	const Span &l = lines[kPasswordLine - 1];
	std::string other = text;
	for (size_t i = l.at; i < l.at + l.n; i++)
		if (other[i] != '\0')
			other[i] = other[i] == 'x' ? 'y' : 'x';
	Outcome without = Parse(path, other, kWholeErr);

	std::string needle = Trimmed(text.substr(l.at, l.n)).substr(0, kNeedle);
	bool telling = needle.size() >= 4 && path.find(needle) == std::string::npos &&
		       Shown(without).find(needle) == std::string::npos;
	for (long no : kReadLines[kDoorSys]) {
		if (no > static_cast<long>(lines.size()))
			break;
		const Span &r = lines[no - 1];
		if (text.substr(r.at, r.n).find(needle) != std::string::npos)
			telling = false;
	}
	if (telling && Shown(full).find(needle) != std::string::npos)
		Fail("the password is in what the reader gave back", "\"" + Escaped(needle) + "\"");
	if (without.read != full.read || without.fields != full.fields || without.err != full.err)
		Fail("the password changed the outcome",
		     "with it: \"" + Escaped(full.err.substr(0, full.err.find('\0'))) +
			     "\", without: \"" +
			     Escaped(without.err.substr(0, without.err.find('\0'))) + "\"");
}

void CheckDropFile(uint8_t pick, const std::string &text)
{
	const auto &name = kNames[pick >> 1 & 15];
	std::string dir = kDirs[pick >> 5 & 7];
	std::string path = dir + name.name;
	/* A backslash is no separator here: the whole path is the last component. */
	int byName = dir.find('\\') == std::string::npos ? name.layout : kByContent;
	std::vector<Span> lines = Lines(text);

	Outcome full = Parse(path, text, kWholeErr);
	if (full.read == kDropUnreadable)
		Fail("text in memory could not be read", full.err.substr(0, full.err.find('\0')));
	if (full.read == kDropRead) {
		if (full.err != std::string(kWholeErr, kFill))
			Fail("a read file wrote the error buffer", path);
		CheckFields(full.d, path, byName);
	} else {
		std::string msg = Within(full.err.data(), kWholeErr, "err");
		if (msg.size() >= kWholeErr - 1)
			Fail("the harness's error buffer is too small", msg);
		CheckMessage(msg, path, false, nullptr, static_cast<long>(lines.size()) + 1,
			     "the error");
	}
	CheckCapacities(full, path, text);
	if (byName == kDoorSys && lines.size() >= kPasswordLine)
		CheckPassword(full, path, text, lines);
}

/* ---- Telnet ---- */

enum : unsigned char {
	kSe = 240, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kIac = 255,
};
enum : unsigned char { kEcho = 1, kSga = 3, kNaws = 31 };

/* RFC 1143's states of one side of an option; the host never asks to turn one off. */
enum Q { kQNo, kQWantYes, kQYes };

struct TelnetModel {
	Q us[256];    /* what the host itself does: the client's DO and DONT */
	Q him[256];   /* what the client does: its WILL and WONT */
	std::string sent, keys;
	std::vector<unsigned> rows;

	void Say(unsigned char verb, unsigned char opt)
	{
		sent += static_cast<char>(kIac);
		sent += static_cast<char>(verb);
		sent += static_cast<char>(opt);
	}

	/* The host's hello: it offers to echo and to go without GA, and asks for the size. */
	void Start()
	{
		for (int i = 0; i < 256; i++)
			us[i] = him[i] = kQNo;
		us[kEcho] = us[kSga] = kQWantYes;
		him[kNaws] = kQWantYes;
		Say(kWill, kEcho);
		Say(kWill, kSga);
		Say(kDo, kNaws);
	}

	/*
	 * RFC 1143 on a request (on) or a refusal for one side of opt: yes
	 * and no are the verbs that agree and refuse.  A request met in
	 * "no" is answered, agreed to only if the host takes the option; in
	 * "want yes" it is the answer to the host's own; in "yes" it is
	 * said already.  A refusal is answered only when it turns off what
	 * was on.
	 */
	void Receive(Q &q, bool on, bool agreeable, unsigned char yes, unsigned char no,
		     unsigned char opt)
	{
		if (on) {
			if (q == kQNo && agreeable) {
				q = kQYes;
				Say(yes, opt);
			} else if (q == kQNo) {
				Say(no, opt);
			} else {
				q = kQYes;
			}
		} else {
			if (q == kQYes)
				Say(no, opt);
			q = kQNo;
		}
	}

	void Option(unsigned char verb, unsigned char opt)
	{
		bool ours = opt == kEcho || opt == kSga;
		switch (verb) {
		case kWill:
			Receive(him[opt], true, opt == kNaws, kDo, kDont, opt);
			break;
		case kWont:
			Receive(him[opt], false, opt == kNaws, kDo, kDont, opt);
			break;
		case kDo:
			Receive(us[opt], true, ours, kWill, kWont, opt);
			break;
		default:
			Receive(us[opt], false, ours, kWill, kWont, opt);
			break;
		}
	}

	/* RFC 1073: NAWS, width and height in two bytes each; a height of 0 says none. */
	void Subnegotiation(const std::string &body)
	{
		if (body.size() < 5 || static_cast<unsigned char>(body[0]) != kNaws)
			return;
		unsigned height = static_cast<unsigned char>(body[3]) << 8 |
				  static_cast<unsigned char>(body[4]);
		if (height > 0)
			rows.push_back(height);
	}

	/*
	 * The body of a subnegotiation from s[i] on, IAC IAC in it one 0xFF;
	 * where the stream goes on after it.  IAC SE ends it; any other
	 * command ends it as well and is then taken as a command.  One the
	 * stream ends within is never acted on.
	 */
	size_t Sub(const uint8_t *s, size_t n, size_t i)
	{
		std::string body;
		while (i < n) {
			if (s[i] != kIac) {
				body += static_cast<char>(s[i++]);
			} else if (i + 1 == n) {
				return n;
			} else if (s[i + 1] == kIac) {
				body += static_cast<char>(kIac);
				i += 2;
			} else {
				Subnegotiation(body);
				return s[i + 1] == kSe ? i + 2 : i;
			}
		}
		return n;
	}

	void Run(const uint8_t *s, size_t n)
	{
		Start();
		size_t i = 0;
		while (i < n) {
			if (s[i] != kIac) {
				keys += static_cast<char>(s[i++]);
			} else if (i + 1 == n) {
				break;
			} else if (s[i + 1] == kIac) {
				keys += static_cast<char>(kIac);
				i += 2;
			} else if (s[i + 1] >= kWill) {
				if (i + 2 == n)
					break;
				Option(s[i + 1], s[i + 2]);
				i += 3;
			} else if (s[i + 1] == kSb) {
				i = Sub(s, n, i + 2);
			} else {
				i += 2;   /* NOP, GA, AYT and the rest: no key, no answer */
			}
		}
	}
};

std::vector<unsigned> rowsReported;

void OnRows(unsigned rows)
{
	rowsReported.push_back(rows);
}

std::string RowsShown(const std::vector<unsigned> &rows)
{
	std::string s;
	for (unsigned r : rows)
		s += (s.empty() ? "" : " ") + std::to_string(r);
	return "[" + s + "]";
}

void Compare(const std::string &got, const std::string &want, const char *what)
{
	if (got == want)
		return;
	size_t i = 0;
	while (i < got.size() && i < want.size() && got[i] == want[i])
		i++;
	size_t from = i < 12 ? 0 : i - 12;
	Fail(what, "differ at byte " + std::to_string(i) + ": got \"" +
			   Escaped(got.substr(from, 36)) + "\" (" + std::to_string(got.size()) +
			   " bytes), want \"" + Escaped(want.substr(from, 36)) + "\" (" +
			   std::to_string(want.size()) + " bytes)");
}

void CheckTelnet(StdoutCapture &cap, bool withRows, const uint8_t *s, size_t n)
{
	rowsReported.clear();
	cap.Begin();
	TelnetStart(withRows ? OnRows : nullptr);
	std::string keys;
	for (size_t i = 0; i < n; i++) {
		int k = TelnetByte(s[i]);
		if (k < -1 || k > 255)
			Fail("TelnetByte", "gave " + std::to_string(k));
		if (k >= 0)
			keys += static_cast<char>(k);
	}
	Flush();
	std::string sent = cap.End();

	TelnetModel m;
	m.Run(s, n);
	Compare(sent, m.sent, "the bytes sent");
	Compare(keys, m.keys, "the keys");
	if (!withRows)
		m.rows.clear();
	if (rowsReported != m.rows)
		Fail("the heights reported", "got " + RowsShown(rowsReported) + ", want " +
						     RowsShown(m.rows));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static StdoutCapture cap;
	if (size == 0)
		return 0;
	if (data[0] & 1)
		CheckTelnet(cap, !(data[0] & 2), data + 1, size - 1);
	else
		CheckDropFile(data[0],
			      std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
	return 0;
}
