/*
 * The plug-in interface between a BBS host and its plug-ins, as Zelga's
 * host and plug-in speak it: the entry the host looks up, the numbers of
 * the host functions in the table it passes, and the type of each.
 *
 * A host fills all 256 entries; a plug-in casts the entry it calls to
 * the type given here.  File positions and counts are 64-bit.  The
 * formatted-output functions take their values as a va_list, so that a
 * plug-in's own variadic functions can hand theirs on.
 */
#ifndef ZELGA_PEX_SDK_H
#define ZELGA_PEX_SDK_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

typedef void (*HostFunction)();

/* The entry: the table, the host-data pointers, the plug-in's arguments. */
extern "C" typedef int PexEntry(const HostFunction *table, void *const *hostData,
				int argc, char **argv);
#define PEX_ENTRY_NAME "pex_main"

enum : int {
	kHostFunctions = 256,

	kHostMul = 0,          /* int64_t (int64_t, int64_t) */
	kHostDiv = 1,          /* int64_t (int64_t dividend, HostDivisor) */
	kHostOpen = 9,         /* void *(const char *path, const char *mode); null: failed */
	kHostSeek = 11,        /* void (void *file, int64_t offset, int origin 0|2) */
	kHostTell = 12,        /* int64_t (void *file) */
	kHostClose = 16,       /* void (void *file) */
	kHostPutChar = 23,     /* void (char) */
	kHostRead = 25,        /* size_t (void *buf, size_t size, size_t count, void *file) */
	kHostPrint = 27,       /* int (const char *fmt, va_list) */
	kHostFormat = 31,      /* int (char *buf, size_t cap, const char *fmt, va_list) */
	kHostToInt = 73,       /* int32_t (const char *) */
	kHostAppend = 91,      /* void (char *dst, const char *src) */
	kHostLength = 105,     /* size_t (const char *) */
	kHostUpper = 112,      /* void (char *) */
	kHostSetColor = 130,   /* void (unsigned char color) */
	kHostWaitKey = 132,    /* void () */
	kHostChooseKey = 133,  /* char (const char *set) */
	kHostGetText = 193,    /* void (const char *section, const char *key, char *buf, size_t cap) */
};

/*
 * The divisor is a type of its own, passed as the int64_t it holds, so
 * that a multiply put in the divide's place, or a divide in the
 * multiply's, does not compile.
 */
enum class HostDivisor : int64_t {};

typedef int64_t HostMulFn(int64_t, int64_t);
typedef int64_t HostDivFn(int64_t dividend, HostDivisor divisor);
typedef void *HostOpenFn(const char *path, const char *mode);
typedef void HostSeekFn(void *file, int64_t offset, int origin);
typedef int64_t HostTellFn(void *file);
typedef void HostCloseFn(void *file);
typedef void HostPutCharFn(char c);
typedef size_t HostReadFn(void *buf, size_t size, size_t count, void *file);
typedef int HostPrintFn(const char *fmt, va_list ap);
typedef int HostFormatFn(char *buf, size_t cap, const char *fmt, va_list ap);
typedef int32_t HostToIntFn(const char *s);
typedef void HostAppendFn(char *dst, const char *src);
typedef size_t HostLengthFn(const char *s);
typedef void HostUpperFn(char *s);
typedef void HostSetColorFn(unsigned char color);
typedef void HostWaitKeyFn();
typedef char HostChooseKeyFn(const char *set);
typedef void HostGetTextFn(const char *section, const char *key, char *buf, size_t cap);

/*
 * The host record, the first host-data pointer: the caller's screen
 * length is the 16-bit little-endian field at byte 562.
 */
enum : size_t { kScreenLengthAt = 0x232, kHostRecordSize = 1024 };

#endif
