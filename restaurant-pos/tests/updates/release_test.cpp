/*
 * Checks how an update server's answer is judged before anything is downloaded: first the version
 * comparison on its own, then the reading of whole answers. A read has three outcomes, namely a
 * release, an empty optional when nothing newer is offered, and a failure whose kind says what was
 * unusable.
 */
#include "restaurant-pos/src/updates/release.hpp"

#include <gtest/gtest.h>

namespace tovira {
namespace {

TEST(VersionAbove, ComparesNumericDotParts) {
  struct Case {
    const char* offered;
    const char* running;
    std::optional<bool> above;
  };
  const Case cases[] = {
      {"0.11.10", "0.11.2", true},      {"0.11.2", "0.11.2", false},      {"0.11.2.0", "0.11.2", false},
      {"0.11.2.1", "0.11.2", true},     {"0.9", "0.11.2", false},         {"1", "0.99.99", true},
      {"v1.0", "0.11.2", std::nullopt}, {"1..0", "0.11.2", std::nullopt}, {"1.0-beta", "0.11.2", std::nullopt},
      {"", "0.11.2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(version_above(c.offered, c.running), c.above) << c.offered;
}

TEST(ReadRelease, FindsThePackageDirectlyOrUnderThisPlatform) {
  const auto direct =
      read_release(R"({"version":"0.12.0","notes":"n","url":"https://h/p","signature":"c2ln"})", "0.11.2");
  ASSERT_TRUE(direct && *direct);
  EXPECT_EQ((*direct)->version, "0.12.0");
  EXPECT_EQ((*direct)->notes, "n");
  EXPECT_EQ((*direct)->url, "https://h/p");
  EXPECT_EQ((*direct)->signature, "c2ln");

  // The Windows entry stands first, so taking the first platform listed would fail here.
  const auto nested =
      read_release(R"({"version":"0.12.0","platforms":{"windows-x86_64":{"url":"https://h/w","signature":"w"},)"
                   R"("linux-x86_64":{"url":"https://h/l","signature":"l"}}})",
                   "0.11.2");
  ASSERT_TRUE(nested && *nested);
  EXPECT_EQ((*nested)->url, "https://h/l");
  EXPECT_EQ((*nested)->notes, std::nullopt);

  // Nothing newer: no package is looked for.
  EXPECT_EQ(read_release(R"({"version":"0.11.2"})", "0.11.2").value(), std::nullopt);
}

TEST(ReadRelease, NamesTheKindOfAnUnusableAnswer) {
  using Kind = UpdaterFailureKind;
  struct Case {
    const char* body;
    Kind kind;
  };
  // A package with no url and no platforms is an invalid answer, platforms without this one is
  // no_platform, and a url without a signature already fails as bad_signature.
  const Case cases[] = {
      {"not json", Kind::invalid_response},
      {R"(["0.12.0"])", Kind::invalid_response},
      {R"({"version":12})", Kind::invalid_response},
      {R"({"version":"twelve","url":"https://h/p","signature":"s"})", Kind::invalid_response},
      {R"({"version":"0.12.0","url":"not a url","signature":"s"})", Kind::invalid_response},
      {R"({"version":"0.12.0"})", Kind::invalid_response},
      {R"({"version":"0.12.0","platforms":{"windows-x86_64":{"url":"https://h/w","signature":"w"}}})",
       Kind::no_platform},
      {R"({"version":"0.12.0","url":"https://h/p"})", Kind::bad_signature},
  };
  for (const Case& c : cases) {
    const auto read = read_release(c.body, "0.11.2");
    ASSERT_FALSE(read) << c.body;
    EXPECT_EQ(read.error().kind, c.kind) << c.body;
  }
}

}  // namespace
}  // namespace tovira
