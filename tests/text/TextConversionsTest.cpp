// Reading numbers from text, hex pairs and the decimal-to-hex conversion,
// including hostile input: long digit runs, signs alone, values beyond 32
// bits and bytes of 128 and above.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "tests/text/TextTestSupport.h"
#include "text/DynString.h"

namespace {

using TextConversionsTest = CapturedBoxes;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

struct NumberRow {
  std::string text;
  std::int32_t value;
};

TEST_F(TextConversionsTest, ToLong) {
  const NumberRow rows[] = {
      {"0095", 95},
      {"12AB", 12},  // stops at the first non-digit
      {"", 0},
      {"0", 0},
      {"08", 8},  // leading zeros go first: not bad octal
      {"09", 9},
      {"0x1F", 0},  // the 0 goes, and x1F has no digits
      {" 0x1F", 31},  // white space keeps the 0, so the prefix reads as hex
      {" 010", 8},  // ...and a leading 0 as octal
      {"-5", -5},
      {"+7", 7},
      {"\t\n 42", 42},
      {"1e5", 1},
      {"+", 0},  // a sign alone: no digits
      {"-", 0},
      {"--5", 0},
      {"+-5", 0},
      {" ", 0},
      {"2147483647", kMax},
      {"2147483648", kMax},  // beyond the range: the largest value
      {"-2147483648", kMin},
      {"-2147483649", kMin},
      {"4294967296", kMax},
      {"99999999999999999999", kMax},
      {std::string(300, '9'), kMax},  // a very long digit run
      {"-" + std::string(300, '9'), kMin},
      {std::string(300, '0') + "1", 1},  // a long run of leading zeros
      {"\xFF" "12", 0},  // bytes of 128 and above are no digits and no space
      {"12\xFF", 12},
      {"\x80", 0},
      {"-\xB9", 0},
  };
  for (const NumberRow& row : rows) {
    SCOPED_TRACE(row.text.size() > 40 ? row.text.substr(0, 40) + "..." : row.text);
    EXPECT_EQ(DynString(row.text.c_str()).ToLong(), row.value);
  }
}

TEST_F(TextConversionsTest, HexToLong) {
  const NumberRow rows[] = {
      {"1F", 31},
      {"ff", 255},  // either case
      {"0x1F", 31},
      {"0X1f", 31},
      {" -1", -1},
      {"+a", 10},
      {"4G", 4},
      {"00", 0},
      {"7FFFFFFF", kMax},
      {"80000000", kMax},  // beyond the signed range: the largest value
      {"FFFFFFFF", kMax},
      {"-80000000", kMin},
      {"-80000001", kMin},
      {std::string(200, 'F'), kMax},
      {"-" + std::string(200, 'f'), kMin},
      {std::string(200, '0') + "2A", 42},
      {"", 0},
      {"+", 0},  // signs alone
      {"-", 0},
      {"0x", 0},  // the prefix without digits reads as the 0
      {"0xg", 0},
      {"g", 0},
      {"\x80\x81", 0},
      {"\xFF" "1", 0},
      {"1\xC1", 1},
  };
  for (const NumberRow& row : rows) {
    SCOPED_TRACE(row.text.size() > 40 ? row.text.substr(0, 40) + "..." : row.text);
    EXPECT_EQ(DynString(row.text.c_str()).HexToLong(), row.value);
  }
}

TEST_F(TextConversionsTest, FromHex) {
  struct Row {
    const char* text;
    std::string result;
  };
  const Row rows[] = {
      {"414243", "ABC"},
      {"41004243", "ABC"},  // a pair worth 0 adds nothing
      {"41424", "AB"},  // a final single digit is ignored
      {"", ""},
      {"4", ""},
      {"4G", "\x04"},  // reads as 4
      {"G1", ""},  // does not start with a hex digit: worth 0
      {"ff7e", "\xFF\x7E"},
      {"-1", "\xFF"},  // the low byte of -1
      {" 9", "\x09"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    DynString text(row.text);
    EXPECT_EQ(std::string(text.FromHex().Text()), row.result);
  }
}

TEST_F(TextConversionsTest, FromHexOfALongRecordText) {
  std::string hex;
  for (int i = 0; i < 13056; ++i) hex += "5A";
  DynString text(hex.c_str());
  text.FromHex();
  EXPECT_EQ(std::string(text.Text()), std::string(13056, 'Z'));
}

TEST_F(TextConversionsTest, DecimalToHex) {
  struct Row {
    const char* text;
    const char* hex;
  };
  const Row rows[] = {
      {"", "00"},       {"5", "05"},       {"95", "5F"},       {"255", "FF"},
      {"256", "0100"},  // an odd number of digits gets a 0 in front
      {"1234", "04D2"}, {"4095", "0FFF"},  {"4096", "1000"},   {"65535", "FFFF"},
      {"-1", "FFFF"},   {"65536", "00"},  // only the low 16 bits count
      {"100000", "86A0"}, {"abc", "00"},  {"0016", "10"},     {"99999999999", "FFFF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    DynString text(row.text);
    EXPECT_STREQ(text.DecimalToHex().Text(), row.hex);
  }
}

}  // namespace
