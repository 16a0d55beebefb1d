// Comma splitting, number reading and the integer and float narrowing of
// option fields.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "cli/fields.h"
#include "common/failure.h"

namespace {

using rectilux::cli::NarrowToFloat;
using rectilux::cli::ParseNumber;
using rectilux::cli::SplitList;
using rectilux::cli::TruncateToInt;
using Fields = std::vector<std::string>;

// A comma ends a field, and text left after the last comma makes one more. So "5,," gives "5" and
// "", the empty text gives no field at all, and "," gives one empty field. Blanks stay in their
// field.
TEST(SplitList, CutsAtEveryCommaLikeLineReading) {
  EXPECT_EQ(SplitList(""), Fields{});
  EXPECT_EQ(SplitList("5"), Fields{"5"});
  EXPECT_EQ(SplitList("a,,b"), (Fields{"a", "", "b"}));
  EXPECT_EQ(SplitList("5,"), Fields{"5"});  // a trailing comma adds nothing
  EXPECT_EQ(SplitList("5,,"), (Fields{"5", ""}));
  EXPECT_EQ(SplitList(",5"), (Fields{"", "5"}));
  EXPECT_EQ(SplitList(","), Fields{""});
  EXPECT_EQ(SplitList(" a , b"), (Fields{" a ", " b"}));
}

// Leading blanks are skipped and reading stops at the first character that cannot continue the
// number: "1.5.5" ends at the second point.
TEST(ParseNumber, ReadsTheLeadingNumber) {
  EXPECT_EQ(ParseNumber("12"), 12);
  EXPECT_EQ(ParseNumber("12abc"), 12);
  EXPECT_EQ(ParseNumber("  3.5"), 3.5);
  EXPECT_EQ(ParseNumber("-2.5"), -2.5);
  EXPECT_EQ(ParseNumber("+4"), 4);
  EXPECT_EQ(ParseNumber(".5"), 0.5);
  EXPECT_EQ(ParseNumber("1e3"), 1000);
  // Hexadecimal is not recognised: the 0 is read and the x ends it, where strtod would give 16.
  EXPECT_EQ(ParseNumber("0x10"), 0);
  EXPECT_EQ(ParseNumber("1.5.5"), 1.5);
}

TEST(ParseNumber, NoNumberStopsWithoutUsage) {
  // 1e999 has digits but exceeds the range of double, and it gets the same error as text without a
  // number.
  for (const std::string field : {"abc", " ", "-", ".", "e5", "1e999", ""}) {
    SCOPED_TRACE("field \"" + field + "\"");
    try {
      ParseNumber(field);
      FAIL() << "accepted";
    } catch (const rectilux::Failure& f) {
      EXPECT_EQ(f.text(), "Error: option value is not numerical\n");
      EXPECT_EQ(f.stream(), rectilux::Stream::Err);
      EXPECT_EQ(f.status(), 1);
    }
  }
}

// The fraction is dropped before the range counts, so 2147483647.9 still fits. A result outside
// int becomes INT_MIN, even for large positive input; a plain cast would be undefined there.
TEST(TruncateToInt, TowardZeroAndDefinedOutsideTheRange) {
  EXPECT_EQ(TruncateToInt(3.9), 3);
  EXPECT_EQ(TruncateToInt(-3.9), -3);
  EXPECT_EQ(TruncateToInt(-0.5), 0);
  EXPECT_EQ(TruncateToInt(2147483647.9), INT_MAX);
  EXPECT_EQ(TruncateToInt(-2147483648.9), INT_MIN);
  EXPECT_EQ(TruncateToInt(1e20), INT_MIN);
  EXPECT_EQ(TruncateToInt(-1e20), INT_MIN);
  EXPECT_EQ(TruncateToInt(2147483648.0), INT_MIN);
}

TEST(NarrowToFloat, SaturatesToInfinity) {
  EXPECT_EQ(NarrowToFloat(15.5), 15.5f);
  // isinf is true for both signs, so the comparison with 0 checks the sign.
  EXPECT_TRUE(std::isinf(NarrowToFloat(1e300)) && NarrowToFloat(1e300) > 0);
  EXPECT_TRUE(std::isinf(NarrowToFloat(-1e300)) && NarrowToFloat(-1e300) < 0);
}

}  // namespace
