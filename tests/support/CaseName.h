#pragma once
// Table-driven tests print each case by its name, so a failing row says which
// row it is. In a test file's anonymous namespace, beside its case structs:
//   using zerkol::test::operator<<;
// and give each case struct a `name` member.

#include <concepts>
#include <ostream>

namespace zerkol::test {

template <class Case>
concept NamedCase = requires(const Case &c) {
    { c.name } -> std::convertible_to<const char *>;
};

template <NamedCase Case> std::ostream &operator<<(std::ostream &os, const Case &c)
{
    return os << c.name;
}

} // namespace zerkol::test
