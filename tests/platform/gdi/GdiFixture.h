// A fresh platform with one window class whose procedure a test can replace,
// and helpers to make windows and read their pixels.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/loop/EventLoop.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Painting.h"
#include "platform/user/User.h"

class GdiFixture : public ::testing::Test {
 protected:
  using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

  static constexpr const char* kClass = "GdiTestWindow";
  static constexpr COLORREF kWhite = RGB(255, 255, 255);
  static constexpr COLORREF kBlack = RGB(0, 0, 0);
  static constexpr COLORREF kRed = RGB(255, 0, 0);
  static constexpr COLORREF kBlue = RGB(0, 0, 255);
  static constexpr COLORREF kGreen = RGB(0, 128, 0);

  void SetUp() override {
    platform::ResetPlatform();
    handler() = nullptr;
    WNDCLASS wc;
    wc.lpfnWndProc = &GdiFixture::Proc;
    wc.lpszClassName = kClass;
    wc.hbrBackground = COLOR_WINDOW + 1;
    ASSERT_NE(RegisterClass(&wc), 0);
  }

  void TearDown() override {
    handler() = nullptr;
    platform::ResetPlatform();
  }

  // A top-level window whose client area is width x height.
  HWND MakeTop(std::int16_t width, std::int16_t height) {
    HWND hwnd = CreateWindow(kClass, "", WS_POPUP | WS_VISIBLE, 0, 0, width, height, 0, 0, 0, nullptr);
    EXPECT_NE(hwnd, 0);
    RECT rc;
    GetClientRect(hwnd, &rc);
    EXPECT_EQ(rc, (RECT{0, 0, width, height}));
    return hwnd;
  }

  HWND MakeChild(HWND parent, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height) {
    HWND hwnd = CreateWindow(kClass, "", WS_CHILD | WS_VISIBLE, x, y, width, height, parent, 1, 0, nullptr);
    EXPECT_NE(hwnd, 0);
    return hwnd;
  }

  // Fills the whole client area through a device context of its own.
  static void Paint(HWND hwnd, COLORREF color) {
    HDC hdc = GetDC(hwnd);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(hdc, &rc, brush);
    DeleteObject(brush);
    ReleaseDC(hwnd, hdc);
  }

  static Handler& handler() {
    static Handler h;
    return h;
  }

 private:
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (handler()) return handler()(hwnd, msg, wParam, lParam);
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
};

// One pixel and the colour it should have.
struct PixelCase {
  std::int16_t x;
  std::int16_t y;
  COLORREF color;
  const char* what;
};

inline void ExpectPixels(HWND hwnd, const std::vector<PixelCase>& cases) {
  for (const PixelCase& c : cases)
    EXPECT_EQ(platform::PixelAt(hwnd, c.x, c.y), c.color) << c.what << " at (" << c.x << ", " << c.y << ")";
}
