/*
 * mkhistory: writes call-history files for the demo and the benchmark.
 *
 *   mkhistory sample FILE     the sample of samples/HISTORY.DAT
 *   mkhistory many N FILE     N calls, a few a day, for timing runs
 *   mkhistory spread N SYSTEMS DAYS FILE
 *                             N calls from SYSTEMS systems over DAYS days,
 *                             in order, for timing the statistics
 *   mkhistory distinct N FILE N calls, each from a system of its own, for
 *                             the statistics' memory
 *
 * Output depends on nothing but the arguments, so the sample can be made
 * again byte for byte.
 */
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *const kNames[] = {
	"Juan Garcia Lopez", "BBS La Cueva del Byte", "Maria Fernandez",
	"Punto Fido de Sants", "Antonio Ruiz", "Sysop de Amiga Zone",
	"Carmen Navarro Gil", "Pedro \x07Martin", "Luis Nu\244ez Ortega",
	"\x1b[2JNombre trampa", "Nodo 2:341/12 Valencia",
	"Una sysop con un nombre muy largo que no cabe en las cuarenta y dos columnas",
	"Jose\tPerez", "Ana", "Rafael Dominguez Soler",
};

uint32_t seed = 12345;
uint32_t Next()
{
	seed = seed * 1103515245u + 12345u;
	return (seed >> 16) & 0x7fff;
}

void Put16(unsigned char *r, int off, int v)
{
	r[off] = static_cast<unsigned char>(v & 0xff);
	r[off + 1] = static_cast<unsigned char>((v >> 8) & 0xff);
}

void Record(unsigned char r[102], int y, int mo, int d, int h, int mi,
	    int zone, int net, int node, int point, const char *name)
{
	std::memset(r, 0, 102);
	Put16(r, 0, y);
	Put16(r, 2, mo);
	Put16(r, 4, d);
	Put16(r, 6, h);
	Put16(r, 8, mi);
	Put16(r, 10, static_cast<int>(Next()));
	Put16(r, 12, zone);
	Put16(r, 14, net);
	Put16(r, 16, node);
	Put16(r, 18, point);
	r[20] = static_cast<unsigned char>(Next());
	std::strncpy(reinterpret_cast<char *>(r + 21), name, 80);
	r[101] = 0xff;  /* never read by the lister */
}

int Write(FILE *f, long n, int perDay)
{
	static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	int y = 1996, mo = 5, d = 20, h = 0, mi = 0;
	int onDay = 0;
	unsigned char r[102];
	for (long i = 0; i < n; i++) {
		if (onDay == perDay) {
			onDay = 0;
			h = 0;
			mi = 0;
			if (++d > kDays[mo - 1]) {
				d = 1;
				if (++mo > 12) {
					mo = 1;
					y++;
				}
			}
		}
		onDay++;
		mi += 1 + static_cast<int>(Next() % (1440 / (perDay + 1)));
		h += mi / 60;
		mi %= 60;
		if (h > 23)
			h = 23;
		int node = static_cast<int>(Next() % 300);
		/* Drawn one by one, in the order the sample was first made in:
		 * the arguments of one call are evaluated in no fixed order. */
		const char *name = kNames[Next() % (sizeof kNames / sizeof kNames[0])];
		int point = Next() % 4 == 0 ? static_cast<int>(Next() % 20) : 0;
		int net = 340 + static_cast<int>(Next() % 5);
		Record(r, y, mo, d, h, mi, 2, net, node, point, name);
		if (fwrite(r, sizeof r, 1, f) != 1)
			return 1;
	}
	return 0;
}

/* Calls spread evenly over the days from 1996-05-20, each from one of
 * systems systems drawn at random (nodes 0 to 999 of nets from 340 up). */
int WriteSpread(FILE *f, long n, long systems, long days)
{
	static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	int y = 1996, mo = 5, d = 20;
	long day = 0;
	unsigned char r[102];
	for (long i = 0; i < n; i++) {
		long want = i * days / (n > 0 ? n : 1);
		for (; day < want; day++) {
			bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
			if (++d > kDays[mo - 1] + (mo == 2 && leap)) {
				d = 1;
				if (++mo > 12) {
					mo = 1;
					y++;
				}
			}
		}
		long of = static_cast<long>(Next() << 15 | Next()) % systems;
		int minute = static_cast<int>(Next() % 1440);
		Record(r, y, mo, d, minute / 60, minute % 60, 2, 340 + static_cast<int>(of / 1000),
		       static_cast<int>(of % 1000), 0, kNames[of % (sizeof kNames / sizeof kNames[0])]);
		if (fwrite(r, sizeof r, 1, f) != 1)
			return 1;
	}
	return 0;
}

/* Calls a minute apart from 1996-05-20, the i-th from 1:(i / 65536)/(i % 65536)
 * (nets and nodes of 16 bits, zones from 1 up), names of the sample's. */
int WriteDistinct(FILE *f, long n)
{
	unsigned char r[102];
	for (long i = 0; i < n; i++) {
		long minute = i % 1440, day = i / 1440 % 28;
		long net = i / 65536;
		Record(r, 1996, 5, 1 + static_cast<int>(day), static_cast<int>(minute / 60),
		       static_cast<int>(minute % 60), 1 + static_cast<int>(net / 65536),
		       static_cast<int>(net % 65536), static_cast<int>(i % 65536), 0,
		       kNames[i % (sizeof kNames / sizeof kNames[0])]);
		if (fwrite(r, sizeof r, 1, f) != 1)
			return 1;
	}
	return 0;
}

/* The largest count whose file size still fits in a long. */
const long kMaxCalls = LONG_MAX / 102;

int Usage()
{
	std::fprintf(stderr, "usage: mkhistory sample FILE | mkhistory many N FILE |\n"
			     "       mkhistory spread N SYSTEMS DAYS FILE | mkhistory distinct N FILE\n");
	return 2;
}

/* N is digits only: strtol alone would take "-5", " 5" or "5x", and a
 * count that is silently 0 or cut short is a benchmark of the wrong file. */
bool ParseCount(const char *s, long *n)
{
	if (*s < '0' || *s > '9')
		return false;
	char *end = nullptr;
	errno = 0;
	long v = std::strtol(s, &end, 10);
	if (errno != 0 || *end != '\0' || v > kMaxCalls)
		return false;
	*n = v;
	return true;
}

} // namespace

int main(int argc, char *argv[])
{
	long n = 0, systems = 0, days = 0;
	int perDay = 0;
	bool distinct = false;
	const char *path = nullptr;
	if (argc == 3 && std::strcmp(argv[1], "sample") == 0) {
		n = 60;
		perDay = 9;
		path = argv[2];
	} else if (argc == 4 && (std::strcmp(argv[1], "many") == 0 ||
				 std::strcmp(argv[1], "distinct") == 0)) {
		distinct = argv[1][0] == 'd';
		if (!ParseCount(argv[2], &n)) {
			std::fprintf(stderr, "mkhistory: N must be a number of calls from 0 to %ld, not '%s'\n",
				     kMaxCalls, argv[2]);
			return Usage();
		}
		perDay = 40;
		path = argv[3];
	} else if (argc == 6 && std::strcmp(argv[1], "spread") == 0) {
		if (!ParseCount(argv[2], &n) || !ParseCount(argv[3], &systems) || systems < 1 ||
		    systems > 30000 || !ParseCount(argv[4], &days) || days < 1 || days > 36500) {
			std::fprintf(stderr, "mkhistory: spread wants N calls, 1 to 30000 systems and "
					     "1 to 36500 days\n");
			return Usage();
		}
		path = argv[5];
	} else {
		return Usage();
	}
	FILE *f = std::fopen(path, "wb");
	if (!f) {
		std::perror(path);
		return 1;
	}
	int failed = distinct        ? WriteDistinct(f, n)
		     : systems > 0 ? WriteSpread(f, n, systems, days)
				   : Write(f, n, perDay);
	if (failed != 0 || std::fclose(f) != 0) {
		std::perror(path);
		return 1;
	}
	return 0;
}
