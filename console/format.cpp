/*
 * The console edition's printf: see format.h for what it covers.  A
 * directive it does not know is copied out as it stands.
 */
#include "format.h"

#include <cstdint>
#include <cstring>

namespace {

/*
 * Most runs are a few bytes long (a separator, two digits): copying them
 * by hand beats a call to memcpy.
 */
void Emit(FormatSink &s, const char *src, size_t n)
{
	if (n <= 16 && static_cast<size_t>(s.end - s.p) >= n) {
		for (size_t i = 0; i < n; i++)
			s.p[i] = src[i];
		s.p += n;
		return;
	}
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
	if (n <= 16 && static_cast<size_t>(s.end - s.p) >= n) {
		for (size_t i = 0; i < n; i++)
			s.p[i] = c;
		s.p += n;
		return;
	}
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

/* Two-byte stores, not memcpy: fortified builds would call out for each. */
const char kPairs[] =
	"00010203040506070809101112131415161718192021222324252627282930313233343536373839"
	"40414243444546474849505152535455565758596061626364656667686970717273747576777879"
	"8081828384858687888990919293949596979899";

/* Digits of v, two at a time, written backwards ending at q; returns their start. */
char *Decimal(char *q, unsigned long long v)
{
	while (v >= 100) {
		unsigned r = static_cast<unsigned>(v % 100);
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

/* The same for 32 bits, which is cheaper to divide. */
char *Decimal32(char *q, uint32_t v)
{
	while (v >= 100) {
		uint32_t r = v % 100;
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
	if (base == 10) {
		q = v == 0 ? q : Decimal(q, v);   /* no digit: see below */
	} else {
		for (; v > 0; v /= base)
			*--q = digits[v % base];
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

namespace {

/*
 * Bytes are staged here and handed to the sink in one copy.  A directive
 * whose width and precision are at most kNarrow always fits in the
 * headroom, so the stage is written without checks; wider ones, and long
 * strings, go to the sink directly.
 */
enum { kStage = 1024, kHeadroom = 192, kNarrow = 64 };

struct Stage {
	FormatSink &sink;
	char buf[kStage];
	char *o;
	size_t total;

	explicit Stage(FormatSink &s) : sink(s), o(buf), total(0) {}
	char *Limit() { return buf + kStage - kHeadroom; }
	void Flush()
	{
		size_t n = static_cast<size_t>(o - buf);
		Emit(sink, buf, n);
		total += n;
		o = buf;
	}
};

void StageNumber(Stage &st, const Spec &sp, char sign, unsigned long long v,
		 unsigned base, bool upper)
{
	if (sp.width > kNarrow || sp.prec > kNarrow) {
		st.Flush();
		st.total += PutNumber(st.sink, sp, sign, v, base, upper);
		return;
	}
	/* Digits end at tmp + 24, so 24 bytes from q can always be copied. */
	char tmp[48];
	char *q = tmp + 24;
	if (base == 10) {
		q = v == 0 ? q : Decimal(q, v);   /* no digit: see below */
	} else {
		const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
		for (; v > 0; v /= base)
			*--q = digits[v % base];
	}
	/* Locals: a char store could alias anything reached by reference. */
	const int prec = sp.prec, width = sp.width;
	const bool left = sp.left;
	int nd = static_cast<int>(tmp + 24 - q);
	if (prec < 0 && nd == 0) {
		*--q = '0';
		nd = 1;
	}
	int nz = prec > nd ? prec - nd : 0;
	int len = nd + nz + (sign ? 1 : 0);
	int pad = width > len ? width - len : 0;
	if (sp.zero && !left && prec < 0) {
		nz += pad;
		pad = 0;
	}
	/*
	 * Fixed-size stores, each overwriting the tail of the one before:
	 * at most 64 + 1 + 64 + 24 bytes, within the stage's headroom.
	 */
	char *o = st.o;
	if (!left && pad > 0) {
		std::memset(o, ' ', kNarrow);
		o += pad;
	}
	if (sign)
		*o++ = sign;
	if (nz > 0) {
		std::memset(o, '0', kNarrow);
		o += nz;
	}
	std::memcpy(o, q, 24);
	o += nd;
	if (left && pad > 0) {
		std::memset(o, ' ', kNarrow);
		o += pad;
	}
	st.o = o;
}

void StageString(Stage &st, const Spec &sp, const char *str)
{
	if (str == nullptr)
		str = "(null)";
	size_t n;
	if (sp.prec >= 0) {
		n = 0;
		while (n < static_cast<size_t>(sp.prec) && str[n])
			n++;
	} else {
		n = std::strlen(str);
	}
	size_t pad = sp.width > 0 && static_cast<size_t>(sp.width) > n
			     ? static_cast<size_t>(sp.width) - n : 0;
	if (n + pad > kHeadroom) {
		st.Flush();
		Spec cut = sp;
		cut.prec = static_cast<int>(n < static_cast<size_t>(INT32_MAX) ? n : INT32_MAX);
		st.total += PutString(st.sink, cut, str);
		return;
	}
	const bool left = sp.left;
	char *o = st.o;
	if (!left)
		for (size_t i = 0; i < pad; i++)
			*o++ = ' ';
	std::memcpy(o, str, n);
	o += n;
	if (left)
		for (size_t i = 0; i < pad; i++)
			*o++ = ' ';
	st.o = o;
}


/* Reads one directive after its "%"; returns where the conversion is. */
const char *ParseSpec(const char *f, Spec &sp, va_list &ap)
{
	sp = {false, false, false, false, 0, -1, 0};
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
		sp.width = sp.width == INT32_MIN ? INT32_MAX : -sp.width;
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
	return f;
}

/* Takes the argument of one conversion and stages it. */
void Convert(Stage &st, char conv, const Spec &sp, va_list &ap)
{
	switch (conv) {
	case 'd':
	case 'i': {
		long long v = TakeSigned(sp, ap);
		char sign = v < 0 ? '-' : sp.plus ? '+' : sp.space ? ' ' : 0;
		unsigned long long m = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
					     : static_cast<unsigned long long>(v);
		StageNumber(st, sp, sign, m, 10, false);
		break;
	}
	case 'u':
		StageNumber(st, sp, 0, TakeUnsigned(sp, ap), 10, false);
		break;
	case 'x':
	case 'X':
		StageNumber(st, sp, 0, TakeUnsigned(sp, ap), 16, conv == 'X');
		break;
	case 'c': {
		char str[2] = {static_cast<char>(va_arg(ap, int)), 0};
		Spec one = sp;
		one.prec = 1;
		/* A NUL character still takes its column. */
		if (str[0] == 0) {
			st.Flush();
			Spec pad = sp;
			pad.width = sp.width > 1 ? sp.width - 1 : 0;
			if (!sp.left)
				st.total += PutString(st.sink, pad, "");
			Emit(st.sink, str, 1);
			st.total++;
			if (sp.left)
				st.total += PutString(st.sink, pad, "");
		} else if (sp.width > kNarrow) {
			st.Flush();
			st.total += PutString(st.sink, one, str);
		} else {
			StageString(st, one, str);
		}
		break;
	}
	case 's':
		StageString(st, sp, va_arg(ap, const char *));
		break;
	}
}

/*
 * A format read once and kept: each directive with the literal run that
 * follows it.  The program prints from a handful of constant formats, so
 * parsing each directive again for every line of a long listing would be
 * most of the work.  A format is kept only if every directive is a plain
 * one (no *, no %%, nothing we do not know, width and precision at most
 * kNarrow), so that the most it can print without its strings is known.
 */
enum { kMaxText = 96, kMaxOps = 24, kSlots = 16, kSlack = 128 };

enum OpKind : uint8_t { kNone, kPlainInt, kPlainString, kOther };

struct Op {
	OpKind kind;
	char conv;
	uint8_t at, len;      /* the run after the directive, in text */
	uint16_t after;       /* the most the ops after this one print, strings aside */
	Spec sp;
};

struct Compiled {
	const char *key;
	size_t len;
	char text[kMaxText + 16];   /* runs are copied 16 or kMaxText bytes at a time */
	bool ok;                    /* false: known, but to be interpreted */
	int nops;
	uint16_t most;              /* the most all ops print, strings aside */
	Op ops[kMaxOps];
};

Compiled slots[kSlots];

const char *ReadRun(const char *fmt, const char *f, Op &op)
{
	const char *run = f;
	while (*f && *f != '%')
		f++;
	op.at = static_cast<uint8_t>(run - fmt);
	op.len = static_cast<uint8_t>(f - run);
	return f;
}

bool Compile(const char *fmt, Compiled &c)
{
	Op *op = &c.ops[0];
	c.nops = 1;
	op->kind = kNone;
	const char *f = ReadRun(fmt, fmt, *op);
	while (*f) {
		if (c.nops == kMaxOps)
			return false;
		op = &c.ops[c.nops++];
		for (const char *g = f + 1; *g && !std::strchr("diuxXcs", *g); g++)
			if (*g == '*' || *g == '%')
				return false;
		va_list none;   /* never read: there is no * */
		f = ParseSpec(f + 1, op->sp, none);
		if (!*f || !std::strchr("diuxXcs", *f) || op->sp.width > kNarrow ||
		    op->sp.prec > kNarrow)
			return false;
		op->conv = *f++;
		/* %d with width and precision only, %s with no flag but "-". */
		bool plain = !op->sp.zero && !op->sp.plus && !op->sp.space && op->sp.size == 0;
		if (plain && (op->conv == 'd' || op->conv == 'i') && op->sp.prec != 0)
			op->kind = kPlainInt;
		else if (plain && op->conv == 's')
			op->kind = kPlainString;
		else
			op->kind = kOther;
		f = ReadRun(fmt, f, *op);
	}
	/* What each op can print at most, a string counting as nothing. */
	unsigned most = 0;
	for (int i = c.nops - 1; i >= 0; i--) {
		Op &o = c.ops[i];
		o.after = static_cast<uint16_t>(most);
		most += o.len;
		if (o.kind == kPlainInt || o.kind == kOther)
			most += kNarrow + 1;   /* max(width, precision or 10 digits), a sign */
	}
	if (most + kSlack > kStage - kHeadroom)
		return false;
	c.most = static_cast<uint16_t>(most);
	return true;
}

/* The compiled form of fmt, or null when it must be interpreted. */
const Compiled *Lookup(const char *fmt)
{
	uintptr_t h = reinterpret_cast<uintptr_t>(fmt);
	Compiled &c = slots[(h >> 3 ^ h >> 9) % kSlots];
	/* The same address may hold another text by now: compare it too. */
	if (c.key == fmt && std::memcmp(c.text, fmt, c.len + 1) == 0)
		return c.ok ? &c : nullptr;
	size_t len = strnlen(fmt, kMaxText);
	if (len >= kMaxText) {
		c.key = nullptr;
		return nullptr;
	}
	c.ok = Compile(fmt, c);
	c.key = fmt;
	c.len = len;
	std::memcpy(c.text, fmt, len + 1);
	return c.ok ? &c : nullptr;
}

/*
 * Runs a compiled format.  The stage is empty on entry and has room for
 * all but the strings, so only a string needs to look at the room left;
 * fixed-size stores may run up to kSlack bytes past what is kept.  The
 * plain %d and %s are done here with the output pointer in a local; the
 * rest go through Convert.
 */
void Run(Stage &st, const Compiled &c, va_list &ap)
{
	char *o = st.o;
	char *const end = st.buf + kStage - kSlack;
	for (int i = 0; i < c.nops; i++) {
		const Op &op = c.ops[i];
		switch (op.kind) {
		case kNone:
			break;
		case kPlainInt: {
			int v = va_arg(ap, int);
			unsigned m = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
			char tmp[48];
			char *q = Decimal32(tmp + 24, m);
			int nd = static_cast<int>(tmp + 24 - q);
			int prec = op.sp.prec, width = op.sp.width;
			int nz = prec > nd ? prec - nd : 0;
			int len = nd + nz + (v < 0);
			int pad = width > len ? width - len : 0;
			bool left = op.sp.left;
			if (!left && pad > 0) {
				std::memset(o, ' ', kNarrow);
				o += pad;
			}
			if (v < 0)
				*o++ = '-';
			if (nz > 0) {
				std::memset(o, '0', kNarrow);
				o += nz;
			}
			std::memcpy(o, q, 24);
			o += nd;
			if (left && pad > 0) {
				std::memset(o, ' ', kNarrow);
				o += pad;
			}
			break;
		}
		case kPlainString: {
			const char *str = va_arg(ap, const char *);
			if (str == nullptr)
				str = "(null)";
			size_t n;
			if (op.sp.prec >= 0) {
				const void *nul = std::memchr(str, 0, static_cast<size_t>(op.sp.prec));
				n = nul ? static_cast<size_t>(static_cast<const char *>(nul) - str)
					: static_cast<size_t>(op.sp.prec);
			} else {
				n = std::strlen(str);
			}
			size_t width = static_cast<size_t>(op.sp.width);
			size_t pad = width > n ? width - n : 0;
			if (n + pad + op.len + op.after > static_cast<size_t>(end - o)) {
				/* Too long for the room left: out through the sink. */
				st.o = o;
				st.Flush();
				Spec cut = op.sp;
				cut.prec = static_cast<int>(n < static_cast<size_t>(INT32_MAX) ? n : INT32_MAX);
				st.total += PutString(st.sink, cut, str);
				o = st.o;
				break;
			}
			bool left = op.sp.left;
			if (!left && pad > 0) {
				std::memset(o, ' ', kNarrow);
				o += pad;
			}
			std::memcpy(o, str, n);
			o += n;
			if (left && pad > 0) {
				std::memset(o, ' ', kNarrow);
				o += pad;
			}
			break;
		}
		case kOther:
			st.o = o;
			Convert(st, op.conv, op.sp, ap);
			o = st.o;
			break;
		}
		/* Runs are under kMaxText bytes: within the slack. */
		if (op.len <= 16)
			std::memcpy(o, c.text + op.at, 16);
		else
			std::memcpy(o, c.text + op.at, kMaxText);
		o += op.len;
	}
	st.o = o;
	st.Flush();
}

} // namespace

size_t FormatV(FormatSink &s, const char *f, va_list ap0)
{
	va_list ap;
	va_copy(ap, ap0);
	Stage st(s);
	if (const Compiled *c = Lookup(f)) {
		Run(st, *c, ap);
		va_end(ap);
		return st.total;
	}
	while (*f) {
		if (st.o >= st.Limit())
			st.Flush();
		if (*f != '%') {
			char *o = st.o;
			char *lim = st.Limit();
			while (*f && *f != '%' && o < lim)
				*o++ = *f++;
			st.o = o;
			continue;
		}
		const char *start = f;
		Spec sp;
		f = ParseSpec(f + 1, sp, ap);
		if (*f == '%') {
			*st.o++ = '%';
		} else if (*f && std::strchr("diuxXcs", *f)) {
			Convert(st, *f, sp, ap);
		} else {
			/* Not a directive we know: copy it out as it stands. */
			if (*f == 0)
				f--;
			st.Flush();
			Emit(s, start, static_cast<size_t>(f + 1 - start));
			st.total += static_cast<size_t>(f + 1 - start);
		}
		f++;
	}
	st.Flush();
	va_end(ap);
	return st.total;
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
