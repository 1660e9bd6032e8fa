/*
 * Sixteen bytes looked at at once, for the names of the rows: in one
 * vector register where the machine has one (GCC's and Clang's vector
 * types, no intrinsics, so the same code builds everywhere), and the
 * first byte a test marks found without a loop over the bytes.
 */
#ifndef ZELGA_REPORTS_SIXTEEN_H
#define ZELGA_REPORTS_SIXTEEN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

typedef unsigned char Bytes __attribute__((vector_size(16)));
enum : size_t { kStep = sizeof(Bytes) };

inline Bytes LoadBytes(const void *p)
{
	Bytes c;
	std::memcpy(&c, p, sizeof c);
	return c;
}

/*
 * The place of the first byte marked in a vector test's answer (0xFF
 * for each byte it holds, 0 for the others; of whichever vector type
 * the compiler gives a test of Bytes), 16 if none is: the answer
 * read as two words, in which the byte first in memory is the lowest on
 * a little-endian host, the highest on a big-endian one.
 */
template <typename Marks>
inline size_t FirstMarked(Marks marked)
{
	static_assert(sizeof marked == kStep, "a test of 16 bytes");
	uint64_t half[2];
	std::memcpy(half, &marked, sizeof half);
	for (size_t h = 0; h < 2; h++) {
		if (half[h] == 0)
			continue;
		int bit = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? __builtin_ctzll(half[h])
								  : __builtin_clzll(half[h]);
		return 8 * h + static_cast<size_t>(bit) / 8;
	}
	return kStep;
}

#endif
