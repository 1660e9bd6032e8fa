/*
 * libFuzzer target for the call line's formatter (unix/callline.cpp),
 * against the C library's snprintf of the same formats.  The input:
 *   18 bytes   nine 16-bit fields, little-endian, in the prefix's order
 *    3 bytes   the marks before the date, the time and the address
 *              (a byte from 0x01 to 0x1f is put in, any other is none)
 *    1 byte    the buffer's capacity for the prefix, 0 to 255
 *    1 byte    the name's length, 0 to 80 (taken modulo 81)
 *   the name's bytes, any value, NUL included; then the rest, a format
 *   that the recognisers look at.
 * Every buffer is on the heap at its exact size, so AddressSanitizer
 * sees a byte read or written past it.  A difference is told on stderr
 * and aborts, so that libFuzzer keeps the input.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "callline.h"

namespace {

[[noreturn]] void Differ(const char *what, const std::string &ours, const std::string &theirs)
{
	std::fprintf(stderr, "callline_fuzz: %s: ours \"%s\", snprintf \"%s\"\n", what,
		     ours.c_str(), theirs.c_str());
	std::abort();
}

int16_t Field(const uint8_t *p)
{
	return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

char Mark(uint8_t b)
{
	return b >= 0x01 && b <= 0x1f ? static_cast<char>(b) : 0;
}

/* The prefix format with the marks in it. */
std::string MarkedFormat(PrefixMarks m)
{
	std::string f;
	if (m.date)
		f += m.date;
	f += "%2d/%2.2d/%4d ";
	if (m.time)
		f += m.time;
	f += "%2d:%2.2d ";
	if (m.address)
		f += m.address;
	return f + "%d:%d/%d.%d ";
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void CheckPrefix(const CallFields &f, PrefixMarks m, size_t cap)
{
	std::string fmt = MarkedFormat(m);
	PrefixMarks found;
	if (!IsPrefixFormat(fmt.c_str(), found) || found.date != m.date || found.time != m.time ||
	    found.address != m.address)
		Differ("the prefix format is not known", fmt, fmt);
	char theirs[256];
	int want = std::snprintf(theirs, cap ? cap : 1, fmt.c_str(), f.day, f.month, f.year, f.hour,
				 f.minute, f.zone, f.net, f.node, f.point);
	std::unique_ptr<char[]> ours(new char[cap ? cap : 1]);
	size_t n = FormatPrefix(cap ? ours.get() : nullptr, cap, f, m);
	if (n != static_cast<size_t>(want))
		Differ("prefix length", std::to_string(n), std::to_string(want));
	if (cap && std::strcmp(ours.get(), theirs) != 0)
		Differ("prefix", ours.get(), theirs);
}
#pragma GCC diagnostic pop

void CheckName(const uint8_t *bytes, size_t len)
{
	std::unique_ptr<char[]> name(new char[len + 1]);
	std::memcpy(name.get(), bytes, len);
	name[len] = 0;
	char theirs[64];
	std::snprintf(theirs, sizeof theirs, "%-42.42s\n", name.get());
	std::unique_ptr<char[]> ours(new char[kNameLength]);
	FormatName(ours.get(), name.get());
	if (std::memcmp(ours.get(), theirs, kNameLength) != 0)
		Differ("name", std::string(ours.get(), kNameLength), theirs);
}

/*
 * The whole line of a call: the name is read in its kNameRead bytes
 * (the input's, then NULs), the line written in its kCallLineRoom, each
 * on the heap at that size; the line is snprintf's of the prefix padded
 * to 35 and the cleaned name, or null where a value is no mailer's.
 */
void CheckLine(const CallFields &f, const uint8_t *bytes, size_t len)
{
	std::unique_ptr<unsigned char[]> name(new unsigned char[kNameRead]());
	std::memcpy(name.get(), bytes, len < kNameRead ? len : kNameRead);
	std::unique_ptr<char[]> room(new char[kCallLineRoom]);
	char *end = FormatCallLine(room.get(), f, name.get());
	bool mailers = f.day >= 0 && f.day < 64 && f.month >= 0 && f.month < 64 && f.hour >= 0 &&
		       f.hour < 64 && f.minute >= 0 && f.minute < 64 && f.year >= 1000 &&
		       f.year <= 9999 && f.zone >= 0 && f.zone < 1000 && f.net >= 0 &&
		       f.net < 1000 && f.node >= 0 && f.node < 1000 && f.point >= 0 && f.point < 1000;
	if ((end != nullptr) != mailers)
		Differ("whether the line is made at once", end ? "made" : "null",
		       mailers ? "a mailer's values" : "other values");
	if (!end)
		return;
	char cleaned[kNameRead + 1] = {0};
	for (size_t i = 0; i < kNameRead && name[i]; i++)
		cleaned[i] = static_cast<signed char>(name[i]) < 0x20 ? ' ' : static_cast<char>(name[i]);
	char prefix[80], theirs[160];
	std::snprintf(prefix, sizeof prefix, "%2d/%2.2d/%4d %2d:%2.2d %d:%d/%d.%d ", f.day, f.month,
		      f.year, f.hour, f.minute, f.zone, f.net, f.node, f.point);
	std::snprintf(theirs, sizeof theirs, "%-35s%-42.42s\n", prefix, cleaned);
	std::string ours(room.get(), static_cast<size_t>(end - room.get()));
	if (ours != theirs)
		Differ("line", ours, theirs);
}

/* Any text at all: known or not, the recognisers read no further than its NUL. */
void CheckRecognisers(const uint8_t *bytes, size_t len)
{
	std::unique_ptr<char[]> fmt(new char[len + 1]);
	std::memcpy(fmt.get(), bytes, len);
	fmt[len] = 0;
	PrefixMarks m;
	char mark;
	IsPrefixFormat(fmt.get(), m);
	IsNameFormat(fmt.get(), mark);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 23)
		return 0;
	CallFields f;
	f.day = Field(data);
	f.month = Field(data + 2);
	f.year = Field(data + 4);
	f.hour = Field(data + 6);
	f.minute = Field(data + 8);
	f.zone = Field(data + 10);
	f.net = Field(data + 12);
	f.node = Field(data + 14);
	f.point = Field(data + 16);
	PrefixMarks m = {Mark(data[18]), Mark(data[19]), Mark(data[20])};
	CheckPrefix(f, m, data[21]);
	CheckPrefix(f, PrefixMarks{}, 200);

	size_t len = data[22] % 81;
	const uint8_t *rest = data + 23;
	size_t left = size - 23;
	if (len > left)
		len = left;
	CheckName(rest, len);
	CheckLine(f, rest, len);
	CheckRecognisers(rest + len, left - len);
	return 0;
}
