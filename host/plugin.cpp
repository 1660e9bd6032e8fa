/*
 * Reads a file's ELF headers and its dynamic symbol table, looking for
 * the plug-in entry as the loader's dlsym would find it.  Every offset
 * and size is cut to the file's size and to a limit of its own, and each
 * table is read whole or in large pieces, once: whatever a file holds, it
 * is judged in a few reads.
 */
#include "plugin.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "regular_file.h"
#include "sdk.h"

namespace {

#if defined(__x86_64__)
const int kMachine = EM_X86_64;
#elif defined(__aarch64__)
const int kMachine = EM_AARCH64;
#else
#error "which ELF machine is this?"
#endif

/*
 * Far past any plug-in: a larger table is read only this far (the section
 * table needs no limit, its 16-bit count keeps it within 4 MiB).
 */
const uint64_t kMaxSymbols = 1 << 20;
const uint64_t kMaxNames = 16 << 20;

/* Symbols read at a time, with their version indexes. */
const size_t kSymbolsARead = 512;

/* A version index's bit for "not the default version": dlsym passes it over. */
const Elf64_Half kVersymHidden = 0x8000;

struct Image {
	int fd;
	uint64_t size;
	int error;   /* errno of a read that failed, 0 while none has */
	~Image()
	{
		if (fd >= 0)
			close(fd);
	}
};

/* n bytes at off, all of them inside the file. */
bool At(Image &f, uint64_t off, void *buf, size_t n)
{
	if (off > f.size || n > f.size - off)
		return false;
	int error;
	size_t got = ReadAt(f.fd, buf, n, static_cast<int64_t>(off), error);
	if (error != 0)
		f.error = error;
	/* Short with no error: the file shrank under the check; what is gone is not there. */
	return got == n;
}

/* How many of the size bytes at off are in the file, at most cap. */
uint64_t InFile(const Image &f, uint64_t off, uint64_t size, uint64_t cap)
{
	if (off >= f.size)
		return 0;
	uint64_t n = f.size - off;
	if (size < n)
		n = size;
	return n < cap ? n : cap;
}

PluginCheck Refuse(char *why, size_t cap, const char *text, PluginCheck result = kNoPlugin)
{
	std::snprintf(why, cap, "%s", text);
	return result;
}

bool HeaderFits(const Elf64_Ehdr &h)
{
	return std::memcmp(h.e_ident, ELFMAG, SELFMAG) == 0 &&
	       h.e_ident[EI_CLASS] == ELFCLASS64 && h.e_ident[EI_DATA] == ELFDATA2LSB &&
	       h.e_type == ET_DYN && h.e_machine == kMachine;
}

/* What dlsym takes of a symbol of any name, versions apart. */
bool Findable(const Elf64_Sym &s)
{
	int bind = ELF64_ST_BIND(s.st_info), seen = ELF64_ST_VISIBILITY(s.st_other);
	return s.st_shndx != SHN_UNDEF && s.st_value != 0 && ELF64_ST_TYPE(s.st_info) == STT_FUNC &&
	       (bind == STB_GLOBAL || bind == STB_WEAK) &&
	       (seen == STV_DEFAULT || seen == STV_PROTECTED);
}

/* Whether the name at off of the n bytes of names is the entry's, NUL and all. */
bool EntryName(const char *names, uint64_t n, uint64_t off)
{
	return off < n && n - off >= sizeof PEX_ENTRY_NAME &&
	       std::memcmp(names + off, PEX_ENTRY_NAME, sizeof PEX_ENTRY_NAME) == 0;
}

/* The file's section headers that it has whole, read at once; 0 on none. */
unsigned ReadSections(Image &f, const Elf64_Ehdr &h, std::unique_ptr<Elf64_Shdr[]> &table)
{
	uint64_t n = InFile(f, h.e_shoff, uint64_t{h.e_shnum} * sizeof(Elf64_Shdr), UINT64_MAX) /
		     sizeof(Elf64_Shdr);
	if (n == 0)
		return 0;
	table.reset(new (std::nothrow) Elf64_Shdr[n]);
	if (!table || !At(f, h.e_shoff, table.get(), n * sizeof(Elf64_Shdr)))
		return 0;
	return static_cast<unsigned>(n);
}

/*
 * Whether the symbols of syms, named in names and versioned by versions
 * (a null header when there are no versions), hold an entry that
 * dlsym(handle, PEX_ENTRY_NAME) would return.  One without a version, or
 * of the base version, is it; else it must be the only one of a version
 * not hidden.  A hidden one never counts, not even of the base version,
 * which the loader would take but no linker makes.  Only the symbols and
 * names inside the file count, and a symbol past the end of its version
 * table has none to count by.
 */
bool DefinesEntry(Image &f, const Elf64_Shdr &syms, const Elf64_Shdr &names,
		  const Elf64_Shdr &versions)
{
	bool versioned = versions.sh_type == SHT_GNU_versym;
	uint64_t n = InFile(f, syms.sh_offset, syms.sh_size, kMaxSymbols * sizeof(Elf64_Sym)) /
		     sizeof(Elf64_Sym);
	uint64_t indexed = versioned ? InFile(f, versions.sh_offset, versions.sh_size,
					      kMaxSymbols * sizeof(Elf64_Half)) / sizeof(Elf64_Half)
				     : 0;
	uint64_t named = InFile(f, names.sh_offset, names.sh_size, kMaxNames);
	std::unique_ptr<char[]> name(new (std::nothrow) char[named]);
	if (!name || !At(f, names.sh_offset, name.get(), named))
		return false;

	unsigned versionsSeen = 0;
	for (uint64_t from = 0; from < n; from += kSymbolsARead) {
		Elf64_Sym s[kSymbolsARead];
		Elf64_Half v[kSymbolsARead];
		uint64_t count = n - from < kSymbolsARead ? n - from : kSymbolsARead;
		uint64_t withVersion = indexed > from ? indexed - from : 0;
		if (withVersion > count)
			withVersion = count;
		if (!At(f, syms.sh_offset + from * sizeof s[0], s, count * sizeof s[0]) ||
		    (withVersion > 0 &&
		     !At(f, versions.sh_offset + from * sizeof v[0], v, withVersion * sizeof v[0])))
			return false;
		for (uint64_t i = 0; i < count; i++) {
			if (!Findable(s[i]) || !EntryName(name.get(), named, s[i].st_name))
				continue;
			if (!versioned)
				return true;
			if (i >= withVersion || (v[i] & kVersymHidden) != 0)
				continue;
			if (v[i] <= VER_NDX_GLOBAL)
				return true;
			versionsSeen++;
		}
	}
	return versionsSeen == 1;
}

/* The entry found in the first dynamic symbol table, with its names and versions. */
bool FindEntry(Image &f, const Elf64_Shdr *table, unsigned n)
{
	unsigned syms = 0;
	while (syms < n && table[syms].sh_type != SHT_DYNSYM)
		syms++;
	if (syms == n || table[syms].sh_entsize != sizeof(Elf64_Sym) || table[syms].sh_link >= n)
		return false;
	Elf64_Shdr versions = {};
	for (unsigned i = 0; i < n; i++)
		if (table[i].sh_type == SHT_GNU_versym && table[i].sh_link == syms) {
			versions = table[i];
			break;
		}
	return DefinesEntry(f, table[syms], table[table[syms].sh_link], versions);
}

/* Why the file is no plug-in, or nullptr when it is one. */
const char *Fault(Image &f)
{
	Elf64_Ehdr h;
	if (!At(f, 0, &h, sizeof h) || !HeaderFits(h))
		return "not a shared object of this machine";
	if (h.e_shentsize != sizeof(Elf64_Shdr))
		return "no section table to find its entry in";
	std::unique_ptr<Elf64_Shdr[]> table;
	unsigned n = ReadSections(f, h, table);
	if (!FindEntry(f, table.get(), n))
		return "it has no " PEX_ENTRY_NAME " entry";
	return nullptr;
}

} // namespace

PluginCheck CheckPlugin(const char *path, char *why, size_t cap)
{
	int notOpen;
	Image f = {OpenRegular(path, notOpen), 0, 0};
	if (f.fd < 0)
		return Refuse(why, cap, WhyNotOpen(notOpen), kUnreadable);
	struct stat st;
	if (fstat(f.fd, &st) != 0)
		return Refuse(why, cap, std::strerror(errno), kUnreadable);
	f.size = static_cast<uint64_t>(st.st_size);

	const char *fault = Fault(f);
	/* A read that failed says nothing of what the file is. */
	if (f.error != 0)
		return Refuse(why, cap, std::strerror(f.error), kUnreadable);
	if (fault)
		return Refuse(why, cap, fault);
	return kIsPlugin;
}
