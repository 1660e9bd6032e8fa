/*
 * pexhost's plug-in check (host/plugin.cpp): ELF files made here, symbol
 * by symbol, that dlsym would or would not find an entry in; files built
 * to make a check that reads piece by piece, or trusts a size, take hours;
 * the plug-ins the toolchain builds; and through pexhost, a plug-in whose
 * only entry is a hidden version, which must be refused before anything
 * of it runs.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fuzz/memfile.h"
#include "plugin.h"
#include "run_program.h"

namespace {

#if defined(__x86_64__)
const Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
const Elf64_Half kMachine = EM_AARCH64;
#else
#error "which ELF machine is this?"
#endif

const std::string kNoEntry = "it has no pex_main entry";
const std::string kNoObject = "not a shared object of this machine";

/* The names of a made plug-in: its entry's at 1, others after. */
const std::string kNames("\0pex_main\0pex_main2\0other", 26);
const Elf64_Word kEntry = 1, kLonger = 10, kOther = 20;

template <class T> T Get(const std::string &file, uint64_t off)
{
	T t;
	std::memcpy(&t, file.data() + off, sizeof t);
	return t;
}

template <class T> void Put(std::string &file, uint64_t off, const T &t)
{
	std::memcpy(&file[off], &t, sizeof t);
}

template <class T> std::string Bytes(const std::vector<T> &v)
{
	return std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T));
}

struct Section {
	Elf64_Word type;
	std::string bytes;
	Elf64_Word link;
	Elf64_Xword entsize;
};

Elf64_Ehdr Header(Elf64_Off shoff, Elf64_Half shnum)
{
	Elf64_Ehdr h = {};
	std::memcpy(h.e_ident, ELFMAG, SELFMAG);
	h.e_ident[EI_CLASS] = ELFCLASS64;
	h.e_ident[EI_DATA] = ELFDATA2LSB;
	h.e_ident[EI_VERSION] = EV_CURRENT;
	h.e_type = ET_DYN;
	h.e_machine = kMachine;
	h.e_version = EV_CURRENT;
	h.e_ehsize = sizeof h;
	h.e_shoff = shoff;
	h.e_shentsize = sizeof(Elf64_Shdr);
	h.e_shnum = shnum;
	return h;
}

/*
 * A shared object of this machine: the header, the sections' bytes one
 * after another, then the section table, with the null section first (so
 * sections[i] is section i + 1).
 */
std::string Elf(const std::vector<Section> &sections)
{
	std::string file(sizeof(Elf64_Ehdr), '\0');
	std::vector<Elf64_Shdr> table(1);
	for (const Section &s : sections) {
		file.resize((file.size() + 7) & ~size_t{7});
		Elf64_Shdr h = {};
		h.sh_type = s.type;
		h.sh_offset = file.size();
		h.sh_size = s.bytes.size();
		h.sh_link = s.link;
		h.sh_entsize = s.entsize;
		h.sh_addralign = 8;
		table.push_back(h);
		file += s.bytes;
	}
	file.resize((file.size() + 7) & ~size_t{7});
	Put(file, 0, Header(file.size(), static_cast<Elf64_Half>(table.size())));
	return file + Bytes(table);
}

Elf64_Sym Sym(Elf64_Word name = kEntry, unsigned char bind = STB_GLOBAL,
	      unsigned char type = STT_FUNC, unsigned char visibility = STV_DEFAULT,
	      Elf64_Section shndx = 1, Elf64_Addr value = 0x1000)
{
	Elf64_Sym s = {};
	s.st_name = name;
	s.st_info = ELF64_ST_INFO(bind, type);
	s.st_other = visibility;
	s.st_shndx = shndx;
	s.st_value = value;
	s.st_size = 16;
	return s;
}

/*
 * A plug-in as the linker lays one out: code, the dynamic symbols (the
 * null one first), their names, and when there are versions, the version
 * table (0 for the null symbol first).  filler sections of fillerType
 * come before them all.
 */
std::string Plugin(const std::vector<Elf64_Sym> &syms, const std::vector<Elf64_Half> &versions = {},
		   const std::string &names = kNames, unsigned filler = 0,
		   Elf64_Word fillerType = SHT_SYMTAB)
{
	std::vector<Elf64_Sym> dynsym(1, Elf64_Sym{});
	dynsym.insert(dynsym.end(), syms.begin(), syms.end());
	std::vector<Section> s(filler, Section{fillerType, "", 0, sizeof(Elf64_Sym)});
	Elf64_Word dynsymAt = filler + 2;
	s.push_back({SHT_PROGBITS, std::string(16, '\xc3'), 0, 0});
	s.push_back({SHT_DYNSYM, Bytes(dynsym), dynsymAt + 1, sizeof(Elf64_Sym)});
	s.push_back({SHT_STRTAB, names, 0, 0});
	if (!versions.empty()) {
		std::vector<Elf64_Half> v(1, 0);
		v.insert(v.end(), versions.begin(), versions.end());
		s.push_back({SHT_GNU_versym, Bytes(v), dynsymAt, sizeof(Elf64_Half)});
	}
	return Elf(s);
}

/* Section i's header, changed by edit. */
template <class F> std::string EditSection(std::string file, unsigned i, F edit)
{
	uint64_t at = Get<Elf64_Ehdr>(file, 0).e_shoff + i * sizeof(Elf64_Shdr);
	Elf64_Shdr s = Get<Elf64_Shdr>(file, at);
	edit(s);
	Put(file, at, s);
	return file;
}

template <class F> std::string EditHeader(std::string file, F edit)
{
	Elf64_Ehdr h = Get<Elf64_Ehdr>(file, 0);
	edit(h);
	Put(file, 0, h);
	return file;
}

/* The check of path, with its reason ("" for a plug-in). */
struct Verdict {
	PluginCheck result;
	std::string why;
};

Verdict Check(const char *path)
{
	char why[128];
	std::memset(why, 0, sizeof why);
	PluginCheck r = CheckPlugin(path, why, sizeof why);
	return {r, why};
}

Verdict CheckBytes(const std::string &file)
{
	static MemFile m = MakeMemFile("plugin");
	Fill(m, file.data(), file.size());
	return Check(m.path);
}

struct Case {
	const char *what;
	std::string file;
	PluginCheck result;
	std::string why;
};

void ExpectVerdicts(const std::vector<Case> &cases)
{
	for (const Case &c : cases) {
		Verdict v = CheckBytes(c.file);
		EXPECT_EQ(v.result, c.result) << c.what;
		EXPECT_EQ(v.why, c.why) << c.what;
	}
}

/* What dlsym takes as the entry, symbol by symbol and version by version. */
TEST(PluginCheck, EntryAsDlsymFindsIt)
{
	const Elf64_Half hidden = 0x8000;
	ExpectVerdicts({
		{"an entry", Plugin({Sym(kOther), Sym()}), kIsPlugin, ""},
		{"a weak entry", Plugin({Sym(kEntry, STB_WEAK)}), kIsPlugin, ""},
		{"a protected entry", Plugin({Sym(kEntry, STB_GLOBAL, STT_FUNC, STV_PROTECTED)}),
		 kIsPlugin, ""},
		{"an entry of the base version", Plugin({Sym()}, {VER_NDX_GLOBAL}), kIsPlugin, ""},
		{"an entry of its only version", Plugin({Sym()}, {2}), kIsPlugin, ""},
		{"the default version beside a hidden one",
		 Plugin({Sym(), Sym()}, {hidden | 2, 3}), kIsPlugin, ""},
		{"an entry of a hidden version only", Plugin({Sym()}, {hidden | 2}), kNoPlugin, kNoEntry},
		{"the base version hidden", Plugin({Sym()}, {hidden | VER_NDX_GLOBAL}), kNoPlugin,
		 kNoEntry},
		/* dlsym will not choose between them. */
		{"two versions, neither hidden", Plugin({Sym(), Sym()}, {2, 3}), kNoPlugin, kNoEntry},
		{"an entry past the end of the version table", Plugin({Sym(kOther), Sym()}, {1}),
		 kNoPlugin, kNoEntry},
		{"an undefined entry", Plugin({Sym(kEntry, STB_GLOBAL, STT_FUNC, STV_DEFAULT, SHN_UNDEF)}),
		 kNoPlugin, kNoEntry},
		{"an entry at address 0", Plugin({Sym(kEntry, STB_GLOBAL, STT_FUNC, STV_DEFAULT, 1, 0)}),
		 kNoPlugin, kNoEntry},
		{"a local entry", Plugin({Sym(kEntry, STB_LOCAL)}), kNoPlugin, kNoEntry},
		{"an entry that is data", Plugin({Sym(kEntry, STB_GLOBAL, STT_OBJECT)}), kNoPlugin,
		 kNoEntry},
		{"an entry of no type", Plugin({Sym(kEntry, STB_GLOBAL, STT_NOTYPE)}), kNoPlugin,
		 kNoEntry},
		{"a hidden entry", Plugin({Sym(kEntry, STB_GLOBAL, STT_FUNC, STV_HIDDEN)}), kNoPlugin,
		 kNoEntry},
		{"an internal entry", Plugin({Sym(kEntry, STB_GLOBAL, STT_FUNC, STV_INTERNAL)}),
		 kNoPlugin, kNoEntry},
		{"a longer name", Plugin({Sym(kLonger)}), kNoPlugin, kNoEntry},
		{"the name cut by the end of the names",
		 Plugin({Sym()}, {}, std::string("\0pex_main", 9)), kNoPlugin, kNoEntry},
		{"a name past the names", Plugin({Sym(static_cast<Elf64_Word>(kNames.size()))}),
		 kNoPlugin, kNoEntry},
	});
}

/* Where the entry's tables are, and what the headers say of them. */
TEST(PluginCheck, TablesAsTheHeadersPlaceThem)
{
	const std::string good = Plugin({Sym()}, {1});
	const std::string twoTables =
		Elf({{SHT_DYNSYM, Bytes(std::vector<Elf64_Sym>{{}, Sym(kOther)}), 3, sizeof(Elf64_Sym)},
		     {SHT_DYNSYM, Bytes(std::vector<Elf64_Sym>{{}, Sym()}), 3, sizeof(Elf64_Sym)},
		     {SHT_STRTAB, kNames, 0, 0}});
	const std::string staticOnly =
		Elf({{SHT_SYMTAB, Bytes(std::vector<Elf64_Sym>{{}, Sym()}), 2, sizeof(Elf64_Sym)},
		     {SHT_STRTAB, kNames, 0, 0}});
	/* Sections 2 to 4: the symbols, their names, their versions. */
	auto huge = [](Elf64_Shdr &s) { s.sh_size = UINT64_MAX; };
	auto far = [](Elf64_Shdr &s) { s.sh_offset = UINT64_MAX - 8; };
	ExpectVerdicts({
		{"the entry in a second dynamic symbol table", twoTables, kNoPlugin, kNoEntry},
		{"the entry in the static symbol table only", staticOnly, kNoPlugin, kNoEntry},
		{"symbols of another size",
		 EditSection(good, 2, [](Elf64_Shdr &s) { s.sh_entsize = sizeof(Elf32_Sym); }),
		 kNoPlugin, kNoEntry},
		{"names in a section past the table",
		 EditSection(good, 2, [](Elf64_Shdr &s) { s.sh_link = 5; }), kNoPlugin, kNoEntry},
		/* A size past the file's end: what the file has is read. */
		{"symbols of a huge size", EditSection(good, 2, huge), kIsPlugin, ""},
		{"names of a huge size", EditSection(good, 3, huge), kIsPlugin, ""},
		{"versions of a huge size", EditSection(good, 4, huge), kIsPlugin, ""},
		{"a table of 65,535 sections, 5 of them in the file",
		 EditHeader(good, [](Elf64_Ehdr &h) { h.e_shnum = 65535; }), kIsPlugin, ""},
		{"symbols past the file's end", EditSection(good, 2, far), kNoPlugin, kNoEntry},
		{"names past the file's end", EditSection(good, 3, far), kNoPlugin, kNoEntry},
		{"versions past the file's end", EditSection(good, 4, far), kNoPlugin, kNoEntry},
		{"a section table past the file's end",
		 EditHeader(good, [](Elf64_Ehdr &h) { h.e_shoff = UINT64_MAX - 64; }), kNoPlugin,
		 kNoEntry},
		{"no section table", EditHeader(good, [](Elf64_Ehdr &h) { h.e_shnum = 0; }), kNoPlugin,
		 kNoEntry},
		{"section headers of another size",
		 EditHeader(good, [](Elf64_Ehdr &h) { h.e_shentsize = sizeof(Elf32_Shdr); }), kNoPlugin,
		 "no section table to find its entry in"},
		{"a program", EditHeader(good, [](Elf64_Ehdr &h) { h.e_type = ET_EXEC; }), kNoPlugin,
		 kNoObject},
		{"another machine", EditHeader(good, [](Elf64_Ehdr &h) { h.e_machine = EM_S390; }),
		 kNoPlugin, kNoObject},
		{"32-bit", EditHeader(good, [](Elf64_Ehdr &h) { h.e_ident[EI_CLASS] = ELFCLASS32; }),
		 kNoPlugin, kNoObject},
		{"big-endian", EditHeader(good, [](Elf64_Ehdr &h) { h.e_ident[EI_DATA] = ELFDATA2MSB; }),
		 kNoPlugin, kNoObject},
		{"a header cut short", good.substr(0, sizeof(Elf64_Ehdr) - 1), kNoPlugin, kNoObject},
		{"an empty file", "", kNoPlugin, kNoObject},
	});
}

/*
 * Files on which a check that reads symbol by symbol, or table after
 * table, takes hours: the tests' TIMEOUT stops it.
 */
TEST(PluginCheck, TablesOfAnySizeAreJudgedAtOnce)
{
	/* Every one of 65,535 sections a dynamic symbol table over the whole file. */
	std::vector<Elf64_Shdr> table(65535);
	for (unsigned i = 0; i < table.size(); i++) {
		Elf64_Shdr &s = table[i];
		s.sh_type = SHT_DYNSYM;
		s.sh_size = sizeof(Elf64_Ehdr) + table.size() * sizeof s;
		s.sh_link = i;
		s.sh_entsize = sizeof(Elf64_Sym);
	}
	std::string garbage(sizeof(Elf64_Ehdr), '\0');
	Put(garbage, 0, Header(sizeof(Elf64_Ehdr), 65535));
	garbage += Bytes(table);

	ExpectVerdicts({
		{"65,535 dynamic symbol tables over garbage", garbage, kNoPlugin, kNoEntry},
		{"65,530 static symbol tables before the dynamic one",
		 Plugin({Sym()}, {}, kNames, 65530), kIsPlugin, ""},
		{"65,530 sections of versions before the dynamic symbols",
		 Plugin({Sym()}, {}, kNames, 65530, SHT_GNU_versym), kIsPlugin, ""},
	});
}

/* A file of 4 GiB, all but its headers a hole: its one symbol table spans it. */
TEST(PluginCheck, SparseFileOfOneHugeSymbolTable)
{
	const uint64_t size = uint64_t{4} << 30;
	const uint64_t shoff = size - 3 * sizeof(Elf64_Shdr);
	std::vector<Elf64_Shdr> table(3);
	table[1].sh_type = SHT_DYNSYM;
	table[1].sh_offset = sizeof(Elf64_Ehdr);
	table[1].sh_size = shoff - sizeof(Elf64_Ehdr);
	table[1].sh_link = 2;
	table[1].sh_entsize = sizeof(Elf64_Sym);
	table[2] = table[1];
	table[2].sh_type = SHT_STRTAB;
	table[2].sh_entsize = 0;
	Elf64_Ehdr h = Header(shoff, 3);

	/* A memfd: sparse where nothing is written, and gone with the test. */
	MemFile m = MakeMemFile("sparse");
	std::string tail = Bytes(table);
	ASSERT_EQ(ftruncate(m.fd, static_cast<off_t>(size)), 0);
	ASSERT_EQ(pwrite(m.fd, &h, sizeof h, 0), static_cast<ssize_t>(sizeof h));
	ASSERT_EQ(pwrite(m.fd, tail.data(), tail.size(), static_cast<off_t>(shoff)),
		  static_cast<ssize_t>(tail.size()));
	struct stat st;
	ASSERT_EQ(fstat(m.fd, &st), 0);
	ASSERT_EQ(static_cast<uint64_t>(st.st_size), size);
	ASSERT_LT(st.st_blocks * 512, 1 << 20) << "the file is not sparse";

	Verdict v = Check(m.path);
	close(m.fd);
	EXPECT_EQ(v.result, kNoPlugin);
	EXPECT_EQ(v.why, kNoEntry);
}

/* What the toolchain builds: the plug-ins of this build, and the versioned one both ways. */
TEST(PluginCheck, BuiltPlugins)
{
	const struct {
		const char *path;
		PluginCheck result;
		std::string why;
	} cases[] = {
		{ZELGAPEX, kIsPlugin, ""},
		{PROBE_PLUGIN, kIsPlugin, ""},
		{DEFAULT_ENTRY_PLUGIN, kIsPlugin, ""},
		{HIDDEN_ENTRY_PLUGIN, kNoPlugin, kNoEntry},
		{PEXHOST_BIN, kNoPlugin, kNoEntry},
	};
	for (const auto &c : cases) {
		Verdict v = Check(c.path);
		EXPECT_EQ(v.result, c.result) << c.path;
		EXPECT_EQ(v.why, c.why) << c.path;
	}
}

/* A read that fails is no verdict on the file (a sysfs file that refuses to be read). */
TEST(PluginCheck, ReadErrorIsUnreadable)
{
	const char *path = "/sys/class/net/lo/speed";
	struct stat st;
	if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 64 || access(path, R_OK) != 0)
		GTEST_SKIP() << "no " << path << " here";
	char b;
	int fd = open(path, O_RDONLY);
	ASSERT_GE(fd, 0);
	int error = pread(fd, &b, 1, 0) < 0 ? errno : 0;
	close(fd);
	if (error == 0)
		GTEST_SKIP() << path << " reads here";
	Verdict v = Check(path);
	EXPECT_EQ(v.result, kUnreadable);
	EXPECT_EQ(v.why, std::strerror(error));
}

/*
 * Through pexhost: the plug-in whose entry is a hidden version is refused
 * and its constructor never runs; with the entry the default version it
 * runs, constructor first.
 */
TEST(PluginCheck, HiddenEntryRunsNothing)
{
	Ran hidden = RunProgram(Checked({PEXHOST_BIN, HIDDEN_ENTRY_PLUGIN}), "");
	EXPECT_EQ(hidden.err, std::string("pexhost: ") + HIDDEN_ENTRY_PLUGIN +
				      " is not a plug-in: it has no pex_main entry\n");
	EXPECT_EQ(hidden.out, "");
	EXPECT_EQ(hidden.status, 66);

	/* What the host says after loading it is not this test's. */
	Ran shown = RunProgram(Checked({PEXHOST_BIN, DEFAULT_ENTRY_PLUGIN}), "");
	EXPECT_EQ(shown.err.compare(0, 16, "constructor ran\n"), 0) << shown.err;
	EXPECT_EQ(shown.out, "");
	EXPECT_EQ(shown.status, 7);
}

} // namespace
