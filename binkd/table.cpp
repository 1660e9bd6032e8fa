/*
 * The table of sessions and its texts.
 */
#include "table.h"

#include <algorithm>
#include <cstring>

namespace {

enum : int64_t { kBlockShift = 14, kBlockSessions = int64_t(1) << kBlockShift };
enum : size_t { kTextBlock = size_t(1) << 20 };

const char kEmpty[] = "";

uint64_t HashOf(const char *s, size_t n)
{
	uint64_t h = 1469598103934665603u;
	for (size_t i = 0; i < n; i++)
		h = (h ^ static_cast<unsigned char>(s[i])) * 1099511628211u;
	return h;
}

/* Whether the kept text k is the n bytes at s. */
bool SameText(const char *k, const char *s, size_t n)
{
	return std::memcmp(k, s, n) == 0 && k[n] == '\0';
}

char *RoomForText(SessionTable &t, size_t n)
{
	if (t.textBlocks.empty() || t.textUsed + n + 1 > kTextBlock) {
		t.textBlocks.emplace_back(new char[kTextBlock]);
		t.textUsed = 0;
	}
	char *p = t.textBlocks.back().get() + t.textUsed;
	t.textUsed += n + 1;
	return p;
}

void Reindex(SessionTable &t)
{
	std::vector<const char *> bigger(t.index.empty() ? 1024 : t.index.size() * 2, nullptr);
	size_t mask = bigger.size() - 1;
	for (const char *k : t.index) {
		if (!k)
			continue;
		size_t i = HashOf(k, std::strlen(k)) & mask;
		while (bigger[i])
			i = (i + 1) & mask;
		bigger[i] = k;
	}
	t.index.swap(bigger);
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
	if (n == 0)
		return kEmpty;
	if ((t.nTexts + 1) * 2 > t.index.size())
		Reindex(t);
	size_t mask = t.index.size() - 1;
	size_t i = HashOf(s, n) & mask;
	for (; t.index[i]; i = (i + 1) & mask)
		if (SameText(t.index[i], s, n))
			return t.index[i];
	char *k = RoomForText(t, n);
	std::memcpy(k, s, n);
	k[n] = '\0';
	t.index[i] = k;
	t.nTexts++;
	return k;
}

void ListInStartOrder(SessionTable &t, int64_t from, const std::vector<uint32_t> &started)
{
	int64_t n = t.n - from;
	bool sorted = std::is_sorted(started.end() - n, started.end());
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
	const uint32_t *key = started.data() + (started.size() - n) - from;
	std::sort(t.order.begin() + base, t.order.end(),
		  [key](uint32_t a, uint32_t b) { return key[a] < key[b]; });
}
