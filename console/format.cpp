/*
 * The console edition's printf: see format.h for what it covers.  A
 * directive it does not know is copied out as it stands.
 */
#include "format.h"

#include <cstring>

namespace {

void Emit(FormatSink &s, const char *src, size_t n)
{
	while (n > 0) {
		if (s.p == s.end)
			s.spill(s);
		size_t room = static_cast<size_t>(s.end - s.p);
		size_t k = n < room ? n : room;
		std::memcpy(s.p, src, k);
		s.p += k;
		src += k;
		n -= k;
	}
}

void Fill(FormatSink &s, char c, size_t n)
{
	while (n > 0) {
		if (s.p == s.end)
			s.spill(s);
		size_t room = static_cast<size_t>(s.end - s.p);
		size_t k = n < room ? n : room;
		std::memset(s.p, c, k);
		s.p += k;
		n -= k;
	}
}

struct Spec {
	bool left, zero, plus, space;
	int width;      /* 0: none */
	int prec;       /* -1: none */
	int size;       /* 'H' hh, 'h', 0 int, 'l', 'L' ll, 'z' */
};

/* Reads a number of digits, or * from the arguments. */
const char *ReadCount(const char *f, int &out, va_list &ap)
{
	if (*f == '*') {
		out = va_arg(ap, int);
		return f + 1;
	}
	long v = 0;
	while (*f >= '0' && *f <= '9') {
		if (v < 100000)
			v = v * 10 + (*f - '0');
		f++;
	}
	out = static_cast<int>(v);
	return f;
}

unsigned long long TakeUnsigned(const Spec &sp, va_list &ap)
{
	switch (sp.size) {
	case 'H': return static_cast<unsigned char>(va_arg(ap, unsigned));
	case 'h': return static_cast<unsigned short>(va_arg(ap, unsigned));
	case 'l': return va_arg(ap, unsigned long);
	case 'L': return va_arg(ap, unsigned long long);
	case 'z': return va_arg(ap, size_t);
	default: return va_arg(ap, unsigned);
	}
}

long long TakeSigned(const Spec &sp, va_list &ap)
{
	switch (sp.size) {
	case 'H': return static_cast<signed char>(va_arg(ap, int));
	case 'h': return static_cast<short>(va_arg(ap, int));
	case 'l': return va_arg(ap, long);
	case 'L': return va_arg(ap, long long);
	case 'z': return static_cast<long long>(va_arg(ap, size_t));
	default: return va_arg(ap, int);
	}
}

/* Writes sign, zeros, digits and padding of one integer directive. */
size_t PutNumber(FormatSink &s, const Spec &sp, char sign,
		 unsigned long long v, unsigned base, bool upper)
{
	const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
	char tmp[24];
	char *q = tmp + sizeof tmp;
	while (v > 0) {
		*--q = digits[v % base];
		v /= base;
	}
	size_t nd = static_cast<size_t>(tmp + sizeof tmp - q);
	if (sp.prec < 0 && nd == 0) {
		*--q = '0';
		nd = 1;
	}
	size_t nz = sp.prec > 0 && static_cast<size_t>(sp.prec) > nd
			    ? static_cast<size_t>(sp.prec) - nd : 0;
	size_t len = nd + nz + (sign ? 1 : 0);
	size_t pad = sp.width > 0 && static_cast<size_t>(sp.width) > len
			     ? static_cast<size_t>(sp.width) - len : 0;
	/* The 0 flag means zeros after the sign, unless a precision is set. */
	if (sp.zero && !sp.left && sp.prec < 0) {
		nz += pad;
		pad = 0;
	}
	if (!sp.left)
		Fill(s, ' ', pad);
	if (sign)
		Emit(s, &sign, 1);
	Fill(s, '0', nz);
	Emit(s, q, nd);
	if (sp.left)
		Fill(s, ' ', pad);
	return (sign ? 1 : 0) + nz + nd + pad;
}

size_t PutString(FormatSink &s, const Spec &sp, const char *str)
{
	if (str == nullptr)
		str = "(null)";
	size_t n;
	if (sp.prec >= 0) {
		const void *nul = std::memchr(str, 0, static_cast<size_t>(sp.prec));
		n = nul ? static_cast<size_t>(static_cast<const char *>(nul) - str)
			: static_cast<size_t>(sp.prec);
	} else {
		n = std::strlen(str);
	}
	size_t pad = sp.width > 0 && static_cast<size_t>(sp.width) > n
			     ? static_cast<size_t>(sp.width) - n : 0;
	if (!sp.left)
		Fill(s, ' ', pad);
	Emit(s, str, n);
	if (sp.left)
		Fill(s, ' ', pad);
	return n + pad;
}

} // namespace

size_t FormatV(FormatSink &s, const char *f, va_list ap0)
{
	va_list ap;
	va_copy(ap, ap0);
	size_t total = 0;
	while (*f) {
		const char *run = f;
		while (*f && *f != '%')
			f++;
		if (f > run) {
			Emit(s, run, static_cast<size_t>(f - run));
			total += static_cast<size_t>(f - run);
		}
		if (*f == 0)
			break;
		const char *start = f++;
		Spec sp = {false, false, false, false, 0, -1, 0};
		for (;; f++) {
			if (*f == '-') sp.left = true;
			else if (*f == '0') sp.zero = true;
			else if (*f == '+') sp.plus = true;
			else if (*f == ' ') sp.space = true;
			else if (*f == '#') continue;
			else break;
		}
		f = ReadCount(f, sp.width, ap);
		if (sp.width < 0) {
			sp.left = true;
			sp.width = -sp.width;
		}
		if (*f == '.') {
			f = ReadCount(f + 1, sp.prec, ap);
			if (sp.prec < 0)
				sp.prec = -1;
		}
		if (*f == 'h') {
			sp.size = 'h';
			if (*++f == 'h') {
				sp.size = 'H';
				f++;
			}
		} else if (*f == 'l') {
			sp.size = 'l';
			if (*++f == 'l') {
				sp.size = 'L';
				f++;
			}
		} else if (*f == 'z') {
			sp.size = 'z';
			f++;
		}
		switch (*f) {
		case 'd':
		case 'i': {
			long long v = TakeSigned(sp, ap);
			char sign = v < 0 ? '-' : sp.plus ? '+' : sp.space ? ' ' : 0;
			unsigned long long m = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
						     : static_cast<unsigned long long>(v);
			total += PutNumber(s, sp, sign, m, 10, false);
			break;
		}
		case 'u':
			total += PutNumber(s, sp, 0, TakeUnsigned(sp, ap), 10, false);
			break;
		case 'x':
		case 'X':
			total += PutNumber(s, sp, 0, TakeUnsigned(sp, ap), 16, *f == 'X');
			break;
		case 'c': {
			char c = static_cast<char>(va_arg(ap, int));
			Spec one = sp;
			one.prec = 1;
			char str[2] = {c, 0};
			/* A NUL character still takes its column. */
			if (c == 0) {
				size_t pad = sp.width > 1 ? static_cast<size_t>(sp.width) - 1 : 0;
				if (!sp.left)
					Fill(s, ' ', pad);
				Emit(s, str, 1);
				if (sp.left)
					Fill(s, ' ', pad);
				total += 1 + pad;
			} else {
				total += PutString(s, one, str);
			}
			break;
		}
		case 's':
			total += PutString(s, sp, va_arg(ap, const char *));
			break;
		case '%':
			Emit(s, "%", 1);
			total++;
			break;
		default:
			if (*f == 0)
				f--;
			Emit(s, start, static_cast<size_t>(f + 1 - start));
			total += static_cast<size_t>(f + 1 - start);
			break;
		}
		f++;
	}
	va_end(ap);
	return total;
}

namespace {

struct BoundedSink {
	FormatSink sink;
	char scratch[64];
};

/* The buffer is full: the rest of the text is counted, not kept. */
void Drop(FormatSink &s)
{
	BoundedSink &b = reinterpret_cast<BoundedSink &>(s);
	s.p = b.scratch;
	s.end = b.scratch + sizeof b.scratch;
}

} // namespace

size_t FormatBuffer(char *buf, size_t cap, const char *fmt, va_list ap)
{
	BoundedSink b;
	b.sink.p = buf;
	b.sink.end = buf + cap - 1;
	b.sink.spill = Drop;
	size_t n = FormatV(b.sink, fmt, ap);
	buf[n < cap - 1 ? n : cap - 1] = 0;
	return n;
}
