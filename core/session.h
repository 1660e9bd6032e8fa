/*
 * A mailer session, as a mailer's text log tells it: what a history
 * record holds (when, the remote's address and system name) and what it
 * does not (who called whom, how it ended, what moved).  A source of
 * calls read from such a log (binkd/) makes a table of these; reading
 * its call k fills mahis from session k, as the listing wants it, and
 * points gSession at the session for whatever shows the rest.
 */
#ifndef ZELGA_CORE_SESSION_H
#define ZELGA_CORE_SESSION_H

#include <cstdint>

enum class SessionDirection : uint8_t { kIn, kOut };
enum class SessionResult : uint8_t { kOk, kFailed };

/*
 * Why a session failed, when the log says; the last three also mark a
 * session the log never closed, which ends at its last line.
 */
enum class SessionReason : uint8_t {
	kNone,
	kBadPassword,
	kUnknownNode,
	kRefused,
	kTimeout,
	kKilled,     /* the session's binkd got a signal */
	kRestarted,  /* binkd began again with the session open */
	kCutOff,     /* the log ends with the session open */
};

/*
 * The texts are NUL-ended, never null, and live as long as the table
 * they come from; each holds at most kSessionTextMost bytes.  addresses
 * are the remote's as logged (5D), the main one first, one space
 * between them.
 */
struct Session {
	const char *addresses;
	const char *system;
	const char *sysop;
	const char *location;
	const char *mailer;
	const char *host;
	const char *ip;
	uint64_t bytesSent;
	uint64_t bytesReceived;
	uint32_t filesSent;
	uint32_t filesReceived;
	uint32_t seconds;        /* from its first line to its last */
	int16_t year;            /* of its first line */
	uint8_t month, day, hour, minute, second;
	SessionDirection direction;
	SessionResult result;
	SessionReason reason;
	bool passwordProtected;
	bool closed;             /* the log has its end (done, or the call's failure) */
	int16_t zone, net, node, point;  /* of the main address; 0 when unknown */
};

enum { kSessionTextMost = 255 };

/* The next of a session's addresses from `at` on: true with [from, at)
 * its bytes, at left on what follows it; false when there is none. */
inline bool NextAddress(const char *&at, const char *&from)
{
	while (*at == ' ')
		at++;
	if (!*at)
		return false;
	from = at;
	while (*at && *at != ' ')
		at++;
	return true;
}

/* The session of the call just read, or null when the calls are a
 * history file's: set by each read of a source of sessions. */
extern const Session *gSession;

/* "in", "out"; "ok", "failed"; "" or the reason's words ("bad password",
 * "cut off", ...) as the rows give them. */
const char *DirectionName(SessionDirection d);
const char *ResultName(SessionResult r);
const char *ReasonName(SessionReason r);

#endif
