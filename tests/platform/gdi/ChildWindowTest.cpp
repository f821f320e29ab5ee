// Child windows draw into their top-level ancestor's pixels, offset to their
// place and clipped to their own client area and their ancestors'.
#include <gtest/gtest.h>

#include "tests/platform/gdi/GdiFixture.h"

namespace {

class ChildWindowTest : public GdiFixture {
 protected:
  void SetUp() override {
    GdiFixture::SetUp();
    form = MakeTop(200, 100);
    Paint(form, kGreen);
    child = MakeChild(form, 50, 20, 60, 30);
  }
  HWND form = 0;
  HWND child = 0;
};

TEST_F(ChildWindowTest, DrawsAtItsPlaceClippedToItself) {
  HDC hdc = GetDC(child);
  RECT huge{-100, -100, 1000, 1000};
  HBRUSH red = CreateSolidBrush(kRed);
  FillRect(hdc, &huge, red);
  Rectangle(hdc, 0, 0, 60, 30);
  ReleaseDC(child, hdc);
  DeleteObject(red);
  ExpectPixels(form, {
                         {50, 20, kBlack, "child's origin: the outline"},
                         {109, 49, kBlack, "child's last pixel"},
                         {51, 21, kWhite, "rectangle interior"},
                         {49, 30, kGreen, "left of the child"},
                         {110, 30, kGreen, "right of the child"},
                         {80, 19, kGreen, "above"},
                         {80, 50, kGreen, "below"},
                     });
  ExpectPixels(child, {{0, 0, kBlack, "child coordinates"}, {59, 29, kBlack, "child's far corner"}});
  EXPECT_EQ(platform::PixelAt(child, 60, 0), CLR_INVALID) << "outside the child";
}

TEST_F(ChildWindowTest, GrandchildIsClippedByEveryAncestor) {
  // Reaches past the child's right and bottom edges.
  HWND grandchild = MakeChild(child, 40, 20, 50, 50);
  Paint(grandchild, kBlue);
  ExpectPixels(form, {{90, 40, kBlue, "grandchild's origin (50+40, 20+20)"},
                      {109, 49, kBlue, "the child's last pixel"},
                      {110, 45, kGreen, "past the child's right edge"},
                      {100, 50, kGreen, "past the child's bottom edge"}});
  EXPECT_EQ(platform::PixelAt(grandchild, 0, 0), kBlue);
  EXPECT_EQ(platform::PixelAt(grandchild, 25, 5), CLR_INVALID) << "hidden by the child's edge";
}

TEST_F(ChildWindowTest, FollowsItsWindowWhenMoved) {
  MoveWindow(child, 0, 0, 10, 10, 0);
  Paint(child, kBlue);
  ExpectPixels(form, {{0, 0, kBlue, "new place"}, {9, 9, kBlue, "new size"}, {10, 10, kGreen, "outside"}});
}

TEST_F(ChildWindowTest, TextRunsUseTheChildsCoordinates) {
  HDC hdc = GetDC(child);
  TextOut(hdc, 8, 16, "Idle", 4);
  ReleaseDC(child, hdc);
  EXPECT_EQ(platform::TextRuns(child), (std::vector<platform::TextRun>{{"Idle", 8, 16, kBlack}}));
  EXPECT_TRUE(platform::TextRuns(form).empty());
  EXPECT_EQ(platform::PixelAt(form, 58, 36), kWhite) << "the opaque cell, at the child's place";
}

TEST_F(ChildWindowTest, PopupOwnedByTheFormHasItsOwnPixels) {
  HWND popup = CreateWindow(kClass, "", WS_POPUP, 5, 5, 30, 30, form, 0, 0, nullptr);
  ASSERT_NE(popup, 0);
  Paint(popup, kBlue);
  EXPECT_EQ(platform::PixelAt(popup, 0, 0), kBlue);
  EXPECT_EQ(platform::PixelAt(form, 5, 5), kGreen);
}

}  // namespace
