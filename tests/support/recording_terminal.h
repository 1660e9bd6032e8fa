/*
 * A terminal for driving the listing inside a test: it records what is
 * printed, answers prompts from a string of keys, and turns EndRun into
 * a return to the test with the status.
 */
#ifndef ZELGA_TESTS_RECORDING_TERMINAL_H
#define ZELGA_TESTS_RECORDING_TERMINAL_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Listed {
	std::string screen;   /* what was printed */
	std::string trace;    /* the same, with {cls}, {colour N}, {wait} and {choose} marks */
	int status = -99;     /* EndRun's status; -1: a key was awaited and none was left */
	int waits = 0;        /* WaitKey calls */
	int prompts = 0;      /* ChooseKey calls */
	bool opened = false;  /* CannotOpen was not called */
	bool cut = false;     /* ListingEnded was called */
};

struct Script {
	std::string keys;                 /* one per ChooseKey or WaitKey */
	uint16_t pageLimit = 22;
	std::function<void(int)> onKey;   /* called with the number of the key taken */
	uint16_t width = 0;               /* the screen's columns; 0: lines never wrap */
};

/* Runs the listing with argv = {"zelga", args...} from fresh start values. */
Listed RunListing(const std::vector<std::string> &args, const Script &script = {});

/* What f prints through the terminal. */
std::string Capture(const std::function<void()> &f);

#endif
