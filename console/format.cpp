/*
 * The console edition's printf: see format.h for what it covers.  A
 * directive it does not know is copied out as it stands.
 */
#include "format.h"

#include <cstdint>
#include <cstring>

namespace {

/*
 * Exactly n bytes, the short ones in a few fixed-size moves that the
 * compiler inlines: most runs are a separator, two digits or a name,
 * where a call to memcpy costs more than the copy.
 */
inline void Copy(char *d, const char *s, size_t n)
{
	if (n >= 16) {
		if (n > 64) {
			std::memcpy(d, s, n);
			return;
		}
		for (size_t i = 0; i + 16 < n; i += 16)
			std::memcpy(d + i, s + i, 16);
		std::memcpy(d + n - 16, s + n - 16, 16);
	} else if (n >= 8) {
		std::memcpy(d, s, 8);
		std::memcpy(d + n - 8, s + n - 8, 8);
	} else if (n >= 4) {
		std::memcpy(d, s, 4);
		std::memcpy(d + n - 4, s + n - 4, 4);
	} else if (n > 0) {
		d[0] = s[0];
		d[n / 2] = s[n / 2];
		d[n - 1] = s[n - 1];
	}
}

/* More bytes than the room left: the sink spills as they go. */
void Spread(FormatSink &s, const char *src, size_t n)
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

inline void Emit(FormatSink &s, const char *src, size_t n)
{
	if (static_cast<size_t>(s.end - s.p) >= n) {
		Copy(s.p, src, n);
		s.p += n;
	} else {
		Spread(s, src, n);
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

/*
 * Digit pairs.  Decimal stores them a byte at a time: into its local
 * array a fortified build would check each memcpy at run time.
 */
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

struct Spec {
	bool left, zero, plus, space;
	int width;      /* 0: none */
	int prec;       /* -1: none */
	int size;       /* 'H' hh, 'h', 0 int, 'l', 'L' ll, 'z' */
};

/* Reads a number of digits, or * from the arguments (none: a * reads as 0). */
const char *ReadCount(const char *f, int &out, va_list *ap)
{
	if (*f == '*') {
		out = ap ? va_arg(*ap, int) : 0;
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

/* How much of str a %s prints: with a precision, nothing past it is read. */
size_t Shown(const char *str, int prec)
{
	if (prec < 0)
		return std::strlen(str);
	const void *nul = std::memchr(str, 0, static_cast<size_t>(prec));
	return nul ? static_cast<size_t>(static_cast<const char *>(nul) - str)
		   : static_cast<size_t>(prec);
}

size_t PutString(FormatSink &s, const Spec &sp, const char *str)
{
	if (str == nullptr)
		str = "(null)";
	size_t n = Shown(str, sp.prec);
	size_t pad = sp.width > 0 && static_cast<size_t>(sp.width) > n
			     ? static_cast<size_t>(sp.width) - n : 0;
	if (!sp.left)
		Fill(s, ' ', pad);
	Emit(s, str, n);
	if (sp.left)
		Fill(s, ' ', pad);
	return n + pad;
}

/*
 * Bytes are staged and handed to the sink in one copy.  A directive
 * whose width and precision are at most kNarrow always fits in the
 * headroom, so the stage is written without checks; wider ones, and long
 * strings, go to the sink directly.  When the sink has a whole stage of
 * room and may be written past what it keeps, its room is the stage and
 * the copy is saved.
 */
enum { kStage = 1024, kHeadroom = 192, kNarrow = 64 };

struct Stage {
	FormatSink &sink;
	char *buf;      /* own, or the sink's room */
	char *o;
	size_t total;
	char own[kStage];

	Stage(FormatSink &s, bool inPlace) : sink(s), buf(own), o(own), total(0)
	{
		if (inPlace && s.end - s.p >= kStage)
			buf = o = s.p;
	}
	char *Limit() { return buf + kStage - kHeadroom; }
	void Flush()
	{
		size_t n = static_cast<size_t>(o - buf);
		if (buf == own) {
			Emit(sink, own, n);
		} else {
			/* Written in place.  Whatever goes to the sink next moves p. */
			sink.p = o;
			buf = own;
		}
		total += n;
		o = buf;
	}
};

/* n bytes of str under sp, too many for the stage: out through the sink. */
void SpillText(Stage &st, const Spec &sp, const char *str, size_t n)
{
	st.Flush();
	Spec cut = sp;
	cut.prec = static_cast<int>(n < static_cast<size_t>(INT32_MAX) ? n : INT32_MAX);
	st.total += PutString(st.sink, cut, str);
}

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
	size_t n = Shown(str, sp.prec);
	size_t pad = sp.width > 0 && static_cast<size_t>(sp.width) > n
			     ? static_cast<size_t>(sp.width) - n : 0;
	if (n + pad > kHeadroom) {
		SpillText(st, sp, str, n);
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

/*
 * Reads one directive after its "%"; returns where the conversion is.
 * ap is null when a format is only being compiled: it then has no *.
 */
const char *ParseSpec(const char *f, Spec &sp, va_list *ap)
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
enum { kMaxText = 96, kMaxOps = 24, kSlots = 16, kSlack = 128, kShort = 16, kDigits = 10,
       kRun = 16 };

/*
 * kTableInt is a right-aligned int of at most four columns, printed from
 * tables (see Smalls); kShortInt one of at most kShort columns, laid out
 * from its fill and from; kPlainString a %s with no flag but "-".  kEnd
 * follows the last op, so that the loop over them needs no count.
 */
enum OpKind : uint8_t { kNone, kTableInt, kShortInt, kPlainString, kOther, kEnd };

struct Op {
	OpKind kind;
	uint8_t len;          /* of the run */
	char conv;
	uint16_t after;       /* the most the ops after this one print, strings aside */
	/*
	 * Ints, by their number of digits: the bytes before them, and where
	 * in kFill those bytes start.
	 */
	uint8_t fill[kDigits + 1], from[kDigits + 1];
	/* kTableInt: numbers under 100; from 100 to 9999, the hundreds and the rest. */
	const struct Small *small, *high, *low;
	char run[kRun];       /* copied whole: a longer run is split over ops */
	Spec sp;
};

/* Any run of spaces then zeros up to 16 bytes long is 16 bytes of this. */
const char kFill[] = "                0000000000000000";

/*
 * What a kTableInt prints for a number under 100, or for the hundreds or
 * the rest of one up to 9999: len of the eight bytes are kept.  Eight,
 * so that one store writes an entry and a shift indexes the table.
 */
struct Small {
	char c[7];
	uint8_t len;
};

/*
 * How a table prints a number under 100: after the fill[0] bytes at
 * kFill + from[0] when it has one digit, the fill[1] at kFill + from[1]
 * when two; then the byte run, unless it is -1.
 */
struct Look {
	uint8_t fill[2], from[2];
	int run;
};

/* Made when a format first needs them, and kept. */
struct Smalls {
	Look look;
	Small at[100];
};

enum { kTables = 32 };
Smalls tables[kTables];
int nTables;

bool SameLook(const Look &a, const Look &b)
{
	return a.fill[0] == b.fill[0] && a.fill[1] == b.fill[1] && a.from[0] == b.from[0] &&
	       a.from[1] == b.from[1] && a.run == b.run;
}

/* The table for look, or null when there is no room for another. */
const Small *FindSmalls(const Look &look)
{
	for (int i = 0; i < nTables; i++)
		if (SameLook(tables[i].look, look))
			return tables[i].at;
	if (nTables == kTables)
		return nullptr;
	Smalls &t = tables[nTables++];
	t.look = look;
	for (int v = 0; v < 100; v++) {
		Small &d = t.at[v];
		d = Small{};
		int two = v >= 10;
		uint8_t n = 0;
		for (; n < look.fill[two]; n++)
			d.c[n] = kFill[look.from[two] + n];
		if (two)
			d.c[n++] = kPairs[2 * v];
		d.c[n++] = kPairs[2 * v + 1];
		if (look.run >= 0)
			d.c[n++] = static_cast<char>(look.run);
		d.len = n;
	}
	return t.at;
}

/*
 * The tables of a kTableInt, the run after it being at most one byte;
 * false when there is no room for them.
 */
bool FindTables(Op &op)
{
	int run = op.len ? static_cast<unsigned char>(op.run[0]) : -1;
	Look small = {{op.fill[1], op.fill[2]}, {op.from[1], op.from[2]}, run};
	Look high = {{op.fill[3], op.fill[4]}, {op.from[3], op.from[4]}, -1};
	Look low = {{1, 0}, {16, 16}, run};   /* always two digits: a zero before one */
	op.small = FindSmalls(small);
	op.high = FindSmalls(high);
	op.low = FindSmalls(low);
	return op.small && op.high && op.low;
}

struct Compiled {
	const char *key;
	size_t len;
	char text[kMaxText];
	const Op *first;            /* null: known, but to be interpreted */
	Op ops[kMaxOps + 1];
};

Compiled slots[kSlots];

/* Up to most bytes of literal text into op; returns where it stopped. */
const char *ReadRun(const char *f, Op &op, size_t most)
{
	size_t n = 0;
	for (; n < most && f[n] && f[n] != '%'; n++)
		op.run[n] = f[n];
	op.len = static_cast<uint8_t>(n);
	for (size_t i = n; i < kRun; i++)
		op.run[i] = 0;
	return f + n;
}

/*
 * The fill before each possible number of digits, worked out once so
 * that a line of the listing compares no widths.  Negative numbers do
 * not come here.
 */
void LayOut(Op &op)
{
	const Spec &sp = op.sp;
	for (int nd = 1; nd <= kDigits; nd++) {
		int body = nd > sp.prec ? nd : sp.prec;
		/* The 0 flag pads with zeros, unless a precision is set. */
		if (sp.zero && sp.prec < 0 && sp.width > body)
			body = sp.width;
		int field = sp.width > body ? sp.width : body;
		int zeros = body - nd, fill = field - nd;
		op.fill[nd] = static_cast<uint8_t>(fill);
		op.from[nd] = static_cast<uint8_t>(16 - fill + zeros);
	}
}

OpKind KindOf(const Op &op)
{
	const Spec &sp = op.sp;
	bool bare = !sp.plus && !sp.space && sp.size == 0;
	if (bare && !sp.left && (op.conv == 'd' || op.conv == 'i') && sp.prec != 0 &&
	    sp.width <= kShort && sp.prec <= kShort)
		return sp.width <= 4 && sp.prec <= 4 ? kTableInt : kShortInt;
	if (bare && !sp.zero && op.conv == 's')
		return kPlainString;
	return kOther;
}

/* Reads one directive after its "%" into op; false if it cannot be kept. */
bool CompileDirective(const char *&f, Op &op)
{
	for (const char *g = f; *g && !std::strchr("diuxXcs", *g); g++)
		if (*g == '*' || *g == '%')
			return false;
	f = ParseSpec(f, op.sp, nullptr);
	if (!*f || !std::strchr("diuxXcs", *f) || op.sp.width > kNarrow || op.sp.prec > kNarrow)
		return false;
	op.conv = *f++;
	op.kind = KindOf(op);
	if (op.kind == kTableInt || op.kind == kShortInt)
		LayOut(op);
	return true;
}

bool Compile(const char *fmt, Compiled &c)
{
	int n = 0;
	const char *f = fmt;
	do {
		if (n == kMaxOps)
			return false;
		Op &op = c.ops[n++];
		op.kind = kNone;
		if (*f == '%' && !CompileDirective(++f, op))
			return false;
		/* A kTableInt's tables hold a one-byte run; more go to the next op. */
		f = ReadRun(f, op, op.kind == kTableInt ? 1 : kRun);
		if (op.kind == kTableInt && !FindTables(op))
			op.kind = kShortInt;
	} while (*f);
	c.ops[n].kind = kEnd;
	/* What each op can print at most, a string counting as nothing. */
	unsigned most = 0;
	for (int i = n - 1; i >= 0; i--) {
		Op &o = c.ops[i];
		o.after = static_cast<uint16_t>(most);
		most += o.len;
		if (o.kind == kOther && o.conv == 's')
			most += kHeadroom;     /* staged when it fits there, see StageString */
		else if (o.kind != kNone && o.kind != kPlainString)
			most += kNarrow + 1;   /* max(width, precision or 10 digits), a sign */
	}
	return most + kSlack <= kStage - kHeadroom;
}

uint64_t Word(const char *p)
{
	uint64_t w;
	std::memcpy(&w, p, sizeof w);
	return w;
}

/* Not zero when the 16 bytes at a and at b differ. */
uint64_t Diff16(const char *a, const char *b)
{
	return (Word(a) ^ Word(b)) | (Word(a + 8) ^ Word(b + 8));
}

/*
 * memcmp's "the same?" without the call, 16 bytes at a time: a format
 * is a few words long.  It reads what memcmp would, in order, and stops
 * at the first 16 bytes that differ.
 */
bool SameText(const char *a, const char *b, size_t n)
{
	if (n < 8) {
		for (size_t i = 0; i < n; i++)
			if (a[i] != b[i])
				return false;
		return true;
	}
	if (n < 16)
		return ((Word(a) ^ Word(b)) | (Word(a + n - 8) ^ Word(b + n - 8))) == 0;
	for (size_t i = 0; i + 16 < n; i += 16)
		if (Diff16(a + i, b + i))
			return false;
	return Diff16(a + n - 16, b + n - 16) == 0;
}

/*
 * The ops of fmt, or null when it must be interpreted.  A format sits in
 * its slot or, when another holds that one, in the next, so that two in
 * use at once that hash alike do not keep pushing each other out.
 */
const Op *Lookup(const char *fmt)
{
	uintptr_t h = reinterpret_cast<uintptr_t>(fmt);
	size_t i = (h >> 3 ^ h >> 9) % kSlots, next = (i + 1) % kSlots;
	Compiled *c = &slots[i];
	if (c->key != fmt && slots[next].key == fmt)
		c = &slots[next];
	/* The same address may hold another text by now: compare it too. */
	const Op *first = c->first;
	if (c->key == fmt && SameText(c->text, fmt, c->len + 1))
		return first;
	size_t len = strnlen(fmt, kMaxText);
	if (len >= kMaxText)
		return nullptr;   /* too long to keep: what is kept stays */
	if (c->key != fmt && c->key != nullptr)
		c = &slots[next];
	c->first = Compile(fmt, *c) ? c->ops : nullptr;
	c->key = fmt;
	c->len = len;
	std::memcpy(c->text, fmt, len + 1);
	return c->first;
}

const uint32_t kPow10[kDigits] = {1, 10, 100, 1000, 10000, 100000, 1000000,
				   10000000, 100000000, 1000000000};

/*
 * The fill from the table in one 16-byte store, then the digits after
 * it.  A number under 100, the commonest, takes no branch: a single
 * digit is its pair's second byte, and the byte copied after it is
 * written over by the run that follows the field.
 */
inline char *TwoDigits(char *o, const Op &op, uint32_t v)
{
	size_t nd = v < 10 ? 1 : 2;
	size_t fill = op.fill[nd];
	std::memcpy(o, kFill + op.from[nd], 16);
	std::memcpy(o + fill, kPairs + 2 * v + 2 - nd, 2);
	return o + fill + nd;
}

/* The same from 100 to 9999, in two pairs. */
inline char *FourDigits(char *o, const Op &op, uint32_t v)
{
	uint32_t hi = v / 100, lo = v % 100;
	size_t nd = hi < 10 ? 3 : 4;
	size_t fill = op.fill[nd];
	std::memcpy(o, kFill + op.from[nd], 16);
	std::memcpy(o + fill, kPairs + 2 * hi + 4 - nd, 2);
	std::memcpy(o + fill + nd - 2, kPairs + 2 * lo, 2);
	return o + fill + nd;
}

/*
 * An int from 10000 up, or a negative one (m is its bits as unsigned).  A negative one is staged as any
 * other; being at most kShort wide, it leaves the stage where it is.
 */
char *OtherInt(Stage &st, char *o, const Op &op, uint32_t m)
{
	if (m > static_cast<uint32_t>(INT32_MAX)) {
		st.o = o;
		StageNumber(st, op.sp, '-', 0u - m, 10, false);
		return st.o;
	}
	size_t nd = 5;
	while (nd < kDigits && m >= kPow10[nd])
		nd++;
	std::memcpy(o, kFill + op.from[nd], 16);
	char *const e = o + op.fill[nd] + nd;
	Decimal(e, m);
	return e;
}

/*
 * The n bytes of a plain %s.  Returns null, having written nothing, when
 * they with the most the rest of the format prints would not fit before
 * end.
 */
char *PlainString(char *o, char *end, const Op &op, const char *str, size_t n)
{
	size_t width = static_cast<size_t>(op.sp.width);
	size_t pad = width > n ? width - n : 0;
	if (n + pad + op.len + op.after > static_cast<size_t>(end - o))
		return nullptr;
	/* Spaces under the whole field, at most kNarrow wide; the string over them. */
	if (pad > 0)
		std::memset(o, ' ', kNarrow);
	Copy(op.sp.left ? o : o + pad, str, n);
	return o + n + pad;
}

/*
 * A plain %s too long for the room left: out through the sink, after
 * what is staged.  The stage may move off the sink's room.
 */
char *SpillString(Stage &st, char *o, const Op &op, const char *str, size_t n)
{
	st.o = o;
	SpillText(st, op.sp, str, n);
	return st.o;
}

/*
 * Runs a compiled format.  The stage is empty on entry and has room for
 * all but the strings, so only a string needs to look at the room left;
 * fixed-size stores may run up to kSlack bytes past what is kept.  Ints
 * and plain strings are done here with the output pointer in a local;
 * the rest go through Convert.
 */
void Run(Stage &st, const Op *op, va_list &ap)
{
	char *o = st.o;
	char *end = st.buf + kStage - kSlack;
	for (;; op++) {
		OpKind kind = op->kind;
		if (kind == kTableInt) {
			/* The run is in the tables; the len byte lands past what is kept. */
			uint32_t m = static_cast<uint32_t>(va_arg(ap, int));
			if (m < 100) {
				const Small &d = op->small[m];
				std::memcpy(o, &d, sizeof d);
				o += d.len;
				continue;
			}
			if (m < 10000) {
				uint32_t hi = m / 100;
				const Small &h = op->high[hi], &l = op->low[m - 100 * hi];
				std::memcpy(o, &h, sizeof h);
				o += h.len;
				std::memcpy(o, &l, sizeof l);
				o += l.len;
				continue;
			}
			o = OtherInt(st, o, *op, m);
		} else if (kind == kPlainString) {
			const char *str = va_arg(ap, const char *);
			if (str == nullptr)
				str = "(null)";
			size_t n = Shown(str, op->sp.prec);
			if (char *next = PlainString(o, end, *op, str, n)) {
				o = next;
			} else {
				o = SpillString(st, o, *op, str, n);
				end = st.buf + kStage - kSlack;
			}
		} else if (kind == kEnd) {
			break;
		} else if (kind == kShortInt) {
			uint32_t m = static_cast<uint32_t>(va_arg(ap, int));
			if (m < 100)
				o = TwoDigits(o, *op, m);
			else
				o = m < 10000 ? FourDigits(o, *op, m) : OtherInt(st, o, *op, m);
		} else if (kind == kOther) {
			st.o = o;
			Convert(st, op->conv, op->sp, ap);
			o = st.o;
			end = st.buf + kStage - kSlack;
		}
		std::memcpy(o, op->run, kRun);
		o += op->len;
	}
	st.o = o;
}

/* A format not kept, read as it goes. */
void Interpret(Stage &st, const char *f, va_list &ap)
{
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
		f = ParseSpec(f + 1, sp, &ap);
		if (*f == '%') {
			*st.o++ = '%';
		} else if (*f && std::strchr("diuxXcs", *f)) {
			Convert(st, *f, sp, ap);
		} else {
			/* Not a directive we know: copy it out as it stands. */
			if (*f == 0)
				f--;
			st.Flush();
			Emit(st.sink, start, static_cast<size_t>(f + 1 - start));
			st.total += static_cast<size_t>(f + 1 - start);
		}
		f++;
	}
}

size_t Format(FormatSink &s, const char *f, va_list &ap, bool inPlace)
{
	Stage st(s, inPlace);
	if (const Op *first = Lookup(f))
		Run(st, first, ap);
	else
		Interpret(st, f, ap);
	st.Flush();
	return st.total;
}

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

size_t FormatV(FormatSink &s, const char *f, va_list &ap)
{
	return Format(s, f, ap, true);
}

void FormatPut(FormatSink &sink, const char *s, size_t n)
{
	Emit(sink, s, n);
}

/* Not in place: the caller's bytes after the NUL stay as they were. */
size_t FormatBuffer(char *buf, size_t cap, const char *fmt, va_list &ap)
{
	BoundedSink b;
	b.sink.p = buf;
	b.sink.end = buf + cap - 1;
	b.sink.spill = Drop;
	size_t n = Format(b.sink, fmt, ap, false);
	buf[n < cap - 1 ? n : cap - 1] = 0;
	return n;
}
