/*
 * libFuzzer target for pexhost's plug-in check (host/plugin.cpp).  The
 * input is the file checked, in memory.  Each is checked twice, with the
 * reason's buffer on the heap at exactly its capacity (so AddressSanitizer
 * sees a byte written past it): the host's 128 bytes, and a short one.
 * Both must give the same one of the three answers; a file in memory is
 * never unreadable; a refusal's reason is one of the check's own, whole or
 * cut to fit with its NUL; and a file taken for a plug-in holds the
 * entry's name with its NUL.  A broken rule is told on stderr and aborts,
 * so that libFuzzer keeps the input.
 *
 * The seeds in corpus/plugin are tiny plug-ins linked by gcc (-nostdlib,
 * stripped, a small page size): with a plain entry, its version hidden
 * (pex_main@V1) and the default (pex_main@@V1); and edits of them.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memfile.h"
#include "plugin.h"
#include "sdk.h"

namespace {

enum { kHostCap = 128 };

const char *const kReasons[] = {
	"not a shared object of this machine",
	"no section table to find its entry in",
	"it has no " PEX_ENTRY_NAME " entry",
};

[[noreturn]] void Fail(const char *what, const std::string &detail)
{
	std::fprintf(stderr, "plugin_fuzz: %s: %s\n", what, detail.c_str());
	std::abort();
}

/* The check with a reason's buffer of cap bytes, the reason checked to fit. */
PluginCheck Checked(const char *path, size_t cap, std::string &reason)
{
	std::vector<char> why(cap, '\x7f');
	PluginCheck r = CheckPlugin(path, why.data(), cap);
	if (r != kIsPlugin && r != kNoPlugin && r != kUnreadable)
		Fail("an answer not one of the three", std::to_string(r));
	if (r == kIsPlugin || cap == 0)
		return r;
	size_t n = strnlen(why.data(), cap);
	if (n == cap)
		Fail("a reason with no NUL within its capacity", std::to_string(cap));
	reason.assign(why.data(), n);
	if (r == kUnreadable)
		Fail("a file in memory could not be read", reason);
	for (const char *known : kReasons)
		if (reason == std::string(known).substr(0, cap - 1))
			return r;
	Fail("a reason not the check's own", reason);
}

bool HoldsEntryName(const uint8_t *data, size_t size)
{
	const size_t n = sizeof PEX_ENTRY_NAME;
	for (size_t i = 0; i + n <= size; i++)
		if (std::memcmp(data + i, PEX_ENTRY_NAME, n) == 0)
			return true;
	return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static MemFile file = MakeMemFile("plugin");
	Fill(file, data, size);
	std::string whole, cut;
	PluginCheck r = Checked(file.path, kHostCap, whole);
	if (Checked(file.path, size % 24, cut) != r)
		Fail("two checks of the same file differ", whole);
	if (r == kIsPlugin && !HoldsEntryName(data, size))
		Fail("a plug-in without the entry's name", "");
	return 0;
}
