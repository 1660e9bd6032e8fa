/*
 * The selection of calls: a record's date and time on the calendar's
 * scale of minutes (calendar.h), the parsing of address patterns and of
 * the name, and the test of a record against them.
 *
 * This is the core, linked into the plug-in as well: no C library call,
 * only loops over the record's bytes.  Selected runs once per record,
 * so it decodes only the fields some condition asks for.  A call that is
 * a session (binkd's log) is also tested by what the session holds: all
 * its addresses, with their domains, its result and its direction.
 */
#include "select.h"

#include "calendar.h"

namespace {

/* One element of a pattern: '*' (any, -1) or a number 0..32767. */
bool ParseElement(const char *&p, int32_t &value)
{
	if (*p == '*') {
		p++;
		value = -1;
		return true;
	}
	if (*p < '0' || *p > '9')
		return false;
	int32_t v = 0;
	for (; *p >= '0' && *p <= '9'; p++) {
		v = v * 10 + (*p - '0');
		if (v > 32767)
			return false;
	}
	value = v;
	return true;
}

/* The node and its point, after the '/'. */
bool ParseNode(const char *&p, AddressPattern &a)
{
	if (!ParseElement(p, a.node))
		return false;
	if (*p != '.')
		return true;
	p++;
	return ParseElement(p, a.point);
}

/* An ASCII letter in lower case; any other byte as it is. */
unsigned Fold(unsigned char c)
{
	return static_cast<unsigned>(c - 'A') < 26u ? c + 32u : c;
}

/* A 5D address's domain, after the '@', into domain in lower case. */
bool ParseDomain(const char *&p, char (&domain)[kDomainMost + 1])
{
	int n = 0;
	for (;; p++, n++) {
		char c = *p;
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
		else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
			   c == '.'))
			break;
		if (n == kDomainMost)
			return false;
		domain[n] = c;
	}
	domain[n] = 0;
	return n > 0;
}

/* One pattern, up to the ',' or the end that must follow it. */
bool ParsePattern(const char *&p, AddressPattern &a)
{
	a = AddressPattern{-1, -1, -1, -1, ""};
	int32_t first;
	const bool star = *p == '*';
	if (!ParseElement(p, first))
		return false;
	if (*p == ':') {
		p++;
		a.zone = first;
		if (!ParseElement(p, a.net))
			return false;
		if (*p == '/') {
			p++;
			if (!ParseNode(p, a))
				return false;
		}
	} else if (*p == '/') {
		p++;
		a.net = first;
		if (!ParseNode(p, a))
			return false;
	} else if (!star) {
		return false;  /* a lone number: zone or net? */
	}
	if (*p == '@' && !ParseDomain(++p, a.domain))
		return false;
	return *p == ',' || *p == 0;
}

/* The domain is left out: the record has none. */
bool AddressMatches(const Historia &h, const Selection &s)
{
	const int32_t zone = Campo(h, kZone), net = Campo(h, kNet);
	const int32_t node = Campo(h, kNode), point = Campo(h, kPoint);
	const int n = s.nPatterns < kMaxPatterns ? s.nPatterns : kMaxPatterns;
	for (int i = 0; i < n; i++) {
		const AddressPattern &a = s.patterns[i];
		if ((a.zone < 0 || a.zone == zone) && (a.net < 0 || a.net == net) &&
		    (a.node < 0 || a.node == node) && (a.point < 0 || a.point == point))
			return true;
	}
	return false;
}

/* Whether the name field (up to its first NUL, within its 80 bytes)
 * holds text, ASCII letters compared without case. */
bool NameContains(const Historia &h, const char *text)
{
	const unsigned char *name = h.byte + kName;
	const unsigned char *want = reinterpret_cast<const unsigned char *>(text);
	int n = 0, m = 0;
	while (n < kNameSize && name[n])
		n++;
	while (m <= n && want[m])
		m++;
	if (m > n)
		return false;
	const unsigned first = Fold(want[0]);
	for (int i = 0; i + m <= n; i++) {
		if (Fold(name[i]) != first)
			continue;
		int j = 1;
		while (j < m && Fold(name[i + j]) == Fold(want[j]))
			j++;
		if (j == m)
			return true;
	}
	return false;
}

/* Whether the name's characters, as s.foldName makes them, hold the text's. */
bool FoldedNameContains(const Historia &h, const Selection &s)
{
	uint32_t name[kNameSize];
	const int n = s.foldName(h.byte + kName, name);
	const uint32_t *want = s.folded;
	const int m = s.nFolded;
	for (int i = 0; i + m <= n; i++) {
		int j = 0;
		while (j < m && name[i + j] == want[j])
			j++;
		if (j == m)
			return true;
	}
	return false;
}

/* ---- a session's addresses ---- */

/* A number of an address as logged; one past 32767 is kept as 32768,
 * which no pattern's number is: only '*' matches it, as in a record. */
bool LoggedNumber(const char *&p, int32_t &value)
{
	if (*p < '0' || *p > '9')
		return false;
	int32_t v = 0;
	for (; *p >= '0' && *p <= '9'; p++)
		if (v <= 32767)
			v = v * 10 + (*p - '0');
	value = v > 32767 ? 32768 : v;
	return true;
}

/*
 * One 5D address of the session's, "Z:N/F.P@domain" (the point and the
 * domain may be left out, but not the domain after its '@'), from p up
 * to end; false if it is no such address.  The domain is [domain,
 * domainEnd), empty when none.
 */
struct LoggedAddress {
	int32_t zone, net, node, point;
	const char *domain, *domainEnd;
};

bool ParseLogged(const char *p, const char *end, LoggedAddress &a)
{
	a.point = 0;
	if (!LoggedNumber(p, a.zone) || *p++ != ':' || !LoggedNumber(p, a.net) || *p++ != '/' ||
	    !LoggedNumber(p, a.node))
		return false;
	if (*p == '.') {
		p++;
		if (!LoggedNumber(p, a.point))
			return false;
	}
	a.domain = a.domainEnd = p;
	if (p == end)
		return true;
	if (*p != '@' || p + 1 == end)
		return false;
	a.domain = p + 1;
	a.domainEnd = end;
	return true;
}

/* Whether the pattern's domain is the address's, ASCII letters in either
 * case; a pattern with none takes any, an address with none has none. */
bool DomainMatches(const AddressPattern &pattern, const LoggedAddress &a)
{
	if (!pattern.domain[0])
		return true;
	const char *d = a.domain;
	int i = 0;
	for (; pattern.domain[i]; i++, d++)
		if (d == a.domainEnd || Fold(static_cast<unsigned char>(*d)) !=
					      static_cast<unsigned char>(pattern.domain[i]))
			return false;
	return d == a.domainEnd;
}

bool PatternMatches(const AddressPattern &p, const LoggedAddress &a)
{
	return (p.zone < 0 || p.zone == a.zone) && (p.net < 0 || p.net == a.net) &&
	       (p.node < 0 || p.node == a.node) && (p.point < 0 || p.point == a.point) &&
	       DomainMatches(p, a);
}

/* Whether any pattern matches any of the session's addresses; a word of
 * them that is no address matches none, nor does a session with none. */
bool SessionAddressMatches(const Session &session, const Selection &s)
{
	const int n = s.nPatterns < kMaxPatterns ? s.nPatterns : kMaxPatterns;
	const char *at = session.addresses, *from;
	while (NextAddress(at, from)) {
		LoggedAddress a;
		if (!ParseLogged(from, at, a))
			continue;
		for (int i = 0; i < n; i++)
			if (PatternMatches(s.patterns[i], a))
				return true;
	}
	return false;
}

} // namespace

int64_t CallMinute(const Historia &h)
{
	return MinuteOf(Campo(h, kYear), Campo(h, kMonth), Campo(h, kDay),
			Campo(h, kHour), Campo(h, kMinute));
}

namespace {

/* The date and the name: a session's record holds them as a history
 * record does, the name being the system name's first 80 bytes. */
bool DateSelected(const Historia &h, const Selection &s)
{
	if (!s.byDate)
		return true;
	const int64_t m = CallMinute(h);
	return m >= 0 && m >= s.since && m <= s.until;
}

bool NameSelected(const Historia &h, const Selection &s)
{
	return !s.name[0] || (s.foldName ? FoldedNameContains(h, s) : NameContains(h, s.name));
}

} // namespace

bool Selected(const Historia &h, const Selection &s)
{
	return DateSelected(h, s) && (s.nPatterns == 0 || AddressMatches(h, s)) && NameSelected(h, s);
}

bool Selecting(const Selection &s)
{
	return s.byDate || s.nPatterns > 0 || s.name[0] != 0 || s.byResult || s.byDirection;
}

bool CallSelected(const Historia &h, const Session *session, const Selection &s)
{
	if (!session)
		return Selected(h, s);
	if (s.byResult && session->result != s.result)
		return false;
	if (s.byDirection && session->direction != s.direction)
		return false;
	return DateSelected(h, s) && (s.nPatterns == 0 || SessionAddressMatches(*session, s)) &&
	       NameSelected(h, s);
}

bool AddAddressPatterns(const char *text, Selection &s)
{
	if (!text || s.nPatterns < 0 || s.nPatterns > kMaxPatterns)
		return false;
	/* Parsed aside first: s stays as it was if any pattern is refused. */
	AddressPattern got[kMaxPatterns];
	int n = 0;
	const char *p = text;
	for (;;) {
		if (s.nPatterns + n == kMaxPatterns || !ParsePattern(p, got[n]))
			return false;
		n++;
		if (*p == 0)
			break;
		p++;  /* the ',' */
	}
	for (int i = 0; i < n; i++)
		s.patterns[s.nPatterns + i] = got[i];
	s.nPatterns += n;
	return true;
}

bool SetNameSelection(const char *text, Selection &s)
{
	if (!text)
		return false;
	int n = 0;
	while (n <= kNameTextMost && text[n])
		n++;
	if (n > kNameTextMost)
		return false;
	for (int i = 0; i <= n; i++)
		s.name[i] = text[i];
	s.foldName = nullptr;
	s.nFolded = 0;
	return true;
}
