/* Reading a key: one byte, or a whole escape sequence, in raw mode. */
#include "keys.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "mode.h"
#include "output.h"

namespace {

int keysFromTerminal = -1;   /* -1: not yet known */

/* One byte from standard input: read's result, interrupted reads retried. */
ssize_t ReadByte(unsigned char &b)
{
	ssize_t n;
	while ((n = read(STDIN_FILENO, &b, 1)) < 0 && errno == EINTR)
		;
	return n;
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
void SkipEscape()
{
	const int kWithin = 50;   /* ms: the bytes of one key come together */
	int c = NextByte(kWithin);
	if (c == '[') {
		while ((c = NextByte(kWithin)) >= 0 && !(c >= 0x40 && c <= 0x7e))
			;
	} else if (c == 'O') {
		NextByte(kWithin);
	}
}

} // namespace

bool KeysFromTerminal()
{
	/* Known once: a terminal that has hung up fails isatty, and its end
	 * must still be taken as the hang-up, not as the end of a file. */
	if (keysFromTerminal < 0)
		keysFromTerminal = isatty(STDIN_FILENO);
	return keysFromTerminal != 0;
}

int ReadKey()
{
	Flush();
	unsigned char b;
	if (!KeysFromTerminal())
		return ReadByte(b) == 1 ? b : -1;  /* a file or a pipe: a byte is a key */
	RawMode mode;
	if (ReadByte(b) != 1)
		return -1;
	if (b == 0x1b)
		SkipEscape();
	return b;
}

int ChooseFrom(const char *set)
{
	for (;;) {
		int c = ReadKey();
		if (c < 0)
			return -1;
		if (c >= 'a' && c <= 'z')
			c = c - 'a' + 'A';
		if (c == '\n')
			c = '\r';
		if (c != 0 && std::strchr(set, c))
			return c;
	}
}
