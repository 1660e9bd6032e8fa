/* Reading a key: one byte, or a whole escape sequence, in raw mode. */
#include "keys.h"

#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mode.h"
#include "output.h"
#include "waits.h"

namespace {

int keysFromTerminal = -1;   /* -1: not yet known */
int (*inputFilter)(unsigned char) = nullptr;

/* Keys read ahead by someone else, given out first. */
unsigned char ahead[64];
unsigned nAhead = 0, firstAhead = 0;

/*
 * One byte from standard input, as it is read: 1, or 0 once the input is
 * over (its end, EIO, a hang-up).  The wait comes first, so that it has
 * the caller's limits; interrupted reads are retried, and input left
 * non-blocking by whoever started us (door hosts do) is waited for.
 */
ssize_t ReadRaw(unsigned char &b)
{
	for (;;) {
		if (!WaitReady(STDIN_FILENO, POLLIN, kKeyWait))
			return 0;
		ssize_t n = read(STDIN_FILENO, &b, 1);
		if (n >= 0)
			return n;
		if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
			return 0;
		/* A hang-up with nothing left to read: the read says 0 or EIO. */
	}
}

/* The next byte that is a key's, past what the filter takes away. */
ssize_t ReadByte(unsigned char &b)
{
	if (nAhead > 0) {
		b = ahead[firstAhead];
		firstAhead = (firstAhead + 1) % sizeof ahead;
		nAhead--;
		return 1;
	}
	for (;;) {
		ssize_t n = ReadRaw(b);
		if (n != 1 || !inputFilter)
			return n;
		int c = inputFilter(b);
		if (c >= 0) {
			b = static_cast<unsigned char>(c);
			return 1;
		}
	}
}

/* The next byte of a key already begun, if it comes within ms. */
int NextByte(int ms)
{
	struct pollfd p = {STDIN_FILENO, POLLIN, 0};
	int r;
	while ((r = poll(&p, 1, ms)) < 0 && errno == EINTR)
		;
	if (r <= 0)
		return -1;
	unsigned char b;
	if (ReadByte(b) != 1)
		return -1;  /* the next wait finds the end */
	return b;
}

/*
 * A terminal sends a cursor or function key as ESC and more bytes
 * (ESC [ ... final, ESC O x; Alt+key is ESC and the key).  Read as single
 * bytes, the right arrow ESC [ C would answer "C" at the page prompt; the
 * whole sequence is one key, which is in no answer set.
 */
const int kWithin = 50;   /* ms: the bytes of one key come together */

void SkipEscape()
{
	int c = NextByte(kWithin);
	if (c == '[') {
		while ((c = NextByte(kWithin)) >= 0 && !(c >= 0x40 && c <= 0x7e))
			;
	} else if (c == 'O') {
		NextByte(kWithin);
	}
}

/*
 * A character typed in UTF-8 (n with a tilde, say) comes as a lead byte
 * and one to three more: one key, whose bytes must not be left for the
 * shell to read.  It is in no answer set either.
 */
void SkipUtf8(unsigned char lead)
{
	int more = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : 1;
	for (int i = 0; i < more; i++)
		if (NextByte(kWithin) < 0)
			return;
}

} // namespace

bool PromptsUnseen()
{
	static int unseen = -1;
	if (unseen < 0)
		unseen = KeysFromTerminal() && !isatty(STDOUT_FILENO);
	return unseen != 0;
}

void FilterInput(int (*filter)(unsigned char))
{
	inputFilter = filter;
}

void KeyAhead(unsigned char b)
{
	if (nAhead < sizeof ahead) {
		ahead[(firstAhead + nAhead) % sizeof ahead] = b;
		nAhead++;
	}
}

bool KeysFromTerminal()
{
	/* Known once: a terminal that has hung up fails isatty, and its end
	 * must still be taken as the hang-up, not as the end of a file. */
	if (keysFromTerminal < 0)
		keysFromTerminal = isatty(STDIN_FILENO);
	return keysFromTerminal != 0;
}

namespace {

/*
 * Terminals and telnet clients send Enter as CR LF or CR NUL: the second
 * byte is no key of its own, whenever it comes.
 */
bool afterCR = false;

/* A socket carries a caller's terminal as a terminal does: its keys
 * come whole in the same way, and it has no mode to set. */
bool KeysFromSocket()
{
	static int socket = -1;
	if (socket < 0) {
		struct stat st;
		socket = fstat(STDIN_FILENO, &st) == 0 && S_ISSOCK(st.st_mode);
	}
	return socket != 0;
}

int NextKey()
{
	unsigned char b;
	if (!KeysFromTerminal() && !KeysFromSocket())
		return ReadByte(b) == 1 ? b : -1;  /* a file or a pipe: a byte is a key */
	RawMode mode;
	if (ReadByte(b) != 1)
		return -1;
	if (b == 0x1b)
		SkipEscape();
	else if (b >= 0xc2 && b <= 0xf4)
		SkipUtf8(b);
	return b;
}

} // namespace

int ReadKey()
{
	Flush();
	KeyWaitBegins();
	for (;;) {
		int c = NextKey();
		bool second = afterCR && (c == '\n' || c == 0);
		afterCR = c == '\r';
		if (!second)
			return c;
	}
}

namespace {

/* A byte as keys and answer sets are compared: letters in upper case, LF as CR. */
int Folded(int c)
{
	if (c >= 'a' && c <= 'z')
		return c - 'a' + 'A';
	return c == '\n' ? '\r' : c;
}

} // namespace

int ChooseFrom(const char *set)
{
	for (;;) {
		int c = ReadKey();
		if (c < 0)
			return -1;
		/* A set may be written in either case (a plug-in's "yn"): the key
		 * is matched without it, and the answer is the set's own byte. */
		for (const char *s = set; *s; s++)
			if (Folded(static_cast<unsigned char>(*s)) == Folded(c))
				return static_cast<unsigned char>(*s);
	}
}
