// XPM images as the platform reads them from a module's resources.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/Resources.h"
#include "tests/support/ResultAssertions.h"

namespace {

TEST(XpmTest, ReadsColoursTransparencyAndRows) {
  const char text[] = R"(/* XPM */
static const char *x[] = {
/* width height colours characters */
"3 2 3 1",
"a c #FF0000",
". c None",
"b s name c #00ff80",
"a.b",
"bba"};
)";
  const Result<platform::Image> image = platform::ReadXpm(text, std::strlen(text));
  ASSERT_TRUE(image.Ok()) << image.Error();
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(image->colourCount, 3u);
  EXPECT_EQ(image->At(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(image->At(1, 0), platform::kTransparent);
  EXPECT_EQ(image->At(2, 0), RGB(0, 255, 128));
  EXPECT_EQ(image->At(0, 1), RGB(0, 255, 128));
}

TEST(XpmTest, RefusesMalformedImages) {
  const char* const bad[] = {
      "",                                       // no values at all
      R"("2 1 1")",                             // header incomplete
      R"("0 1 1 1" "a c #000000" "")",          // no width
      R"("2 1 1 1" "a c #000000")",             // a row missing
      R"("2 1 1 1" "a c #00000" "aa")",         // colour too short
      R"("2 1 1 1" "a c #0000GG" "aa")",        // not hex
      R"("2 1 1 1" "a m #000000" "aa")",        // no colour key
      R"("2 1 1 1" "a c #000000" "a")",         // row too short
      R"("2 1 1 1" "a c #000000" "ab")",        // colour not in the palette
      R"("99999 1 1 1" "a c #000000" "a")",     // far too wide
  };
  for (const char* text : bad) {
    const Result<platform::Image> image = platform::ReadXpm(text, std::strlen(text));
    EXPECT_FALSE(image.Ok()) << text;
    EXPECT_FALSE(image.Error().empty()) << text;
  }
}

TEST(ResourceTest, AModuleWithoutADirectoryHasNoResources) {
  EXPECT_EQ(platform::FindResourceEntry(0x7777, platform::RT_ICON, "MAIN"), nullptr);
  EXPECT_TRUE(FailedWith(platform::LoadImageResource(0x7777, platform::RT_BITMAP, WORD{8000}),
                         "the module has no resource 8000 of type 2"));
}

}  // namespace
