// Snapshots of a control window at 0 %, 50 % and 100 % with each border
// style, compared pixel for pixel with the reference images beside this
// file. Run with ORVIK_UPDATE_REFERENCE_IMAGES=1 to write them anew.
#include <png.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Painting.h"
#include "tests/window/WindowFixture.h"

namespace windowtest {
namespace {

// Three bytes for each pixel, row after row without padding. A width and height of 0 mean that no
// image was read.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// An 8-bit RGB or RGBA PNG file as RGB pixels; empty when it cannot be read.
Image ReadPng(const std::string& path) {
  Image image;
  png_image png;
  // libpng's simplified reader needs a zeroed structure with its version set before the first
  // call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return image;
  // The format is chosen after the header is read and before the buffer is sized, since
  // PNG_IMAGE_SIZE depends on it. An RGBA file is thereby reduced to three channels, and the two
  // images compare alike.
  png.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr) == 0) {
    png_image_free(&png);
    return image;
  }
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb = std::move(pixels);
  return image;
}

std::string ReferenceDir() { return std::string(ORVIK_SOURCE_DIR) + "/tests/window/reference"; }

class ReferenceImageTest : public WindowFixture {
 public:
  // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array. On
  // failure dir_ stays empty, which the test asserts against and the destructor takes as nothing
  // to remove.
  ReferenceImageTest() {
    char pattern[] = "/tmp/orvik-window-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made != nullptr) dir_ = made;
  }
  ~ReferenceImageTest() override {
    if (!dir_.empty()) {
      const std::string command = "rm -rf '" + dir_ + "'";
      if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir_;
    }
  }
  std::string dir_;
};

TEST_F(ReferenceImageTest, SnapshotsMatchTheReferenceImages) {
  ASSERT_FALSE(dir_.empty());
  // Only the presence of the variable counts, so a value of 0 also turns updating on.
  const bool update = std::getenv("ORVIK_UPDATE_REFERENCE_IMAGES") != nullptr;
  const char* styles[] = {"none", "thin", "thick", "double"};
  struct Shown {
    std::int16_t percent;
    const char* status;
  };
  const Shown shown[] = {{0, "Open comm"}, {50, "Request records"}, {100, "Idle"}};
  // The style number is both the border style set on the window and the index of its name, so the
  // order of styles must match the values. Four styles at three percentages give 12 images.
  for (std::uint16_t style = 0; style < 4; ++style) {
    for (const Shown& s : shown) {
      const std::string name = std::string("status-") + styles[style] + "-" + std::to_string(s.percent) + ".png";
      SCOPED_TRACE(name);
      Set(kBorderStyle, style);
      Session().percent = s.percent;
      Session().statusText.Assign(s.status);
      Paint();
      // When updating, the snapshot overwrites the reference itself. Both reads below then open
      // the same file, and the run proves only that it is readable and 200 by 60.
      const std::string path = (update ? ReferenceDir() : dir_) + "/" + name;
      ASSERT_TRUE(platform::SaveWindowPng(control, path));
      const Image got = ReadPng(path);
      const Image want = ReadPng(ReferenceDir() + "/" + name);
      ASSERT_EQ(got.width, 200);
      ASSERT_EQ(got.height, 60);
      // Equal sizes must be established before the pixel loop, which uses indexes bounded by got
      // to read want. A reference that cannot be read has width 0 and stops here.
      ASSERT_EQ(want.width, got.width) << "no reference image " << name;
      ASSERT_EQ(want.height, got.height);
      int differing = 0;
      // Steps by whole pixels, so one that differs in several channels counts once.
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
