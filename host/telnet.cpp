/*
 * The telnet protocol on the caller's socket, as the host speaks it.
 * Options are negotiated with the states of RFC 1143 (no, want yes, yes)
 * so that no answer is ever sent twice for one question and the two ends
 * cannot loop.
 */
#include "telnet.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "keys.h"
#include "output.h"
#include "waits.h"

namespace {

enum : unsigned char {
	kSe = 240, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kIac = 255,
};
enum : unsigned char { kEcho = 1, kSga = 3, kNaws = 31 };

enum OptionState { kNo, kWantYes, kYes };

/* The options the host does itself (ECHO, SGA) and asks the client for (NAWS). */
OptionState echo = kNo, sga = kNo, naws = kNo;
bool sizeSaid = false;   /* the client has said its size, or will not */
void (*rowsSaid)(unsigned) = nullptr;

enum Parse { kData, kCommand, kOption, kSub, kSubIac };
Parse state = kData;
unsigned char verb;                /* WILL, WONT, DO or DONT */
unsigned char sub[16];             /* a subnegotiation, cut to fit */
unsigned nSub = 0;

void Send(unsigned char a, unsigned char b)
{
	const char reply[3] = {static_cast<char>(kIac), static_cast<char>(a), static_cast<char>(b)};
	SendAside(reply, sizeof reply);
}

/* DO or DONT for an option the host does itself. */
void OnOurs(OptionState &s, unsigned char opt, bool on)
{
	if (on && s == kNo)
		Send(kWill, opt);
	else if (!on && s == kYes)
		Send(kWont, opt);
	s = on ? kYes : kNo;
}

void OnNaws(bool on)
{
	if (on && naws == kNo)
		Send(kDo, kNaws);
	else if (!on && naws == kYes)
		Send(kDont, kNaws);
	naws = on ? kYes : kNo;
	if (!on)
		sizeSaid = true;
}

void Negotiate(unsigned char v, unsigned char opt)
{
	bool on = v == kWill || v == kDo;
	if (v == kDo || v == kDont) {
		if (opt == kEcho)
			OnOurs(echo, opt, on);
		else if (opt == kSga)
			OnOurs(sga, opt, on);
		else if (on)
			Send(kWont, opt);
	} else if (opt == kNaws) {
		OnNaws(on);
	} else if (on) {
		Send(kDont, opt);
	}
}

void Subnegotiation()
{
	if (nSub >= 5 && sub[0] == kNaws) {
		unsigned rows = static_cast<unsigned>(sub[3]) << 8 | sub[4];
		sizeSaid = true;
		if (rows > 0 && rowsSaid)
			rowsSaid(rows);
	}
}

/* The byte after an IAC outside a subnegotiation. */
int Command(unsigned char b)
{
	state = kData;
	if (b == kIac)
		return kIac;
	if (b >= kWill) {
		verb = b;
		state = kOption;
	} else if (b == kSb) {
		nSub = 0;
		state = kSub;
	}
	/* NOP, GA, AYT, BRK, IP and the rest: no key. */
	return -1;
}

} // namespace

void TelnetStart(void (*onRows)(unsigned rows))
{
	rowsSaid = onRows;
	echo = sga = naws = kWantYes;
	sizeSaid = false;
	state = kData;
	const unsigned char hello[] = {kIac, kWill, kEcho, kIac, kWill, kSga, kIac, kDo, kNaws};
	SendAside(reinterpret_cast<const char *>(hello), sizeof hello);
	FilterInput(TelnetByte);
}

int TelnetByte(unsigned char b)
{
	switch (state) {
	case kData:
		if (b != kIac)
			return b;
		state = kCommand;
		return -1;
	case kCommand:
		return Command(b);
	case kOption:
		state = kData;
		Negotiate(verb, b);
		return -1;
	case kSub:
		if (b == kIac)
			state = kSubIac;
		else if (nSub < sizeof sub)
			sub[nSub++] = b;
		return -1;
	case kSubIac:
		if (b == kIac) {
			if (nSub < sizeof sub)
				sub[nSub++] = kIac;
			state = kSub;
			return -1;
		}
		Subnegotiation();
		/* IAC SE ends it; any other command ends it too, and counts. */
		if (b != kSe)
			return Command(b);
		state = kData;
		return -1;
	}
	return -1;
}

void TelnetAwaitSize(int ms)
{
	int64_t until = MonotonicMs() + ms;
	while (!sizeSaid) {
		int64_t left = until - MonotonicMs();
		if (left <= 0)
			return;
		struct pollfd p = {STDIN_FILENO, POLLIN, 0};
		int r = poll(&p, 1, static_cast<int>(left));
		if (r < 0 && errno != EINTR)
			return;
		if (r <= 0)
			continue;
		unsigned char buf[256];
		ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
		if (n <= 0)
			return;  /* the first key wait finds the end */
		for (ssize_t i = 0; i < n; i++) {
			int c = TelnetByte(buf[i]);
			if (c >= 0)
				KeyAhead(static_cast<unsigned char>(c));
		}
	}
}
