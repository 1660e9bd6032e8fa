/*
 * A host's table of functions, filled in one place: the functions it
 * provides, each put at its number with the type sdk.h gives it, and at
 * every other number a function that reports that number when called.
 * The stand-in host and the tests' recording host both fill theirs so.
 */
#ifndef ZELGA_PEX_HOST_TABLE_H
#define ZELGA_PEX_HOST_TABLE_H

#include <utility>

#include "sdk.h"

/* What a host provides, in the order of the function numbers. */
struct HostServices {
	HostMulFn *mul;
	HostDivFn *div;
	HostOpenFn *open;
	HostSeekFn *seek;
	HostTellFn *tell;
	HostCloseFn *close;
	HostPutCharFn *putChar;
	HostReadFn *read;
	HostPrintFn *print;
	HostFormatFn *format;
	HostToIntFn *toInt;
	HostAppendFn *append;
	HostLengthFn *length;
	HostUpperFn *upper;
	HostSetColorFn *setColor;
	HostWaitKeyFn *waitKey;
	HostChooseKeyFn *chooseKey;
	HostGetTextFn *getText;
};

namespace host_table {

template <void (*Report)(int), int N> void Missing()
{
	Report(N);
}

template <void (*Report)(int), int... N>
void FillMissing(HostFunction table[], std::integer_sequence<int, N...>)
{
	((table[N] = Missing<Report, N>), ...);
}

template <class Fn> HostFunction Entry(Fn *f)
{
	return reinterpret_cast<HostFunction>(f);
}

} // namespace host_table

/* Report(n) is called for a function n that s does not provide. */
template <void (*Report)(int)>
void FillHostTable(HostFunction table[kHostFunctions], const HostServices &s)
{
	using host_table::Entry;
	host_table::FillMissing<Report>(table, std::make_integer_sequence<int, kHostFunctions>());
	table[kHostMul] = Entry(s.mul);
	table[kHostDiv] = Entry(s.div);
	table[kHostOpen] = Entry(s.open);
	table[kHostSeek] = Entry(s.seek);
	table[kHostTell] = Entry(s.tell);
	table[kHostClose] = Entry(s.close);
	table[kHostPutChar] = Entry(s.putChar);
	table[kHostRead] = Entry(s.read);
	table[kHostPrint] = Entry(s.print);
	table[kHostFormat] = Entry(s.format);
	table[kHostToInt] = Entry(s.toInt);
	table[kHostAppend] = Entry(s.append);
	table[kHostLength] = Entry(s.length);
	table[kHostUpper] = Entry(s.upper);
	table[kHostSetColor] = Entry(s.setColor);
	table[kHostWaitKey] = Entry(s.waitKey);
	table[kHostChooseKey] = Entry(s.chooseKey);
	table[kHostGetText] = Entry(s.getText);
}

#endif
