// Windows saved as PNG files and read back pixel for pixel.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/PngImage.h"
#include "tests/platform/gdi/GdiFixture.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TempDir.h"

namespace {

using testpng::PngImage;

// Gives each test a temporary directory to save into and a check of a saved picture against the
// live window.
class PngTest : public GdiFixture {
 protected:
  void SetUp() override {
    GdiFixture::SetUp();
    // A fatal failure in SetUp keeps the test body from running without a directory.
    ASSERT_TRUE(temp.Ok());
    dir = temp.Path();
  }

  // Every pixel of the file against the window's.
  void ExpectSame(HWND hwnd, const PngImage& image) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    // A client rectangle starts at (0, 0), so right and bottom are its width and height. Sizes are
    // compared first, and the first wrong pixel ends the check, so a bad picture gives one failure
    // and not thousands.
    ASSERT_EQ(image.width, rc.right);
    ASSERT_EQ(image.height, rc.bottom);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        ASSERT_EQ(image.At(x, y), platform::PixelAt(hwnd, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)))
            << "at (" << x << ", " << y << ")";
  }

  TempDir temp;
  std::string dir;
};

TEST_F(PngTest, SavedWindowReadsBackPixelForPixel) {
  HWND form = MakeTop(120, 45);
  HWND child = MakeChild(form, 30, 10, 50, 25);
  Paint(form, kGreen);
  HDC hdc = GetDC(child);
  Rectangle(hdc, 0, 0, 50, 25);
  SetTextColor(hdc, kRed);
  SetBkMode(hdc, TRANSPARENT);
  TextOut(hdc, 4, 4, "50%", 3);
  ReleaseDC(child, hdc);

  const std::string formFile = dir + "/form.png";
  const std::string childFile = dir + "/child.png";
  ASSERT_TRUE(Succeeded(platform::SaveWindowPng(form, formFile)));
  ASSERT_TRUE(Succeeded(platform::SaveWindowPng(child, childFile)));
  const PngImage formImage = testpng::ReadPng(formFile);
  const PngImage childImage = testpng::ReadPng(childFile);
  ASSERT_FALSE(formImage.Empty());
  ASSERT_FALSE(childImage.Empty());
  ExpectSame(form, formImage);
  ExpectSame(child, childImage);
  // Rectangle draws its border with the default black pen. The child sits at (30, 10) in the form,
  // so its (0, 0) and the form's (30, 10) are the same corner.
  EXPECT_EQ(childImage.At(0, 0), kBlack);
  EXPECT_EQ(formImage.At(30, 10), kBlack) << "the child is part of the form's picture";
  EXPECT_EQ(formImage.At(0, 0), kGreen);
}

TEST_F(PngTest, FailsWithoutAWindowOrAPlaceToWrite) {
  HWND form = MakeTop(10, 10);
  EXPECT_TRUE(FailedWith(platform::SaveWindowPng(0x6666, dir + "/none.png"), "no such window"));
  EXPECT_TRUE(FailedWith(platform::SaveWindowPng(form, dir + "/missing/dir/form.png"), "No such file or directory"));
  // A window of no size is still a valid window, so the failure below is about having no pixels,
  // not about the handle.
  HWND empty = CreateWindow(kClass, "", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  ASSERT_NE(empty, 0);
  EXPECT_TRUE(FailedWith(platform::SaveWindowPng(empty, dir + "/empty.png"), "nothing to picture"));
  // A failed save must not leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(dir + "/none.png"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/empty.png"));
}

}  // namespace
