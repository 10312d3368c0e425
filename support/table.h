// What every table test shares: each row is a struct with a `name`, which
// names the row's test and stands for the row wherever GoogleTest prints it
// (a failure, --gtest_list_tests), in place of a dump of its bytes.
//
//   namespace {
//   using table::operator<<;
//   struct some_case { const char* name; ... };
//   ...
//   INSTANTIATE_TEST_SUITE_P(Group, Suite, testing::Values(...), table::row_name);
//
// The printer is an operator<< rather than a PrintTo(): GoogleTest's own
// PrintTo() is a template that takes any type, and a second such template
// would tie with it.  GoogleTest looks the operator up in the namespace of
// the row's type only, hence the using-declaration there.
#pragma once

#include <ostream>
#include <string>
#include <utility>

namespace table {

// A row, as its name.
template <class Row, class = decltype(std::declval<const Row&>().name)>
std::ostream& operator<<(std::ostream& os, const Row& row) {
    return os << row.name;
}

// The name of each row's test.
inline constexpr auto row_name = [](const auto& info) { return std::string(info.param.name); };

}  // namespace table
