/*
 * A plug-in for testing the stand-in host where the real plug-in never
 * goes: it does what its arguments say, one word at a time, through the
 * host's functions only.
 *
 *   say:TEXT     prints TEXT (function 27, "%s"), bytes as they are
 *   color:N      sets PC colour N (function 130)
 *   lines        prints "lines=N\n", N the host record's screen length
 *   key          waits for any key (function 132)
 *   call:N       calls host function N with no arguments
 *   argv         prints "argc=N" and the arguments, each after a '|'
 *   return:N     returns N to the host at once
 *
 * Any other word is passed over, so that options meant for the host can
 * be seen to reach the plug-in as arguments.  Its numbers are parsed
 * here: the host's services are what is being tested.
 */
#include <cstdarg>
#include <cstring>

#include "sdk.h"

namespace {

const HostFunction *host;
void *const *data;

void Print(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	reinterpret_cast<HostPrintFn *>(host[kHostPrint])(fmt, ap);
	va_end(ap);
}

void Say(const char *s)
{
	Print("%s", s);
}

/* A decimal number, negative allowed; garbage reads as 0. */
long Number(const char *s)
{
	bool minus = *s == '-';
	if (minus)
		s++;
	long n = 0;
	for (; *s >= '0' && *s <= '9'; s++)
		n = n * 10 + (*s - '0');
	return minus ? -n : n;
}

void SayNumber(unsigned long n)
{
	char digits[24];
	char *p = digits + sizeof digits;
	*--p = 0;
	do
		*--p = static_cast<char>('0' + n % 10);
	while (n /= 10);
	Say(p);
}

unsigned ScreenLength()
{
	const unsigned char *record = static_cast<const unsigned char *>(data[0]);
	return record[kScreenLengthAt] | record[kScreenLengthAt + 1] << 8;
}

bool Word(const char *arg, const char *name, const char **value)
{
	size_t n = std::strlen(name);
	if (std::strncmp(arg, name, n) != 0)
		return false;
	*value = arg + n;
	return true;
}

} // namespace

extern "C" __attribute__((visibility("default")))
int pex_main(const HostFunction *table, void *const *hostData, int argc, char **argv)
{
	host = table;
	data = hostData;
	for (int i = 1; i < argc; i++) {
		const char *v;
		const char *arg = argv[i];
		if (Word(arg, "say:", &v)) {
			Say(v);
		} else if (Word(arg, "color:", &v)) {
			reinterpret_cast<HostSetColorFn *>(host[kHostSetColor])(
				static_cast<unsigned char>(Number(v)));
		} else if (std::strcmp(arg, "lines") == 0) {
			Say("lines=");
			SayNumber(ScreenLength());
			Say("\n");
		} else if (std::strcmp(arg, "key") == 0) {
			reinterpret_cast<HostWaitKeyFn *>(host[kHostWaitKey])();
		} else if (Word(arg, "call:", &v)) {
			host[Number(v) & 0xff]();
		} else if (std::strcmp(arg, "argv") == 0) {
			Say("argc=");
			SayNumber(static_cast<unsigned long>(argc));
			for (int k = 0; k < argc; k++) {
				Say("|");
				Say(argv[k]);
			}
			Say(argv[argc] ? "|not ended\n" : "\n");
		} else if (Word(arg, "return:", &v)) {
			return static_cast<int>(Number(v));
		}
	}
	return 0;
}
