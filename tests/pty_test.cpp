/*
 * The built zelga on a pseudo-terminal, run as a user at a terminal runs
 * it: the child is a session leader whose controlling terminal, standard
 * input, output and error are the pty's slave.  The tests show that a key
 * at the page prompt is taken alone, without Enter and without echo, and
 * that cursor and function keys answer nothing, and that however the run
 * ends (the summary, "n", Ctrl-C typed, INT, TERM or HUP sent) the
 * terminal is left in exactly the mode it was found in.  Also Ctrl-Z and
 * fg at a prompt, the terminal going away, and keys typed in bursts
 * (the drivers are in pty.h, shared with the plug-in's host).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixture.h"
#include "pty.h"

namespace {

const char kPrompt[] = "Mas [S,n,c]";
const char kPressKey[] = "Pulsa una tecla para continuar";
const char kTotal[] = "Total llamadas";

/* 30 calls: one page prompt after the first 23 lines, then the summary. */
constexpr int kCalls = 30;

TEST(PtyTest, KeyAtThePromptIsTakenAloneAndNotEchoed)
{
	TempDir dir;
	OnPty z;
	ASSERT_TRUE(z.Start({ZELGA_BIN, dir.Write("HISTORY.DAT", Records(Numbered(kCalls)))}));

	size_t prompt;
	ASSERT_TRUE(z.WaitFor(kPrompt, 0, prompt));
	EXPECT_NE(z.out.rfind("Call 22", prompt), std::string::npos) << z.out;
	EXPECT_EQ(z.out.rfind("Call 23", prompt), std::string::npos) << z.out;
	ASSERT_TRUE(z.WaitForKeyWait());

	/* No newline: a canonical read would never return, and the run would
	 * stop here until the timeout. */
	z.Send("s");
	const size_t after = prompt + std::strlen(kPrompt);
	size_t end;
	ASSERT_TRUE(z.WaitFor(kPressKey, after, end));

	/* The rest of the listing, up to the summary, holds no "s" of its own. */
	size_t total;
	ASSERT_TRUE(z.WaitFor(kTotal, after, total));
	const std::string rest = z.out.substr(after, total - after);
	EXPECT_NE(rest.find("Call 29"), std::string::npos) << rest;
	EXPECT_EQ(rest.find('s'), std::string::npos) << "echoed:\n" << rest;
	/* The press-a-key wait left open is ended by ~OnPty. */
}

TEST(PtyTest, CursorAndFunctionKeysAreNotAnswers)
{
	/* 80 calls: prompts after lines 23, 45 and 67. */
	TempDir dir;
	OnPty z;
	ASSERT_TRUE(z.Start({ZELGA_BIN, dir.Write("HISTORY.DAT", Records(Numbered(80)))}));
	size_t first;
	ASSERT_TRUE(z.WaitFor(kPrompt, 0, first));
	ASSERT_TRUE(z.WaitForKeyWait());

	/* Right arrow ends in "C", F4 in "S", Ctrl-Right in "C", Alt-N in "n":
	 * read byte by byte they would answer the prompt. */
	z.Send("\033[C\033OS\033[1;5C\033n");
	z.Send("s");
	size_t second;
	ASSERT_TRUE(z.WaitFor(kPrompt, first + 1, second));
	ASSERT_TRUE(z.WaitForKeyWait());
	z.Send("n");
	ASSERT_TRUE(z.WaitForEnd());

	/* Had any of them answered, "s" and "n" would have met later prompts. */
	EXPECT_EQ(z.out.find(kPrompt, second + 1), std::string::npos) << z.out;
	EXPECT_NE(z.out.find("Call 44", first), std::string::npos);
	EXPECT_EQ(z.out.find("Call 45", first), std::string::npos);
	EXPECT_TRUE(WIFEXITED(z.status) && WEXITSTATUS(z.status) == 0) << StatusText(z.status);
}

class PtyWayOut : public testing::TestWithParam<WayOut> {};

TEST_P(PtyWayOut, LeavesTheModeAsItWas)
{
	TempDir dir;
	OnPty z;
	ASSERT_TRUE(z.Start({ZELGA_BIN, dir.Write("HISTORY.DAT", Records(Numbered(kCalls)))}));
	size_t prompt;
	TakeWayOut(z, GetParam(), kPrompt, kPressKey, prompt);
}

INSTANTIATE_TEST_SUITE_P(, PtyWayOut, testing::ValuesIn(WaysOut()), WayOutName);

/* Enough calls for more pages than any case below shows. */
constexpr int kManyCalls = 150;

/* 23 calls before the first prompt, 22 on each page after it. */
Pager Zelga(const TempDir &dir, int calls = kManyCalls)
{
	return Pager{{ZELGA_BIN, dir.Write("HISTORY.DAT", Records(Numbered(calls)))},
		     kPrompt, 23, 22};
}

class PtyBurst : public testing::TestWithParam<Burst> {};

TEST_P(PtyBurst, EachKeyAnswersOnePrompt)
{
	TempDir dir;
	TypeBurst(Zelga(dir), GetParam());
}

INSTANTIATE_TEST_SUITE_P(, PtyBurst, testing::ValuesIn(Bursts()), BurstName);

class PtyStop : public testing::TestWithParam<Stop> {};

TEST_P(PtyStop, StoppedTheModeIsTheUsersAndTheWaitGoesOn)
{
	TempDir dir;
	StopAndContinue(Zelga(dir), GetParam());
}

INSTANTIATE_TEST_SUITE_P(, PtyStop, testing::ValuesIn(Stops()), StopName);

TEST(PtyTest, StoppedAroundTheModeSwitchesTheModeIsTheUsers)
{
	const int pages = 300;
	TempDir dir;
	StopAroundTheModeSwitches(Zelga(dir, 23 + 22 * pages), pages);
}

class PtyHangUp : public testing::TestWithParam<HangUpCase> {};

TEST_P(PtyHangUp, TerminalGoingAwayEndsTheRunAtOnce)
{
	TempDir dir;
	HangUpAtPrompt(Zelga(dir), GetParam());
}

INSTANTIATE_TEST_SUITE_P(, PtyHangUp, testing::ValuesIn(HangUps()), HangUpName);

} // namespace
