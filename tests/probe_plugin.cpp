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
 *   null:N       calls host function N with null for each of its pointers
 *                alone, then for all of them; prints "null:N", what each
 *                call gave back after a space, what was left in the buffer
 *                it was given, in brackets, and a newline
 *   mul:A:B      prints "A:B=P\n", P what function 0 makes of A times B
 *   choose:SET   waits for a key of SET (function 133) and prints
 *                "key=K\n", K the byte it gave back
 *   argv         prints "argc=N" and the arguments, each after a '|'
 *   open:PATH    opens PATH for reading (function 9): the file the next
 *                three words use; prints "not opened\n" if it fails
 *   seek:O:N     seeks the file N bytes from origin O (function 11)
 *   tell         prints "tell=N\n", N what function 12 gives
 *   read:N       reads N bytes (function 25, N items of one byte) and
 *                prints "read=K:" and the K bytes read, then a newline
 *   close        closes the file (function 16), which the next words
 *                still use as their handle
 *   moved:K      the next words use the handle K bytes on from the
 *                file's (K negative: before it)
 *   return:N     returns N to the host at once
 *
 * Any other word is passed over, so that options meant for the host can
 * be seen to reach the plug-in as arguments.  Its numbers are parsed
 * here: the host's services are what is being tested.
 */
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "sdk.h"

namespace {

const HostFunction *host;
void *const *data;

int Print(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = reinterpret_cast<HostPrintFn *>(host[kHostPrint])(fmt, ap);
	va_end(ap);
	return n;
}

void Say(const char *s)
{
	Print("%s", s);
}

/* A decimal number, negative allowed, INT64_MIN too; garbage reads as 0. */
int64_t Number(const char *s)
{
	bool minus = *s == '-';
	if (minus)
		s++;
	uint64_t n = 0;
	for (; *s >= '0' && *s <= '9'; s++)
		n = n * 10 + static_cast<uint64_t>(*s - '0');
	return static_cast<int64_t>(minus ? 0 - n : n);
}

void SayNumber(uint64_t n)
{
	char digits[24];
	char *p = digits + sizeof digits;
	*--p = 0;
	do
		*--p = static_cast<char>('0' + n % 10);
	while (n /= 10);
	Say(p);
}

void SaySigned(int64_t n)
{
	if (n < 0)
		Say("-");
	SayNumber(n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n));
}

template <class Fn> Fn *Function(int n)
{
	return reinterpret_cast<Fn *>(host[n]);
}

void SayValue(int64_t v)
{
	Say(" ");
	SaySigned(v);
}

/* What a call left in buf, in brackets. */
void Left(const char *buf)
{
	Say(" [");
	Say(buf);
	Say("]");
}

int FormatInto(char *buf, size_t cap, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = Function<HostFormatFn>(kHostFormat)(buf, cap, fmt, ap);
	va_end(ap);
	return n;
}

/*
 * Host function n given null where it takes a pointer.  Where it takes
 * more than one, the others are good ones: the plug-in's own file, a
 * buffer holding "ab".
 */
void CallWithNull(int n, const char *self)
{
	char buf[8] = "ab";
	switch (n) {
	case kHostOpen: {
		HostOpenFn *open = Function<HostOpenFn>(n);
		SayValue(open(nullptr, "rb") != nullptr);
		SayValue(open(self, nullptr) != nullptr);
		SayValue(open(nullptr, nullptr) != nullptr);
		break;
	}
	case kHostSeek:
		Function<HostSeekFn>(n)(nullptr, 1, 0);
		break;
	case kHostTell:
		SayValue(Function<HostTellFn>(n)(nullptr));
		break;
	case kHostClose:
		Function<HostCloseFn>(n)(nullptr);
		break;
	case kHostRead: {
		void *file = Function<HostOpenFn>(kHostOpen)(self, "rb");
		HostReadFn *read = Function<HostReadFn>(n);
		SayValue(static_cast<int64_t>(read(nullptr, 1, 1, file)));
		SayValue(static_cast<int64_t>(read(buf, 1, 1, nullptr)));
		SayValue(static_cast<int64_t>(read(nullptr, 1, 1, nullptr)));
		Function<HostCloseFn>(kHostClose)(file);
		Left(buf);
		break;
	}
	case kHostPrint:
		SayValue(Print(nullptr, "x"));
		break;
	case kHostFormat:
		SayValue(FormatInto(nullptr, sizeof buf, "%s", "x"));
		SayValue(FormatInto(buf, sizeof buf, nullptr, "x"));
		SayValue(FormatInto(nullptr, sizeof buf, nullptr, "x"));
		Left(buf);
		break;
	case kHostToInt:
		SayValue(Function<HostToIntFn>(n)(nullptr));
		break;
	case kHostAppend: {
		HostAppendFn *append = Function<HostAppendFn>(n);
		append(nullptr, "x");
		append(buf, nullptr);
		append(nullptr, nullptr);
		Left(buf);
		break;
	}
	case kHostLength:
		SayValue(static_cast<int64_t>(Function<HostLengthFn>(n)(nullptr)));
		break;
	case kHostUpper:
		Function<HostUpperFn>(n)(nullptr);
		break;
	case kHostChooseKey:
		SayValue(static_cast<unsigned char>(Function<HostChooseKeyFn>(n)(nullptr)));
		break;
	case kHostGetText: {
		HostGetTextFn *get = Function<HostGetTextFn>(n);
		get(nullptr, "MSG1", buf, sizeof buf);
		get("ZELGA", nullptr, buf, sizeof buf);
		get("ZELGA", "MSG1", nullptr, sizeof buf);
		get(nullptr, nullptr, nullptr, sizeof buf);
		Left(buf);
		break;
	}
	default:
		Say(" takes no pointer");
		break;
	}
	Say("\n");
}

void *file;
/* More than the host's read-ahead buffer: a read that goes to the file directly. */
char bytes[(1 << 17) + 1];

void Seek(const char *v)
{
	const char *offset = std::strchr(v, ':');
	Function<HostSeekFn>(kHostSeek)(file, offset ? Number(offset + 1) : 0,
					static_cast<int>(Number(v)));
}

void Read(const char *v)
{
	uint64_t n = static_cast<uint64_t>(Number(v));
	size_t want = n < sizeof bytes - 1 ? static_cast<size_t>(n) : sizeof bytes - 1;
	size_t got = Function<HostReadFn>(kHostRead)(bytes, 1, want, file);
	bytes[got <= want ? got : 0] = 0;
	Say("read=");
	SayNumber(got);
	Say(":");
	Say(bytes);
	Say("\n");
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
		} else if (Word(arg, "null:", &v)) {
			Say("null:");
			Say(v);
			CallWithNull(static_cast<int>(Number(v)), argv[0]);
		} else if (Word(arg, "mul:", &v)) {
			const char *b = std::strchr(v, ':');
			int64_t p = Function<HostMulFn>(kHostMul)(Number(v), b ? Number(b + 1) : 0);
			Say(v);
			Say("=");
			SaySigned(p);
			Say("\n");
		} else if (Word(arg, "choose:", &v)) {
			char key[2] = {Function<HostChooseKeyFn>(kHostChooseKey)(v), 0};
			Say("key=");
			Say(key);
			Say("\n");
		} else if (std::strcmp(arg, "argv") == 0) {
			Say("argc=");
			SayNumber(static_cast<uint64_t>(argc));
			for (int k = 0; k < argc; k++) {
				Say("|");
				Say(argv[k]);
			}
			Say(argv[argc] ? "|not ended\n" : "\n");
		} else if (Word(arg, "open:", &v)) {
			file = Function<HostOpenFn>(kHostOpen)(v, "rb");
			if (!file)
				Say("not opened\n");
		} else if (Word(arg, "seek:", &v)) {
			Seek(v);
		} else if (std::strcmp(arg, "tell") == 0) {
			Say("tell=");
			SaySigned(Function<HostTellFn>(kHostTell)(file));
			Say("\n");
		} else if (Word(arg, "read:", &v)) {
			Read(v);
		} else if (std::strcmp(arg, "close") == 0) {
			Function<HostCloseFn>(kHostClose)(file);
		} else if (Word(arg, "moved:", &v)) {
			/* As an integer: a pointer moved off its object is no pointer. */
			file = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(file) +
							static_cast<uintptr_t>(Number(v)));
		} else if (Word(arg, "return:", &v)) {
			return static_cast<int>(Number(v));
		}
	}
	return 0;
}
