/*
 * Sixteen bytes looked at at once, for the names and texts the programs
 * copy a million times (the call line, the rows, pexhost's screen): in
 * one vector register where the machine has one (GCC's and Clang's
 * vector types), and the bytes a test marks handed over as bits, found
 * without a loop over the bytes.
 */
#ifndef ZELGA_UNIX_SIXTEEN_H
#define ZELGA_UNIX_SIXTEEN_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

typedef unsigned char Bytes __attribute__((vector_size(16)));
enum : size_t { kStep = sizeof(Bytes) };

inline Bytes LoadBytes(const void *p)
{
	Bytes c;
	std::memcpy(&c, p, sizeof c);
	return c;
}

/*
 * Bit i set: byte i of a vector test's answer is marked (0xFF for each
 * byte it holds, 0 for the others; of whichever vector type the
 * compiler gives a test of Bytes).  The vector unit hands the answers
 * over as bits at once where there is one.
 */
template <typename Marks>
inline unsigned MarkBits(Marks marked)
{
	static_assert(sizeof marked == kStep, "a test of 16 bytes");
#if defined(__SSE2__)
	__m128i m;
	std::memcpy(&m, &marked, sizeof m);
	return static_cast<unsigned>(_mm_movemask_epi8(m));
#else
	unsigned char b[kStep];
	std::memcpy(b, &marked, sizeof b);
	unsigned bits = 0;
	for (size_t i = 0; i < kStep; i++)
		bits |= static_cast<unsigned>(b[i] & 1) << i;
	return bits;
#endif
}

/* The place of the first byte marked in a vector test's answer, 16 if none is. */
template <typename Marks>
inline size_t FirstMarked(Marks marked)
{
	unsigned bits = MarkBits(marked);
	return bits ? static_cast<size_t>(__builtin_ctz(bits)) : kStep;
}

#endif
