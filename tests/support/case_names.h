/*
 * The names of the cases of a value-parameterised test, in the test's
 * name (and so in `ctest -N`) and in a failure's message: each case says
 * what it is in its `what` text, and that is its name, kept to letters,
 * digits and '_'.  Never the bytes of the case, which hold pointers and
 * differ from one build, and one run, to the next.
 *
 *     INSTANTIATE_TEST_SUITE_P(Options, Limits, testing::ValuesIn(kCases), ByWhat());
 */
#ifndef ZELGA_TESTS_SUPPORT_CASE_NAMES_H
#define ZELGA_TESTS_SUPPORT_CASE_NAMES_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

/* what with each run of other characters made one '_', and none at its ends. */
std::string CaseName(const std::string &what);

template <typename Case>
std::string NameOf(const Case &c)
{
	return CaseName(c.what);
}

/* A case of a table over programs: the program's name, then the case's. */
template <typename A, typename B>
std::string NameOf(const std::tuple<A, B> &t)
{
	return NameOf(std::get<0>(t)) + "_" + NameOf(std::get<1>(t));
}

/* The name generator of INSTANTIATE_TEST_SUITE_P. */
struct ByWhat {
	template <typename Param>
	std::string operator()(const testing::TestParamInfo<Param> &i) const
	{
		return NameOf(i.param);
	}
};

/*
 * Any case with a `what` text, as gtest prints it in a failure's message.
 * gtest looks for it beside the case's type only, so a table brings it in
 * with `using named_cases::operator<<;` in the namespace of its cases.
 */
namespace named_cases {

template <typename Case, typename = std::enable_if_t<std::is_convertible<
				 decltype(std::declval<const Case &>().what), const char *>::value>>
std::ostream &operator<<(std::ostream &os, const Case &c)
{
	return os << c.what;
}

} // namespace named_cases

#endif
