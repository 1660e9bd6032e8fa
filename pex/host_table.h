/*
 * A host's table of functions, filled in one place: the functions it
 * provides, each put at its number with the type sdk.h gives it, and at
 * every other number a function that reports that number when called.
 * The stand-in host and the tests' recording host both fill theirs so,
 * naming each function's member of HostServices, whose types keep a
 * function out of any member but its own.
 */
#ifndef ZELGA_PEX_HOST_TABLE_H
#define ZELGA_PEX_HOST_TABLE_H

#include <type_traits>
#include <utility>

#include "sdk.h"

/*
 * What a host provides, in the order of the function numbers; set each
 * member by its name.  A member left null is a function not provided.
 */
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

/* Fn given, not deduced: a member of another type does not compile. */
template <class Fn> void Put(HostFunction table[], int n, Fn *f)
{
	if (f != nullptr)
		table[n] = reinterpret_cast<HostFunction>(f);
}

/* Whether no function of one of the types may be put where another's goes. */
template <class... Fn> struct Apart : std::true_type {};
template <class Fn, class... Rest>
struct Apart<Fn, Rest...>
	: std::bool_constant<(!std::is_convertible<Fn *, Rest *>::value && ...) &&
			     (!std::is_convertible<Rest *, Fn *>::value && ...) &&
			     Apart<Rest...>::value> {};

static_assert(Apart<HostMulFn, HostDivFn, HostOpenFn, HostSeekFn, HostTellFn, HostCloseFn,
		    HostPutCharFn, HostReadFn, HostPrintFn, HostFormatFn, HostToIntFn,
		    HostAppendFn, HostLengthFn, HostUpperFn, HostSetColorFn, HostWaitKeyFn,
		    HostChooseKeyFn, HostGetTextFn>::value,
	      "two host functions of one type: either fits the other's member unseen");

} // namespace host_table

/* Report(n) is called for a function n that s does not provide. */
template <void (*Report)(int)>
void FillHostTable(HostFunction table[kHostFunctions], const HostServices &s)
{
	using host_table::Put;
	host_table::FillMissing<Report>(table, std::make_integer_sequence<int, kHostFunctions>());
	Put<HostMulFn>(table, kHostMul, s.mul);
	Put<HostDivFn>(table, kHostDiv, s.div);
	Put<HostOpenFn>(table, kHostOpen, s.open);
	Put<HostSeekFn>(table, kHostSeek, s.seek);
	Put<HostTellFn>(table, kHostTell, s.tell);
	Put<HostCloseFn>(table, kHostClose, s.close);
	Put<HostPutCharFn>(table, kHostPutChar, s.putChar);
	Put<HostReadFn>(table, kHostRead, s.read);
	Put<HostPrintFn>(table, kHostPrint, s.print);
	Put<HostFormatFn>(table, kHostFormat, s.format);
	Put<HostToIntFn>(table, kHostToInt, s.toInt);
	Put<HostAppendFn>(table, kHostAppend, s.append);
	Put<HostLengthFn>(table, kHostLength, s.length);
	Put<HostUpperFn>(table, kHostUpper, s.upper);
	Put<HostSetColorFn>(table, kHostSetColor, s.setColor);
	Put<HostWaitKeyFn>(table, kHostWaitKey, s.waitKey);
	Put<HostChooseKeyFn>(table, kHostChooseKey, s.chooseKey);
	Put<HostGetTextFn>(table, kHostGetText, s.getText);
}

#endif
