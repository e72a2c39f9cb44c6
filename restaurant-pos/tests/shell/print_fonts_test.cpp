/*
 * Builds a fonts folder inside a temporary directory, loads the print fonts from it and checks
 * what was kept and what was logged. Each of the two fonts is tried on its own, so one that fails
 * costs a warning and leaves the other usable. The Arabic font comes first in the warnings and in
 * the result. The last test passes the loaded fonts on to parse_print_fonts.
 */
#include "restaurant-pos/src/shell/print_fonts.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/tests/support/log_capture.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace tovira {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The Noto fonts must be installed here on the machine running the tests; copy_file throws when
// one is missing.
const std::filesystem::path kSystemFonts = "/usr/share/fonts/truetype/noto";

class PrintFontsTest : public ::testing::Test {
 protected:
  std::filesystem::path fonts() const { return dir.path() / "fonts"; }
  // The fonts folder comes into being only here, so a test that copies nothing runs without one.
  // Copying the same name twice in a test would throw, as copy_file does not overwrite by default.
  void copy_font(const std::string& name) const {
    std::filesystem::create_directories(fonts());
    std::filesystem::copy_file(kSystemFonts / name, fonts() / name);
  }

  pos::testing::LogCapture log;
  pos::testing::TempDir dir;
};

TEST_F(PrintFontsTest, WithoutAFontsFolderBothAreMissingWithAWarningEach) {
  EXPECT_THAT(load_print_fonts(dir.path()), IsEmpty());
  EXPECT_THAT(log.lines(),
              ElementsAre("warning print font NotoSansArabic-Regular.ttf not loaded: Font NotoSansArabic-Regular.ttf "
                          "not readable: No such file or directory",
                          "warning print font NotoSans-Regular.ttf not loaded: Font NotoSans-Regular.ttf not "
                          "readable: No such file or directory"));
}

TEST_F(PrintFontsTest, AFontThatLoadsIsKeptWithItsBytesAndFamily) {
  copy_font("NotoSans-Regular.ttf");
  const auto loaded = load_print_fonts(dir.path());
  ASSERT_THAT(loaded, SizeIs(1));
  EXPECT_EQ(loaded[0].family, "Noto Sans");
  EXPECT_EQ(loaded[0].bytes.size(), std::filesystem::file_size(fonts() / "NotoSans-Regular.ttf"));
  EXPECT_THAT(log.lines(), ElementsAre("warning print font NotoSansArabic-Regular.ttf not loaded: Font "
                                       "NotoSansArabic-Regular.ttf not readable: No such file or directory"));

  copy_font("NotoSansArabic-Regular.ttf");
  const auto both = load_print_fonts(dir.path());
  ASSERT_THAT(both, SizeIs(2));
  EXPECT_EQ(both[0].family, "Noto Sans Arabic");
  // With the Arabic font present, the Latin one moves from index 0 to 1 and still equals the
  // earlier load.
  EXPECT_EQ(both[1], loaded[0]);
}

TEST_F(PrintFontsTest, AFileThatIsNoFontOrNoFileIsRefusedWithItsReason) {
  // A directory under the font's name fails as unreadable, a different reason from that of a
  // readable file with the wrong content.
  std::filesystem::create_directories(fonts() / "NotoSansArabic-Regular.ttf");
  // The text begins with OTTO, the tag that opens CFF-based OpenType files, so a check of the
  // first four bytes alone would let it through.
  std::ofstream(fonts() / "NotoSans-Regular.ttf") << "OTTO, but not really a font";
  EXPECT_THAT(load_print_fonts(dir.path()), IsEmpty());
  EXPECT_THAT(log.lines(), ElementsAre("warning print font NotoSansArabic-Regular.ttf not loaded: Font "
                                       "NotoSansArabic-Regular.ttf not readable: Is a directory",
                                       "warning print font NotoSans-Regular.ttf not loaded: Not a usable "
                                       "TrueType/OpenType font"));
}

}  // namespace
}  // namespace tovira

namespace tovira {
namespace {

TEST_F(PrintFontsTest, TheLoadedFontsAreParsedOnceForPrintingOrNoneWithout) {
  // No fonts give a null pointer rather than an empty set, so a caller must test for null before
  // use.
  EXPECT_EQ(parse_print_fonts({}), nullptr);
  copy_font("NotoSansArabic-Regular.ttf");
  copy_font("NotoSans-Regular.ttf");
  // From here on this local hides the fixture's fonts() function.
  const auto fonts = parse_print_fonts(load_print_fonts(dir.path()));
  ASSERT_NE(fonts, nullptr);
  EXPECT_TRUE(fonts->has_char(U'\u0645'));  // from the Arabic font
  EXPECT_TRUE(fonts->has_char(U'\u00e9'));  // from the Latin one
}

}  // namespace
}  // namespace tovira
