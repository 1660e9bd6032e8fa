/*
 * Call lines as each program prints them, for the tests that compare
 * whole output: zelga's, printed the C library's way, and pexhost's (the
 * plug-in's), with or without its colours.  A test of one program takes
 * its names in with `using namespace zelga_lines;` or
 * `using namespace pexhost_lines;`.
 */
#ifndef ZELGA_TESTS_LISTING_H
#define ZELGA_TESTS_LISTING_H

#include <cstdio>
#include <string>
#include <vector>

#include "fixture.h"

/* A name as a line shows it: control bytes as spaces, up to its first NUL. */
inline void ShownName(const Call &c, char (&name)[81])
{
	for (size_t i = 0; i < c.name.size() && i < 80 && c.name[i]; i++)
		name[i] = static_cast<signed char>(c.name[i]) < 0x20 ? ' ' : c.name[i];
}

/* The lines of calls[from, to) as line makes each. */
template <typename LineOf>
std::string LinesOf(const std::vector<Call> &calls, size_t from, size_t to, LineOf line)
{
	std::string s;
	for (size_t i = from; i < to; i++)
		s += line(calls[i]);
	return s;
}

namespace zelga_lines {

/* A call line: the date, time and address padded to 35 columns, the name to 42. */
inline std::string Line(const Call &c)
{
	char prefix[80], name[81] = {0}, line[200];
	snprintf(prefix, sizeof prefix, "%2d/%2.2d/%4d %2d:%2.2d %d:%d/%d.%d ", c.day, c.month,
		 c.year, c.hour, c.minute, c.zone, c.net, c.node, c.point);
	ShownName(c, name);
	snprintf(line, sizeof line, "%-35s%-42.42s\n", prefix, name);
	return line;
}

inline std::string Lines(const std::vector<Call> &calls, size_t from, size_t to)
{
	return LinesOf(calls, from, to, [](const Call &c) { return Line(c); });
}

} // namespace zelga_lines

namespace pexhost_lines {

/* Colours of the plug-in's in-text codes and of its SetColor calls. */
inline const std::string kDate = "\033[1;32m", kTime = "\033[1;37m", kAddress = "\033[1;35m",
			 kName = "\033[1;33m", kGrey = "\033[0;37m", kCyan = "\033[0;36m",
			 kReset = "\033[0m";

/*
 * A call line.  The prefix is padded to 35 bytes counting the plug-in's
 * three colour codes, so what shows of it is padded to 32 columns.
 */
inline std::string Line(const Call &c, bool color = false)
{
	char date[40], time[40], address[80], name[81] = {0}, shown[50];
	snprintf(date, sizeof date, "%2d/%2.2d/%4d ", c.day, c.month, c.year);
	snprintf(time, sizeof time, "%2d:%2.2d ", c.hour, c.minute);
	snprintf(address, sizeof address, "%d:%d/%d.%d ", c.zone, c.net, c.node, c.point);
	ShownName(c, name);
	snprintf(shown, sizeof shown, "%-42.42s\n", name);
	std::string prefix = std::string(date) + time + address;
	std::string pad(prefix.size() < 32 ? 32 - prefix.size() : 0, ' ');
	if (!color)
		return prefix + pad + shown;
	return kDate + date + kTime + time + kAddress + address + pad + kName + shown;
}

inline std::string Lines(const std::vector<Call> &calls, size_t from, size_t to)
{
	return LinesOf(calls, from, to, [](const Call &c) { return Line(c); });
}

} // namespace pexhost_lines

#endif
