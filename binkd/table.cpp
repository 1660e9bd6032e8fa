/*
 * The table of sessions and its texts.
 */
#include "table.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Stores sessions in fixed blocks and their strings in byte blocks, both reached by pointers that
// stay good as the table grows. Saving a session's texts first looks for the whole set of them;
// only when that set is new is each text looked up or copied. Both lookups probe linearly through
// tables of one shape, grown before they pass half full. Listing goes through a separate order, so
// stored sessions need no moving.
enum : int64_t { kBlockShift = 14, kBlockSessions = int64_t(1) << kBlockShift };
enum : size_t { kTextBlock = size_t(1) << 20 };

const char kEmpty[] = "";

/* Eight bytes at a time: the texts are names and addresses of tens of
 * bytes, and every session's are looked up. */
uint64_t HashOf(const char *s, size_t n)
{
	// The length seeds the hash, so a tail padded with zeros differs from a text really holding
	// those zeros.
	uint64_t h = 0x9e3779b97f4a7c15u ^ n;
	uint64_t w;
	for (; n >= 8; s += 8, n -= 8) {
		std::memcpy(&w, s, 8);
		h = (h ^ w) * 0xff51afd7ed558ccdu;
		h ^= h >> 29;
	}
	w = 0;
	std::memcpy(&w, s, n);
	h = (h ^ w) * 0xc4ceb9fe1a85ec53u;
	return h ^ (h >> 32);
}

/* Whether the kept text k is the n bytes at s. */
bool SameText(const char *k, const char *s, size_t n)
{
	// The length is compared first, which keeps memcmp inside the kept text.
	return static_cast<unsigned char>(k[-1]) == n && std::memcmp(k, s, n) == 0;
}

/* Room for a text of n bytes, its length before it and its NUL after. */
char *RoomForText(SessionTable &t, size_t n)
{
	// The unused end of a full block is given up, since texts already handed out point into it.
	if (t.textBlocks.empty() || t.textUsed + n + 2 > kTextBlock) {
		t.textBlocks.emplace_back(new char[kTextBlock]);
		t.textUsed = 0;
	}
	char *p = t.textBlocks.back().get() + t.textUsed;
	t.textUsed += n + 2;
	p[0] = static_cast<char>(n);
	return p + 1;
}

// Sizes stay powers of two (1024, 2048, ...) so that hash & mask picks a slot. Entries are already
// distinct, so moving them needs no text comparison.
void Reindex(std::vector<KeptText> &index)
{
	std::vector<KeptText> bigger(index.empty() ? 1024 : index.size() * 2, KeptText{nullptr, 0});
	size_t mask = bigger.size() - 1;
	for (const KeptText &k : index) {
		if (!k.text)
			continue;
		size_t i = k.hash & mask;
		while (bigger[i].text)
			i = (i + 1) & mask;
		bigger[i] = k;
	}
	index.swap(bigger);
}

/*
 * A set of texts kept: the kept texts' addresses, then the lengths and
 * the bytes of all, as they are compared.
 */
struct KeptSet {
	const char *text[kSessionTexts];
	uint16_t total;
	uint8_t n[kSessionTexts];
	char bytes[1];
};

size_t SetTotal(const SessionTexts &in)
{
	size_t total = 0;
	for (int i = 0; i < kSessionTexts; i++)
		total += in.n[i];
	return total;
}

uint64_t HashOfSet(const SessionTexts &in)
{
	uint64_t h = 0x2545f4914f6cdd1du;
	for (int i = 0; i < kSessionTexts; i++)
		h = (h ^ HashOf(in.text[i], in.n[i])) * 0x9e3779b97f4a7c15u;
	return h ^ (h >> 31);
}

bool SameSet(const KeptSet *k, const SessionTexts &in, size_t total)
{
	// Equal lengths field by field are needed before the joined bytes: "ab","c" and "a","bc" join
	// alike.
	if (k->total != total || std::memcmp(k->n, in.n, sizeof in.n) != 0)
		return false;
	const char *b = k->bytes;
	for (int i = 0; i < kSessionTexts; i++) {
		if (std::memcmp(b, in.text[i], in.n[i]) != 0)
			return false;
		b += in.n[i];
	}
	return true;
}

} // namespace

Session &AddSession(SessionTable &t)
{
	if (t.n % kBlockSessions == 0)
		t.blocks.emplace_back(new Session[kBlockSessions]);
	Session &s = StoredSession(t, t.n++);
	s = Session{};
	s.addresses = s.system = s.sysop = s.location = s.mailer = s.host = s.ip = kEmpty;
	return s;
}

Session &StoredSession(SessionTable &t, int64_t k)
{
	// Session 20000 is in block 1 at place 3616 (20000 - 16384).
	return t.blocks[k >> kBlockShift][k & (kBlockSessions - 1)];
}

const Session &ListedSession(const SessionTable &t, int64_t k)
{
	int64_t s = t.order.empty() ? k : t.order[k];
	return t.blocks[s >> kBlockShift][s & (kBlockSessions - 1)];
}

const char *KeepText(SessionTable &t, const char *s, size_t n)
{
	if (n > kSessionTextMost)
		n = kSessionTextMost;
	// The shared empty text has no length byte before it, so it must stay out of the index.
	if (n == 0)
		return kEmpty;
	// At least half the slots stay empty, so the probe below ends; with 1024 slots, the 513th text
	// doubles them.
	if ((t.nTexts + 1) * 2 > t.index.size())
		Reindex(t.index);
	size_t mask = t.index.size() - 1;
	uint64_t h = HashOf(s, n);
	size_t i = h & mask;
	for (; t.index[i].text; i = (i + 1) & mask)
		if (t.index[i].hash == h && SameText(t.index[i].text, s, n))
			return t.index[i].text;
	char *k = RoomForText(t, n);
	std::memcpy(k, s, n);
	k[n] = '\0';
	t.index[i] = {k, h};
	t.nTexts++;
	return k;
}

void KeepSessionTexts(SessionTable &t, const SessionTexts &in, Session &s)
{
	const char **field[kSessionTexts] = {&s.addresses, &s.system, &s.sysop, &s.location,
					     &s.mailer, &s.host, &s.ip};
	if ((t.nSets + 1) * 2 > t.sets.size())
		Reindex(t.sets);
	size_t total = SetTotal(in);
	uint64_t h = HashOfSet(in);
	size_t mask = t.sets.size() - 1, i = h & mask;
	for (; t.sets[i].text; i = (i + 1) & mask) {
		const KeptSet *k = reinterpret_cast<const KeptSet *>(t.sets[i].text);
		if (t.sets[i].hash == h && SameSet(k, in, total)) {
			for (int f = 0; f < kSessionTexts; f++)
				*field[f] = k->text[f];
			return;
		}
	}
	/* Aligned for its pointers: a text's room is its bytes and two more. */
	size_t room = offsetof(KeptSet, bytes) + total + alignof(KeptSet);
	// RoomForText adds two bytes and returns one past the start; both are undone here, leaving
	// room bytes from raw.
	char *raw = RoomForText(t, room - 2) - 1;
	raw += (alignof(KeptSet) - reinterpret_cast<uintptr_t>(raw) % alignof(KeptSet)) % alignof(KeptSet);
	KeptSet *k = reinterpret_cast<KeptSet *>(raw);
	char *b = k->bytes;
	for (int f = 0; f < kSessionTexts; f++) {
		// KeepText may open a new text block or regrow the text index; k and slot i stay good, as
		// blocks don't move and sets is untouched.
		k->text[f] = *field[f] = KeepText(t, in.text[f], in.n[f]);
		k->n[f] = in.n[f];
		std::memcpy(b, in.text[f], in.n[f]);
		b += in.n[f];
	}
	k->total = static_cast<uint16_t>(total);
	t.sets[i] = {raw, h};
	t.nSets++;
}

void ListInStartOrder(SessionTable &t, int64_t from, const std::vector<uint32_t> &started)
{
	int64_t n = t.n - from;
	bool sorted = std::is_sorted(started.end() - n, started.end());
	// Once an order exists, even a sorted batch must be appended to it.
	if (sorted && t.order.empty())
		return;
	if (t.order.empty()) {
		t.order.resize(from);
		for (int64_t k = 0; k < from; k++)
			t.order[k] = static_cast<uint32_t>(k);
	}
	size_t base = t.order.size();
	for (int64_t k = from; k < t.n; k++)
		t.order.push_back(static_cast<uint32_t>(k));
	const uint32_t *key = started.data() + (started.size() - n);
	// Only the new tail is sorted: from 3 with keys 9, 7 gives 0, 1, 2, 4, 3.
	std::sort(t.order.begin() + base, t.order.end(), [key, from](uint32_t a, uint32_t b) {
		return key[a - from] < key[b - from];
	});
}
