/*
 * Checks UTF-8 validation and repair against two tables of byte strings. The repair test also
 * feeds its result back into the validator, so the two functions have to agree on what is valid.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace vantro {
namespace {

struct Utf8Case {
  const char* bytes;
  bool valid;
};

// GoogleTest finds this by argument type and uses it to show the parameter with its bytes escaped.
void PrintTo(const Utf8Case& c, std::ostream* os) {
  *os << testing::PrintToString(c.bytes) << (c.valid ? " valid" : " invalid");
}

class Utf8Validation : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validation, MatchesTheStandardDefinition) {
  EXPECT_EQ(valid_utf8(GetParam().bytes), GetParam().valid) << testing::PrintToString(GetParam().bytes);
}

// The invalid rows include overlong forms (C1 BF, E0 9F BF), a surrogate (ED BF BF) and the first
// value past U+10FFFF (F4 90 80 80), right beside the highest valid one, F4 8F BF BF.
INSTANTIATE_TEST_SUITE_P(Table, Utf8Validation,
                         testing::Values(Utf8Case{"plain", true}, Utf8Case{"\xc3\xa9", true},
                                         Utf8Case{"\xe2\x98\x95", true}, Utf8Case{"\xf0\x9f\x98\x80", true},
                                         Utf8Case{"\xf4\x8f\xbf\xbf", true}, Utf8Case{"\xc3", false},
                                         Utf8Case{"\xc1\xbf", false}, Utf8Case{"\xe0\x9f\xbf", false},
                                         Utf8Case{"\xed\xbf\xbf", false}, Utf8Case{"\xf4\x90\x80\x80", false},
                                         Utf8Case{"\xf8\x88\x80\x80\x80", false}, Utf8Case{"\x80", false},
                                         Utf8Case{"\xe2\x28\xa1", false}));

struct RepairCase {
  std::string bytes;
  std::string repaired;
};

class Utf8Repair : public testing::TestWithParam<RepairCase> {};

TEST_P(Utf8Repair, ReplacesEachByteThatStartsNoSequence) {
  const std::string repaired = to_valid_utf8(GetParam().bytes);
  EXPECT_EQ(repaired, GetParam().repaired) << testing::PrintToString(GetParam().bytes);
  EXPECT_TRUE(valid_utf8(repaired));
}

// A string literal, so that it joins with its neighbours in the table: "a" U_FFFD is one string.
#define U_FFFD "\xEF\xBF\xBD"
// In E2 28 A1 the "(" breaks the sequence, so E2 and A1 are each replaced and the "(" survives.
// The last row gives its length explicitly because it contains a NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Repair,
    testing::Values(RepairCase{"", ""}, RepairCase{"caf\xc3\xa9", "caf\xc3\xa9"},
                    RepairCase{"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"}, RepairCase{"a\xc3", "a" U_FFFD},
                    RepairCase{"\xc0\xaf", U_FFFD U_FFFD}, RepairCase{"\xed\xbf\xbf", U_FFFD U_FFFD U_FFFD},
                    RepairCase{"\xe2\x28\xa1", U_FFFD "(" U_FFFD},
                    RepairCase{std::string("\0\xff", 2), std::string("\0", 1) + U_FFFD}));
#undef U_FFFD

}  // namespace
}  // namespace vantro
