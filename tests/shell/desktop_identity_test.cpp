// What the desktop knows the program by: the window's desktop file name, and the program icon
// drawn for the desktop's icon theme.
#include <QGuiApplication>
#include <QImage>
#include <QSet>
#include <string>

#include "res/app_info.h"
#include "shell/app_images.h"
#include "shell_fixture.h"

namespace {

class DesktopEntryTest : public kt_test::ShellTest {};

TEST_F(DesktopEntryTest, TheWindowNamesIt) {
  QGuiApplication::setDesktopFileName(QString());
  ASSERT_EQ(Start(), 1);
  EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), kt_res::kAppId);
}

QImage ThemeIcon(int size) {
  return QImage(QString::fromStdString(std::string(KT_SOURCE_DIR) + "/res/icons/" + std::to_string(size) + ".png"))
      .convertToFormat(QImage::Format_ARGB32);
}

class ThemeIconTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { kt_test::EnsureQtApplication(); }
};

// Drawn on its own pixel grid at each size: the palette's 16 colours and full transparency
// only, none of the blended shades scaling would leave.
TEST_P(ThemeIconTest, HasItsSizeAndOnlyPaletteColours) {
  const int size = GetParam();
  const QImage icon = ThemeIcon(size);
  ASSERT_FALSE(icon.isNull()) << size << " px icon missing";
  EXPECT_EQ(icon.size(), QSize(size, size));
  QSet<QRgb> colours;
  bool anyOpaque = false;
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width(); ++x) {
      const QRgb pixel = icon.pixel(x, y);
      ASSERT_TRUE(qAlpha(pixel) == 0 || qAlpha(pixel) == 255) << "partly transparent at " << x << "," << y;
      colours.insert(qAlpha(pixel) == 0 ? 0 : pixel);
      anyOpaque = anyOpaque || qAlpha(pixel) == 255;
    }
  }
  EXPECT_LE(colours.size(), 16);
  EXPECT_TRUE(anyOpaque) << "blank";
}

// Each size of the theme is the window's own icon of that size, pixel for pixel.
TEST_P(ThemeIconTest, IsTheWindowIconOfItsSize) {
  const int size = GetParam();
  const QImage window = ProgramIconImage(size).toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage theme = ThemeIcon(size);
  ASSERT_EQ(window.size(), theme.size()) << size;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const QRgb a = window.pixel(x, y), b = theme.pixel(x, y);
      ASSERT_EQ(qAlpha(a) == 0 ? 0u : a, qAlpha(b) == 0 ? 0u : b) << size << " px at " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ThemeIconTest, ::testing::ValuesIn(kProgramIconSizes),
                         [](const auto& param_info) { return std::to_string(param_info.param) + "px"; });

}  // namespace
