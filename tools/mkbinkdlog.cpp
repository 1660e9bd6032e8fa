/*
 * mkbinkdlog: writes a binkd 1.1a log of made-up sessions, for the tests
 * and the benchmark.
 *
 *   mkbinkdlog N FILE [--seed S] [--end "DD Mon"] [--year YYYY]
 *                     [--days D] [--nodes K] [--summary]
 *
 * N sessions with K nodes (default 3000), incoming and outgoing, most of
 * them OK, the others refused, timed out, with a bad password, hung up,
 * killed with binkd, or left open by a binkd that died; several AKAs on
 * some nodes, files each way; now and then two sessions at once, their
 * lines interleaved, and binkd begun again.  The sessions are spread over
 * D days (default N / 144, at least 400) that end on --end (default
 * "25 Dec") of --year (default 2026), so that the log crosses month and
 * year ends, leap days among them.  FILE "-" is standard output.
 *
 * --summary writes to stderr what the log holds, as a reader of it is to
 * find, in pairs of a name and a value:
 *   sessions N in N out N ok N failed N protected N files_sent N
 *   bytes_sent N files_received N bytes_received N
 *   first_date YYYY-MM-DD first_time HH:MM last_date YYYY-MM-DD last_time HH:MM
 * (first: the first session's start; last: the last session's start; no
 * dates when there are no sessions).
 *
 * The output depends on nothing but the arguments.  Lines are made in a
 * session's own buffer, then copied into one large output buffer: a
 * million sessions take a few seconds.
 */
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

/* --- chance ----------------------------------------------------------- */

uint64_t gRandom = 1;

/* splitmix64: fast, and every seed gives a stream of its own. */
uint64_t Next()
{
	uint64_t z = (gRandom += 0x9e3779b97f4a7c15ull);
	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
	z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
	return z ^ (z >> 31);
}

/* 0 to n - 1. */
uint32_t Below(uint32_t n)
{
	return static_cast<uint32_t>(((Next() >> 32) * n) >> 32);
}

bool PerMille(uint32_t p)
{
	return Below(1000) < p;
}

/* Mostly small, now and then large: e^(uniform) from lo to hi. */
uint64_t Spread(uint64_t lo, uint64_t hi)
{
	uint64_t v = lo;
	while (v < hi / 4 && Below(3) != 0)
		v *= 4;
	return v + Next() % (v * 3 + 1);
}

/* --- the calendar ----------------------------------------------------- */

const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
			       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const kWeekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};

/* Days since 1970-01-01 of a date of the proleptic Gregorian calendar. */
int64_t DaysFromCivil(int64_t y, int m, int d)
{
	y -= m <= 2;
	int64_t era = (y >= 0 ? y : y - 399) / 400;
	int64_t yoe = y - era * 400;
	int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
	int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
	return era * 146097 + doe - 719468;
}

struct Civil {
	int64_t year;
	int month, day, hour, minute, second, weekday;
};

Civil CivilFromSeconds(int64_t t)
{
	int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
	int64_t s = t - days * 86400;
	Civil c{};
	c.hour = static_cast<int>(s / 3600);
	c.minute = static_cast<int>(s / 60 % 60);
	c.second = static_cast<int>(s % 60);
	c.weekday = static_cast<int>(((days % 7) + 7) % 7);
	int64_t z = days + 719468;
	int64_t era = (z >= 0 ? z : z - 146096) / 146097;
	int64_t doe = z - era * 146097;
	int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
	int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
	int64_t mp = (5 * doy + 2) / 153;
	c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
	c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
	c.year = yoe + era * 400 + (c.month <= 2);
	return c;
}

/* --- a session's lines ------------------------------------------------ */

/*
 * The lines of one session as they are made, each with its moment, so
 * that two sessions at once can be merged in time order.  A line's text
 * runs from its offset to the next line's.  Level 0 is an empty line.
 */
struct Line {
	int64_t ms;
	uint32_t pid;
	uint32_t offset;
	char level;
};

enum { kSheetLines = 512, kSheetText = 64 * 1024 };

struct Sheet {
	Line lines[kSheetLines];
	char text[kSheetText];
	int nLines;
	uint32_t used;
	int64_t ms;  /* the session's clock */
};

void Clear(Sheet &s, int64_t ms)
{
	s.nLines = 0;
	s.used = 0;
	s.ms = ms;
}

void Open(Sheet &s, char level, uint32_t pid)
{
	if (s.nLines == kSheetLines || s.used > kSheetText - 1024) {
		std::fprintf(stderr, "mkbinkdlog: a session of too many lines\n");
		std::exit(1);
	}
	s.lines[s.nLines++] = Line{s.ms, pid, s.used, level};
}

void Add(Sheet &s, const char *t, size_t n)
{
	std::memcpy(s.text + s.used, t, n);
	s.used += static_cast<uint32_t>(n);
}

void Add(Sheet &s, const char *t)
{
	Add(s, t, std::strlen(t));
}

void AddChar(Sheet &s, char c)
{
	s.text[s.used++] = c;
}

void AddNumber(Sheet &s, uint64_t v)
{
	char d[20];
	int n = 0;
	do {
		d[n++] = static_cast<char>('0' + v % 10);
		v /= 10;
	} while (v != 0);
	while (n > 0)
		s.text[s.used++] = d[--n];
}

void AddTwo(Sheet &s, int v)
{
	AddChar(s, static_cast<char>('0' + v / 10));
	AddChar(s, static_cast<char>('0' + v % 10));
}

void AddHex(Sheet &s, uint64_t v, int digits)
{
	static const char kHex[] = "0123456789abcdef";
	for (int i = digits - 1; i >= 0; i--)
		AddChar(s, kHex[(v >> (4 * i)) & 15]);
}

/* --- writing ---------------------------------------------------------- */

enum { kOutBytes = 4 << 20 };

struct Out {
	FILE *f;
	char *buf;
	size_t used;
	bool failed;
	int64_t stampSecond;  /* the second stamp holds */
	char stamp[15];       /* "DD Mon HH:MM:SS" */
};

void Flush(Out &o)
{
	if (o.used != 0 && std::fwrite(o.buf, 1, o.used, o.f) != o.used)
		o.failed = true;
	o.used = 0;
}

void MakeStamp(Out &o, int64_t second)
{
	Civil c = CivilFromSeconds(second);
	char *p = o.stamp;
	p[0] = static_cast<char>('0' + c.day / 10);
	p[1] = static_cast<char>('0' + c.day % 10);
	p[2] = ' ';
	std::memcpy(p + 3, kMonths[c.month - 1], 3);
	p[6] = ' ';
	p[7] = static_cast<char>('0' + c.hour / 10);
	p[8] = static_cast<char>('0' + c.hour % 10);
	p[9] = ':';
	p[10] = static_cast<char>('0' + c.minute / 10);
	p[11] = static_cast<char>('0' + c.minute % 10);
	p[12] = ':';
	p[13] = static_cast<char>('0' + c.second / 10);
	p[14] = static_cast<char>('0' + c.second % 10);
	o.stampSecond = second;
}

/* "C DD Mon HH:MM:SS [PID] TEXT\n", as binkd's Log() writes it. */
void WriteLine(Out &o, const Line &l, const char *text, size_t n)
{
	if (o.used + n + 64 > kOutBytes)
		Flush(o);
	char *p = o.buf + o.used;
	if (l.level == 0) {
		*p = '\n';
		o.used++;
		return;
	}
	int64_t second = l.ms / 1000;
	if (second != o.stampSecond)
		MakeStamp(o, second);
	*p++ = l.level;
	*p++ = ' ';
	std::memcpy(p, o.stamp, 15);
	p += 15;
	*p++ = ' ';
	*p++ = '[';
	char d[10];
	int nd = 0;
	uint32_t pid = l.pid;
	do {
		d[nd++] = static_cast<char>('0' + pid % 10);
		pid /= 10;
	} while (pid != 0);
	while (nd > 0)
		*p++ = d[--nd];
	*p++ = ']';
	*p++ = ' ';
	std::memcpy(p, text, n);
	p += n;
	*p++ = '\n';
	o.used = static_cast<size_t>(p - o.buf);
}

size_t LineLength(const Sheet &s, int i)
{
	uint32_t end = i + 1 < s.nLines ? s.lines[i + 1].offset : s.used;
	return end - s.lines[i].offset;
}

void WriteSheet(Out &o, const Sheet &s)
{
	for (int i = 0; i < s.nLines; i++)
		WriteLine(o, s.lines[i], s.text + s.lines[i].offset, LineLength(s, i));
}

/* Two sessions' lines in time order, a's first at the same moment. */
void WriteMerged(Out &o, const Sheet &a, const Sheet &b)
{
	int i = 0, j = 0;
	while (i < a.nLines || j < b.nLines) {
		if (j == b.nLines || (i < a.nLines && a.lines[i].ms <= b.lines[j].ms)) {
			WriteLine(o, a.lines[i], a.text + a.lines[i].offset, LineLength(a, i));
			i++;
		} else {
			WriteLine(o, b.lines[j], b.text + b.lines[j].offset, LineLength(b, j));
			j++;
		}
	}
}

/* --- the nodes -------------------------------------------------------- */

struct Address {
	uint16_t zone, net, node, point;
	uint8_t domain;
};

const char *const kDomains[] = {"fidonet", "fidonet", "fidonet", "fsxnet", "amiganet"};

struct Node {
	Address addr[4];
	uint8_t nAddr;
	uint8_t mailer, ndl, options, zone;
	bool password;   /* a protected session with this node */
	bool named;      /* has a host name, not an IP alone */
	bool v6;
	uint16_t port;
	uint32_t ip;
	uint32_t sys, sysop, location, host;  /* offsets into gTexts */
	uint32_t weight;                      /* how often it calls or is called */
};

std::vector<Node> gNodes;
std::vector<uint32_t> gCumulative;  /* of the weights, to draw a node */
std::string gTexts;

const char *Text(uint32_t off)
{
	return gTexts.data() + off;
}

const char *const kFirst[] = {
	"Juan", "Maria", "Pedro", "Ana", "Ivan", "Sergey", "Olga", "Dmitry", "Hans", "Jan",
	"Piet", "Lars", "Bj\xc3\xb6rn", "J\xc3\xbcrgen", "Fran\xc3\xa7ois", "Tom", "Mark", "Janis",
	"\xd0\x90\xd0\xbb\xd0\xb5\xd0\xba\xd1\x81\xd0\xb5\xd0\xb9", "Nick", "Paul", "Ward",
	"Michiel", "Wilfred", "Kees", "Rob", "Andrew", "Alexey", "Vladimir", "Tommi",
};
const char *const kLast[] = {
	"Garcia", "Fernandez", "Ivanov", "Petrov", "M\xc3\xbcller", "de Vries", "Jansen",
	"Svensson", "Nowak", "Smith", "Jones", "Kuznetsov", "Dijkstra", "van Dam", "Koskinen",
	"\xd0\x9f\xd0\xb5\xd1\x82\xd1\x80\xd0\xbe\xd0\xb2", "Novak", "Horvat", "Rossi",
	"Bianchi", "Lef\xc3\xa8vre", "Schulz", "Berg", "Olsen", "Kowalski",
};
const char *const kSysWords[] = {
	"Byte", "Cave", "Amiga", "Zone", "Station", "Point", "Harbour", "Dragon", "Tower",
	"Nexus", "Echo", "Lighthouse", "Outpost", "Castle", "Swamp", "Retro", "Dial-Up",
	"Matrix", "Pulsar", "Nightowl", "Frontier", "Gateway", "Archive", "Basement",
};
const char *const kSysKinds[] = {"BBS", "BBS", "Online", "Net", "Hub", "Node", "Point", "Mail"};
const char *const kCities[] = {
	"Madrid, Spain", "Barcelona", "Moscow, Russia", "Saint Petersburg", "Amsterdam, NL",
	"Utrecht", "Berlin, Germany", "M\xc3\xbcnchen", "Stockholm", "Helsinki, Finland",
	"Warszawa", "Praha", "Wien", "Z\xc3\xbcrich", "Milano, Italy", "London, UK",
	"Toronto, ON", "Austin, TX", "Portland, OR", "Sydney, NSW", "Riga, Latvia",
	"Kyiv", "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0", "Tallinn", "Oslo", "Brno",
};
/* Old systems send their own code page: CP866 "Станция Южная", and a
 * name cut off in the middle of a UTF-8 letter. */
const char *const kOddNames[] = {
	"\x91\xe2\xa0\xad\xe6\xa8\xef \x9e\xa6\xad\xa0\xef",
	"BBS \xd0\x9c\xd0\xbe\xd1",
	"Caf\xe9 du Fido",
};
const char *const kMailers[] = {
	"binkd/1.1a-115/Linux binkp/1.1",
	"binkd/1.1a-112/Linux binkp/1.1",
	"binkd/1.0.4/Win32 binkp/1.1",
	"binkd/1.1a-99/FreeBSD binkp/1.1",
	"Argus/3.210 binkp/1.1",
	"Radius/4.010 binkp/1.1",
	"BinkleyTerm-XE/2.60 binkp/1.0",
	"mbcico/1.0.8/GNU/Linux-x86_64 binkp/1.1",
	"qico/0.59.1xe binkp/1.1",
	"Mystic/1.12 A47 binkp/1.0",
	"BBBS/Li6 v4.10 Toy-5 binkp/1.1",
	"Synchronet BinkIT/2.41 binkp/1.1",
	"Internet Rex 2.31 binkp/1.1",
};
const char *const kNdl[] = {
	"115200,TCP,BINKP", "CM,IBN", "CM,IBN,INA:", "300,CM,XA,IBN,ITN", "IBN,IFC", "MO,IBN",
};
const char *const kZones[] = {"+0000", "+0100", "+0200", "+0300", "-0500", "-0800", "+1000"};
const int kZoneMinutes[] = {0, 60, 120, 180, -300, -480, 600};
const char *const kTlds[] = {"ru", "nl", "de", "org", "net", "es", "se", "fi", "com"};

template <typename T, size_t N>
const T &Pick(const T (&a)[N])
{
	return a[Below(static_cast<uint32_t>(N))];
}

uint32_t Keep(const std::string &s)
{
	uint32_t off = static_cast<uint32_t>(gTexts.size());
	gTexts += s;
	gTexts += '\0';
	return off;
}

Address MakeAddress()
{
	Address a{};
	uint32_t r = Below(100);
	if (r < 70) {
		a.zone = 2;
		a.net = static_cast<uint16_t>(5000 + Below(60) * 5);
		a.domain = 0;
	} else if (r < 82) {
		a.zone = 1;
		a.net = static_cast<uint16_t>(100 + Below(300));
		a.domain = 0;
	} else if (r < 88) {
		a.zone = 3;
		a.net = static_cast<uint16_t>(600 + Below(200));
		a.domain = 0;
	} else if (r < 95) {
		a.zone = 21;
		a.net = static_cast<uint16_t>(1 + Below(4));
		a.domain = 3;
	} else {
		a.zone = 39;
		a.net = static_cast<uint16_t>(100 + Below(50));
		a.domain = 4;
	}
	a.node = static_cast<uint16_t>(1 + Spread(1, 30000) % 9999);
	a.point = PerMille(120) ? static_cast<uint16_t>(1 + Below(60)) : 0;
	return a;
}

std::string MakeSystemName()
{
	uint32_t r = Below(100);
	if (r < 3)
		return Pick(kOddNames);
	if (r < 8)
		return "";
	std::string s = Pick(kSysWords);
	if (Below(2) == 0) {
		s += ' ';
		s += Pick(kSysWords);
	}
	s += ' ';
	s += Pick(kSysKinds);
	return s;
}

std::string MakeHost(const Node &n)
{
	const Address &a = n.addr[0];
	if (Below(2) == 0)
		return "f" + std::to_string(a.node) + ".n" + std::to_string(a.net) + ".z" +
		       std::to_string(a.zone) + ".binkp.net";
	std::string s = Pick(kSysWords);
	for (char &c : s)
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
		else if (c == '-')
			c = 'x';
	return (Below(3) == 0 ? "bbs." : "") + s + std::to_string(Below(100)) + "." + Pick(kTlds);
}

void MakeNodes(uint32_t count)
{
	gNodes.assign(count, Node{});
	gCumulative.assign(count, 0);
	uint32_t total = 0;
	for (uint32_t i = 0; i < count; i++) {
		Node &n = gNodes[i];
		n.addr[0] = MakeAddress();
		/* The net and node of the index make every main address its own. */
		n.addr[0].net = static_cast<uint16_t>(n.addr[0].net + i / 9000);
		n.addr[0].node = static_cast<uint16_t>(1 + i % 9000);
		n.nAddr = 1;
		uint32_t akas = Below(100) < 75 ? 0 : 1 + Below(Below(4) == 0 ? 3 : 1);
		for (uint32_t k = 0; k < akas; k++)
			n.addr[n.nAddr++] = MakeAddress();
		n.mailer = static_cast<uint8_t>(Below(sizeof kMailers / sizeof kMailers[0]));
		n.ndl = static_cast<uint8_t>(Below(sizeof kNdl / sizeof kNdl[0]));
		n.options = static_cast<uint8_t>(Below(10) < 4 ? 0 : 1 + Below(7));
		n.zone = static_cast<uint8_t>(Below(sizeof kZones / sizeof kZones[0]));
		n.password = Below(100) < 75;
		n.named = Below(100) < 60;
		n.v6 = Below(100) < 4;
		n.port = Below(10) == 0 ? static_cast<uint16_t>(24555 + Below(10)) : 24554;
		n.ip = 0x05000000u + Below(0xd0000000u);
		n.sys = Keep(MakeSystemName());
		n.sysop = Keep(std::string(Pick(kFirst)) + " " + Pick(kLast));
		n.location = Keep(Pick(kCities));
		n.host = Keep(MakeHost(n));
		/* A few hubs do much of the calling. */
		n.weight = i % 97 == 0 ? 400 : 1 + Below(20);
		total += n.weight;
		gCumulative[i] = total;
	}
}

const Node &DrawNode()
{
	uint32_t r = Below(gCumulative.back());
	size_t lo = 0, hi = gCumulative.size() - 1;
	while (lo < hi) {
		size_t mid = (lo + hi) / 2;
		if (gCumulative[mid] > r)
			hi = mid;
		else
			lo = mid + 1;
	}
	return gNodes[lo];
}

/* --- what a session says ---------------------------------------------- */

void AddAddress(Sheet &s, const Address &a, bool domain)
{
	AddNumber(s, a.zone);
	AddChar(s, ':');
	AddNumber(s, a.net);
	AddChar(s, '/');
	AddNumber(s, a.node);
	if (a.point != 0) {
		AddChar(s, '.');
		AddNumber(s, a.point);
	}
	if (domain) {
		AddChar(s, '@');
		Add(s, kDomains[a.domain]);
	}
}

void AddIp(Sheet &s, const Node &n)
{
	if (n.v6) {
		Add(s, "2001:db8:");
		AddHex(s, n.ip >> 16, 4);
		Add(s, "::");
		AddHex(s, n.ip & 0xffff, 4);
		return;
	}
	AddNumber(s, n.ip >> 24);
	AddChar(s, '.');
	AddNumber(s, (n.ip >> 16) & 255);
	AddChar(s, '.');
	AddNumber(s, (n.ip >> 8) & 255);
	AddChar(s, '.');
	AddNumber(s, n.ip & 255);
}

void AddHost(Sheet &s, const Node &n)
{
	if (n.named)
		Add(s, Text(n.host));
	else
		AddIp(s, n);
}

void AddCram(Sheet &s)
{
	Add(s, "CRAM-MD5-");
	AddHex(s, Next(), 16);
	AddHex(s, Next(), 16);
}

/* The remote's clock, in its own time zone. */
void AddRemoteTime(Sheet &s, const Node &n)
{
	Civil c = CivilFromSeconds(s.ms / 1000 + kZoneMinutes[n.zone] * 60);
	Add(s, kWeekdays[c.weekday]);
	Add(s, ", ");
	AddTwo(s, c.day);
	AddChar(s, ' ');
	Add(s, kMonths[c.month - 1]);
	AddChar(s, ' ');
	AddNumber(s, static_cast<uint64_t>(c.year));
	AddChar(s, ' ');
	AddTwo(s, c.hour);
	AddChar(s, ':');
	AddTwo(s, c.minute);
	AddChar(s, ':');
	AddTwo(s, c.second);
	AddChar(s, ' ');
	Add(s, kZones[n.zone]);
}

/* What the whole log holds, for --summary. */
struct Summary {
	uint64_t sessions, in, out, ok, failed, protectedSessions;
	uint64_t filesSent, bytesSent, filesReceived, bytesReceived;
	int64_t firstMs, lastMs;
};

Summary gSummary;

enum class Outcome { kOk, kRefused, kTimeout, kBadPassword, kHungUp, kKilled, kDied };

/* How the session goes, before it is written. */
struct Plan {
	const Node *node;
	bool out;
	Outcome outcome;
	uint32_t pid;
	uint32_t manager;    /* the servmgr or clientmgr that started it */
	int64_t budgetMs;    /* the longest it may last */
};

/* binkd's own processes: servmgr takes calls, clientmgr makes them. */
struct Daemon {
	uint32_t server, client;
	uint32_t nextPid;
};

Daemon gDaemon;
enum { kPidMax = 32768 };

uint32_t NewPid()
{
	for (;;) {
		gDaemon.nextPid += 1 + Below(4);
		if (gDaemon.nextPid >= kPidMax)
			gDaemon.nextPid = 300 + Below(100);
		if (gDaemon.nextPid != gDaemon.server && gDaemon.nextPid != gDaemon.client)
			return gDaemon.nextPid;
	}
}

void Tick(Sheet &s, const Plan &p, int64_t most)
{
	int64_t step = p.budgetMs / 40;
	if (step > most)
		step = most;
	s.ms += static_cast<int64_t>(Next() % static_cast<uint64_t>(step + 1));
}

void SayHello(Sheet &s, const Plan &p)
{
	const Node &n = *p.node;
	if (n.password) {
		Open(s, '-', p.pid);
		Add(s, "OPT ");
		AddCram(s);
		Open(s, '+', p.pid);
		Add(s, "Remote requests MD mode");
	}
	Tick(s, p, 400);
	static const char *const kWhat[] = {"SYS ", "ZYZ ", "LOC "};
	const uint32_t texts[] = {n.sys, n.sysop, n.location};
	for (int i = 0; i < 3; i++) {
		Open(s, '-', p.pid);
		Add(s, kWhat[i]);
		Add(s, Text(texts[i]));
	}
	Open(s, '-', p.pid);
	Add(s, "NDL ");
	Add(s, kNdl[n.ndl]);
	if (kNdl[n.ndl][std::strlen(kNdl[n.ndl]) - 1] == ':')
		AddHost(s, n);
	Open(s, '-', p.pid);
	Add(s, "TIME ");
	AddRemoteTime(s, n);
	Open(s, '-', p.pid);
	Add(s, "VER ");
	Add(s, kMailers[n.mailer]);
	if (n.mailer < 4) {
		Open(s, ' ', p.pid);
		Add(s, "remote uses binkp v.1.1");
	}
	for (int i = 0; i < n.nAddr; i++) {
		Open(s, '+', p.pid);
		Add(s, "addr: ");
		AddAddress(s, n.addr[i], true);
	}
}

void SayOptions(Sheet &s, const Plan &p)
{
	const Node &n = *p.node;
	if (n.options == 0)
		return;
	Open(s, '-', p.pid);
	Add(s, "OPT");
	if (!p.out && (n.options & 1))
		Add(s, " NDA");
	Add(s, " EXTCMD");
	if ((n.options & 2) && n.password)
		Add(s, " CRYPT");
	if (n.options & 4)
		Add(s, " GZ");
	if (!p.out && (n.options & 1)) {
		Open(s, '+', p.pid);
		Add(s, "Remote supports asymmetric ND mode");
	}
	Open(s, '+', p.pid);
	Add(s, "Remote supports EXTCMD mode");
	if ((n.options & 2) && n.password) {
		Open(s, '+', p.pid);
		Add(s, "Remote requests CRYPT mode");
	}
	if (n.options & 4) {
		Open(s, '+', p.pid);
		Add(s, "Remote supports GZ mode");
	}
}

/* A file's name as the mail it is: a packet, a bundle, a tic, a file. */
void AddFileName(Sheet &s, bool packet)
{
	static const char *const kDays[] = {"mo", "tu", "we", "th", "fr", "sa", "su"};
	static const char *const kFiles[] = {"nodelist.z", "nodediff.a", "fsxnet.z", "infopack.zip",
					     "amifido.lha", "welcome.txt"};
	if (packet) {
		AddHex(s, Next(), 8);
		Add(s, ".pkt");
		return;
	}
	switch (Below(4)) {
	case 0:
	case 1:
		AddHex(s, Next(), 8);
		AddChar(s, '.');
		Add(s, Pick(kDays));
		AddNumber(s, Below(10));
		return;
	case 2:
		AddHex(s, Next(), 8);
		Add(s, ".tic");
		return;
	default:
		Add(s, Pick(kFiles));
		return;
	}
}

struct Moved {
	uint32_t filesSent, filesReceived;
	uint64_t bytesSent, bytesReceived;
};

/* cps as binkd shows it: bytes over whole seconds, at least one. */
void AddCps(Sheet &s, uint64_t size, int64_t ms)
{
	int64_t secs = ms / 1000 > 0 ? ms / 1000 : 1;
	uint64_t hundredths = size * 100 / static_cast<uint64_t>(secs);
	AddNumber(s, hundredths / 100);
	AddChar(s, '.');
	AddTwo(s, static_cast<int>(hundredths % 100));
	Add(s, " CPS, ");
}

void SendFile(Sheet &s, const Plan &p, uint64_t size, uint64_t cps, Moved &m)
{
	const Node &n = *p.node;
	char path[96];
	bool packet = Below(3) == 0;
	uint32_t pathStart = s.used;
	Add(s, "/var/spool/ftn/outb/");
	if (packet) {
		AddHex(s, n.addr[0].net, 4);
		AddHex(s, n.addr[0].node, 4);
		Add(s, ".out");
	} else {
		AddFileName(s, false);
	}
	size_t pathLen = s.used - pathStart;
	std::memcpy(path, s.text + pathStart, pathLen);
	s.used = pathStart;
	Open(s, '+', p.pid);
	Add(s, "sending ");
	Add(s, path, pathLen);
	Add(s, " as ");
	if (packet)
		AddFileName(s, true);
	else
		Add(s, path + 20, pathLen - 20);
	Add(s, " (");
	AddNumber(s, size);
	AddChar(s, ')');
	int64_t took = static_cast<int64_t>(size * 1000 / cps);
	s.ms += took;
	Open(s, '+', p.pid);
	Add(s, "sent: ");
	Add(s, path, pathLen);
	Add(s, " (");
	AddNumber(s, size);
	Add(s, ", ");
	AddCps(s, size, took);
	AddAddress(s, n.addr[0], true);
	AddChar(s, ')');
	m.filesSent++;
	m.bytesSent += size;
}

void ReceiveFile(Sheet &s, const Plan &p, uint64_t size, uint64_t cps, Moved &m)
{
	char name[64];
	uint32_t nameStart = s.used;
	AddFileName(s, Below(3) == 0);
	size_t nameLen = s.used - nameStart;
	std::memcpy(name, s.text + nameStart, nameLen);
	s.used = nameStart;
	Open(s, '-', p.pid);
	Add(s, "receiving ");
	Add(s, name, nameLen);
	Add(s, " (");
	AddNumber(s, size);
	Add(s, " byte(s), off 0)");
	int64_t took = static_cast<int64_t>(size * 1000 / cps);
	s.ms += took;
	Open(s, '+', p.pid);
	Add(s, name, nameLen);
	Add(s, " -> /var/spool/ftn/inb/");
	Add(s, name, nameLen);
	Open(s, '+', p.pid);
	Add(s, "rcvd: ");
	Add(s, name, nameLen);
	Add(s, " (");
	AddNumber(s, size);
	Add(s, ", ");
	AddCps(s, size, took);
	AddAddress(s, p.node->addr[0], true);
	AddChar(s, ')');
	m.filesReceived++;
	m.bytesReceived += size;
}

/*
 * The files of a session, each way, taken in turn as binkd interleaves
 * them; cut short after `upTo` of them when binkd is stopped mid-way.
 */
Moved SayFiles(Sheet &s, const Plan &p, uint32_t upTo)
{
	Moved m{};
	uint32_t toSend = Below(4) == 0 ? 0 : Below(5);
	uint32_t toReceive = Below(3) == 0 ? 0 : Below(4);
	if (toSend + toReceive == 0)
		return m;
	uint64_t sizes[16];
	uint64_t total = 0;
	for (uint32_t i = 0; i < toSend + toReceive; i++) {
		sizes[i] = Spread(60, 8u << 20);
		total += sizes[i];
	}
	uint64_t cps = Spread(2000, 2000000);
	/* Within the session's time: a faster line, not a longer session. */
	if (p.budgetMs > 0 && total * 1000 / cps > static_cast<uint64_t>(p.budgetMs))
		cps = total * 1000 / static_cast<uint64_t>(p.budgetMs) + 1;
	else if (p.budgetMs <= 0)
		cps = total * 1000 + 1;
	uint32_t sent = 0, received = 0, done = 0;
	while ((sent < toSend || received < toReceive) && done < upTo) {
		bool send = sent < toSend && (received == toReceive || Below(2) == 0);
		if (send)
			SendFile(s, p, sizes[sent++], cps, m);
		else
			ReceiveFile(s, p, sizes[toSend + received++], cps, m);
		done++;
	}
	if (sent == toSend && sent > 0 && done < upTo && PerMille(300)) {
		Open(s, ' ', p.pid);
		Add(s, "removing flo: /var/spool/ftn/outb/");
		AddHex(s, p.node->addr[0].net, 4);
		AddHex(s, p.node->addr[0].node, 4);
		Add(s, ".flo");
	}
	return m;
}

void SayDone(Sheet &s, const Plan &p, bool ok, const Moved &m)
{
	Open(s, '+', p.pid);
	Add(s, p.out ? "done (to " : "done (from ");
	AddAddress(s, p.node->addr[0], true);
	Add(s, ok ? ", OK, S/R: " : ", failed, S/R: ");
	AddNumber(s, m.filesSent);
	AddChar(s, '/');
	AddNumber(s, m.filesReceived);
	Add(s, " (");
	AddNumber(s, m.bytesSent);
	AddChar(s, '/');
	AddNumber(s, m.bytesReceived);
	Add(s, " bytes))");
	Open(s, ' ', p.pid);
	Add(s, "session closed, quitting...");
}

void SayExit(Sheet &s, const Plan &p)
{
	Tick(s, p, 50);
	Open(s, ' ', p.manager);
	Add(s, "rc(");
	AddNumber(s, p.pid);
	Add(s, ")=0");
}

void SayCall(Sheet &s, const Plan &p)
{
	const Node &n = *p.node;
	if (PerMille(100)) {
		Open(s, ' ', p.manager);
		Add(s, "started client #1, id=");
		AddNumber(s, p.pid);
	}
	Open(s, '+', p.pid);
	Add(s, "call to ");
	AddAddress(s, n.addr[0], true);
	Open(s, ' ', p.pid);
	Add(s, "trying ");
	AddHost(s, n);
	Add(s, " [");
	AddIp(s, n);
	Add(s, "]:");
	AddNumber(s, n.port);
	Add(s, "...");
}

/* The connection's line, "outgoing session with HOST:PORT [IP]". */
void SaySessionWith(Sheet &s, const Plan &p)
{
	const Node &n = *p.node;
	Open(s, '+', p.pid);
	Add(s, p.out ? "outgoing session with " : "incoming session with ");
	AddHost(s, n);
	if (p.out) {
		AddChar(s, ':');
		AddNumber(s, n.port);
	}
	if (n.named) {
		Add(s, " [");
		AddIp(s, n);
		AddChar(s, ']');
	}
}

void Count(const Plan &p, bool ok, const Moved &m)
{
	Summary &t = gSummary;
	t.sessions++;
	(p.out ? t.out : t.in)++;
	(ok ? t.ok : t.failed)++;
	t.filesSent += m.filesSent;
	t.bytesSent += m.bytesSent;
	t.filesReceived += m.filesReceived;
	t.bytesReceived += m.bytesReceived;
}

/* One session's lines, from its start to binkd's rc() of it. */
void MakeSession(Sheet &s, const Plan &p, int64_t startMs)
{
	Clear(s, startMs);
	if (gSummary.sessions == 0)
		gSummary.firstMs = startMs;
	gSummary.lastMs = startMs;
	const Node &n = *p.node;
	Moved none{};
	if (p.out) {
		SayCall(s, p);
		if (p.outcome == Outcome::kRefused || p.outcome == Outcome::kTimeout) {
			bool refused = p.outcome == Outcome::kRefused;
			if (!refused) {
				int64_t wait = 20000 + Below(60000);
				s.ms += wait < p.budgetMs / 2 ? wait : p.budgetMs / 2;
			}
			Open(s, '?', p.pid);
			Add(s, "connection to ");
			AddAddress(s, n.addr[0], true);
			Add(s, refused ? " failed: Connection refused" : " failed: Connection timed out");
			SayExit(s, p);
			Count(p, false, none);
			return;
		}
		Tick(s, p, 300);
		Open(s, ' ', p.pid);
		Add(s, "connected");
	} else {
		Open(s, '-', p.manager);
		Add(s, "incoming from ");
		AddIp(s, n);
		Add(s, " (");
		AddNumber(s, 1024 + Below(60000));
		AddChar(s, ')');
	}
	SaySessionWith(s, p);
	Tick(s, p, 500);
	SayHello(s, p);
	if (p.outcome == Outcome::kHungUp) {
		Tick(s, p, 2000);
		Open(s, '?', p.pid);
		Add(s, "connection closed by foreign host");
		SayDone(s, p, false, none);
		SayExit(s, p);
		Count(p, false, none);
		return;
	}
	SayOptions(s, p);
	if (p.outcome == Outcome::kBadPassword) {
		Open(s, '?', p.pid);
		if (p.out) {
			Add(s, "rerror: Bad password");
		} else {
			AddChar(s, '`');
			AddCram(s);
			Add(s, "': incorrect password");
		}
		SayDone(s, p, false, none);
		SayExit(s, p);
		Count(p, false, none);
		return;
	}
	if (n.password) {
		Open(s, '+', p.pid);
		Add(s, "pwd protected session (MD5)");
		gSummary.protectedSessions++;
		if ((n.options & 2) != 0) {
			Open(s, '-', p.pid);
			Add(s, "session in CRYPT mode");
		}
	} else if (p.out && PerMille(500)) {
		Open(s, '?', p.pid);
		Add(s, "Warning: remote set UNSECURE session");
	}
	bool stopped = p.outcome == Outcome::kKilled || p.outcome == Outcome::kDied;
	Moved m = SayFiles(s, p, stopped ? Below(3) : UINT32_MAX);
	Tick(s, p, 200);
	if (stopped) {
		Count(p, false, m);
		return;  /* the caller ends the daemon */
	}
	SayDone(s, p, true, m);
	SayExit(s, p);
	Count(p, true, m);
}

/* --- binkd's own lines ------------------------------------------------ */

void SayBegin(Sheet &s)
{
	gDaemon.server = NewPid();
	Open(s, 0, 0);
	Open(s, ' ', gDaemon.server);
	Add(s, "BEGIN, binkd/1.1a-115/Linux -C /etc/binkd/binkd.conf");
	Open(s, ' ', gDaemon.server);
	Add(s, "servmgr started");
	Open(s, '-', gDaemon.server);
	Add(s, "servmgr listen on *:24554");
	gDaemon.client = NewPid();
	s.ms += Below(30);
	Open(s, ' ', gDaemon.client);
	Add(s, "clientmgr started");
}

/* binkd stopped by a signal, with session pid (0: none) open. */
void SayKilled(Sheet &s, uint32_t pid)
{
	Open(s, '!', gDaemon.server);
	Add(s, "got signal #15. Killing ");
	AddNumber(s, gDaemon.client);
	Add(s, " and quitting...");
	if (pid != 0) {
		Open(s, '!', pid);
		Add(s, "got signal #15.");
	}
	Open(s, '!', gDaemon.client);
	Add(s, "got signal #15.");
	Open(s, ' ', gDaemon.server);
	Add(s, "bsy_remove_all: done");
}

/* --- the log ---------------------------------------------------------- */

struct Options {
	uint64_t sessions;
	uint64_t seed;
	int endMonth, endDay;
	int year;
	uint64_t days;
	uint32_t nodes;
	bool summary;
	const char *path;
};

Plan DrawPlan(int64_t budgetMs, bool alone)
{
	Plan p{};
	p.node = &DrawNode();
	p.out = Below(2) == 0;
	/* In thousandths: most calls go through; out of those that do not,
	 * most find no one there. */
	uint32_t r = Below(1000);
	uint32_t refused = p.out ? 120 : 0, timeout = p.out ? 50 : 0;
	uint32_t badPassword = p.node->password ? (p.out ? 20 : 30) : 0;
	if (alone && PerMille(6))
		p.outcome = Below(3) != 0 ? Outcome::kKilled : Outcome::kDied;
	else if (r < refused)
		p.outcome = Outcome::kRefused;
	else if ((r -= refused) < timeout)
		p.outcome = Outcome::kTimeout;
	else if ((r -= timeout) < badPassword)
		p.outcome = Outcome::kBadPassword;
	else if (r - badPassword < 35)
		p.outcome = Outcome::kHungUp;
	else
		p.outcome = Outcome::kOk;
	p.pid = NewPid();
	p.manager = p.out ? gDaemon.client : gDaemon.server;
	p.budgetMs = budgetMs;
	return p;
}

Sheet gSheetA, gSheetB;

int WriteLog(Out &o, const Options &opt)
{
	int64_t spanMs = static_cast<int64_t>(opt.days) * 86400000;
	int64_t endMs = (DaysFromCivil(opt.year, opt.endMonth, opt.endDay) * 86400 + 20 * 3600) * 1000;
	int64_t startMs = endMs - spanMs;
	uint64_t n = opt.sessions;
	int64_t gap = n > 0 ? spanMs / static_cast<int64_t>(n) : spanMs;
	/* A session lasts at most half the time to the next one's start: the
	 * log keeps its pace, and its last line falls on its last day. */
	int64_t budget = gap / 2 < 3600000 ? gap / 2 : 3600000;
	int64_t now = startMs;
	gDaemon.nextPid = 300 + Below(20000);
	Clear(gSheetA, now);
	SayBegin(gSheetA);
	WriteSheet(o, gSheetA);
	now = gSheetA.ms;
	for (uint64_t i = 0; i < n && !o.failed; i++) {
		int64_t planned = startMs + static_cast<int64_t>(
			static_cast<__int128>(spanMs) * static_cast<__int128>(i + 1) / n);
		if (i + 1 == n)
			planned = endMs;
		else
			planned -= static_cast<int64_t>(Next() % static_cast<uint64_t>(gap / 4 + 1));
		int64_t at = planned > now ? planned : now;
		bool pair = i + 1 < n && PerMille(40);
		Plan a = DrawPlan(budget, !pair);
		MakeSession(gSheetA, a, at);
		if (pair) {
			Plan b = DrawPlan(budget, false);
			int64_t last = gSheetA.lines[gSheetA.nLines - 1].ms;
			MakeSession(gSheetB, b, at + static_cast<int64_t>(
							 Next() % static_cast<uint64_t>(last - at + 1)));
			WriteMerged(o, gSheetA, gSheetB);
			now = gSheetA.ms > gSheetB.ms ? gSheetA.ms : gSheetB.ms;
			i++;
			continue;
		}
		bool stopped = a.outcome == Outcome::kKilled || a.outcome == Outcome::kDied;
		bool restart = stopped || (i + 1 < n && PerMille(1));
		if (restart) {
			if (a.outcome != Outcome::kDied)
				SayKilled(gSheetA, stopped ? a.pid : 0);
			gSheetA.ms += Below(static_cast<uint32_t>(budget / 4 + 1));
			SayBegin(gSheetA);
		}
		WriteSheet(o, gSheetA);
		now = gSheetA.ms;
	}
	Flush(o);
	return o.failed ? 1 : 0;
}

void PrintWhen(const char *label, int64_t ms)
{
	Civil c = CivilFromSeconds(ms / 1000);
	std::fprintf(stderr, " %s_date %04lld-%02d-%02d %s_time %02d:%02d", label,
		     static_cast<long long>(c.year), c.month, c.day, label, c.hour, c.minute);
}

void PrintSummary()
{
	const Summary &t = gSummary;
	std::fprintf(stderr,
		     "sessions %llu in %llu out %llu ok %llu failed %llu protected %llu "
		     "files_sent %llu bytes_sent %llu files_received %llu bytes_received %llu",
		     static_cast<unsigned long long>(t.sessions), static_cast<unsigned long long>(t.in),
		     static_cast<unsigned long long>(t.out), static_cast<unsigned long long>(t.ok),
		     static_cast<unsigned long long>(t.failed),
		     static_cast<unsigned long long>(t.protectedSessions),
		     static_cast<unsigned long long>(t.filesSent),
		     static_cast<unsigned long long>(t.bytesSent),
		     static_cast<unsigned long long>(t.filesReceived),
		     static_cast<unsigned long long>(t.bytesReceived));
	if (t.sessions > 0) {
		PrintWhen("first", t.firstMs);
		PrintWhen("last", t.lastMs);
	}
	std::fputc('\n', stderr);
}

/* --- the command line ------------------------------------------------- */

int Usage()
{
	std::fprintf(stderr, "usage: mkbinkdlog N FILE [--seed S] [--end \"DD Mon\"] [--year YYYY]\n"
			     "                  [--days D] [--nodes K] [--summary]\n");
	return 2;
}

/* Digits only, up to most: "-5", " 5" or "5x" are refused. */
bool ParseNumber(const char *s, uint64_t most, uint64_t *v)
{
	if (*s < '0' || *s > '9')
		return false;
	char *end = nullptr;
	errno = 0;
	unsigned long long got = std::strtoull(s, &end, 10);
	if (errno != 0 || *end != '\0' || got > most)
		return false;
	*v = got;
	return true;
}

/* "DD Mon", as binkd writes the date. */
bool ParseEnd(const char *s, int *month, int *day)
{
	if (std::strlen(s) != 6 || s[0] < '0' || s[0] > '3' || s[1] < '0' || s[1] > '9' ||
	    s[2] != ' ')
		return false;
	for (int m = 0; m < 12; m++) {
		if (std::memcmp(s + 3, kMonths[m], 3) == 0) {
			static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
			int d = (s[0] - '0') * 10 + (s[1] - '0');
			if (d < 1 || d > kDays[m])
				return false;
			*month = m + 1;
			*day = d;
			return true;
		}
	}
	return false;
}

bool IsLeap(int y)
{
	return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

/* A number of the option o from min to most, or a message and false. */
bool OptionNumber(const char *o, const char *v, uint64_t min, uint64_t most, uint64_t *x)
{
	if (ParseNumber(v, most, x) && *x >= min)
		return true;
	std::fprintf(stderr, "mkbinkdlog: %s wants a number from %llu to %llu, not '%s'\n", o,
		     static_cast<unsigned long long>(min), static_cast<unsigned long long>(most), v);
	return false;
}

/* The options, or a message and false. */
bool ParseOptions(int argc, char *argv[], Options *opt)
{
	*opt = Options{0, 1, 12, 25, 2026, 0, 3000, false, nullptr};
	if (argc < 3 || !ParseNumber(argv[1], 100000000, &opt->sessions)) {
		std::fprintf(stderr, "mkbinkdlog: N must be a number of sessions from 0 to 100000000\n");
		return false;
	}
	opt->path = argv[2];
	bool daysGiven = false;
	for (int i = 3; i < argc; i++) {
		const char *o = argv[i];
		if (std::strcmp(o, "--summary") == 0) {
			opt->summary = true;
			continue;
		}
		if (i + 1 == argc) {
			std::fprintf(stderr, "mkbinkdlog: %s wants a value\n", o);
			return false;
		}
		const char *v = argv[++i];
		uint64_t x = 0;
		if (std::strcmp(o, "--seed") == 0) {
			if (!OptionNumber(o, v, 0, UINT64_MAX, &opt->seed))
				return false;
		} else if (std::strcmp(o, "--end") == 0) {
			if (!ParseEnd(v, &opt->endMonth, &opt->endDay)) {
				std::fprintf(stderr, "mkbinkdlog: --end wants a date as \"25 Dec\", not '%s'\n", v);
				return false;
			}
		} else if (std::strcmp(o, "--year") == 0) {
			if (!OptionNumber(o, v, 1900, 9999, &x))
				return false;
			opt->year = static_cast<int>(x);
		} else if (std::strcmp(o, "--days") == 0) {
			if (!OptionNumber(o, v, 1, 36500, &opt->days))
				return false;
			daysGiven = true;
		} else if (std::strcmp(o, "--nodes") == 0) {
			if (!OptionNumber(o, v, 1, 60000, &x))
				return false;
			opt->nodes = static_cast<uint32_t>(x);
		} else {
			std::fprintf(stderr, "mkbinkdlog: unknown option %s\n", o);
			return false;
		}
	}
	if (opt->endMonth == 2 && opt->endDay == 29 && !IsLeap(opt->year)) {
		std::fprintf(stderr, "mkbinkdlog: %d has no 29 Feb\n", opt->year);
		return false;
	}
	if (!daysGiven)
		opt->days = opt->sessions / 144 > 400 ? opt->sessions / 144 : 400;
	return true;
}

} // namespace

int main(int argc, char *argv[])
{
	Options opt{};
	if (!ParseOptions(argc, argv, &opt))
		return Usage();
	gRandom = opt.seed;
	MakeNodes(opt.nodes);
	bool toStdout = std::strcmp(opt.path, "-") == 0;
	FILE *f = toStdout ? stdout : std::fopen(opt.path, "wb");
	if (!f) {
		std::fprintf(stderr, "mkbinkdlog: cannot open %s: %s\n", opt.path, std::strerror(errno));
		return 1;
	}
	std::setvbuf(f, nullptr, _IONBF, 0);
	Out o{f, static_cast<char *>(std::malloc(kOutBytes)), 0, false, -1, {}};
	if (!o.buf) {
		std::fprintf(stderr, "mkbinkdlog: out of memory\n");
		return 1;
	}
	int failed = WriteLog(o, opt);
	if (failed != 0 || (!toStdout && std::fclose(f) != 0) || (toStdout && std::fflush(f) != 0)) {
		std::fprintf(stderr, "mkbinkdlog: cannot write %s: %s\n", opt.path, std::strerror(errno));
		return 1;
	}
	std::free(o.buf);
	if (opt.summary)
		PrintSummary();
	return 0;
}
