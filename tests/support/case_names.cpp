/* Test names from the cases' own texts (case_names.h). */
#include "case_names.h"

std::string CaseName(const std::string &what)
{
	std::string name;
	bool gap = false;
	for (char c : what) {
		const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
		if (!kept) {
			gap = true;
			continue;
		}
		if (gap && !name.empty())
			name += '_';
		name += c;
		gap = false;
	}
	return name;
}
