/*
 * Calls the number conversions and the gain clamp directly with literal input and compares exact
 * results. The two case tables name the failing input in the message. The clamp test also compares
 * what was printed on standard output.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace swlut {
namespace {

TEST(CommandLineTest, ToInt32ReadsLikeAtoiButSaturates) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    const char* text;
    int32_t expected;
  };
  // Digits end at the first other character: "1.9" gives 1, "0x10" gives 0, and "- 5" gives 0
  // because the space follows the sign. Leading zeros keep the magnitude at 0, so a long run of
  // them does not saturate.
  const Case cases[] = {
      {"60", 60},
      {"  \t\n62", 62},
      {"+7", 7},
      {"-12", -12},
      {"62abc", 62},
      {"1.9", 1},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"- 5", 0},
      {"0x10", 0},
      {"00000000000000000000105", 105},
      {"2147483647", kMax},
      {"2147483648", kMax},
      {"4294967356", kMax},  // wraps to 60 in a plain 32-bit conversion
      {"99999999999999999999999999", kMax},
      {"-2147483648", kMin},
      {"-2147483649", kMin},
      {"-4294967236", kMin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toInt32(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(CommandLineTest, ToGainTreatsNanAsNoNumber) {
  EXPECT_EQ(toGain("1.234"), 1.234);
  EXPECT_EQ(toGain("1.25x"), 1.25);
  EXPECT_EQ(toGain("abc"), 0.0);
  EXPECT_EQ(toGain("nan"), 0.0);
  EXPECT_EQ(toGain("-nan"), 0.0);
  EXPECT_EQ(toGain("NAN(123)"), 0.0);
  // Infinity is kept here, unlike NaN, because clampGain's comparison can bring it down to 1.4.
  EXPECT_EQ(toGain("inf"), std::numeric_limits<double>::infinity());
}

TEST(CommandLineTest, ClampGainIsStrictAndSaysSo) {
  struct Case {
    double gain;
    double expected;
    std::string out;
  };
  const std::string maxMessage = "maximum gain = 1.4, set gain = 1.4\n";
  const std::string minMessage = "minmum gain = 1.0, set gain = 1.0\n";
  // nextafter gives the closest double beyond each limit, so a tolerance in the comparisons would
  // fail here.
  const Case cases[] = {
      {1.0, 1.0, ""},
      {1.4, 1.4, ""},
      {1.234, 1.234, ""},
      {std::nextafter(1.4, 2.0), 1.4, maxMessage},
      {std::nextafter(1.0, 0.0), 1.0, minMessage},
      {1.5, 1.4, maxMessage},
      {0.0, 1.0, minMessage},
      {-std::numeric_limits<double>::infinity(), 1.0, minMessage},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    const double clamped = clampGain(c.gain);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out) << c.gain;
    EXPECT_EQ(clamped, c.expected) << c.gain;
  }
}

}  // namespace
}  // namespace swlut
