/*
 * Names from their character set to UTF-8, and from UTF-8 to the
 * screen's.  iconv does the conversions; what is kept here is what iconv
 * does not promise: one U+FFFD per ill-formed piece, no control character
 * let through, and only well-formed UTF-8 out (glibc's UTF-8 decoder lets
 * sequences past U+10FFFF through).  Also the name search that compares
 * characters as they are shown, letters in either case.
 */
#include "charset.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include "ascii.h"
#include "select.h"
#include "sixteen.h"

namespace {

struct Charset {
	const char *name;
	const char *iconvName;
};

/* The names people give the sets, in lower case. */
const Charset kCharsets[] = {
	{"cp437", "CP437"}, {"ibm437", "CP437"}, {"437", "CP437"},
	{"cp850", "CP850"}, {"ibm850", "CP850"}, {"850", "CP850"},
	{"cp866", "CP866"}, {"ibm866", "CP866"}, {"866", "CP866"},
	{"latin1", "ISO-8859-1"}, {"latin-1", "ISO-8859-1"}, {"iso-8859-1", "ISO-8859-1"},
	{"iso8859-1", "ISO-8859-1"},
	{"utf-8", "UTF-8"}, {"utf8", "UTF-8"},
};

const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);
const char kReplacement[] = "\xEF\xBF\xBD";

/* The names' set, opened as cp437 at the first name if none was set. */
iconv_t toUtf8 = kNoIconv;
bool opened = false;
bool sourceUtf8 = false;
/* iconv maps 0x01 to 0x7F to themselves: those bytes need no call. */
bool asciiSame = false;

/* The screen's locale and, unless it is UTF-8, the way to its set. */
bool screenOpened = false;
locale_t screenLocale = nullptr;
bool screenUtf8 = false;
bool screenAscii = false;
iconv_t toScreen = kNoIconv;

/* Case folding by C.UTF-8's tables, whatever the user's locale; ASCII's
 * alone if that locale is missing. */
bool foldOpened = false;
locale_t foldLocale = nullptr;

/* Each byte of a single-byte set as the character a name shows for it,
 * folded: made at the first name searched after the set is opened. */
uint32_t byteFolded[256];
bool byteFoldedMade = false;

/*
 * Each byte of a set of single bytes as AnyName decodes it alone, which
 * is how it decodes it anywhere in a name (each byte is one character,
 * or one U+FFFD, and iconv keeps no state): its UTF-8 bytes, then their
 * number in the last byte, 0 until the byte is first met.  Made one
 * byte at a time, so that a run looks up iconv only for the bytes its
 * names hold.
 */
unsigned char byteUtf8[256][4];


/*
 * The length of the well-formed UTF-8 sequence at p (n bytes there) and
 * its code point in cp; 0 if it is ill-formed, bad then the length of
 * its maximal subpart, the piece one U+FFFD stands for (at least 1).
 */
size_t Decode(const unsigned char *p, size_t n, uint32_t &cp, size_t &bad)
{
	unsigned c = p[0];
	if (c < 0x80) {
		cp = c;
		return 1;
	}
	size_t len;
	unsigned lo = 0x80, hi = 0xBF;
	if (c >= 0xC2 && c <= 0xDF) {
		len = 2;
		cp = c & 0x1F;
	} else if (c >= 0xE0 && c <= 0xEF) {
		len = 3;
		cp = c & 0x0F;
		lo = c == 0xE0 ? 0xA0 : lo;     /* no overlong form */
		hi = c == 0xED ? 0x9F : hi;     /* no surrogate */
	} else if (c >= 0xF0 && c <= 0xF4) {
		len = 4;
		cp = c & 0x07;
		lo = c == 0xF0 ? 0x90 : lo;
		hi = c == 0xF4 ? 0x8F : hi;     /* nothing past U+10FFFF */
	} else {
		bad = 1;
		return 0;
	}
	size_t i = 1;
	for (; i < len && i < n; i++) {
		unsigned b = p[i];
		if (b < lo || b > hi)
			break;
		lo = 0x80;
		hi = 0xBF;
		cp = cp << 6 | (b & 0x3F);
	}
	if (i < len) {
		bad = i;
		return 0;
	}
	return len;
}

/* What no output may hold raw: C0, DEL, C1, and the two Unicode line ends. */
inline bool Blanked(uint32_t cp)
{
	return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029;
}

/*
 * The UTF-8 text t (n bytes) to o, at most up to end: ill-formed pieces
 * as U+FFFD, blanked characters as spaces, no character cut in two.
 * ASCII and two-byte characters, most of what iconv gives, are taken
 * without the general decoder while there is room for any character.
 */
char *Clean(const unsigned char *t, size_t n, char *o, const char *end)
{
	size_t i = 0;
	while (i < n) {
		unsigned c = t[i];
		bool roomy = end - o >= 4;
		if (c < 0x80 && roomy) {
			*o++ = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
			i++;
			continue;
		}
		if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (t[i + 1] & 0xC0) == 0x80 && roomy) {
			if (c == 0xC2 && t[i + 1] < 0xA0) {     /* C1 */
				*o++ = ' ';
			} else {
				o[0] = static_cast<char>(c);
				o[1] = static_cast<char>(t[i + 1]);
				o += 2;
			}
			i += 2;
			continue;
		}
		uint32_t cp;
		size_t bad;
		size_t k = Decode(t + i, n - i, cp, bad);
		const char *put = reinterpret_cast<const char *>(t + i);
		size_t m = k;
		if (k == 0) {
			put = kReplacement;
			m = 3;
			k = bad;
		} else if (Blanked(cp)) {
			put = " ";
			m = 1;
		}
		if (m > static_cast<size_t>(end - o))
			break;
		std::memcpy(o, put, m);
		o += m;
		i += k;
	}
	return o;
}

void OpenCharset(const char *iconvName, iconv_t cd)
{
	if (toUtf8 != kNoIconv)
		iconv_close(toUtf8);
	toUtf8 = cd;
	opened = true;
	sourceUtf8 = std::strcmp(iconvName, "UTF-8") == 0;
	asciiSame = false;
	byteFoldedMade = false;
	std::memset(byteUtf8, 0, sizeof byteUtf8);
	if (cd == kNoIconv)
		return;
	char ascii[0x7F], back[4 * sizeof ascii];
	for (int i = 0; i < 0x7F; i++)
		ascii[i] = static_cast<char>(i + 1);
	char *in = ascii, *o = back;
	size_t left = sizeof ascii, room = sizeof back;
	asciiSame = iconv(cd, &in, &left, &o, &room) == 0 &&
		    static_cast<size_t>(o - back) == sizeof ascii &&
		    std::memcmp(ascii, back, sizeof ascii) == 0;
	iconv(cd, nullptr, nullptr, nullptr, nullptr);
}

/* The cp437 default, when no set was chosen. */
void OpenDefault()
{
	if (!opened)
		OpenCharset("CP437", iconv_open("UTF-8", "CP437"));
}

/*
 * Bytes (n of them, no NUL) through iconv into t, at most cap: each
 * piece iconv refuses as U+FFFD.  Returns the length.  With no converter
 * every byte is refused.
 */
size_t ThroughIconv(const unsigned char *p, size_t n, unsigned char *t, size_t cap)
{
	char *in = const_cast<char *>(reinterpret_cast<const char *>(p));
	char *o = reinterpret_cast<char *>(t);
	size_t left = n, room = cap;
	if (toUtf8 != kNoIconv)
		iconv(toUtf8, nullptr, nullptr, nullptr, nullptr);
	while (left > 0) {
		if (toUtf8 != kNoIconv && iconv(toUtf8, &in, &left, &o, &room) != static_cast<size_t>(-1))
			break;
		if ((toUtf8 != kNoIconv && errno == E2BIG) || room < 3)
			break;
		std::memcpy(o, kReplacement, 3);
		o += 3;
		room -= 3;
		/* Past the piece refused: in UTF-8 its maximal subpart, whether iconv
		 * calls it invalid or incomplete; in a set of single bytes, the byte. */
		size_t skip = 1;
		if (sourceUtf8) {
			uint32_t cp;
			size_t k = Decode(reinterpret_cast<unsigned char *>(in), left, cp, skip);
			skip = k ? k : skip;
		}
		in += skip;
		left -= skip;
		if (toUtf8 != kNoIconv)
			iconv(toUtf8, nullptr, nullptr, nullptr, nullptr);
	}
	return static_cast<size_t>(reinterpret_cast<unsigned char *>(o) - t);
}

void OpenScreen()
{
	if (screenOpened)
		return;
	screenOpened = true;
	screenLocale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
	if (!screenLocale)
		screenLocale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
	const char *codeset = screenLocale ? nl_langinfo_l(CODESET, screenLocale) : "ANSI_X3.4-1968";
	screenUtf8 = std::strcmp(codeset, "UTF-8") == 0;
	screenAscii = !screenLocale || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
	if (!screenUtf8)
		toScreen = iconv_open(codeset, "UTF-8");
}

/* One character (its k UTF-8 bytes) in the screen's set into buf; 0 if the set lacks it. */
size_t ToScreen(const char *c, size_t k, char *buf, size_t cap)
{
	if (toScreen == kNoIconv)
		return 0;
	iconv(toScreen, nullptr, nullptr, nullptr, nullptr);
	char *in = const_cast<char *>(c), *o = buf;
	size_t left = k, room = cap;
	if (iconv(toScreen, &in, &left, &o, &room) == static_cast<size_t>(-1))
		return 0;
	/* A stateful set's return to its initial state. */
	if (iconv(toScreen, nullptr, nullptr, &o, &room) == static_cast<size_t>(-1))
		return 0;
	return static_cast<size_t>(o - buf);
}

void OpenFold()
{
	if (foldOpened)
		return;
	foldOpened = true;
	foldLocale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
}

/* Upper then lower case, so that the forms of one letter meet (final
 * sigma and sigma, the Kelvin sign and k); a letter with no one-letter
 * capital, as ß, stays itself. */
uint32_t Fold(uint32_t cp)
{
	if (cp < 0x80)
		return cp - 'A' < 26u ? cp + 32 : cp;
	if (!foldLocale)
		return cp;
	wint_t c = static_cast<wint_t>(cp);
	return static_cast<uint32_t>(towlower_l(towupper_l(c, foldLocale), foldLocale));
}

/* The characters of UTF-8 text (n bytes, as NameToUtf8 gives it), folded, into out. */
int FoldUtf8(const char *text, size_t n, uint32_t *out)
{
	const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
	int k = 0;
	for (size_t i = 0; i < n && k < kNameSize;) {
		uint32_t cp;
		size_t bad;
		size_t len = Decode(p + i, n - i, cp, bad);
		if (len == 0)   /* NameToUtf8 gives none such; kept from looping */
			break;
		out[k++] = Fold(cp);
		i += len;
	}
	return k;
}

void MakeByteTable()
{
	OpenFold();
	byteFolded[0] = 0;
	for (unsigned b = 1; b < 256; b++) {
		const unsigned char one = static_cast<unsigned char>(b);
		char u[16];
		size_t n = NameToUtf8(&one, 1, u, sizeof u);
		uint32_t c[kNameSize] = {' '};
		FoldUtf8(u, n, c);
		byteFolded[b] = c[0];
	}
	byteFoldedMade = true;
}

/* The Selection's NameFolder: a table for a set of single bytes, NameToUtf8 for UTF-8. */
int FoldName(const unsigned char *name, uint32_t *out)
{
	OpenDefault();
	if (!sourceUtf8) {
		if (!byteFoldedMade)
			MakeByteTable();
		int n = 0;
		for (; n < kNameSize && name[n]; n++)
			out[n] = byteFolded[name[n]];
		return n;
	}
	char u[kNameUtf8Most];
	size_t n = NameToUtf8(name, kNameSize, u, sizeof u);
	return FoldUtf8(u, n, out);
}

/*
 * The text's characters in the locale's set, folded, into out; false if
 * it is no text in that set or holds more than kNameSize characters.
 * The C locale's set is ASCII, which a name with letters beyond it could
 * not be typed in: there the text is read as UTF-8, the rows' own set.
 */
bool FoldText(const char *text, uint32_t *out, int &n)
{
	size_t left = std::strlen(text);
	n = 0;
	if (screenAscii) {
		const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
		while (left > 0) {
			uint32_t cp;
			size_t bad;
			size_t k = Decode(p, left, cp, bad);
			if (k == 0 || n == kNameSize)
				return false;
			out[n++] = Fold(cp);
			p += k;
			left -= k;
		}
		return true;
	}
	locale_t was = uselocale(screenLocale);
	mbstate_t state;
	std::memset(&state, 0, sizeof state);
	bool ok = true;
	while (left > 0) {
		wchar_t w;
		size_t k = mbrtowc(&w, text, left, &state);
		/* glibc's UTF-8 takes what no Unicode character is: past U+10FFFF, five bytes. */
		const uint32_t cp = static_cast<uint32_t>(w);
		if (k == static_cast<size_t>(-1) || k == static_cast<size_t>(-2) || k == 0 ||
		    cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || n == kNameSize) {
			ok = false;
			break;
		}
		out[n++] = Fold(cp);
		text += k;
		left -= k;
	}
	uselocale(was);
	return ok;
}

/*
 * From byte i of the name (len bytes before its NUL) on, through iconv
 * and Clean, to o, at most up to end.  A record's name is one piece; a
 * longer text goes in pieces cut between characters, a UTF-8 sequence
 * never split.
 */
char *ThroughPieces(const unsigned char *name, size_t i, size_t len, char *o, const char *end)
{
	while (i < len && o < end) {
		/* Three bytes out at most for each in: U+FFFD, or a character of the BMP. */
		enum : size_t { kPiece = 80 };
		unsigned char t[3 * kPiece];
		size_t k = len - i < kPiece ? len - i : kPiece;
		if (sourceUtf8 && i + k < len)
			for (size_t back = 0; back < 3 && k > 1 && (name[i + k] & 0xC0) == 0x80; back++)
				k--;
		o = Clean(t, ThroughIconv(name + i, k, t, sizeof t), o, end);
		i += k;
	}
	return o;
}

/* NameToUtf8 of any text into any room: the ASCII before the first other
 * byte copied, the rest through iconv. */
size_t AnyName(const unsigned char *name, size_t n, char *out, size_t cap)
{
	size_t len = strnlen(reinterpret_cast<const char *>(name), n);
	char *o = out;
	const char *end = out + cap - 1;
	size_t i = 0;
	if (asciiSame) {
		for (; i < len && name[i] < 0x80 && o < end; i++) {
			unsigned char c = name[i];
			*o++ = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
		}
	}
	o = ThroughPieces(name, i, len, o, end);
	*o = 0;
	return static_cast<size_t>(o - out);
}

/* The entry of byte b, made if it is not yet; null if AnyName makes
 * more than three bytes of it (no set here does). */
inline const unsigned char *ByteUtf8(unsigned char b)
{
	unsigned char *e = byteUtf8[b];
	if (e[3] == 0) {
		char u[16];
		size_t k = AnyName(&b, 1, u, sizeof u);
		if (k == 0 || k > 3)
			return nullptr;
		std::memcpy(e, u, k);
		e[3] = static_cast<unsigned char>(k);
	}
	return e;
}

/*
 * The 16 bytes at p stored at o, and how many of them, from the first,
 * are printable ASCII (0x20 to 0x7E): bytes that every set here maps to
 * themselves and Clean lets through.
 */
inline size_t PrintableRun(const unsigned char *p, char *o)
{
	Bytes c = LoadBytes(p);
	std::memcpy(o, &c, sizeof c);
	/* Moved down by 0x20, a printable byte is at most 0x5E and any other above. */
	return FirstMarked((c - 0x20) > 0x5E);
}

/*
 * NameToUtf8 of a record's name (n at most 80) into room for any
 * (kNameUtf8Most), the same bytes as AnyName makes: printable ASCII 16
 * bytes at a time, any other byte of a single-byte set from its entry
 * in byteUtf8, of UTF-8 through AnyName's iconv from there on.  The
 * room is more than three bytes for each of the name's and 16 more, so
 * that a whole step or entry is stored at once, past what is kept.
 */
size_t QuickName(const unsigned char *name, size_t n, char *out)
{
	/* Read once: the stores through o could be to them, for all the compiler knows. */
	const bool ascii = asciiSame, utf8 = sourceUtf8;
	char *o = out;
	size_t i = 0;
	while (i < n) {
		if (ascii && i + kStep <= n) {
			size_t k = PrintableRun(name + i, o);
			o += k;
			i += k;
			if (k == kStep)
				continue;
		}
		unsigned char b = name[i];
		if (b == 0)
			break;
		if (ascii && b < 0x80) {
			*o++ = b < 0x20 || b == 0x7F ? ' ' : static_cast<char>(b);
			i++;
			continue;
		}
		if (utf8) {
			size_t len = strnlen(reinterpret_cast<const char *>(name), n);
			o = ThroughPieces(name, i, len, o, out + kNameUtf8Most - 1);
			break;
		}
		const unsigned char *e = ByteUtf8(b);
		if (!e)
			return AnyName(name, n, out, kNameUtf8Most);
		std::memcpy(o, e, 4);
		o += e[3];
		i++;
	}
	*o = 0;
	return static_cast<size_t>(o - out);
}

} // namespace

bool SearchNamesAsShown(Selection &s)
{
	if (!s.name[0])
		return true;
	OpenScreen();
	OpenFold();
	uint32_t folded[kNameSize];
	int n;
	if (!FoldText(s.name, folded, n))
		return false;
	std::memcpy(s.folded, folded, sizeof folded);
	s.nFolded = n;
	s.foldName = FoldName;
	return true;
}

bool ScreenIsUtf8()
{
	OpenScreen();
	return screenUtf8;
}

bool SetCharset(const char *name)
{
	for (const Charset &c : kCharsets) {
		if (!SameAsciiText(name, c.name))
			continue;
		iconv_t cd = iconv_open("UTF-8", c.iconvName);
		if (cd == kNoIconv)
			return false;
		OpenCharset(c.iconvName, cd);
		return true;
	}
	return false;
}

size_t NameToUtf8(const unsigned char *name, size_t n, char *out, size_t cap)
{
	if (cap == 0)
		return 0;
	OpenDefault();
	if (n <= kNameSize && cap >= kNameUtf8Most && (asciiSame || !sourceUtf8))
		return QuickName(name, n, out);
	return AnyName(name, n, out, cap);
}

size_t NameForScreen(const unsigned char *name, size_t n, int columns, char *out, size_t cap)
{
	if (cap == 0)
		return 0;
	OpenScreen();
	char u[kNameUtf8Most];
	size_t un = NameToUtf8(name, n, u, sizeof u);
	const unsigned char *p = reinterpret_cast<const unsigned char *>(u);
	locale_t was = screenLocale ? uselocale(screenLocale) : nullptr;
	char *o = out;
	const char *end = out + cap - 1;
	int col = 0;
	for (size_t i = 0; i < un;) {
		uint32_t cp;
		size_t bad;
		size_t k = Decode(p + i, un - i, cp, bad);
		if (k == 0)     /* NameToUtf8 gives none such; kept from looping */
			break;
		const char *put = u + i;
		size_t m = k;
		int w = 1;
		char buf[16];
		if (cp >= 0x80) {
			w = wcwidth(static_cast<wchar_t>(cp));
			if (!screenUtf8) {
				m = ToScreen(u + i, k, buf, sizeof buf);
				put = buf;
			}
			if (w < 0 || m == 0) {
				put = "?";
				m = 1;
				w = 1;
			}
		}
		if (col + w > columns)
			break;
		/* Room for the character and for the padding still to come. */
		if (m + static_cast<size_t>(columns - col - w) > static_cast<size_t>(end - o))
			break;
		std::memcpy(o, put, m);
		o += m;
		col += w;
		i += k;
	}
	if (was)
		uselocale(was);
	for (; col < columns && o < end; col++)
		*o++ = ' ';
	*o = 0;
	return static_cast<size_t>(o - out);
}
