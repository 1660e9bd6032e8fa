/*
 * The row formats and the names' character sets: every byte value
 * through every set, ill-formed UTF-8 against Unicode's recommended
 * replacement, the fields against the C library's printf of the same
 * formats, the quoting of each format, the CSV's guard against
 * spreadsheet formulas (and --csv-raw), rows written through the output
 * buffer across its end, a session's rows at their widest and through
 * the buffer, names for the screen in a UTF-8 and an
 * ASCII locale, and the name search in Spanish, German and Russian names
 * as the rows and the screen show them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <locale.h>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "case_names.h"
#include "charset.h"
#include "output.h"
#include "rows.h"
#include "select.h"

extern const char kProgram[] = "rows_test";

namespace {

const char *const kCharsets[] = {"cp437", "cp850", "cp866", "latin1", "utf-8"};
const char kFffd[] = "\xEF\xBF\xBD";

std::string Decoded(const std::string &bytes)
{
	char out[kNameUtf8Most];
	std::memset(out, 'x', sizeof out);
	size_t n = NameToUtf8(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
			      out, sizeof out);
	EXPECT_EQ(n, std::strlen(out));
	return std::string(out, n);
}

/*
 * The code points of s if it is well-formed UTF-8, from the definition:
 * the shortest form only, no surrogate, nothing past U+10FFFF.  Empty
 * and ok false otherwise.
 */
std::vector<uint32_t> CodePoints(const std::string &s, bool &ok)
{
	std::vector<uint32_t> cps;
	ok = false;
	for (size_t i = 0; i < s.size();) {
		unsigned c = static_cast<unsigned char>(s[i]);
		int len = c < 0x80 ? 1 : c >> 5 == 6 ? 2 : c >> 4 == 14 ? 3 : c >> 3 == 30 ? 4 : 0;
		if (len == 0 || i + len > s.size())
			return {};
		uint32_t cp = len == 1 ? c : c & (0x7F >> len);
		for (int k = 1; k < len; k++) {
			unsigned b = static_cast<unsigned char>(s[i + k]);
			if (b >> 6 != 2)
				return {};
			cp = cp << 6 | (b & 0x3F);
		}
		const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
		if (cp < least[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
			return {};
		cps.push_back(cp);
		i += len;
	}
	ok = true;
	return cps;
}

bool IsControl(uint32_t cp)
{
	return cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
}

std::string Hex(unsigned b)
{
	char s[8];
	std::snprintf(s, sizeof s, "0x%02x", b);
	return s;
}

std::string Times(const std::string &s, int n)
{
	std::string r;
	for (int i = 0; i < n; i++)
		r += s;
	return r;
}

TEST(Charset, EveryByteInEverySetIsOnePrintableCharacter)
{
	for (const char *cs : kCharsets) {
		ASSERT_TRUE(SetCharset(cs)) << cs;
		bool single = std::strcmp(cs, "utf-8") != 0;
		std::set<uint32_t> high;
		for (unsigned b = 1; b < 256; b++) {
			SCOPED_TRACE(std::string(cs) + " byte " + Hex(b));
			std::string got = Decoded(std::string("A") + static_cast<char>(b) + "Z");
			bool ok;
			std::vector<uint32_t> cps = CodePoints(got, ok);
			ASSERT_TRUE(ok) << "not UTF-8";
			ASSERT_EQ(cps.size(), 3u);
			EXPECT_EQ(cps[0], 'A');
			EXPECT_EQ(cps[2], 'Z');
			uint32_t cp = cps[1];
			EXPECT_FALSE(IsControl(cp));
			if (b < 0x20 || b == 0x7F)
				EXPECT_EQ(cp, ' ');
			else if (b < 0x80)
				EXPECT_EQ(cp, b);
			else if (!single)
				EXPECT_EQ(cp, 0xFFFDu);
			else
				high.insert(cp);
		}
		/* Each high byte a character of its own: none lost to U+FFFD. */
		if (single && std::strcmp(cs, "latin1") != 0) {
			EXPECT_EQ(high.size(), 128u) << cs;
		}
		EXPECT_EQ(high.count(0xFFFD), 0u) << cs;
	}
}

TEST(Charset, KnownCharactersOfEachSet)
{
	const struct {
		const char *charset, *bytes, *utf8;
	} kCases[] = {
		{"cp437", "B\x81ro M\x81ller", "Büro Müller"},
		{"cp437", "Nu\xa4""ez \xe1 \x9b \xdb\xb3", "Nuñez ß ¢ █│"},
		{"cp437", "\xff", "\xc2\xa0"},
		{"cp850", "\x9b \xd5 \xa4", "ø ı ñ"},
		{"cp866", "\x80\xaf \xe0\xef \xf0", "Ап ря Ё"},
		{"latin1", "Jos\xe9 \xff \xa0", "José ÿ \xc2\xa0"},
		{"latin1", "C1:\x80\x85\x9b\x9f.", "C1:    ."},
		{"utf-8", "Jos\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "José 日 😀"},
		{"CP437", "\x81", "ü"},
		{"Utf-8", "\xc3\xbc", "ü"},
	};
	for (const auto &c : kCases) {
		ASSERT_TRUE(SetCharset(c.charset)) << c.charset;
		EXPECT_EQ(Decoded(c.bytes), c.utf8) << c.charset << ": " << c.utf8;
	}
}

TEST(Charset, ANameDecodedWholeIsItsBytesDecodedOneByOne)
{
	/* Runs of ASCII and high bytes side by side: the way without iconv and
	 * the way through it meet without a byte lost or doubled. */
	for (const char *cs : {"cp437", "cp850", "cp866", "latin1"}) {
		ASSERT_TRUE(SetCharset(cs));
		for (unsigned start = 1; start < 256; start += 80) {
			std::string name, each;
			for (unsigned b = start; b < start + 80 && b < 256; b++) {
				name += static_cast<char>(b);
				each += Decoded(std::string(1, static_cast<char>(b)));
			}
			EXPECT_EQ(Decoded(name), each) << cs << " from " << Hex(start);
		}
	}
}

TEST(Charset, TheNameEndsAtItsFirstNulOrAtN)
{
	ASSERT_TRUE(SetCharset("cp437"));
	char out[kNameUtf8Most];
	const unsigned char name[] = {'A', 0x81, 0, 'Z', 0x81};
	EXPECT_EQ(NameToUtf8(name, sizeof name, out, sizeof out), 3u);
	EXPECT_STREQ(out, "Aü");
	EXPECT_EQ(NameToUtf8(name, 1, out, sizeof out), 1u);
	EXPECT_STREQ(out, "A");
	EXPECT_EQ(NameToUtf8(name, 0, out, sizeof out), 0u);
	EXPECT_STREQ(out, "");
}

TEST(Charset, ATextLongerThanANameIsCutBetweenCharacters)
{
	/* Past a record's 80 bytes the text goes to iconv in pieces: none may
	 * end inside a character. */
	ASSERT_TRUE(SetCharset("utf-8"));
	for (size_t at = 74; at <= 80; at++) {
		std::string text = "\xc3\xbc" + std::string(at - 2, 'a') +
				   "\xc3\xbc\xe6\x97\xa5\xf0\x9f\x98\x80" + std::string(100 - at, 'b');
		char out[2 * kNameUtf8Most];
		size_t n = NameToUtf8(reinterpret_cast<const unsigned char *>(text.data()), text.size(),
				      out, sizeof out);
		EXPECT_EQ(std::string(out, n), text) << "at " << at;
	}
}

/* What is put into a name at one place, and what it tests there. */
struct Piece {
	const char *what;
	std::string bytes;
};

const Piece kPieces[] = {
	{"its end", std::string(1, '\0')}, {"a C0 control", "\x01"}, {"US", "\x1f"},
	{"a space", " "}, {"a tilde", "~"}, {"DEL", "\x7f"}, {"byte 0x80", "\x80"},
	{"byte 0x9f", "\x9f"}, {"byte 0xa0", "\xa0"}, {"byte 0xa4", "\xa4"}, {"byte 0xff", "\xff"},
	{"a two-byte character", "\xc3\xb1"}, {"U+2028", "\xe2\x80\xa8"},
	{"a surrogate", "\xed\xa0\x80"}, {"a four-byte character cut", "\xf0\x9f\x98"},
	{"a quote", "\""}, {"a backslash", "\\"}, {"a comma", ","},
};

/* Around each 16-byte step and the ends of a record's name. */
const size_t kPlaces[] = {0, 1, 14, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 66, 78, 79};

/*
 * A record's name into room for any goes 16 printable bytes at a time
 * and takes a single-byte set's other bytes from a table; into less room
 * it takes the general way, one iconv call for the name.  Both must make
 * the same bytes for any name: each piece at each place, in names cut at
 * several lengths and with no NUL at all.
 */
TEST(Charset, ARecordsNameDecodedAsTheGeneralWayDecodesIt)
{
	for (const char *cs : kCharsets) {
		ASSERT_TRUE(SetCharset(cs));
		for (const Piece &piece : kPieces)
			for (size_t at : kPlaces)
				for (size_t n : {at + 1, at + 3, size_t{16}, size_t{17}, size_t{48}, size_t{80}}) {
					if (n > kNameSize)
						continue;
					std::string name;
					for (size_t i = 0; name.size() < kNameSize; i++)
						name += static_cast<char>('A' + i % 26);
					name.replace(at, piece.bytes.size(), piece.bytes);
					name.resize(kNameSize);
					const unsigned char *bytes = reinterpret_cast<const unsigned char *>(name.data());
					char quick[kNameUtf8Most], general[3 * kNameSize + 1];
					size_t q = NameToUtf8(bytes, n, quick, sizeof quick);
					size_t g = NameToUtf8(bytes, n, general, sizeof general);
					EXPECT_EQ(std::string(quick, q), std::string(general, g))
						<< cs << ": " << piece.what << " at " << at << ", " << n << " bytes";
					EXPECT_EQ(q, std::strlen(quick));
				}
	}
}

struct Utf8Case {
	std::string what, bytes, expected;
};

class IllFormedUtf8 : public testing::TestWithParam<Utf8Case> {};

/* One U+FFFD for each maximal subpart, as Unicode recommends (and as
 * Python's "replace" and the WHATWG decoder do). */
TEST_P(IllFormedUtf8, BecomesReplacementCharacters)
{
	ASSERT_TRUE(SetCharset("utf-8"));
	std::string got = Decoded(GetParam().bytes);
	EXPECT_EQ(got, GetParam().expected);
	bool ok;
	CodePoints(got, ok);
	EXPECT_TRUE(ok);
}

std::string R(int n)
{
	std::string s;
	for (int i = 0; i < n; i++)
		s += kFffd;
	return s;
}

INSTANTIATE_TEST_SUITE_P(Charset, IllFormedUtf8, testing::Values(
	Utf8Case{"a lone continuation byte", "a\x80z", "a" + R(1) + "z"},
	Utf8Case{"a lead byte at the end", "ab\xc3", "ab" + R(1)},
	Utf8Case{"a three-byte sequence cut at the end", "\xe2\x82", R(1)},
	Utf8Case{"a three-byte sequence cut before ASCII", "\xe2\x82" "A", R(1) + "A"},
	Utf8Case{"a four-byte sequence cut before another", "\xf0\x9f\x98\xf0\x9f\x98\x80",
		 R(1) + "😀"},
	Utf8Case{"an overlong slash", "\xc0\xaf", R(2)},
	Utf8Case{"an overlong three-byte NUL", "\xe0\x80\x80", R(3)},
	Utf8Case{"a surrogate", "\xed\xa0\x80", R(3)},
	Utf8Case{"past U+10FFFF", "\xf4\x90\x80\x80", R(4)},
	Utf8Case{"a five-byte form", "\xf8\x88\x80\x80\x80", R(5)},
	Utf8Case{"bytes never in UTF-8", "\xfe\xff", R(2)},
	Utf8Case{"a latin1 name read as UTF-8", "Jos\xe9 P\xe9rez", "Jos" + R(1) + " P" + R(1) + "rez"},
	Utf8Case{"NEL is a C1 control", "a\xc2\x85z", "a z"},
	Utf8Case{"CSI as C1 is a control", "\xc2\x9b" "2J", " 2J"},
	Utf8Case{"the line and paragraph separators", "a\xe2\x80\xa8z\xe2\x80\xa9", "a z "},
	Utf8Case{"an escape sequence", "\x1b[2Jx", " [2Jx"},
	Utf8Case{"a byte order mark stays", "\xef\xbb\xbfname", "\xef\xbb\xbfname"},
	Utf8Case{"the largest code point stays", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
	Utf8Case{"a four-byte character cut by the field's end",
		 std::string(79, 'a') + "\xf0\x9f", std::string(79, 'a') + R(1)}),
	ByWhat());

TEST(Charset, AShortBufferHoldsWholeCharactersOnly)
{
	const struct {
		const char *charset, *bytes;
	} kNames[] = {{"cp437", "ab\x81\x81\xdb\xdbz"}, {"utf-8", "ab\xc3\xbc\xff\xe6\x97\xa5z"}};
	for (const auto &c : kNames) {
		ASSERT_TRUE(SetCharset(c.charset));
		std::string full = Decoded(c.bytes);
		for (size_t cap = 1; cap <= full.size() + 1; cap++) {
			char out[kNameUtf8Most];
			std::memset(out, 'x', sizeof out);
			size_t n = NameToUtf8(reinterpret_cast<const unsigned char *>(c.bytes),
					      std::strlen(c.bytes), out, cap);
			SCOPED_TRACE(std::string(c.charset) + " cap " + std::to_string(cap));
			ASSERT_LT(n, cap);
			EXPECT_EQ(out[n], 0);
			EXPECT_EQ(out[cap], 'x') << "wrote past cap";
			EXPECT_EQ(std::string(out, n), full.substr(0, n));
			bool ok;
			CodePoints(std::string(out, n), ok);
			EXPECT_TRUE(ok) << "a character cut in two";
			/* As much as fits: the next character would not have. */
			if (n < full.size()) {
				size_t next = n + 1;
				while (next < full.size() && (full[next] & 0xC0) == 0x80)
					next++;
				EXPECT_GT(next, cap - 1);
			}
		}
	}
}

TEST(Charset, NamesOfSets)
{
	/* Each name, in any case, and the character it makes of one byte. */
	const struct {
		const char *name, *byte, *utf8;
	} kNames[] = {
		{"cp437", "\x81", "ü"}, {"CP437", "\x81", "ü"}, {"ibm437", "\x81", "ü"},
		{"IBM437", "\x81", "ü"}, {"437", "\x81", "ü"},
		{"cp850", "\x9b", "ø"}, {"CP850", "\x9b", "ø"}, {"ibm850", "\x9b", "ø"},
		{"Ibm850", "\x9b", "ø"}, {"850", "\x9b", "ø"},
		{"cp866", "\x80", "А"}, {"Cp866", "\x80", "А"}, {"ibm866", "\x80", "А"},
		{"IBM866", "\x80", "А"}, {"866", "\x80", "А"},
		{"latin1", "\xe9", "é"}, {"LATIN1", "\xe9", "é"}, {"latin-1", "\xe9", "é"},
		{"Latin-1", "\xe9", "é"}, {"iso-8859-1", "\xe9", "é"}, {"ISO-8859-1", "\xe9", "é"},
		{"iso8859-1", "\xe9", "é"}, {"ISO8859-1", "\xe9", "é"},
		{"utf-8", "\xc3\xa9", "é"}, {"UTF-8", "\xc3\xa9", "é"}, {"utf8", "\xc3\xa9", "é"},
		{"UTF8", "\xc3\xa9", "é"},
	};
	for (const auto &c : kNames) {
		ASSERT_TRUE(SetCharset("utf-8"));
		ASSERT_TRUE(SetCharset("cp437"));
		EXPECT_TRUE(SetCharset(c.name)) << c.name;
		EXPECT_EQ(Decoded(c.byte), c.utf8) << c.name;
	}
	ASSERT_TRUE(SetCharset("cp866"));
	for (const char *name : {"", "cp1252", "UTF-8 ", " utf8", "utf_8", "utf-16", "latin", "latin2",
				 "iso-8859-15", "iso88591", "8859-1", "cp4370", "cp43", "43", "4370",
				 "ibm", "ibm-437", "ASCII"})
		EXPECT_FALSE(SetCharset(name)) << name;
	/* A refused name leaves the set in use as it was. */
	EXPECT_EQ(Decoded("\x80"), "А");
}

TEST(Rows, FormatNames)
{
	/* One table of names: --format's and the settings', and the lists
	 * their messages give. */
	const struct {
		const char *name;
		Output format;
	} kNames[] = {{"screen", Output::kScreen}, {"tsv", Output::kTsv}, {"csv", Output::kCsv},
		      {"json", Output::kJson}, {"html", Output::kHtml}};
	for (const auto &k : kNames) {
		Output f = k.format == Output::kCsv ? Output::kJson : Output::kCsv;
		EXPECT_TRUE(ParseOutput(k.name, f)) << k.name;
		EXPECT_EQ(f, k.format) << k.name;
		EXPECT_STREQ(OutputName(k.format), k.name);
	}
	for (const char *text : {"", "TSV", "Screen", "jsonl", "csv ", "js", "htm"}) {
		Output f = Output::kCsv;
		EXPECT_FALSE(ParseOutput(text, f)) << text;
		EXPECT_EQ(f, Output::kCsv) << text;
	}
	EXPECT_STREQ(OutputNames(false), "screen, tsv, csv, json or html");
	EXPECT_STREQ(OutputNames(true), "screen, tsv, csv or json");
}

void Put16(Historia &h, int off, int v)
{
	h.byte[off] = static_cast<unsigned char>(v & 0xFF);
	h.byte[off + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

/* year month day hour minute zone net node point, as the fields are laid out. */
const int kFieldAt[] = {kYear, kMonth, kDay, kHour, kMinute, kZone, kNet, kNode, kPoint};
const int kFields = 9;

Historia Record(const int v[kFields], const std::string &name)
{
	Historia h;
	std::memset(h.byte, 0, sizeof h.byte);
	for (int i = 0; i < kFields; i++)
		Put16(h, kFieldAt[i], v[i]);
	std::memcpy(h.byte + kName, name.data(), std::min(name.size(), size_t{kNameSize}));
	return h;
}

std::string Row(const Historia &h, Output f)
{
	char buf[kRowMost + 1];
	size_t n = FormatRow(h, f, buf);
	EXPECT_LE(n, size_t{kRowMost});
	return std::string(buf, n);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string Printf(const char *fmt, const int v[kFields], const char *name)
{
	char buf[512];
	std::snprintf(buf, sizeof buf, fmt, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], name);
	return buf;
}

std::string TheirJson(const int v[kFields], const char *name)
{
	char buf[512];
	std::snprintf(buf, sizeof buf,
		      "{\"date\":\"%04d-%02d-%02d\",\"time\":\"%02d:%02d\",\"zone\":%d,\"net\":%d,"
		      "\"node\":%d,\"point\":%d,\"address\":\"%d:%d/%d.%d\",\"name\":\"%s\"}\n",
		      v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[5], v[6], v[7], v[8], name);
	return buf;
}
#pragma GCC diagnostic pop

/* A field zelga makes, as the CSV has it: a negative first number would
 * make a spreadsheet reckon it as a formula. */
std::string CsvMade(const std::string &field)
{
	return field[0] == '-' ? "\"'" + field + "\"" : field;
}

std::string TheirCsv(const int v[kFields], const char *name)
{
	char date[32], time[32], address[64];
	std::snprintf(date, sizeof date, "%04d-%02d-%02d", v[0], v[1], v[2]);
	std::snprintf(time, sizeof time, "%02d:%02d", v[3], v[4]);
	std::snprintf(address, sizeof address, "%d:%d/%d.%d", v[5], v[6], v[7], v[8]);
	return CsvMade(date) + "," + CsvMade(time) + "," + CsvMade(address) + "," + name + "\n";
}

TEST(Rows, EachFieldAtEveryEdgeAsPrintfHasIt)
{
	ASSERT_TRUE(SetCharset("cp437"));
	const int kValues[] = {-32768, -10000, -9999, -1000, -999, -100, -99, -10, -9, -5, -1,
			       0, 1, 9, 10, 12, 13, 24, 32, 60, 99, 100, 999, 1000, 1996, 9999,
			       10000, 32767};
	for (int at = 0; at < kFields; at++)
		for (int value : kValues) {
			int v[kFields] = {1996, 5, 24, 9, 5, 2, 341, 12, 0};
			v[at] = value;
			SCOPED_TRACE("field " + std::to_string(at) + " = " + std::to_string(value));
			Historia h = Record(v, "Jose Perez");
			EXPECT_EQ(Row(h, Output::kTsv), Printf("%04d-%02d-%02d\t%02d:%02d\t%d:%d/%d.%d\t%s\n", v,
						       "Jose Perez"));
			EXPECT_EQ(Row(h, Output::kCsv), TheirCsv(v, "Jose Perez"));
			EXPECT_EQ(Row(h, Output::kJson), TheirJson(v, "Jose Perez"));
			bCsvRaw = true;
			EXPECT_EQ(Row(h, Output::kCsv), Printf("%04d-%02d-%02d,%02d:%02d,%d:%d/%d.%d,%s\n", v,
						       "Jose Perez"));
			bCsvRaw = false;
		}
}

struct GuardCase {
	std::string what, text, csv, raw;
};

class CsvGuard : public testing::TestWithParam<GuardCase> {};

/* Into a buffer of just the room CsvText asks for, so that ASan sees a byte past it. */
TEST_P(CsvGuard, GuardedUnlessRaw)
{
	const std::string &text = GetParam().text;
	for (bool raw : {false, true}) {
		bCsvRaw = raw;
		std::vector<char> room(2 * text.size() + 3);
		char *end = CsvText(room.data(), text.data(), text.size());
		bCsvRaw = false;
		EXPECT_EQ(std::string(room.data(), end), raw ? GetParam().raw : GetParam().csv)
			<< (raw ? "--csv-raw" : "guarded");
	}
}

/* The statistics write every field through CsvText, the rows the name. */
INSTANTIATE_TEST_SUITE_P(Rows, CsvGuard, testing::Values(
	GuardCase{"an equals sign", "=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\"",
		  "\"=HYPERLINK(\"\"http://x\"\")\""},
	GuardCase{"a plus sign", "+cmd|' /C calc'!A0", "\"'+cmd|' /C calc'!A0\"", "+cmd|' /C calc'!A0"},
	GuardCase{"a minus sign", "-2+3", "\"'-2+3\"", "-2+3"},
	GuardCase{"an at sign", "@SUM(1)", "\"'@SUM(1)\"", "@SUM(1)"},
	GuardCase{"a tab", "\tx", "\"'\tx\"", "\tx"},
	GuardCase{"a CR", "\rx", "\"'\rx\"", "\"\rx\""},
	GuardCase{"a lone minus", "-", "\"'-\"", "-"},
	GuardCase{"a comma too", "=1,2", "\"'=1,2\"", "\"=1,2\""},
	GuardCase{"a ' first", "'=x", "'=x", "'=x"},
	GuardCase{"a space first", " =x", " =x", " =x"},
	GuardCase{"an equals sign inside", "a=b", "a=b", "a=b"},
	GuardCase{"an empty text", "", "", ""},
	GuardCase{"eighty quotes after", "=" + std::string(80, '"'),
		  "\"'=" + std::string(160, '"') + "\"", "\"=" + std::string(160, '"') + "\""}),
	ByWhat());

/* CsvText and JsonText as they were written byte by byte: the references
 * for the ones that go 16 bytes at a time. */
std::string CsvByteByByte(const std::string &s)
{
	const bool guard = !bCsvRaw && !s.empty() && std::strchr("=+-@\t\r", s[0]) && s[0];
	bool quote = guard;
	for (char c : s)
		quote = quote || c == ',' || c == '"' || c == '\r' || c == '\n';
	if (!quote)
		return s;
	std::string r = guard ? "\"'" : "\"";
	for (char c : s)
		r += c == '"' ? std::string("\"\"") : std::string(1, c);
	return r + "\"";
}

std::string JsonByteByByte(const std::string &s)
{
	std::string r;
	for (char ch : s) {
		unsigned char c = static_cast<unsigned char>(ch);
		if (c == '"' || c == '\\')
			r += std::string("\\") + ch;
		else if (c < 0x20)
			r += "\\u00" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
		else
			r += ch;
	}
	return r;
}

/*
 * Each piece at each place of texts of many lengths, written into just
 * the room each function asks for (so that ASan sees a byte past it),
 * as the byte-by-byte functions wrote them; and in rows, whose names are
 * read 16 bytes at a time past their end, as the general functions have
 * them.
 */
TEST(Rows, TextsQuotedAndEscapedAsByteByByte)
{
	ASSERT_TRUE(SetCharset("cp437"));
	for (const Piece &piece : kPieces)
		for (size_t at : kPlaces)
			for (size_t n : {at + 1, at + 2, size_t{16}, size_t{17}, size_t{33}, size_t{80}}) {
				if (n > kNameSize || at + piece.bytes.size() > n)
					continue;
				std::string text;
				for (size_t i = 0; i < n; i++)
					text += static_cast<char>('a' + i % 26);
				text.replace(at, piece.bytes.size(), piece.bytes);
				SCOPED_TRACE(std::string(piece.what) + " at " + std::to_string(at) + ", " +
					     std::to_string(n) + " bytes");
				for (bool raw : {false, true}) {
					bCsvRaw = raw;
					std::vector<char> room(2 * n + 3);
					char *end = CsvText(room.data(), text.data(), n);
					EXPECT_EQ(std::string(room.data(), end), CsvByteByByte(text)) << raw;
				}
				bCsvRaw = false;
				std::vector<char> room(6 * n);
				char *end = JsonText(room.data(), text.data(), n);
				EXPECT_EQ(std::string(room.data(), end), JsonByteByByte(text));

				char name[kNameUtf8Most];
				size_t k = NameToUtf8(reinterpret_cast<const unsigned char *>(text.data()), n, name,
						      sizeof name);
				const int v[kFields] = {1996, 5, 24, 9, 5, 2, 341, 12, 0};
				Historia h = Record(v, text);
				const std::string decoded(name, k);
				EXPECT_EQ(Row(h, Output::kTsv), "1996-05-24\t09:05\t2:341/12.0\t" + decoded + "\n");
				EXPECT_EQ(Row(h, Output::kCsv),
					  "1996-05-24,09:05,2:341/12.0," + CsvByteByByte(decoded) + "\n");
				EXPECT_EQ(Row(h, Output::kJson), TheirJson(v, JsonByteByByte(decoded).c_str()));
			}
}

TEST(Rows, TheIssuesExampleAndThePrintfOfNegatives)
{
	ASSERT_TRUE(SetCharset("cp437"));
	const int v[kFields] = {1996, 5, 24, 9, 5, 2, 341, 12, 0};
	EXPECT_EQ(Row(Record(v, "Jose Perez"), Output::kJson),
		  "{\"date\":\"1996-05-24\",\"time\":\"09:05\",\"zone\":2,\"net\":341,\"node\":12,"
		  "\"point\":0,\"address\":\"2:341/12.0\",\"name\":\"Jose Perez\"}\n");
	/* A negative value's sign is inside the width, as printf puts it. */
	const int w[kFields] = {-5, -1, 13, 24, -10, -1, 32767, -32768, 65535};
	EXPECT_EQ(Row(Record(w, ""), Output::kTsv), "-005--1-13\t24:-10\t-1:32767/-32768.-1\t\n");
}

TEST(Rows, TheNameIsEightyBytesAtMost)
{
	ASSERT_TRUE(SetCharset("cp437"));
	const int v[kFields] = {1996, 5, 24, 9, 5, 2, 341, 12, 0};
	Historia h = Record(v, std::string(80, '\x81'));
	h.byte[kRecordSize - 1] = 'X';  /* never read: not part of the name */
	EXPECT_EQ(Row(h, Output::kTsv), "1996-05-24\t09:05\t2:341/12.0\t" + Times("ü", 80) + "\n");
}

struct NameCase {
	std::string what, bytes, tsv, csv, json;
};

class NameQuoting : public testing::TestWithParam<NameCase> {};

TEST_P(NameQuoting, InEachFormat)
{
	ASSERT_TRUE(SetCharset("cp437"));
	const int v[kFields] = {1996, 5, 24, 9, 5, 2, 341, 12, 0};
	Historia h = Record(v, GetParam().bytes);
	const std::string lead = "1996-05-24\t09:05\t2:341/12.0\t";
	EXPECT_EQ(Row(h, Output::kTsv), lead + GetParam().tsv + "\n");
	EXPECT_EQ(Row(h, Output::kCsv), "1996-05-24,09:05,2:341/12.0," + GetParam().csv + "\n");
	EXPECT_EQ(Row(h, Output::kJson), TheirJson(v, GetParam().json.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Rows, NameQuoting, testing::Values(
	NameCase{"a plain name", "Jose Perez", "Jose Perez", "Jose Perez", "Jose Perez"},
	NameCase{"an empty name", "", "", "", ""},
	NameCase{"a comma", "Perez, Jose", "Perez, Jose", "\"Perez, Jose\"", "Perez, Jose"},
	NameCase{"a lone comma", ",", ",", "\",\"", ","},
	NameCase{"quotes", "say \"hi\"", "say \"hi\"", "\"say \"\"hi\"\"\"", "say \\\"hi\\\""},
	NameCase{"a lone quote", "\"", "\"", "\"\"\"\"", "\\\""},
	NameCase{"a quote and a comma", "\"a\",b", "\"a\",b", "\"\"\"a\"\",b\"", "\\\"a\\\",b"},
	NameCase{"backslashes", "C:\\FIDO\\", "C:\\FIDO\\", "C:\\FIDO\\", "C:\\\\FIDO\\\\"},
	NameCase{"a backslash before a quote", "\\\"", "\\\"", "\"\\\"\"\"", "\\\\\\\""},
	NameCase{"a tab", "Jose\tPerez", "Jose Perez", "Jose Perez", "Jose Perez"},
	NameCase{"line ends", "a\r\nb\rc\nd", "a  b c d", "a  b c d", "a  b c d"},
	NameCase{"a form feed and a vertical tab", "a\fb\vc", "a b c", "a b c", "a b c"},
	NameCase{"an escape sequence", "\x1b[2J", " [2J", " [2J", " [2J"},
	NameCase{"DEL", "a\x7f", "a ", "a ", "a "},
	NameCase{"a formula", "=SUM(A1)", "=SUM(A1)", "\"'=SUM(A1)\"", "=SUM(A1)"},
	NameCase{"a CP437 name", "Nu\xa4""ez, \x81", "Nuñez, ü", "\"Nuñez, ü\"", "Nuñez, ü"},
	NameCase{"a JSON-looking name", "\"},{\"x\":1", "\"},{\"x\":1", "\"\"\"},{\"\"x\"\":1\"",
		 "\\\"},{\\\"x\\\":1"},
	NameCase{"a plain name of 16 bytes", "Maria Fernandez.", "Maria Fernandez.",
		 "Maria Fernandez.", "Maria Fernandez."},
	NameCase{"a plain name of 21 bytes", "BBS La Cueva del Byte", "BBS La Cueva del Byte",
		 "BBS La Cueva del Byte", "BBS La Cueva del Byte"},
	NameCase{"a plain name of 80 bytes", std::string(80, 'x'), std::string(80, 'x'),
		 std::string(80, 'x'), std::string(80, 'x')},
	NameCase{"a comma and a quote past 16 bytes", "BBS La Cueva del Byte, \"2\"",
		 "BBS La Cueva del Byte, \"2\"", "\"BBS La Cueva del Byte, \"\"2\"\"\"",
		 "BBS La Cueva del Byte, \\\"2\\\""},
	NameCase{"a CP437 byte at 16", "Una sysop de la \xa4", "Una sysop de la ñ",
		 "Una sysop de la ñ", "Una sysop de la ñ"},
	NameCase{"eighty quotes", std::string(80, '"'), std::string(80, '"'),
		 "\"" + std::string(160, '"') + "\"", Times("\\\"", 80)}),
	ByWhat());

/* Standard output pointed at a memory file for the body's writes; what
 * was written, read back. */
template <typename Body>
std::string Written(Body body)
{
	int fd = memfd_create("rows", 0);
	EXPECT_GE(fd, 0);
	fflush(stdout);
	int saved = dup(STDOUT_FILENO);
	dup2(fd, STDOUT_FILENO);
	body();
	Flush();
	dup2(saved, STDOUT_FILENO);
	close(saved);
	std::string s;
	char buf[65536];
	ssize_t n;
	lseek(fd, 0, SEEK_SET);
	while ((n = read(fd, buf, sizeof buf)) > 0)
		s.append(buf, static_cast<size_t>(n));
	close(fd);
	return s;
}

TEST(Rows, WrittenThroughTheOutputBufferAcrossItsEnd)
{
	ASSERT_TRUE(SetCharset("cp437"));
	/* Rows of many lengths, so that one straddles each flush of the buffer. */
	std::vector<Historia> calls;
	for (int i = 0; i < 3000; i++) {
		const int v[kFields] = {1996, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 2, 341, i, i % 7};
		calls.push_back(Record(v, std::string(static_cast<size_t>(i % 81), i % 2 ? '\xdb' : '"')));
	}
	const struct {
		Output format;
		const char *header;
	} kFormats[] = {{Output::kTsv, "date\ttime\taddress\tname\n"},
			{Output::kCsv, "date,time,address,name\n"}, {Output::kJson, ""}};
	for (const auto &f : kFormats) {
		std::string expected = f.header;
		for (const Historia &h : calls)
			expected += Row(h, f.format);
		ASSERT_GT(expected.size(), 3u * kOutSize);
		std::string got = Written([&] {
			WriteHeader(f.format);
			for (const Historia &h : calls)
				WriteRow(h, f.format);
		});
		EXPECT_TRUE(got == expected) << "format " << OutputName(f.format) << ": " << got.size()
					     << " bytes, not " << expected.size();
	}
}

/* ---- a session's rows (binkd's log) ---- */

/* A session whose texts are held by the strings given. */
struct SessionTexts {
	std::string addresses, system, sysop, location, mailer, host, ip;
};

Session SessionOf(const SessionTexts &t)
{
	Session s = {};
	s.addresses = t.addresses.c_str();
	s.system = t.system.c_str();
	s.sysop = t.sysop.c_str();
	s.location = t.location.c_str();
	s.mailer = t.mailer.c_str();
	s.host = t.host.c_str();
	s.ip = t.ip.c_str();
	s.bytesSent = s.bytesReceived = UINT64_MAX;
	s.filesSent = s.filesReceived = s.seconds = UINT32_MAX;
	s.direction = SessionDirection::kOut;
	s.result = SessionResult::kFailed;
	s.reason = SessionReason::kBadPassword;
	return s;
}

/* The fields of one CSV row (RFC 4180, no line end inside), or -1 if it
 * is malformed. */
int CsvFields(const std::string &row)
{
	int n = 1;
	bool quoted = false, inField = false;
	for (size_t i = 0; i < row.size(); i++) {
		char c = row[i];
		if (quoted) {
			if (c == '"' && i + 1 < row.size() && row[i + 1] == '"')
				i++;
			else if (c == '"')
				quoted = false;
		} else if (c == ',') {
			n++;
			inField = false;
			continue;
		} else if (c == '"' && !inField) {
			quoted = true;
		} else if (c == '"' || c == '\n' || c == '\r') {
			return -1;
		}
		inField = true;
	}
	return quoted ? -1 : n;
}

/*
 * Every text at kSessionTextMost bytes of the byte that costs the most in
 * some format and set (a quote, a backslash, a comma, a control byte, a
 * byte no UTF-8 has, a byte that begins a sequence never ended), and the
 * addresses as many of them as fit: each row within kRowMost and still
 * one row of twenty fields.
 */
TEST(SessionRows, TheWidestFitTheirRoomAndStayOneRow)
{
	const int v[kFields] = {-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768};
	const Historia h = Record(v, std::string(80, '"'));
	size_t widest = 0;
	for (const char *set : kCharsets) {
		ASSERT_TRUE(SetCharset(set));
		for (char b : {'"', '\\', ',', '\x01', '\xff', '\xe2', '=', 'a'}) {
			const std::string text(kSessionTextMost, b);
			std::string many;
			while (many.size() + 2 <= kSessionTextMost)
				many += std::string(many.empty() ? "" : " ") + b;
			for (const std::string &addresses : {text, many}) {
				SessionTexts t{addresses, text, text, text, text, text, text};
				Session x = SessionOf(t);
				for (Output f : {Output::kTsv, Output::kCsv, Output::kJson}) {
					std::vector<char> buf(kRowMost + 64, '\x5a');
					size_t n = FormatSessionRow(h, &x, f, buf.data());
					const std::string what = std::string(set) + " " + Hex(b & 0xff) + " " +
								 OutputName(f);
					ASSERT_LE(n, size_t{kRowMost}) << what;
					widest = std::max(widest, n);
					EXPECT_EQ(std::count(buf.begin() + kRowMost, buf.end(), '\x5a'), 64) << what;
					const std::string row(buf.data(), n);
					ASSERT_EQ(row.find('\n'), n - 1) << what;
					if (f == Output::kTsv) {
						EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 19) << what;
					} else if (f == Output::kCsv) {
						EXPECT_EQ(CsvFields(row.substr(0, n - 1)), 20) << what;
					} else {
						EXPECT_EQ(row.substr(n - 2), "}\n") << what;
					}
				}
			}
		}
	}
	/* What the room was made for, not far above what a row takes. */
	EXPECT_GT(widest, size_t{kRowMost} / 2);
}

/*
 * Written as the calls are read: a session's row when gSession is set,
 * the record's as before when it is null, through the output buffer
 * across its end; the header with the session's columns or without.
 */
TEST(SessionRows, WrittenThroughTheOutputBufferAsFormatted)
{
	ASSERT_TRUE(SetCharset("utf-8"));
	std::vector<SessionTexts> texts;
	for (int i = 0; i < 1000; i++) {
		std::string system(static_cast<size_t>(i % 256), i % 2 ? '"' : '\xff');
		texts.push_back({"2:5020/" + std::to_string(i) + "@fidonet 2:5020/1.1@fidonet", system,
				 "Sysop " + std::to_string(i), "Loc, \"here\"", "binkd/1.1a", "host",
				 "127.0.0.1"});
	}
	std::vector<Session> sessions;
	for (const SessionTexts &t : texts)
		sessions.push_back(SessionOf(t));
	const int v[kFields] = {2026, 12, 26, 4, 30, 2, 5020, 1, 0};
	const Historia h = Record(v, "Node");
	const struct {
		Output format;
		const char *header;
	} kFormats[] = {
		{Output::kTsv, "date\ttime\taddress\tname\tdirection\tresult\treason\tclosed\taddresses\t"
			       "sysop\tlocation\tmailer\thost\tip\tprotected\tfiles_sent\tbytes_sent\t"
			       "files_received\tbytes_received\tseconds\n"},
		{Output::kCsv, "date,time,address,name,direction,result,reason,closed,addresses,sysop,"
			       "location,mailer,host,ip,protected,files_sent,bytes_sent,files_received,"
			       "bytes_received,seconds\n"},
		{Output::kJson, ""}};
	for (const auto &f : kFormats) {
		std::string expected = f.header;
		std::vector<char> buf(kRowMost);
		for (size_t i = 0; i < sessions.size(); i++) {
			expected.append(buf.data(), FormatSessionRow(h, &sessions[i], f.format, buf.data()));
			if (i % 7 == 0)
				expected += Row(h, f.format);
		}
		ASSERT_GT(expected.size(), 3u * kOutSize);
		std::string got = Written([&] {
			WriteHeader(f.format, true);
			for (size_t i = 0; i < sessions.size(); i++) {
				gSession = &sessions[i];
				WriteRow(h, f.format);
				gSession = nullptr;
				if (i % 7 == 0)
					WriteRow(h, f.format);
			}
		});
		EXPECT_TRUE(got == expected) << "format " << OutputName(f.format) << ": " << got.size()
					     << " bytes, not " << expected.size();
	}
}

/*
 * What child writes to its descriptor, run in a process of its own with
 * LC_ALL set to locale (the locale is read once, at the first use); the
 * child's failure to write is the test's.
 */
std::string InChild(const char *locale, const std::function<void(int fd)> &child)
{
	int p[2];
	EXPECT_EQ(pipe(p), 0);
	pid_t pid = fork();
	if (pid == 0) {
		close(p[0]);
		setenv("LC_ALL", locale, 1);
		child(p[1]);
		_exit(0);
	}
	close(p[1]);
	std::string all;
	char buf[1024];
	ssize_t k;
	while ((k = read(p[0], buf, sizeof buf)) > 0)
		all.append(buf, static_cast<size_t>(k));
	close(p[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
	return all;
}

/*
 * NameForScreen in a process of its own, with LC_ALL set to locale: the
 * locale is read once, at the first call.  Also tells whether the
 * program's own locale was left as it was.
 */
struct Screen {
	std::string text;
	size_t length;
	bool globalStill;
};

Screen OnScreen(const char *locale, const char *charset, const std::string &bytes, int columns,
		size_t cap = 512)
{
	std::string all = InChild(locale, [&](int fd) {
		char out[512];
		std::memset(out, 'x', sizeof out);
		size_t n = 0;
		if (SetCharset(charset))
			n = NameForScreen(reinterpret_cast<const unsigned char *>(bytes.data()),
					  bytes.size(), columns, out, cap);
		const char *now = setlocale(LC_CTYPE, nullptr);
		char still = now && std::strcmp(now, "C") == 0;
		bool ended = out[n] == 0 && (cap >= sizeof out || out[cap] == 'x');
		char head[2] = {still, ended};
		if (write(fd, head, 2) != 2 || write(fd, &n, sizeof n) != sizeof n ||
		    write(fd, out, n) != static_cast<ssize_t>(n))
			_exit(1);
	});
	Screen s = {"", 0, false};
	if (all.size() < 2 + sizeof(size_t))
		return s;
	s.globalStill = all[0];
	EXPECT_TRUE(all[1]) << "not NUL-ended within cap";
	std::memcpy(&s.length, all.data() + 2, sizeof s.length);
	s.text = all.substr(2 + sizeof(size_t));
	EXPECT_EQ(s.length, s.text.size());
	return s;
}

struct ScreenCase {
	std::string what;
	const char *locale, *charset;
	std::string bytes;
	int columns;
	std::string shown;
};

class ForScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(ForScreen, PaddedAndCutByColumns)
{
	const ScreenCase &c = GetParam();
	Screen s = OnScreen(c.locale, c.charset, c.bytes, c.columns);
	EXPECT_EQ(s.text, c.shown);
	EXPECT_TRUE(s.globalStill) << "the program's locale was changed";
}

INSTANTIATE_TEST_SUITE_P(Charset, ForScreen, testing::Values(
	ScreenCase{"cp437 in UTF-8", "C.UTF-8", "cp437", "B\x81ro M\x81ller", 42,
		   "Büro Müller" + std::string(31, ' ')},
	ScreenCase{"cp437 in ASCII", "C", "cp437", "B\x81ro M\x81ller", 42,
		   "B?ro M?ller" + std::string(31, ' ')},
	ScreenCase{"cp866 in UTF-8", "C.UTF-8", "cp866", "\x88\xa2\xa0\xad", 6, "Иван  "},
	ScreenCase{"a locale not installed is ASCII", "xx_XX.UTF-8", "cp437", "\x81x", 3, "?x "},
	ScreenCase{"cut by characters, not bytes", "C.UTF-8", "cp437", std::string(60, '\x81'), 42,
		   Times("ü", 42)},
	ScreenCase{"controls as spaces", "C.UTF-8", "cp437", "\x1b[2J\x07\x9b", 6, " [2J ¢"},
	ScreenCase{"C1 as spaces in latin1", "C.UTF-8", "latin1", "a\x9b" "2Jb", 5, "a 2Jb"},
	ScreenCase{"ill-formed UTF-8 in UTF-8", "C.UTF-8", "utf-8", "a\xff" "b", 4, "a\xEF\xBF\xBD" "b "},
	ScreenCase{"ill-formed UTF-8 in ASCII", "C", "utf-8", "a\xff" "b", 4, "a?b "},
	ScreenCase{"wide characters fill the field", "C.UTF-8", "utf-8", Times("日", 30), 42,
		   Times("日", 21)},
	ScreenCase{"a wide character past the edge is left out", "C.UTF-8", "utf-8",
		   "a" + Times("日", 30), 42, "a" + Times("日", 20) + " "},
	ScreenCase{"a wide character in ASCII is one question mark", "C", "utf-8", "日本", 4, "??  "},
	ScreenCase{"a character the locale cannot print", "C.UTF-8", "utf-8", "a\xcd\xb8" "b", 4, "a?b "},
	ScreenCase{"combining marks take no column", "C.UTF-8", "utf-8",
		   Times("e\xcc\x81", 5), 6, Times("e\xcc\x81", 5) + " "},
	ScreenCase{"an empty name is all padding", "C.UTF-8", "cp437", "", 42, std::string(42, ' ')},
	ScreenCase{"no columns, nothing", "C.UTF-8", "cp437", "abc", 0, ""}),
	ByWhat());

TEST(Charset, ForTheScreenAShortBufferCutsBetweenCharacters)
{
	/* Whole characters, then spaces; all five columns whenever the spaces alone fit. */
	for (size_t cap = 1; cap <= 12; cap++) {
		SCOPED_TRACE("cap " + std::to_string(cap));
		std::string text = OnScreen("C.UTF-8", "cp437", "\x81\x81\x81\x81\x81", 5, cap).text;
		EXPECT_LT(text.size(), cap);
		size_t pad = text.find(' ');
		std::string chars = text.substr(0, pad);
		EXPECT_EQ(chars, Times("ü", static_cast<int>(chars.size() / 2)));
		if (pad != std::string::npos) {
			EXPECT_EQ(text.substr(pad), std::string(text.size() - pad, ' '));
		}
		if (cap > 5) {
			EXPECT_EQ(chars.size() / 2 + (text.size() - chars.size()), 5u);
		}
	}
	EXPECT_EQ(OnScreen("C.UTF-8", "cp437", "\x81\x81\x81\x81\x81", 5, 11).text, Times("ü", 5));
}

} // namespace

namespace {

/* ---- the name search ---- */

/*
 * The names (bytes in charset) that --name text selects, searched as
 * shown, in a process of its own with LC_ALL set to locale (the locale is
 * read once); the charset then changed to thenCharset, if given, before
 * the names are tried.  {-1}: the text refused.
 */
std::vector<int> Found(const char *locale, const char *charset, const std::string &text,
		       const std::vector<std::string> &names, const char *thenCharset = nullptr)
{
	std::string all = InChild(locale, [&](int fd) {
		std::vector<int> found;
		Selection s;
		if (!SetCharset(charset) || !SetNameSelection(text.c_str(), s))
			_exit(2);
		if (!SearchNamesAsShown(s)) {
			found.push_back(-1);
		} else {
			if (thenCharset && !SetCharset(thenCharset))
				_exit(2);
			const int v[kFields] = {1996, 5, 24, 9, 5, 2, 341, 12, 0};
			for (size_t i = 0; i < names.size(); i++)
				if (Selected(Record(v, names[i]), s))
					found.push_back(static_cast<int>(i));
		}
		size_t bytes = found.size() * sizeof(int);
		if (bytes && write(fd, found.data(), bytes) != static_cast<ssize_t>(bytes))
			_exit(1);
	});
	std::vector<int> found(all.size() / sizeof(int));
	if (!found.empty())
		std::memcpy(found.data(), all.data(), found.size() * sizeof(int));
	return found;
}

struct SearchCase {
	std::string what;
	const char *locale, *charset;
	std::string text;
	std::vector<std::string> names;
	std::vector<int> found;
	const char *thenCharset = nullptr;
};

class NameSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(NameSearch, FindsTheNamesAsShown)
{
	const SearchCase &c = GetParam();
	EXPECT_EQ(Found(c.locale, c.charset, c.text, c.names, c.thenCharset), c.found);
}

/* CP437: ñ 0xa4, Ñ 0xa5; ü 0x81, Ü 0x9a; ö 0x94, Ö 0x99; Ä 0x8e; ß 0xe1. */
const std::vector<std::string> kSpanish = {"Nu\xa4" "ez", "JOS\x90 NU\xa5" "EZ", "Nunez",
					   "Pe\xa4" "a"};
const std::vector<std::string> kGerman = {"M\x81ller", "M\x9aLLER", "J\x94rg Wei\xe1",
					  "J\x99RG", "Stra\xe1" "e", "Strasse", "\x8erger"};
/* CP866: Иван Петров, ИВАН ПЕТРОВ, Ёлкин, ёлкин, and Latin letters. */
const std::vector<std::string> kRussian = {"\x88\xa2\xa0\xad \x8f\xa5\xe2\xe0\xae\xa2",
					   "\x88\x82\x80\x8d \x8f\x85\x92\x90\x8e\x82",
					   "\xf0\xab\xaa\xa8\xad", "\xf1\xab\xaa\xa8\xad", "Ivan Petrov"};

std::string Many(const std::string &s, int n)
{
	return Times(s, n);
}

INSTANTIATE_TEST_SUITE_P(Charset, NameSearch, testing::Values(
	SearchCase{"Spanish as typed", "C.UTF-8", "cp437", "Nuñez", kSpanish, {0, 1}},
	SearchCase{"Spanish in small letters finds capitals", "C.UTF-8", "cp437", "nuñez", kSpanish,
		   {0, 1}},
	SearchCase{"Spanish in capitals finds small letters", "C.UTF-8", "cp437", "NUÑEZ", kSpanish,
		   {0, 1}},
	SearchCase{"a capital letter beyond ASCII alone", "C.UTF-8", "cp437", "Ñ", kSpanish, {0, 1, 3}},
	SearchCase{"an accented capital and ASCII together", "C.UTF-8", "cp437", "josé nu", kSpanish,
		   {1}},
	SearchCase{"the name's own byte is no text in UTF-8", "C.UTF-8", "cp437", "Nu\xa4" "ez",
		   kSpanish, {-1}},
	SearchCase{"German umlauts in either case", "C.UTF-8", "cp437", "müller", kGerman, {0, 1}},
	SearchCase{"a capital umlaut finds the small one", "C.UTF-8", "cp437", "JÖRG", kGerman, {2, 3}},
	SearchCase{"sharp s finds itself", "C.UTF-8", "cp437", "weiß", kGerman, {2}},
	SearchCase{"sharp s is not ss", "C.UTF-8", "cp437", "straße", kGerman, {4}},
	SearchCase{"ss is not sharp s", "C.UTF-8", "cp437", "STRASSE", kGerman, {5}},
	SearchCase{"a capital umlaut first", "C.UTF-8", "cp437", "ärger", kGerman, {6}},
	SearchCase{"Cyrillic in small letters", "C.UTF-8", "cp866", "иван", kRussian, {0, 1}},
	SearchCase{"Cyrillic in capitals", "C.UTF-8", "cp866", "ПЕТРОВ", kRussian, {0, 1}},
	SearchCase{"Cyrillic io in either case", "C.UTF-8", "cp866", "Ё", kRussian, {2, 3}},
	SearchCase{"Cyrillic is not its Latin look-alike", "C.UTF-8", "cp866", "Ivan", kRussian, {4}},
	SearchCase{"Cyrillic names read as cp437 are other letters", "C.UTF-8", "cp437", "иван",
		   kRussian, {}},
	SearchCase{"the set changed after the search was made", "C.UTF-8", "cp437", "иван", kRussian,
		   {0, 1}, "cp866"},
	SearchCase{"latin1", "C.UTF-8", "latin1", "josé", {"JOS\xc9", "Jos\xe9", "Jose"}, {0, 1}},
	SearchCase{"cp850", "C.UTF-8", "cp850", "ñandú", {"\xa5" "and\xa3", "\xa5" "AND\xe9", "Nandu"},
		   {0, 1}},
	SearchCase{"UTF-8 names", "C.UTF-8", "utf-8", "josé", {"JOS\xc3\x89", "Jos\xc3\xa9", "Jose"},
		   {0, 1}},
	SearchCase{"an ill-formed UTF-8 name as it is shown", "C.UTF-8", "utf-8", "jos\xef\xbf\xbd",
		   {"Jos\xff", "Jose"}, {0}},
	SearchCase{"a control character as the space it is shown as", "C.UTF-8", "cp437", "jose perez",
		   {"Jose\tPerez", "Jose Perez", "JosePerez"}, {0, 1}},
	SearchCase{"ASCII brackets do not fold to braces", "C.UTF-8", "cp437", "[ru]",
		   {"Ivan [RU]", "Ivan {RU}"}, {0}},
	SearchCase{"in the C locale the text is read as UTF-8", "C", "cp437", "nuñez", kSpanish, {0, 1}},
	SearchCase{"a locale not installed is the C locale", "xx_XX.UTF-8", "cp866", "иван", kRussian,
		   {0, 1}},
	SearchCase{"ill-formed UTF-8 in the C locale", "C", "cp437", "Nu\xa4" "ez", kSpanish, {-1}},
	SearchCase{"eighty characters of two bytes each fill the field", "C.UTF-8", "cp437",
		   Many("ñ", 80), {Many("\xa5", 80), Many("\xa4", 79)}, {0}},
	SearchCase{"eighty-one characters are more than a name holds", "C.UTF-8", "cp437",
		   Many("ñ", 81), {Many("\xa5", 80)}, {-1}},
	SearchCase{"eighty-one ASCII letters too", "C.UTF-8", "cp437", std::string(81, 'a'),
		   {std::string(80, 'a')}, {-1}}),
	ByWhat());

/* A text with no letter beyond ASCII finds what the bytes' search finds
 * in ASCII names, whatever the set. */
TEST(NameSearch, AnAsciiTextInAsciiNamesAsTheBytesFindIt)
{
	const std::vector<std::string> names = {"Juan Garcia", "JUAN GARCIA", "juan", "Garcia, Juan",
						"J u a n", ""};
	for (const char *cs : kCharsets)
		EXPECT_EQ(Found("C.UTF-8", cs, "jUaN", names), (std::vector<int>{0, 1, 2, 3})) << cs;
}

} // namespace
