/*
 * Tests how the tax templates of a bootstrap are listed, which one becomes the default, and how
 * one is found by name. Small builders make the templates, and the list test reduces each result
 * to a `Listed` so that a whole list can be compared at once, order included. The lookup test then
 * covers both the strict lookup, which returns an error for an unknown name, and the one that
 * falls back to the default.
 */
#include "pos-core/src/pricing/tax_template.hpp"

#include <gtest/gtest.h>

namespace pos {
namespace {

Decimal rate(std::string_view text) { return Decimal::parse(text).value(); }

BootstrapTemplateTax on_net(std::string head, std::string_view r = "16") {
  // This exact charge type keeps a template in the list; the case with "on net total" shows that a
  // change of letter case is enough to drop it.
  return {"On Net Total", std::move(head), "VAT", rate(r), false};
}

BootstrapTaxTemplate named(std::string name, bool is_default, std::vector<BootstrapTemplateTax> taxes) {
  // The title ends in a space so that the lookup test can see it come back trimmed.
  return {std::move(name), "Title of it ", is_default, std::move(taxes)};
}

// Holds no title or rate, so the list test would not notice a change in those. The name is
// optional because the profile's own default may have none.
struct Listed {
  std::optional<std::string> name;
  bool is_default;
  std::vector<std::string> heads;
  bool operator==(const Listed&) const = default;
};

std::vector<Listed> listed(const Bootstrap& bootstrap) {
  std::vector<Listed> out;
  for (const auto& t : tax_templates(bootstrap)) {
    std::vector<std::string> heads;
    for (const auto& row : t.rows) heads.push_back(row.account_head);
    out.push_back({t.name, t.is_default, heads});
  }
  return out;
}

TEST(TaxTemplates, ListAndDefaultFollowTheProfile) {
  struct Case {
    const char* what;
    std::optional<std::string> taxes_and_charges;
    std::vector<BootstrapTaxTemplate> templates;
    std::vector<BootstrapTax> profile_taxes;
    std::vector<Listed> expected;
  };
  // Given in reverse idx order, so "First" comes out ahead of "Second" only if the rows are
  // sorted.
  const std::vector<BootstrapTax> two_rows = {{2, "On Net Total", "Second", "", rate("5"), false},
                                              {1, "On Net Total", "First", "", rate("16"), true}};
  // Where neither the profile nor a flag gives a default, an unnamed one without rows leads the
  // list. In the spaces case " A " and "A" become the same name, so the second is dropped together
  // with its default flag, and "A" stays false. A default that is found is marked where it stands:
  // with "B" as default, "A" still comes first.
  const Case cases[] = {
      {"profile rows only, sorted by idx", "Standard", {}, two_rows, {{"Standard", true, {"First", "Second"}}}},
      {"names differing by spaces: the first wins, trimmed",
       std::nullopt,
       {named(" A ", false, {on_net("a1")}), named("A", true, {on_net("a2")})},
       {},
       {{std::nullopt, true, {}}, {"A", false, {"a1"}}}},
      {"a row on another charge type leaves the template out",
       std::nullopt,
       {named("Odd", true, {{"On Previous Row Total", "x", "", rate("1"), false}}),
        named("Case", true, {{"on net total", "y", "", rate("1"), false}}), named("Plain", false, {on_net("p")})},
       {},
       {{std::nullopt, true, {}}, {"Plain", false, {"p"}}}},
      {"the profile's default beats a flagged template",
       "B",
       {named("A", true, {on_net("a")}), named("B", false, {on_net("b")})},
       {},
       {{"A", false, {"a"}}, {"B", true, {"b"}}}},
      {"only the first flagged template is the default",
       std::nullopt,
       {named("A", true, {on_net("a")}), named("B", true, {on_net("b")})},
       {},
       {{"A", true, {"a"}}, {"B", false, {"b"}}}},
      {"a named default that is not listed puts the profile's own first",
       "Gone",
       {named("A", false, {on_net("a")})},
       two_rows,
       {{"Gone", true, {"First", "Second"}}, {"A", false, {"a"}}}},
      {"the default takes the profile rows",
       std::nullopt,
       {named("A", true, {on_net("a")})},
       two_rows,
       {{"A", true, {"First", "Second"}}}},
      {"a default with spaces matches no template",
       " A",
       {named("A", false, {on_net("a")})},
       {},
       {{" A", true, {}}, {"A", false, {"a"}}}},
  };
  for (const auto& c : cases) {
    Bootstrap bootstrap;
    bootstrap.profile.taxes_and_charges = c.taxes_and_charges;
    bootstrap.profile.tax_templates = c.templates;
    bootstrap.taxes = c.profile_taxes;
    EXPECT_EQ(listed(bootstrap), c.expected) << c.what;
  }
}

TEST(TaxTemplates, LookupByName) {
  Bootstrap bootstrap;
  bootstrap.profile.tax_templates = {named("A", true, {on_net("a")}), named("B", false, {on_net("b")}),
                                     named("Odd", false, {{"Actual", "x", "", rate("1"), false}})};
  // The asked name is trimmed but letter case counts: " B " finds "B", while "b" further down is
  // an error.
  EXPECT_EQ(tax_template(bootstrap, " B ")->name, "B");
  // A blank name counts as no name, so it gives the default.
  EXPECT_EQ(tax_template(bootstrap, "  ")->name, "A");
  EXPECT_EQ(tax_template(bootstrap, std::nullopt)->name, "A");
  EXPECT_EQ(tax_template(bootstrap, "b").error(),
            CoreError::validation("Tax template \"b\" is not available on this POS Profile"));
  // "Odd" has a row of type "Actual", so it can't be looked up either. The message quotes the
  // trimmed name.
  EXPECT_EQ(tax_template(bootstrap, " Odd").error(),
            CoreError::validation("Tax template \"Odd\" is not available on this POS Profile"));
  EXPECT_EQ(tax_template_or_default(bootstrap, "Odd").name, "A");
  EXPECT_EQ(tax_template_or_default(bootstrap, "B").title, "Title of it");
}

}  // namespace
}  // namespace pos
