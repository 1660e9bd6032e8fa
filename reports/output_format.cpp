/*
 * The output formats' names: one table, read by --format and by the
 * settings' format key, and the lists the messages give of them.
 */
#include "output_format.h"

#include <cstring>

namespace {

const struct {
	const char *name;
	Output format;
} kOutputs[] = {
	{"screen", Output::kScreen}, {"tsv", Output::kTsv}, {"csv", Output::kCsv},
	{"json", Output::kJson},     {"html", Output::kHtml},
};

/* "a, b, c or d" of the names of the table that may stand in the list, at text. */
void ListNames(bool setting, char *text, size_t cap)
{
	const char *kept[sizeof kOutputs / sizeof kOutputs[0]];
	size_t n = 0;
	for (const auto &k : kOutputs)
		if (!setting || !IsStatsOnly(k.format))
			kept[n++] = k.name;
	text[0] = '\0';
	for (size_t i = 0; i < n; i++) {
		if (i > 0)
			std::strncat(text, i + 1 < n ? ", " : " or ", cap - std::strlen(text) - 1);
		std::strncat(text, kept[i], cap - std::strlen(text) - 1);
	}
}

} // namespace

bool ParseOutput(const char *text, Output &f)
{
	for (const auto &k : kOutputs)
		if (std::strcmp(text, k.name) == 0) {
			f = k.format;
			return true;
		}
	return false;
}

const char *OutputName(Output f)
{
	for (const auto &k : kOutputs)
		if (k.format == f)
			return k.name;
	return "";
}

const char *OutputNames(bool setting)
{
	static char all[128], settings[128];
	char *text = setting ? settings : all;
	if (!text[0])
		ListNames(setting, text, sizeof all);
	return text;
}

bool IsRows(Output f)
{
	switch (f) {
	case Output::kTsv:
	case Output::kCsv:
	case Output::kJson:
		return true;
	case Output::kScreen:
	case Output::kHtml:
		return false;
	}
	return false;
}

bool IsStatsOnly(Output f)
{
	switch (f) {
	case Output::kHtml:
		return true;
	case Output::kScreen:
	case Output::kTsv:
	case Output::kCsv:
	case Output::kJson:
		return false;
	}
	return false;
}
