/*
 * binkd's log read into sessions: hand-made logs, each a few lines as
 * binkd writes them, and the sessions they must give, whole and fed in
 * pieces of every size; the years the sessions are given; the table's
 * texts; and a followed log's lines read from the copy logrotate made
 * before cutting it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "calls.h"
#include "case_names.h"
#include "log_calls.h"
#include "services.h"
#include "parse.h"
#include "table.h"

namespace {

/* A session in one line: when, direction, result (reason), whether the
 * log has its end, then what else it holds. */
std::string Show(const Session &s)
{
	// Holds only the fixed-size head of the line, the date, time and two short names. The texts of
	// any length are appended to a std::string after it, so a long address list cannot be cut
	// here.
	char b[160];
	std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d %s %s", s.year, s.month, s.day,
		      s.hour, s.minute, s.second, DirectionName(s.direction), ResultName(s.result));
	std::string r = b;
	if (s.reason != SessionReason::kNone)
		r += std::string(" (") + ReasonName(s.reason) + ")";
	// Says that the log has no end line for the session, whatever its result: a killed, restarted
	// or cut off session shows both its reason and "open".
	if (!s.closed)
		r += " open";
	// The brackets are printed even with nothing between them, so a session whose peer sent no
	// address before it ended shows as "[]".
	r += std::string(" [") + s.addresses + "]";
	// Labels and values in the order they are printed. An empty text is left out together with its
	// label, so an expected line names just what the log gave.
	const std::pair<const char *, const char *> texts[] = {
		{" sys=", s.system}, {" zyz=", s.sysop}, {" loc=", s.location},
		{" ver=", s.mailer}, {" host=", s.host}, {" ip=", s.ip}};
	for (const auto &t : texts)
		if (*t.second)
			r += t.first + std::string(t.second);
	if (s.passwordProtected)
		r += " pwd";
	// Left out when both numbers are 0, so a done line with "S/R: 0/0 (0/0 bytes)" adds nothing to
	// the expected text.
	if (s.filesSent || s.bytesSent)
		r += " sent=" + std::to_string(s.filesSent) + "/" + std::to_string(s.bytesSent);
	if (s.filesReceived || s.bytesReceived)
		r += " rcvd=" + std::to_string(s.filesReceived) + "/" + std::to_string(s.bytesReceived);
	r += " " + std::to_string(s.seconds) + "s";
	// The address as numbers, beside the one in brackets that is text: "2:5020/20.1" gives
	// "=2:5020/20.1", and "2:5020/1" gives "=2:5020/1.0" with its point 0. All four at 0 stand for
	// no address, and nothing is shown.
	if (s.zone || s.net || s.node || s.point)
		r += " =" + std::to_string(s.zone) + ":" + std::to_string(s.net) + "/" +
		     std::to_string(s.node) + "." + std::to_string(s.point);
	return r;
}

/* The sessions of log, fed whole (piece 0) or piece bytes at a time,
 * its last line in lastYear. */
std::vector<std::string> SessionsOf(const std::string &log, int lastYear, size_t piece = 0)
{
	// The parse writes into the table it is started with, so both live to the end of the function
	// and the sessions are shown before either goes.
	SessionTable t;
	LogParse p;
	StartLogParse(p, t);
	if (piece == 0)
		FeedLog(p, log.data(), log.size());
	// The test of piece keeps the loop from running for ever at a step of 0, which has been fed
	// whole above. The last piece is what remains: a log of 10 bytes by 4 goes in as 4, 4 and 2.
	for (size_t at = 0; piece && at < log.size(); at += piece)
		FeedLog(p, log.data() + at, std::min(piece, log.size() - at));
	// Sessions still open are listed once the log is ended. Without this call the "cut off" cases
	// would lack them, as SetOnceForWhatIsAppended below shows, where a session still open is not
	// counted.
	EndLog(p);
	// The log's lines have a day and month but no year, so the years can be given only when the
	// last line is known: it is in lastYear, and those before are counted back from it.
	DateSessions(p, lastYear);
	std::vector<std::string> r;
	// The expected lists follow the order in which sessions begin in the log, not that of their
	// ends or dates: of the two interleaved ones, that of PID 100 comes first though it is done
	// four seconds after the other.
	for (int64_t k = 0; k < t.n; k++)
		r.push_back(Show(ListedSession(t, k)));
	return r;
}

using Shown = std::vector<std::string>;

// One row of a table: a log, the year its last line is in, and the sessions expected as Show
// writes them. An empty list means that the log must give no session at all.
struct LogCase {
	const char *what;
	// A std::string and not a char pointer, because one row has NUL bytes in its log and the
	// length must count them.
	std::string log;
	int lastYear;
	Shown sessions;
};
using named_cases::operator<<;

// The first line, of another PID, makes no session. The received file has a parenthesis in its own
// name, "file (1).zip (1000, ...", so the size must come from the later one. Both addr lines are
// kept, and the first gives the numbers at the end of the shown line.
const char kIncoming[] =
	"  26 Dec 04:32:44 [20353] started server #1, id=20354\n"
	"+ 26 Dec 04:32:44 [20354] incoming session with host.example [10.0.0.5]\n"
	"- 26 Dec 04:32:44 [20354] SYS Node One\n"
	"- 26 Dec 04:32:44 [20354] ZYZ Sysop One\n"
	"- 26 Dec 04:32:44 [20354] LOC Here\n"
	"- 26 Dec 04:32:44 [20354] VER binkd/1.1a-115/Linux binkp/1.1\n"
	"+ 26 Dec 04:32:45 [20354] addr: 2:5020/1@fidonet\n"
	"+ 26 Dec 04:32:45 [20354] addr: 2:5020/11@fidonet\n"
	"+ 26 Dec 04:32:45 [20354] pwd protected session (MD5)\n"
	"+ 26 Dec 04:32:50 [20354] rcvd: file (1).zip (1000, 200.00 CPS, 2:5020/1@fidonet)\n"
	"+ 26 Dec 04:32:51 [20354] sent: /out/a.pkt (300, 300.00 CPS, 2:5020/1@fidonet)\n"
	"+ 26 Dec 04:32:52 [20354] done (from 2:5020/1@fidonet, OK, S/R: 1/1 (300/1000 bytes))\n";
// From 04:32:44 to the done line at 04:32:52 makes the 8s, and the year is the row's 2026.
const char kIncomingShown[] =
	"2026-12-26 04:32:44 in ok [2:5020/1@fidonet 2:5020/11@fidonet] sys=Node One "
	"zyz=Sysop One loc=Here ver=binkd/1.1a-115/Linux binkp/1.1 host=host.example "
	"ip=10.0.0.5 pwd sent=1/300 rcvd=1/1000 8s =2:5020/1.0";

// The IP address stands only in the "trying" line, and the port in "bbs.example:24554" must not
// become part of the host. 04:32:44 to 04:33:10 makes 26 seconds.
const char kOutgoing[] =
	"+ 26 Dec 04:32:44 [20333] call to 2:5020/2@fidonet\n"
	"  26 Dec 04:32:44 [20333] trying bbs.example [192.0.2.7]:24554...\n"
	"  26 Dec 04:32:44 [20333] connected\n"
	"+ 26 Dec 04:32:44 [20333] outgoing session with bbs.example:24554\n"
	"- 26 Dec 04:32:44 [20333] SYS Node Two\n"
	"+ 26 Dec 04:32:45 [20333] addr: 2:5020/2@fidonet\n"
	"+ 26 Dec 04:33:10 [20333] done (to 2:5020/2@fidonet, OK, S/R: 0/0 (0/0 bytes))\n";
const char kOutgoingShown[] =
	"2026-12-26 04:32:44 out ok [2:5020/2@fidonet] sys=Node Two host=bbs.example "
	"ip=192.0.2.7 26s =2:5020/2.0";

// Gives the same log with each line end as CR LF, so that the row using it can expect the very
// sessions of the plain log: a CR left on a line would show up in a text such as sys=.
std::string WithCrLf(const std::string &log)
{
	std::string r;
	for (char c : log)
		r += c == '\n' ? std::string("\r\n") : std::string(1, c);
	return r;
}

/* A SYS line n bytes long without its line end. */
std::string SysLineOf(size_t n)
{
	// n counts these 30 bytes of head too and must not be less, or the subtraction below wraps
	// round. The PID is that of the rows' open session, so a line wrongly accepted would show as
	// sys=.
	std::string head = "- 26 Dec 04:32:44 [20333] SYS ";
	return head + std::string(n - head.size(), 'x');
}

// An open session lasts until its own last line, not until what ended it: called at 10:00:00 and
// last heard at 10:00:04, it shows 4s though BEGIN came at 10:09:00. A BEGIN alone ends nothing:
// if a session from before it is heard again, the others go on too, and one without an end is "cut
// off", not "restarted". A line of kLogLineMost bytes, its line end not counted, is read and its
// text cut to kSessionTextMost; one byte more and the line is dropped.
const LogCase kSessionCases[] = {
	{"an incoming session", kIncoming, 2026, {kIncomingShown}},
	{"an outgoing session", kOutgoing, 2026, {kOutgoingShown}},
	{"a call refused",
	 "+ 26 Dec 04:32:44 [20400] call to 2:5020/9@fidonet\n"
	 "  26 Dec 04:32:44 [20400] trying 127.0.0.1 [127.0.0.1]:24709...\n"
	 "? 26 Dec 04:32:44 [20400] connection to 2:5020/9@fidonet failed: Connection refused\n",
	 2026,
	 {"2026-12-26 04:32:44 out failed (refused) [2:5020/9@fidonet] host=127.0.0.1 "
	  "ip=127.0.0.1 0s =2:5020/9.0"}},
	{"a call timed out",
	 "+ 26 Dec 04:32:44 [20401] call to 2:5020/9@fidonet\n"
	 "  26 Dec 04:32:44 [20401] trying nine.example [192.0.2.9]:24554...\n"
	 "? 26 Dec 04:33:14 [20401] connection to 2:5020/9@fidonet failed: Connection timed out\n",
	 2026,
	 {"2026-12-26 04:32:44 out failed (timeout) [2:5020/9@fidonet] host=nine.example "
	  "ip=192.0.2.9 30s =2:5020/9.0"}},
	{"a bad password as the caller hears it",
	 "+ 26 Dec 04:32:44 [7] call to 2:5020/2@fidonet\n"
	 "+ 26 Dec 04:32:44 [7] outgoing session with 192.0.2.2:24554\n"
	 "+ 26 Dec 04:32:45 [7] addr: 2:5020/2@fidonet\n"
	 "? 26 Dec 04:32:45 [7] rerror: Bad password\n"
	 "+ 26 Dec 04:32:45 [7] done (to 2:5020/2@fidonet, failed, S/R: 0/0 (0/0 bytes))\n",
	 2026,
	 {"2026-12-26 04:32:44 out failed (bad password) [2:5020/2@fidonet] host=192.0.2.2 "
	  "ip=192.0.2.2 1s =2:5020/2.0"}},
	{"a bad password as the answerer tells it",
	 "+ 26 Dec 04:32:44 [8] incoming session with 192.0.2.1\n"
	 "+ 26 Dec 04:32:45 [8] addr: 2:5020/1@fidonet\n"
	 "? 26 Dec 04:32:45 [8] 2:5020/1@fidonet: incorrect password\n"
	 "+ 26 Dec 04:32:46 [8] done (from 2:5020/1@fidonet, failed, S/R: 0/0 (0/0 bytes))\n",
	 2026,
	 {"2026-12-26 04:32:44 in failed (bad password) [2:5020/1@fidonet] host=192.0.2.1 "
	  "ip=192.0.2.1 2s =2:5020/1.0"}},
	{"a signal ends a session that was never closed",
	 "+ 26 Dec 04:32:44 [9] call to 2:5020/2@fidonet\n"
	 "+ 26 Dec 04:32:45 [9] addr: 2:5020/2@fidonet\n"
	 "! 26 Dec 04:32:47 [9] got signal #15.\n",
	 2026, {"2026-12-26 04:32:44 out failed (killed) open [2:5020/2@fidonet] 3s =2:5020/2.0"}},
	{"the first addr replaces the address called, the others are AKAs",
	 "+ 26 Dec 04:32:44 [5] call to 2:5020/2@fidonet\n"
	 "+ 26 Dec 04:32:45 [5] addr: 2:5020/20.1@fidonet\n"
	 "+ 26 Dec 04:32:45 [5] addr: 2:5020/2@fidonet\n"
	 "+ 26 Dec 04:32:45 [5] addr: 2:5020/20.1@fidonet\n"
	 "+ 26 Dec 04:32:45 [5] addr: 21:1/100@fsxnet\n"
	 "+ 26 Dec 04:32:46 [5] done (to 2:5020/2@fidonet, OK, S/R: 0/0 (0/0 bytes))\n",
	 2026,
	 {"2026-12-26 04:32:44 out ok [2:5020/20.1@fidonet 2:5020/2@fidonet 21:1/100@fsxnet] 2s "
	  "=2:5020/20.1"}},
	{"the address of a done line when no addr came",
	 "+ 26 Dec 04:32:44 [6] incoming session with 192.0.2.1\n"
	 "+ 26 Dec 04:32:46 [6] done (from 2:5020/3@fidonet, failed, S/R: 0/0 (0/0 bytes))\n",
	 2026,
	 {"2026-12-26 04:32:44 in failed [2:5020/3@fidonet] host=192.0.2.1 ip=192.0.2.1 2s "
	  "=2:5020/3.0"}},
	{"two sessions of different PIDs, their lines interleaved",
	 "+ 26 Dec 10:00:00 [100] incoming session with 192.0.2.1\n"
	 "+ 26 Dec 10:00:01 [200] call to 1:2/3@fidonet\n"
	 "- 26 Dec 10:00:02 [100] SYS One\n"
	 "- 26 Dec 10:00:02 [200] SYS Three\n"
	 "+ 26 Dec 10:00:03 [200] addr: 1:2/3@fidonet\n"
	 "+ 26 Dec 10:00:04 [100] addr: 2:5020/1@fidonet\n"
	 "+ 26 Dec 10:00:05 [200] done (to 1:2/3@fidonet, OK, S/R: 0/0 (0/0 bytes))\n"
	 "+ 26 Dec 10:00:09 [100] done (from 2:5020/1@fidonet, OK, S/R: 0/0 (0/0 bytes))\n",
	 2026,
	 {"2026-12-26 10:00:00 in ok [2:5020/1@fidonet] sys=One host=192.0.2.1 ip=192.0.2.1 9s "
	  "=2:5020/1.0",
	  "2026-12-26 10:00:01 out ok [1:2/3@fidonet] sys=Three 4s =1:2/3.0"}},
	{"a PID used again: after its session closed, and while one was open",
	 "+ 26 Dec 10:00:00 [5] call to 1:2/3@fidonet\n"
	 "+ 26 Dec 10:00:01 [5] done (to 1:2/3@fidonet, OK, S/R: 0/0 (0/0 bytes))\n"
	 "+ 26 Dec 10:05:00 [5] incoming session with 192.0.2.4\n"
	 "+ 26 Dec 10:05:01 [5] addr: 1:2/4@fidonet\n"
	 "+ 26 Dec 10:06:00 [5] call to 1:2/5@fidonet\n"
	 "+ 26 Dec 10:06:03 [5] done (to 1:2/5@fidonet, failed, S/R: 0/0 (0/0 bytes))\n",
	 2026,
	 {"2026-12-26 10:00:00 out ok [1:2/3@fidonet] 1s =1:2/3.0",
	  "2026-12-26 10:05:00 in failed (cut off) open [1:2/4@fidonet] host=192.0.2.4 "
	  "ip=192.0.2.4 1s =1:2/4.0",
	  "2026-12-26 10:06:00 out failed [1:2/5@fidonet] 3s =1:2/5.0"}},
	{"binkd begun again: the sessions open end there, restarted",
	 "+ 26 Dec 10:00:00 [5] call to 1:2/3@fidonet\n"
	 "+ 26 Dec 10:00:02 [6] incoming session with 192.0.2.6\n"
	 "+ 26 Dec 10:00:04 [5] addr: 1:2/3@fidonet\n"
	 "  26 Dec 10:09:00 [9] BEGIN, binkd/1.1a-115/Linux binkd.cfg\n"
	 "+ 26 Dec 10:09:06 [10] call to 1:2/7@fidonet\n"
	 "+ 26 Dec 10:09:08 [10] done (to 1:2/7@fidonet, OK, S/R: 0/0 (0/0 bytes))\n"
	 "+ 26 Dec 10:10:00 [6] call to 1:2/8@fidonet\n"
	 "+ 26 Dec 10:10:01 [6] done (to 1:2/8@fidonet, OK, S/R: 0/0 (0/0 bytes))\n",
	 2026,
	 {"2026-12-26 10:00:00 out failed (restarted) open [1:2/3@fidonet] 4s =1:2/3.0",
	  "2026-12-26 10:00:02 in failed (restarted) open [] host=192.0.2.6 ip=192.0.2.6 0s",
	  "2026-12-26 10:09:06 out ok [1:2/7@fidonet] 2s =1:2/7.0",
	  "2026-12-26 10:10:00 out ok [1:2/8@fidonet] 1s =1:2/8.0"}},
	/* A poll run of binkd (or a second one that cannot start) logs its
	 * BEGIN amid the daemon's sessions, which go on. */
	{"binkd begun beside the one whose sessions go on",
	 "+ 26 Dec 10:00:00 [5] call to 1:2/3@fidonet\n"
	 "+ 26 Dec 10:00:02 [6] incoming session with 192.0.2.6\n"
	 "+ 26 Dec 10:00:04 [5] addr: 1:2/3@fidonet\n"
	 "  26 Dec 10:09:00 [9] BEGIN, binkd/1.1a-115/Linux -p -P 1:2/4 binkd.cfg\n"
	 "+ 26 Dec 10:09:01 [10] call to 1:2/4@fidonet\n"
	 "+ 26 Dec 10:09:05 [5] done (to 1:2/3@fidonet, OK, S/R: 0/0 (0/0 bytes))\n"
	 "? 26 Dec 10:09:06 [10] connection to 1:2/4@fidonet failed: Connection refused\n",
	 2026,
	 {"2026-12-26 10:00:00 out ok [1:2/3@fidonet] 545s =1:2/3.0",
	  "2026-12-26 10:00:02 in failed (cut off) open [] host=192.0.2.6 ip=192.0.2.6 0s",
	  "2026-12-26 10:09:01 out failed (refused) [1:2/4@fidonet] 5s =1:2/4.0"}},
	{"a second binkd that could not start ends no session",
	 "+ 26 Dec 10:00:00 [5] call to 1:2/3@fidonet\n"
	 "  26 Dec 10:00:01 [9] BEGIN, binkd/1.1a-115/Linux binkd.cfg\n"
	 "? 26 Dec 10:00:01 [9] servmgr bind(): Address already in use\n"
	 "+ 26 Dec 10:00:04 [5] addr: 1:2/3@fidonet\n"
	 "+ 26 Dec 10:00:05 [5] done (to 1:2/3@fidonet, OK, S/R: 0/0 (0/0 bytes))\n",
	 2026, {"2026-12-26 10:00:00 out ok [1:2/3@fidonet] 5s =1:2/3.0"}},
	{"the log cut off with sessions open",
	 "+ 26 Dec 10:00:00 [5] call to 1:2/3@fidonet\n"
	 "+ 26 Dec 10:00:01 [6] incoming session with 192.0.2.6\n"
	 "+ 26 Dec 10:00:04 [5] addr: 1:2/3@fidonet\n"
	 "+ 26 Dec 10:00:05 [5] sent: /out/x (5000, 100.00 CPS, 1:2/3@fidonet)\n"
	 "+ 26 Dec 10:00:06 [5] done (to 1:2/3@fi",
	 2026,
	 {"2026-12-26 10:00:00 out failed (cut off) open [1:2/3@fidonet] sent=1/5000 5s =1:2/3.0",
	  "2026-12-26 10:00:01 in failed (cut off) open [] host=192.0.2.6 ip=192.0.2.6 0s"}},
	{"lines cut in the middle and garbage passed by",
	 "+ 26 Dec 10:00:00 [5] call to 1:2/3@fidonet\n"
	 "+ 26 Dec 10:0\n"
	 "+ 26 Dec 10:00:01 [5] add\n"
	 "garbage, and then some\n"
	 "\x01\xff\xfe binary\x7f\n"
	 "\n"
	 "+ 26 Xyz 10:00:01 [5] addr: 9:9/9@fidonet\n"
	 "+ 26 Dec 10:00:01 [5x] addr: 9:9/9@fidonet\n"
	 "* 26 Dec 10:00:01 [5] addr: 9:9/9@fidonet\n"
	 "+ 26 Dec 25:00:01 [5] addr: 9:9/9@fidonet\n"
	 "+ 26 Dec 10:00:02 [5] addr: 1:2/3@fidonet\n"
	 "+ 26 Dec 10:00:03 [5] done (to 1:2/3@fidonet, OK, S/R: 0/0 (0/0 bytes))\n",
	 2026, {"2026-12-26 10:00:00 out ok [1:2/3@fidonet] 3s =1:2/3.0"}},
	{"NULs where the first line's date should be",
	 std::string("+") + std::string(18, '\0') + "5] incoming session with 192.0.2.1\n" +
		 "+ 26 Dec 10:00:01 [5] done (from 1:2/3@fidonet, OK, S/R: 0/0 (0/0 bytes))\n",
	 2026, {}},
	{"CR LF line ends", WithCrLf(kOutgoing), 2026, {kOutgoingShown}},
	{"lines too long for binkd passed by",
	 "+ 26 Dec 04:32:44 [20333] call to 2:5020/2@fidonet\n" + SysLineOf(kLogLineMost + 1) +
		 "\n" + SysLineOf(3 * kLogLineMost) + "\n" +
		 "+ 26 Dec 04:32:45 [20333] addr: 2:5020/2@fidonet\n",
	 2026, {"2026-12-26 04:32:44 out failed (cut off) open [2:5020/2@fidonet] 1s =2:5020/2.0"}},
	{"the longest line of binkd's, also with a CR LF end",
	 "+ 26 Dec 04:32:44 [20333] call to 2:5020/2@fidonet\n" + SysLineOf(kLogLineMost) +
		 "\r\n" + "+ 26 Dec 04:32:45 [20333] addr: 2:5020/2@fidonet\n",
	 2026,
	 {"2026-12-26 04:32:44 out failed (cut off) open [2:5020/2@fidonet] sys=" +
	  std::string(kSessionTextMost, 'x') + " 1s =2:5020/2.0"}},
	{"an error line that begins like one of binkd's others still says why",
	 "+ 26 Dec 10:00:00 [5] incoming session with 192.0.2.1\n"
	 "+ 26 Dec 10:00:01 [5] addr: 2:5020/1@fidonet\n"
	 "? 26 Dec 10:05:01 [5] timeout!\n"
	 "+ 26 Dec 10:05:01 [5] done (from 2:5020/1@fidonet, failed, S/R: 0/0 (0/0 bytes))\n",
	 2026,
	 {"2026-12-26 10:00:00 in failed (timeout) [2:5020/1@fidonet] host=192.0.2.1 ip=192.0.2.1 "
	  "301s =2:5020/1.0"}},
	/* What the remote sends in a NUL frame binkd logs as it came, after
	 * a '-': the remote's words make no session, end none and vouch for
	 * nothing. */
	{"the remote's own words",
	 "+ 26 Dec 10:00:00 [5] incoming session with 192.0.2.1\n"
	 "- 26 Dec 10:00:01 [5] SYS Spoofer\n"
	 "- 26 Dec 10:00:01 [5] BEGIN, binkd/1.1a-115/Linux\n"
	 "- 26 Dec 10:00:01 [5] pwd protected session (MD5)\n"
	 "- 26 Dec 10:00:01 [5] addr: 9:9/9@fidonet\n"
	 "- 26 Dec 10:00:01 [5] call to 9:9/9@fidonet\n"
	 "- 26 Dec 10:00:01 [5] got signal #15.\n"
	 "- 26 Dec 10:00:01 [5] done (from 9:9/9@fidonet, OK, S/R: 9/9 (9/9 bytes))\n"
	 "+ 26 Dec 10:00:02 [5] addr: 2:5020/1@fidonet\n"
	 "? 26 Dec 10:00:02 [5] Warning: remote set UNSECURE session\n"
	 "+ 26 Dec 10:00:03 [5] done (from 2:5020/1@fidonet, OK, S/R: 0/0 (0/0 bytes))\n",
	 2026,
	 {"2026-12-26 10:00:00 in ok [2:5020/1@fidonet] sys=Spoofer host=192.0.2.1 ip=192.0.2.1 3s "
	  "=2:5020/1.0"}},
};

// Holds no state. Both tests below are run on each row of kSessionCases, so a new row is checked
// whole and in pieces without more code.
class Sessions : public testing::TestWithParam<LogCase> {};

TEST_P(Sessions, AsLogged)
{
	EXPECT_EQ(SessionsOf(GetParam().log, GetParam().lastYear), GetParam().sessions);
}

/* What a follow or a reader's chunks cut: a line may end in any piece. */
TEST_P(Sessions, TheSameFedInPiecesOfEverySize)
{
	const std::string &log = GetParam().log;
	// The pieces are compared with the log fed whole and not with the row's list, so a failure
	// here speaks of the cutting alone; a wrong reading of the row itself is for AsLogged to find.
	Shown whole = SessionsOf(log, GetParam().lastYear);
	// The log is parsed anew for each size, so the cap holds a long row to 4096 runs. For a
	// shorter log the last size is the log's own, which is one piece again.
	size_t most = std::min<size_t>(log.size(), 4096);
	// Begins at 1, since SessionsOf takes 0 to mean whole. ASSERT stops at the first size that
	// differs rather than reporting thousands.
	for (size_t piece = 1; piece <= most; piece++)
		ASSERT_EQ(SessionsOf(log, GetParam().lastYear, piece), whole) << piece << "-byte pieces";
	// Sizes about the longest line, whether or not the loop above came so far: one byte short of
	// it, just the line, and with room for an LF or a CR LF after it.
	for (size_t piece : {size_t(kLogLineMost) - 1, size_t(kLogLineMost), size_t(kLogLineMost) + 1, size_t(kLogLineMost) + 2})
		ASSERT_EQ(SessionsOf(log, GetParam().lastYear, piece), whole) << piece << "-byte pieces";
}

INSTANTIATE_TEST_SUITE_P(Logs, Sessions, testing::ValuesIn(kSessionCases), ByWhat());

/* A call of pid, on "DD Mon", at HH:MM:SS, done the same second. */
std::string Call(int pid, const char *dayMonth, const char *time, const char *address = "1:2/3@fidonet")
{
	// Both lines share this head, so such a call lasts 0 seconds. The date is put in as given and
	// not checked, which lets a row have a "30 Feb".
	std::string head = std::string("+ ") + dayMonth + " " + time + " [" + std::to_string(pid) + "] ";
	return head + "call to " + address + "\n" + head + "done (to " + address +
	       ", OK, S/R: 0/0 (0/0 bytes))\n";
}

// The year turns where the month falls back, as from Dec to Jan. With the last line in 2030, the
// months Mar, Dec, Jan, Jun, Jan, Jan have two such turns, so the first call is in 2028. A step
// from Feb back to Jan turns none, and a clock that goes Dec, Jan, Dec, Jan has turned one year,
// not two.
const LogCase kYearCases[] = {
	{"a new year: December's sessions in the year before",
	 Call(1, "30 Dec", "10:00:00") + Call(2, "31 Dec", "23:59:00") + Call(3, "01 Jan", "00:01:00"),
	 2027,
	 {"2026-12-30 10:00:00 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2026-12-31 23:59:00 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2027-01-01 00:01:00 out ok [1:2/3@fidonet] 0s =1:2/3.0"}},
	{"more than a year: each January a new one",
	 Call(1, "15 Mar", "10:00:00") + Call(2, "20 Dec", "10:00:00") + Call(3, "10 Jan", "10:00:00") +
		 Call(4, "01 Jun", "10:00:00") + Call(5, "02 Jan", "10:00:00") +
		 Call(6, "02 Jan", "11:00:00"),
	 2030,
	 {"2028-03-15 10:00:00 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2028-12-20 10:00:00 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2029-01-10 10:00:00 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2029-06-01 10:00:00 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2030-01-02 10:00:00 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2030-01-02 11:00:00 out ok [1:2/3@fidonet] 0s =1:2/3.0"}},
	{"a session over the new year",
	 "+ 31 Dec 23:59:50 [1] call to 1:2/3@fidonet\n"
	 "+ 01 Jan 00:00:10 [1] done (to 1:2/3@fidonet, OK, S/R: 0/0 (0/0 bytes))\n",
	 2027, {"2026-12-31 23:59:50 out ok [1:2/3@fidonet] 20s =1:2/3.0"}},
	{"a moment back over a month's turn is no new year",
	 Call(1, "01 Feb", "00:00:00") + Call(2, "31 Jan", "23:59:59") + Call(3, "01 Feb", "00:00:01") +
		 Call(4, "03 Feb", "00:00:01"),
	 2027,
	 {"2027-02-01 00:00:00 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2027-01-31 23:59:59 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2027-02-01 00:00:01 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2027-02-03 00:00:01 out ok [1:2/3@fidonet] 0s =1:2/3.0"}},
	{"a moment back over the new year is in the old year",
	 Call(1, "01 Jan", "00:00:00") + Call(2, "31 Dec", "23:59:59") + Call(3, "01 Jan", "00:00:02"),
	 2027,
	 {"2027-01-01 00:00:00 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2026-12-31 23:59:59 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2027-01-01 00:00:02 out ok [1:2/3@fidonet] 0s =1:2/3.0"}},
	{"a session begun a moment back over the new year",
	 "+ 01 Jan 00:00:00 [1] incoming session with 192.0.2.1\n"
	 "+ 31 Dec 23:59:58 [2] call to 1:2/3@fidonet\n"
	 "+ 01 Jan 00:00:05 [2] done (to 1:2/3@fidonet, OK, S/R: 0/0 (0/0 bytes))\n"
	 "+ 01 Jan 00:00:06 [1] done (from 1:2/4@fidonet, OK, S/R: 0/0 (0/0 bytes))\n",
	 2027,
	 {"2027-01-01 00:00:00 in ok [1:2/4@fidonet] host=192.0.2.1 ip=192.0.2.1 6s =1:2/4.0",
	  "2026-12-31 23:59:58 out ok [1:2/3@fidonet] 7s =1:2/3.0"}},
	{"a date no calendar has turns no year",
	 Call(1, "20 Dec", "10:00:00") + Call(2, "30 Feb", "10:00:00") + Call(3, "21 Dec", "10:00:00"),
	 2026,
	 {"2026-12-20 10:00:00 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2026-02-30 10:00:00 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2026-12-21 10:00:00 out ok [1:2/3@fidonet] 0s =1:2/3.0"}},
	{"a clock wrong for a while, back to the month it left: no year turned",
	 Call(1, "20 Dec", "10:00:00") + Call(2, "01 Jan", "00:00:00") + Call(3, "01 Jan", "00:05:00") +
		 Call(4, "20 Dec", "10:10:00") + Call(5, "02 Jan", "10:00:00"),
	 2027,
	 {"2026-12-20 10:00:00 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2027-01-01 00:00:00 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2027-01-01 00:05:00 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2026-12-20 10:10:00 out ok [1:2/3@fidonet] 0s =1:2/3.0",
	  "2027-01-02 10:00:00 out ok [1:2/3@fidonet] 0s =1:2/3.0"}},
};

// Serves the TEST_P below, whose suite is named Logs/Years. The plain TEST(Years, ...) after it is
// a suite of its own and does not derive from this class.
class Years : public testing::TestWithParam<LogCase> {};

TEST_P(Years, CountedBackFromTheLastLine)
{
	EXPECT_EQ(SessionsOf(GetParam().log, GetParam().lastYear), GetParam().sessions);
}

INSTANTIATE_TEST_SUITE_P(Logs, Years, testing::ValuesIn(kYearCases), ByWhat());

/* Followed: the years set by the first look hold for what comes after. */
TEST(Years, SetOnceForWhatIsAppended)
{
	// EndLog is not called in this test, as a followed log has no end yet: the parse must keep its
	// open session from one feed to the next.
	SessionTable t;
	LogParse p;
	StartLogParse(p, t);
	// PID 1 is done at once, while the call of PID 2 stays open over the new year and over the two
	// feeds.
	std::string before = Call(1, "31 Dec", "23:00:00") + "+ 31 Dec 23:30:00 [2] call to 1:2/5@fidonet\n";
	FeedLog(p, before.data(), before.size());
	DateSessions(p, 2026);
	// Only the finished call is listed so far. ASSERT, because the next line reads the entry at 0.
	ASSERT_EQ(t.n, 1);
	EXPECT_EQ(Show(ListedSession(t, 0)), "2026-12-31 23:00:00 out ok [1:2/3@fidonet] 0s =1:2/3.0");
	// PID 2 is done at 00:00:30, 30 minutes and 30 seconds after 23:30:00, hence the 1830s
	// expected below.
	std::string after = "+ 01 Jan 00:00:30 [2] done (to 1:2/5@fidonet, OK, S/R: 0/0 (0/0 bytes))\n" +
			    Call(3, "01 Jan", "00:01:00");
	FeedLog(p, after.data(), after.size());
	// A year that must have no effect: the first call has set 2026, and the new lines count on
	// from there, over the turn to January into 2027. Were the sessions dated anew, they would
	// come out in 1998 and 1999.
	DateSessions(p, 1999);
	ASSERT_EQ(t.n, 3);
	// A session has the year of its beginning, 2026, though it was listed only after the turn.
	EXPECT_EQ(Show(ListedSession(t, 1)), "2026-12-31 23:30:00 out ok [1:2/5@fidonet] 1830s =1:2/5.0");
	EXPECT_EQ(Show(ListedSession(t, 2)), "2027-01-01 00:01:00 out ok [1:2/3@fidonet] 0s =1:2/3.0");
}

struct LastYearCase {
	const char *what;
	// 1 to 12, or 0 when the log has no line with a date.
	int month;        /* of the last line */
	const char *mtime; /* YYYY-MM-DD HH:MM:SS, UTC */
	int year;         /* --year, 0 if none */
	int expected;
};
using named_cases::operator<<;

// The last line cannot be later than the file's mtime, so a month after the mtime's belongs to the
// year before: 12 against January 2027 gives 2026, while 3 against December 2026 stays in 2026.
// With no lines the mtime's year is taken, and a given year overrides all of this.
const LastYearCase kLastYearCases[] = {
	{"the last line in the mtime's month", 12, "2026-12-26 04:00:00", 0, 2026},
	{"the last line in a month before the mtime's", 3, "2026-12-26 04:00:00", 0, 2026},
	{"a last line in December, written in January", 12, "2027-01-02 00:00:00", 0, 2026},
	{"a last line in June, the file touched in March", 6, "2027-03-01 00:00:00", 0, 2026},
	{"no lines at all", 0, "2027-01-02 00:00:00", 0, 2027},
	{"the year given", 12, "2027-01-02 00:00:00", 1999, 1999},
};

class LastYear : public testing::TestWithParam<LastYearCase> {};

TEST_P(LastYear, FromTheMtimeOrAsGiven)
{
	// The zone is fixed so that an mtime broken down as local time falls in the month written in
	// the row, wherever the test is run. tzset makes the C library read TZ again.
	setenv("TZ", "UTC", 1);
	tzset();
	// Zeroed first, as strptime sets just the fields its format names.
	struct tm tm = {};
	ASSERT_TRUE(strptime(GetParam().mtime, "%Y-%m-%d %H:%M:%S", &tm));
	// timegm reads the fields as UTC, where mktime would take them as local time.
	int64_t mtime = static_cast<int64_t>(timegm(&tm));
	gLogOptions.year = GetParam().year;
	EXPECT_EQ(LastLineYear(GetParam().month, mtime), GetParam().expected);
	// The option is global, and 0 means none: left set, it would override the year in the tests
	// run after this one. EXPECT above does not return, so this line is reached on a failure too.
	gLogOptions.year = 0;
}

INSTANTIATE_TEST_SUITE_P(Years, LastYear, testing::ValuesIn(kLastYearCases), ByWhat());

/* A text is kept once, found again by its bytes however the index grew;
 * one with a NUL is shown up to it. */
TEST(Texts, KeptOnceAcrossTheIndexGrowing)
{
	SessionTable t;
	// sizeof counts the closing NUL as well, so less 1 it is 8 bytes: "Node", the NUL within, and
	// "Two".
	const char withNul[] = "Node\0Two";
	const char *a = KeepText(t, withNul, sizeof withNul - 1);
	const char *b = KeepText(t, "Sysop", 5);
	EXPECT_STREQ(a, "Node");
	// Enough texts to make the index grow several times. The pointers a and b must outlast that:
	// the index may be rebuilt, but the texts kept may not move.
	for (int i = 0; i < 5000; i++) {
		std::string s = "text " + std::to_string(i);
		KeepText(t, s.data(), s.size());
	}
	// On char pointers EXPECT_EQ compares the addresses, not the letters, so this asks for the
	// very copy kept before the growth and not for an equal one.
	EXPECT_EQ(KeepText(t, withNul, sizeof withNul - 1), a);
	EXPECT_EQ(KeepText(t, "Sysop", 5), b);
	// The length decides and not the NUL at the end: the first 5 bytes of "Sysop!" are the text
	// "Sysop".
	EXPECT_EQ(KeepText(t, "Sysop!", 5), b);
	// 40 bytes past the limit: the text is cut to kSessionTextMost, not refused.
	std::string longest(kSessionTextMost + 40, 'y');
	EXPECT_EQ(std::string(KeepText(t, longest.data(), longest.size())),
		  std::string(kSessionTextMost, 'y'));
}

void WriteFile(const std::string &path, const std::string &bytes, std::ios::openmode mode)
{
	// The stream is closed when the function returns, which flushes it, so the bytes are in the
	// file before the caller looks at it again.
	std::ofstream f(path, std::ios::binary | mode);
	f << bytes;
}

/*
 * Followed, a log copied to NAME.1 and cut to nothing (logrotate's
 * copytruncate) between two looks: what binkd wrote after the last look
 * is read from the copy, also when the log was shorter than the bytes
 * that tell the copy for the log's.
 */
TEST(Followed, CopiedAndTruncatedBetweenLooks)
{
	gLogOptions.year = 2026;
	// The log is 44 bytes long at the first look without filler, and 145 with it: 100 blanks, a
	// line end and the 44. The line of blanks is no line of binkd's and gives no session.
	for (size_t filler : {0, 100}) {
		// Declared within the loop because mkdtemp writes the directory's name over the X's, and
		// the next pass needs them again.
		char dir[] = "/tmp/binkd-parse-test.XXXXXX";
		ASSERT_TRUE(mkdtemp(dir));
		std::string log = std::string(dir) + "/binkd.log";
		std::string before(filler, ' ');
		if (filler)
			before += "\n";
		before += "+ 26 Dec 10:00:00 [5] call to 1:2/3@fidonet\n";
		WriteFile(log, before, std::ios::trunc);
		HistFile *f = FileOpen(log.c_str());
		ASSERT_TRUE(f);
		Calls calls;
		ASSERT_TRUE(CallsOfFile(f, log.c_str(), true, calls));
		// The call has no done line yet, so there is nothing to count. This is also the look after
		// which the log is changed.
		EXPECT_EQ(CountCalls(calls), 0);
		// Appended after the last look, so that the end of the session is known to the file alone
		// when the log is copied.
		WriteFile(log, "+ 26 Dec 10:00:01 [5] done (to 1:2/3@fidonet, OK, S/R: 0/0 (0/0 bytes))\n",
			  std::ios::app);
		std::ifstream in(log, std::ios::binary);
		// The extra parentheses round the first argument keep the line from being read as the
		// declaration of a function.
		std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		WriteFile(log + ".1", all, std::ios::trunc);
		// Cuts the same file rather than making a new one, so what was opened under this name is
		// still the log, now empty, and its last line is left only in NAME.1.
		ASSERT_EQ(truncate(log.c_str(), 0), 0);
		// The count goes from 0 to 1 with no other call on calls in between, so it is CountCalls
		// that looks at the files again and must find the done line in the copy.
		EXPECT_EQ(CountCalls(calls), 1) << "a log of " << before.size() << " bytes";
		// An EXPECT and an if in place of an ASSERT, so that a wrong count still comes to the
		// cleaning up below.
		if (CountCalls(calls) == 1) {
			ASSERT_TRUE(ReadCall(calls, 0));
			// The start comes from the log as first read and the end from the copy: one session of
			// 1s shows that the two were joined under PID 5.
			EXPECT_EQ(Show(*gSession), "2026-12-26 10:00:00 out ok [1:2/3@fidonet] 1s =1:2/3.0");
		}
		CloseCalls(calls);
		// Both files go before the directory, as rmdir removes only an empty one.
		unlink((log + ".1").c_str());
		unlink(log.c_str());
		rmdir(dir);
	}
	gLogOptions.year = 0;
}

} // namespace
