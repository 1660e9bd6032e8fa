/*
 * The host's telnet on a caller's socket: what the client sends, the
 * keys that come out of it, and what the host answers.  The host's
 * answers go to standard output, which each case reads from a pipe.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "case_names.h"
#include "telnet.h"

extern const char kProgram[] = "telnet_test";

namespace {

const std::string IAC = "\xff", SE = "\xf0", SB = "\xfa", WILL = "\xfb", WONT = "\xfc",
		  DO = "\xfd", DONT = "\xfe", NOP = "\xf1", GA = "\xf9", AYT = "\xf6";
const std::string ECHO = "\x01", SGA = "\x03", NAWS = "\x1f";
/* What the host sends first: it echoes, it suppresses go-ahead, and asks the size. */
const std::string kHello = IAC + WILL + ECHO + IAC + WILL + SGA + IAC + DO + NAWS;

struct Case {
	const char *what;
	std::string sent;      /* by the client */
	std::string keys;      /* what the host takes as keys */
	std::string answers;   /* what the host sends back */
	int rows;              /* the height the client said; 0 none */
};

const Case kCases[] = {
	{"plain keys", "SnC\r", "SnC\r", "", 0},
	{"CR NUL and CR LF pass as they come", std::string("\r\0\r\n", 4), std::string("\r\0\r\n", 4), "", 0},
	{"IAC IAC is the byte 0xFF", IAC + IAC + "S", "\xffS", "", 0},
	{"the client agreeing is not answered", IAC + DO + ECHO + IAC + DO + SGA + IAC + WILL + NAWS, "", "", 0},
	{"window size", IAC + WILL + NAWS + IAC + SB + NAWS + std::string("\0\x50\0\x18", 4) + IAC + SE,
	 "", "", 24},
	{"window size with a doubled 255", IAC + SB + NAWS + std::string("\0\x50\0", 3) + IAC + IAC + IAC + SE,
	 "", "", 255},
	{"window size then keys", IAC + SB + NAWS + std::string("\x01\x00\x00\x32", 4) + IAC + SE + "S",
	 "S", "", 50},
	{"an option offered is refused and its code is no key", IAC + WILL + "N" + "S", "S", IAC + DONT + "N", 0},
	{"an option asked for is refused", IAC + DO + "C" + "S", "S", IAC + WONT + "C", 0},
	{"refusals of what it never did are not answered", IAC + DONT + "N" + IAC + WONT + "C", "", "", 0},
	{"echo turned off and on again", IAC + DO + ECHO + IAC + DONT + ECHO + IAC + DO + ECHO, "",
	 IAC + WONT + ECHO + IAC + WILL + ECHO, 0},
	{"window size refused before it was agreed", IAC + WONT + NAWS, "", "", 0},
	{"window size stopped after it was agreed", IAC + WILL + NAWS + IAC + WONT + NAWS, "", IAC + DONT + NAWS, 0},
	{"commands between keys", "S" + IAC + NOP + "C" + IAC + GA + IAC + AYT + "N", "SCN", "", 0},
	{"a subnegotiation's bytes are no keys", IAC + SB + "\x18" + "SNC\r" + IAC + SE + "C", "C", "", 0},
	{"a subnegotiation cut short by a command", IAC + SB + "\x18" + "N" + IAC + WILL + "x" + "S", "S",
	 IAC + DONT + "x", 0},
	{"an overlong subnegotiation", IAC + SB + "\x18" + std::string(300, 'N') + IAC + SE + "S", "S", "", 0},
};

class Telnet : public testing::TestWithParam<Case> {};

unsigned said = 0;

void OnRows(unsigned rows)
{
	said = rows;
}

/* Reads what the pipe holds now. */
std::string Drain(int fd)
{
	std::string s;
	char buf[4096];
	ssize_t n;
	while ((n = read(fd, buf, sizeof buf)) > 0)
		s.append(buf, static_cast<size_t>(n));
	return s;
}

TEST_P(Telnet, KeysAndAnswers)
{
	const Case &c = GetParam();
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	fcntl(p[0], F_SETFL, O_NONBLOCK);
	int saved = dup(STDOUT_FILENO);
	dup2(p[1], STDOUT_FILENO);
	said = 0;
	TelnetStart(OnRows);
	std::string keys;
	for (char ch : c.sent) {
		int k = TelnetByte(static_cast<unsigned char>(ch));
		if (k >= 0)
			keys += static_cast<char>(k);
	}
	dup2(saved, STDOUT_FILENO);
	close(saved);
	close(p[1]);
	std::string sent = Drain(p[0]);
	close(p[0]);
	ASSERT_EQ(sent.substr(0, kHello.size()), kHello);
	EXPECT_EQ(keys, c.keys);
	EXPECT_EQ(sent.substr(kHello.size()), c.answers);
	EXPECT_EQ(said, static_cast<unsigned>(c.rows));
}

INSTANTIATE_TEST_SUITE_P(Client, Telnet, testing::ValuesIn(kCases), ByWhat());

} // namespace
