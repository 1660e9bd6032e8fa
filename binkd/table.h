/*
 * The sessions read from a log, held in memory: blocks of sessions that
 * never move once made (so that a session's address stays good while
 * more are added), and their texts kept once each however many sessions
 * share them (a node calls a thousand times with the same name).
 */
#ifndef ZELGA_BINKD_TABLE_H
#define ZELGA_BINKD_TABLE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "session.h"

/* A text kept, in the index: its bytes (their length in the byte
 * before them) and its hash. */
struct KeptText {
	const char *text;
	uint64_t hash;
};

struct SessionTable {
	std::vector<std::unique_ptr<Session[]>> blocks;
	int64_t n = 0;
	/* Where the sessions are listed from: entry k is session order[k];
	 * empty while they were added in the order they are listed. */
	std::vector<uint32_t> order;
	/* The texts: blocks of bytes, and an open-addressed index of them. */
	std::vector<std::unique_ptr<char[]>> textBlocks;
	size_t textUsed = 0;       /* in the last text block */
	std::vector<KeptText> index;
	size_t nTexts = 0;
	/* The texts of sessions, each set once: the same index's way. */
	std::vector<KeptText> sets;
	size_t nSets = 0;
};

/* A session's texts, in the order of their fields in Session. */
enum SessionText { kAddresses, kSystem, kSysop, kLocation, kMailer, kHost, kIp, kSessionTexts };

/* The texts of a session, the bytes and their lengths, as read. */
struct SessionTexts {
	const char *text[kSessionTexts];
	uint8_t n[kSessionTexts];
};

/* A new session at the end, zeroed but for its texts (""). */
Session &AddSession(SessionTable &t);

/* The session stored k-th, and the one listed k-th. */
Session &StoredSession(SessionTable &t, int64_t k);
const Session &ListedSession(const SessionTable &t, int64_t k);

/*
 * The n bytes at s as one of the table's texts, NUL-ended; the same
 * bytes give the same text.  At most kSessionTextMost bytes are kept.
 */
const char *KeepText(SessionTable &t, const char *s, size_t n);

/*
 * The texts of s as kept ones (KeepText).  A remote's texts are looked
 * up together: one look for a session from a system seen before.
 */
void KeepSessionTexts(SessionTable &t, const SessionTexts &in, Session &s);

/*
 * The sessions stored from `from` on, listed by their `started` key
 * (ascending) after those before them.
 */
void ListInStartOrder(SessionTable &t, int64_t from, const std::vector<uint32_t> &started);

#endif
