/*
 * Checks the pictures built into the program: the toolbar strip and the program icon in its
 * several sizes. A parameterized test loads each picture through a function pointer and scans its
 * pixels for size, colour count and blankness. Two further tests cut the strip into its buttons
 * and compare the sizes offered by the icon with those that can be loaded singly. Each test first
 * makes sure that a Qt application exists, because QPixmap needs one.
 */
#include "shell/app_images.h"

#include <QImage>
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

#include "shell/qt_test_app.h"
#include "support/case_names.h"

namespace {

struct ImageCase {
  const char* name;
  // A plain function pointer is enough because lambdas without captures convert to it, which lets
  // the icon cases bind their size.
  QPixmap (*load)();
  QSize size;
};
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class AppImageTest : public ::testing::TestWithParam<ImageCase> {
 protected:
  void SetUp() override { kt_test::EnsureQtApplication(); }
};

// Each picture has its resource's size and, transparency included, at most 16 colours.
TEST_P(AppImageTest, LoadsInItsSizeWithSixteenColoursAtMost) {
  const ImageCase& c = GetParam();
  const QPixmap pixmap = c.load();
  ASSERT_FALSE(pixmap.isNull()) << c.name << " missing from the resources";
  EXPECT_EQ(pixmap.size(), c.size) << c.name;
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  QSet<QRgb> colours;
  bool anyOpaque = false;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      // Fully transparent pixels may still differ in their hidden RGB values; folding them to 0
      // makes them count as one colour out of the 16.
      colours.insert(qAlpha(pixel) == 0 ? 0 : pixel);
      anyOpaque = anyOpaque || qAlpha(pixel) == 255;
    }
  }
  EXPECT_LE(colours.size(), 16) << c.name;
  EXPECT_TRUE(anyOpaque) << c.name << " is blank";
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, AppImageTest,
    ::testing::Values(ImageCase{"toolbar", ToolbarButtonStrip, QSize(176, 15)},
                      ImageCase{"icon16", [] { return ProgramIconImage(16); }, QSize(16, 16)},
                      ImageCase{"icon32", [] { return ProgramIconImage(32); }, QSize(32, 32)},
                      ImageCase{"icon48", [] { return ProgramIconImage(48); }, QSize(48, 48)},
                      ImageCase{"icon64", [] { return ProgramIconImage(64); }, QSize(64, 64)},
                      ImageCase{"icon128", [] { return ProgramIconImage(128); }, QSize(128, 128)},
                      ImageCase{"icon256", [] { return ProgramIconImage(256); }, QSize(256, 256)}),
    kt_test::CaseName());

TEST(AppImages, EveryButtonImageHasSomethingDrawn) {
  kt_test::EnsureQtApplication();
  const QImage strip = ToolbarButtonStrip().toImage().convertToFormat(QImage::Format_ARGB32);
  // The loops below index pixels by button, so a narrower strip has to stop the test here. With
  // the 176 pixels expected above, each of the 11 buttons is 16 wide.
  ASSERT_EQ(strip.width(), 11 * kToolbarButtonWidth);
  for (int button = 0; button < 11; ++button) {
    int opaque = 0;
    for (int y = 0; y < kToolbarButtonHeight; ++y) {
      for (int x = 0; x < kToolbarButtonWidth; ++x) {
        // The comparison adds 1 for each fully opaque pixel; partly transparent ones do not count.
        opaque += qAlpha(strip.pixel(button * kToolbarButtonWidth + x, y)) == 255;
      }
    }
    EXPECT_GT(opaque, 20) << "button image " << button;
  }
}

// The window offers the desktop every size the icon theme has (a dock or task switcher picks
// 48 or more), so none of them is scaled up from 32.
TEST(AppImages, IconHasEveryInstalledSizeAndNoOther) {
  kt_test::EnsureQtApplication();
  QList<QSize> sizes = ProgramIcon().availableSizes();
  // List equality depends on order, so the sizes are sorted first.
  std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
  EXPECT_EQ(sizes, (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
  // A size without its own picture gives a null pixmap, not a scaled neighbour.
  EXPECT_TRUE(ProgramIconImage(24).isNull());
  EXPECT_TRUE(ProgramIconImage(512).isNull());
}

}  // namespace
