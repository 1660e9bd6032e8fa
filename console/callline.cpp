/*
 * The call line's two formats by hand: digits two at a time from a
 * table, widths and precisions fixed where they are known.
 */
#include "callline.h"

#include <cstdint>
#include <cstring>

namespace {

const char kPairs[] =
	"00010203040506070809101112131415161718192021222324252627282930313233343536373839"
	"40414243444546474849505152535455565758596061626364656667686970717273747576777879"
	"8081828384858687888990919293949596979899";

/* The digits of v, written backwards ending at q; returns their start. */
char *Digits(char *q, unsigned v)
{
	while (v >= 100) {
		unsigned r = v % 100;
		v /= 100;
		q -= 2;
		q[0] = kPairs[2 * r];
		q[1] = kPairs[2 * r + 1];
	}
	if (v >= 10) {
		q -= 2;
		q[0] = kPairs[2 * v];
		q[1] = kPairs[2 * v + 1];
	} else {
		*--q = static_cast<char>('0' + v);
	}
	return q;
}

/*
 * v as "%W.Pd" prints it (P 0: no precision), followed by sep; returns
 * the end.  The values of a record mostly have one or two digits, and
 * the year four: those take no loop.
 */
template <int W, int P> char *Field(char *o, int v, char sep)
{
	unsigned u = static_cast<unsigned>(v);
	if (u < 100 && W <= 2) {
		if (u >= 10 || P == 2) {
			o[0] = kPairs[2 * u];
			o[1] = kPairs[2 * u + 1];
			o += 2;
		} else {
			if (W == 2)
				*o++ = ' ';
			*o++ = static_cast<char>('0' + u);
		}
	} else if (W == 4 && u >= 1000 && u < 10000) {
		unsigned hi = u / 100, lo = u % 100;
		o[0] = kPairs[2 * hi];
		o[1] = kPairs[2 * hi + 1];
		o[2] = kPairs[2 * lo];
		o[3] = kPairs[2 * lo + 1];
		o += 4;
	} else {
		char tmp[12];
		char *end = tmp + sizeof tmp;
		bool neg = v < 0;
		char *d = Digits(end, neg ? 0u - u : u);
		int nd = static_cast<int>(end - d);
		int zeros = P > nd ? P - nd : 0;
		int len = nd + zeros + (neg ? 1 : 0);
		for (int i = len; i < W; i++)
			*o++ = ' ';
		if (neg)
			*o++ = '-';
		for (int i = 0; i < zeros; i++)
			*o++ = '0';
		std::memcpy(o, d, static_cast<size_t>(nd));
		o += nd;
	}
	*o++ = sep;
	return o;
}

/* The fields are 16-bit: kept so, no prefix outgrows kPrefixMost. */
inline int F(const int f[], int i)
{
	return static_cast<int16_t>(f[i]);
}

char *Prefix(char *o, const int f[kPrefixFields])
{
	o = Field<2, 0>(o, F(f, 0), '/');
	o = Field<2, 2>(o, F(f, 1), '/');
	o = Field<4, 0>(o, F(f, 2), ' ');
	o = Field<2, 0>(o, F(f, 3), ':');
	o = Field<2, 2>(o, F(f, 4), ' ');
	o = Field<0, 0>(o, F(f, 5), ':');
	o = Field<0, 0>(o, F(f, 6), '/');
	o = Field<0, 0>(o, F(f, 7), '.');
	return Field<0, 0>(o, F(f, 8), ' ');
}

} // namespace

size_t FormatPrefix(char *buf, size_t cap, const int field[kPrefixFields])
{
	if (cap > kPrefixMost) {
		char *end = Prefix(buf, field);
		*end = 0;
		return static_cast<size_t>(end - buf);
	}
	char tmp[kPrefixMost + 8];
	size_t n = static_cast<size_t>(Prefix(tmp, field) - tmp);
	if (cap > 0) {
		size_t k = n < cap - 1 ? n : cap - 1;
		std::memcpy(buf, tmp, k);
		buf[k] = 0;
	}
	return n;
}

void FormatName(char *out, const char *name)
{
	size_t n = strnlen(name, kNameLength - 1);
	std::memcpy(out, name, n);
	std::memset(out + n, ' ', kNameLength - 1 - n);
	out[kNameLength - 1] = '\n';
}
