// Snapshots of a control window at 0 %, 50 % and 100 % with each border
// style, compared pixel for pixel with the reference images beside this
// file. Run with ORVIK_UPDATE_REFERENCE_IMAGES=1 to write them anew.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/Painting.h"
#include "tests/support/PngImage.h"
#include "tests/control/ControlWindowFixture.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TempDir.h"

namespace windowtest {
namespace {

using testpng::PngImage;
using testpng::ReadPng;

// Draws twelve pictures of the control, four border styles by three percentages, saves each as a
// PNG and counts the pixels that differ from the stored one. In update mode the picture is written
// into the reference directory itself, so both reads then take the same file.
std::string ReferenceDir() { return std::string(ORVIK_SOURCE_DIR) + "/tests/control/reference"; }

class ReferenceImageTest : public WindowFixture {
 public:
  // temp_ is declared before dir_ and so is built first; swapping them would read the path of an
  // unbuilt object.
  ReferenceImageTest() : dir_(temp_.Path()) {}
  TempDir temp_;
  std::string dir_;
};

TEST_F(ReferenceImageTest, SnapshotsMatchTheReferenceImages) {
  ASSERT_FALSE(dir_.empty());
  // Only the variable's presence counts, so an empty value also turns updating on.
  const bool update = std::getenv("ORVIK_UPDATE_REFERENCE_IMAGES") != nullptr;
  const char* styles[] = {"none", "thin", "thick", "double"};
  struct Shown {
    std::int16_t percent;
    const char* status;
  };
  const Shown shown[] = {{0, "Open comm"}, {50, "Request records"}, {100, "Idle"}};
  // The index is also the property value, so the order of styles must match it: 1 gives
  // "status-thin-0.png".
  for (std::uint16_t style = 0; style < 4; ++style) {
    for (const Shown& s : shown) {
      const std::string name = std::string("status-") + styles[style] + "-" + std::to_string(s.percent) + ".png";
      SCOPED_TRACE(name);
      Set(ORVIK_PROP_BORDERSTYLE, style);
      Session().ShowProgress(s.percent, s.status);
      Paint();
      const std::string path = (update ? ReferenceDir() : dir_) + "/" + name;
      ASSERT_TRUE(Succeeded(platform::SaveWindowPng(control, path)));
      const PngImage got = ReadPng(path);
      const PngImage want = ReadPng(ReferenceDir() + "/" + name);
      // Sizes are asserted before the pixel loop, which indexes both buffers with one i.
      ASSERT_EQ(got.width, 200);
      ASSERT_EQ(got.height, 60);
      ASSERT_EQ(want.width, got.width) << "no reference image " << name;
      ASSERT_EQ(want.height, got.height);
      int differing = 0;
      for (std::size_t i = 0; i < got.rgb.size(); i += 3) {
        if (got.rgb[i] != want.rgb[i] || got.rgb[i + 1] != want.rgb[i + 1] || got.rgb[i + 2] != want.rgb[i + 2]) {
          ++differing;
        }
      }
      EXPECT_EQ(differing, 0);
    }
  }
}

}  // namespace
}  // namespace windowtest
