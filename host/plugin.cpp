/*
 * Reads a file's ELF headers and its dynamic symbol table, looking for
 * the plug-in entry, with every offset checked against the file's size.
 */
#include "plugin.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sdk.h"

namespace {

#if defined(__x86_64__)
const int kMachine = EM_X86_64;
#elif defined(__aarch64__)
const int kMachine = EM_AARCH64;
#else
#error "which ELF machine is this?"
#endif

struct Image {
	int fd;
	off_t size;
	~Image()
	{
		if (fd >= 0)
			close(fd);
	}
};

/* n bytes at off, all of them inside the file. */
bool At(const Image &f, uint64_t off, void *buf, size_t n)
{
	if (off > static_cast<uint64_t>(f.size) || n > static_cast<uint64_t>(f.size) - off)
		return false;
	return pread(f.fd, buf, n, static_cast<off_t>(off)) == static_cast<ssize_t>(n);
}

PluginCheck Refuse(char *why, size_t cap, const char *text, PluginCheck result = kNoPlugin)
{
	std::snprintf(why, cap, "%s", text);
	return result;
}

bool HeaderFits(const Elf64_Ehdr &h)
{
	return std::memcmp(h.e_ident, ELFMAG, SELFMAG) == 0 &&
	       h.e_ident[EI_CLASS] == ELFCLASS64 && h.e_ident[EI_DATA] == ELFDATA2LSB;
}

/* Whether the string at off is the entry's name. */
bool NamedEntry(const Image &f, uint64_t off)
{
	char name[sizeof PEX_ENTRY_NAME];
	return At(f, off, name, sizeof name) && std::memcmp(name, PEX_ENTRY_NAME, sizeof name) == 0;
}

bool DefinesEntry(const Image &f, const Elf64_Shdr &syms, const Elf64_Shdr &names)
{
	if (syms.sh_entsize != sizeof(Elf64_Sym))
		return false;
	uint64_t n = syms.sh_size / sizeof(Elf64_Sym);
	for (uint64_t i = 0; i < n; i++) {
		Elf64_Sym s;
		if (!At(f, syms.sh_offset + i * sizeof s, &s, sizeof s))
			return false;
		int bind = ELF64_ST_BIND(s.st_info);
		if (s.st_shndx != SHN_UNDEF && ELF64_ST_TYPE(s.st_info) == STT_FUNC &&
		    (bind == STB_GLOBAL || bind == STB_WEAK) && s.st_name < names.sh_size &&
		    NamedEntry(f, names.sh_offset + s.st_name))
			return true;
	}
	return false;
}

} // namespace

PluginCheck CheckPlugin(const char *path, char *why, size_t cap)
{
	Image f = {open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC), 0};
	struct stat st;
	if (f.fd < 0 || fstat(f.fd, &st) != 0)
		return Refuse(why, cap, std::strerror(errno), kUnreadable);
	if (!S_ISREG(st.st_mode))
		return Refuse(why, cap, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file",
			   kUnreadable);
	f.size = st.st_size;

	Elf64_Ehdr h;
	if (!At(f, 0, &h, sizeof h) || !HeaderFits(h))
		return Refuse(why, cap, "not a shared object of this machine");
	if (h.e_type != ET_DYN || h.e_machine != kMachine)
		return Refuse(why, cap, "not a shared object of this machine");
	if (h.e_shentsize != sizeof(Elf64_Shdr))
		return Refuse(why, cap, "no section table to find its entry in");
	for (unsigned i = 0; i < h.e_shnum; i++) {
		Elf64_Shdr syms, names;
		if (!At(f, h.e_shoff + i * sizeof syms, &syms, sizeof syms))
			break;
		if (syms.sh_type != SHT_DYNSYM)
			continue;
		if (syms.sh_link < h.e_shnum &&
		    At(f, h.e_shoff + syms.sh_link * sizeof names, &names, sizeof names) &&
		    DefinesEntry(f, syms, names))
			return kIsPlugin;
	}
	return Refuse(why, cap, "it has no " PEX_ENTRY_NAME " entry");
}
