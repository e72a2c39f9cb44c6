/*
 * Lays out kitchen tickets for a 58 mm printer and looks for ESC/POS commands and text in the
 * resulting bytes. The fixture holds an order, one ticket and the layout input; slip() combines
 * them, and each test adjusts the fields it needs first. Lines are tied to the ticket by its id,
 * "K1". The two tests at the end cover helpers that need no ticket: finding a station by name, the
 * text for a print error and choosing a printer's network address.
 */
#include "restaurant-core/src/printing/kitchen_slips.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pos-core/tests/support/json_reads.hpp"
#include "pos-core/tests/support/noto_print_fonts.hpp"
#include "restaurant-core/src/records/printing/printer_checks.hpp"

namespace restaurant {
namespace {

using pos::testing::json;
using namespace std::string_literals;

pos::Decimal dec(std::string_view text) { return pos::Decimal::parse(text).value(); }

// The search moves on by one byte after a match, so overlapping matches would be counted too.
std::size_t count_of(std::string_view bytes, std::string_view part) {
  std::size_t n = 0;
  for (auto at = bytes.find(part); at != std::string_view::npos; at = bytes.find(part, at + 1)) ++n;
  return n;
}

// The default ticket id, "K1", is that of the fixture's ticket, so a line appears on the slip
// unless a test moves it to another one.
Line line(std::string id, std::string name, std::string_view qty = "2") {
  Line out;
  out.line_id = std::move(id);
  // Reads out.line_id because id has already been moved from. The code built here, such as
  // "CODE-a", is also the key under which the translation test finds the Arabic name.
  out.item_code = "CODE-" + out.line_id;
  out.item_name = std::move(name);
  out.qty = dec(qty);
  out.status = "sent";
  out.kot = "K1";
  return out;
}

// A ticket on a 58 mm printer of 32 characters per line.
class KitchenSlipLayoutTest : public ::testing::Test {
 protected:
  KitchenSlipLayoutTest() {
    order.local_id = "O1";
    order.order_type = "dine_in";
    order.lines = {line("a", "Burger")};
    ticket.local_id = "K1";
    ticket.kot_no = 17;
    input.station_name = "GRILL";
    input.time_text = "12:30";
  }

  std::string slip() {
    // A failed layout is reported with its own message and gives an empty string. A check that
    // some text is absent would then pass on its own, so it is this expectation that fails the
    // test.
    const auto bytes = layout_kitchen_ticket(printer_profile_58mm(), order, ticket, input);
    EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().message);
    // Built from iterators and not from a C string, since the commands contain zero bytes.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }

  OrderState order;
  Kot ticket;
  TicketLayoutInput input;
};

TEST_F(KitchenSlipLayoutTest, TheTicketNumberLineIsTheNumberElseThePrintedNumber) {
  const struct {
    std::optional<std::int64_t> kot_no;
    std::optional<std::string> printed_no;
    std::string line;
  } cases[] = {{17, "A-9", "#17\n"}, {0, "A-12", "#A-12\n"}, {std::nullopt, std::nullopt, "#\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ticket.kot_no = c.kot_no;
    ticket.printed_no = c.printed_no;
    // Double height and bold.
    EXPECT_NE(slip().find("\x1D\x21\x01\x1B\x45\x01" + c.line), std::string::npos);
  }
}

// A line holds 32 characters, so double width fits up to 16. "2 x Burger" has 10 and is widened;
// the long item has 28 and only gets double height.
TEST_F(KitchenSlipLayoutTest, HeadersAndItemLinesPrintDoubleWidthOnlyWhenTheyFitTwice) {
  input.station_name = "GRILL";
  order.lines = {line("a", "Burger"), line("b", "Very long item name here")};
  const std::string bytes = slip();
  // Centred header at double width and height; the 20-character one below at double height.
  EXPECT_EQ(bytes.find("\x1B\x40\x1B\x61\x01\x1D\x21\x11GRILL\n"), 0U);
  // The literal is split because a hex escape takes in every hex digit that follows. Written in
  // one piece, the "2" would become part of the \x11 escape. The station names starting with "A"
  // below are split for the same reason.
  EXPECT_NE(bytes.find("\x1B\x45\x01\x1D\x21\x11"
                       "2 x Burger\n"),
            std::string::npos);
  EXPECT_NE(bytes.find("\x1B\x45\x01\x1D\x21\x01"
                       "2 x Very long item name here\n"),
            std::string::npos);

  input.station_name = "ABCDEFGHIJKLMNOP";  // exactly half the line
  EXPECT_EQ(slip().find("\x1B\x40\x1B\x61\x01\x1D\x21\x11"
                        "ABCDEFGHIJKLMNOP\n"),
            0U);
  // Twenty characters would need 40 columns at double width, so the header keeps its normal width.
  input.station_name = "ABCDEFGHIJKLMNOPQRST";
  EXPECT_EQ(slip().find("\x1B\x40\x1B\x61\x01\x1D\x21\x01"
                        "ABCDEFGHIJKLMNOPQRST\n"),
            0U);
}

TEST_F(KitchenSlipLayoutTest, RushAndRefireMarksShareOneLine) {
  const struct {
    bool rush;
    bool refire;
    std::string after_number;
  } cases[] = {{true, true, "RUSH / REFIRE\n"}, {false, true, "REFIRE\n"}, {false, false, "\x1D\x21\x00"s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after_number);
    ticket.rush = c.rush;
    ticket.refire = c.refire;
    const std::string bytes = slip();
    EXPECT_NE(bytes.find("#17\n" + c.after_number), std::string::npos);
    EXPECT_EQ(bytes.find("RUSH") != std::string::npos, c.rush);
  }
}

TEST_F(KitchenSlipLayoutTest, ItemLinesShowVoidModifiersNotesSeatAndCourse) {
  // Has everything an item can show at once. "VOID 2 x Burger" is 15 characters, just short enough
  // for double width.
  Line voided = line("a", "Burger");
  voided.status = "cancelled";
  voided.seat = 3;
  voided.course = "  Mains ";
  voided.notes = "no onion";
  const auto modifier = [](std::string option, std::optional<std::string> name, std::string_view qty) {
    Modifier out;
    out.group = "Top";
    out.option = std::move(option);
    out.name = std::move(name);
    out.qty = dec(qty);
    return out;
  };
  voided.modifiers = {modifier("cheese", "Cheese", "1"), modifier("bacon", "Bacon", "2"),
                      modifier("pickles", std::nullopt, "1")};
  Line plain = line("b", "Burger");
  // A seat with a course of blanks: the line must read "Seat 4" without the slash and an empty
  // course.
  plain.seat = 4;
  plain.course = "  ";
  Line bare = line("c", "Fries");
  order.lines = {voided, plain, bare};
  const std::string bytes = slip();
  for (const std::string expected : {"\x1D\x21\x11VOID 2 x Burger\n",
                                     "\x1D\x21\x11"
                                     "2 x Burger\n",
                                     "  + Cheese\n", "  + 2 x Bacon\n", "  + pickles\n", "  * no onion\n",
                                     "  Seat 3 / Course: Mains\n", "  Seat 4\n"}) {
    EXPECT_NE(bytes.find(expected), std::string::npos) << expected;
  }
  // Fries has no marks: the rule follows its line straight after the style reset.
  EXPECT_NE(bytes.find("2 x Fries\n\x1D\x21\x00\x1B\x45\x00\x1B\x2D\x00\x1B\x61\x00-"s), std::string::npos);
}

TEST_F(KitchenSlipLayoutTest, TheOrderRowNamesTheTableElseTheOrderType) {
  // With a printer part the order type reads "Room service"; without one it stays in small letters
  // as "room service". The cases differ in this on purpose.
  const TicketPrinterPart part{.printer_name = "Kitchen", .time_text = "27/12/2026 12:30"};
  const struct {
    std::optional<std::string> label;
    std::optional<std::string> table;
    bool printer_part;
    std::string left;
  } cases[] = {{"T5", "12", false, "Table T5 "},
               {std::nullopt, "12", false, "Table 12 "},
               {std::nullopt, std::nullopt, true, "Room service "},
               {std::nullopt, std::nullopt, false, "room service "}};
  order.order_type = "room_service";
  order.order_number = "42";
  std::vector<std::string> ids = {"a"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    order.table_order_label = c.label;
    order.table = c.table;
    input.printer_part = c.printer_part ? std::optional(part) : std::nullopt;
    // The part has to name line "a", as a printer slip shows the lines listed for it.
    if (input.printer_part) input.printer_part->line_ids = ids;
    const std::string bytes = slip();
    const auto at = bytes.find("\x1B\x61\x00"s + c.left);
    ASSERT_NE(at, std::string::npos);
    // Skips the three bytes of the align command and compares the full row of 32 characters plus
    // the line end. For "Table T5 " that is 9 characters, 20 blanks and "#42", so the number ends
    // at the right edge.
    EXPECT_EQ(bytes.substr(at + 3, 33), std::string(c.left) + std::string(32 - c.left.size() - 3, ' ') + "#42\n");
  }
}

TEST_F(KitchenSlipLayoutTest, VoidAndCancelSlipsCarryTheirBanners) {
  order.lines = {line("a", "Burger"), line("b", "Salad"), line("c", "Soup")};
  // Soup is asked for in the void list but belongs to another ticket, so it must not appear on
  // this one.
  order.lines[2].kot = "K2";
  const std::vector<std::string> voided = {"b", "c"};
  input.void_lines = voided;
  std::string bytes = slip();
  EXPECT_NE(bytes.find("VOID - STOP, DO NOT PREPARE\n"), std::string::npos);
  EXPECT_NE(bytes.find("2 x Salad"), std::string::npos);
  EXPECT_EQ(bytes.find("Burger"), std::string::npos);
  EXPECT_EQ(bytes.find("Soup"), std::string::npos);  // another ticket's line

  // The void list is cleared first, so that the cancel slip is checked on its own and shows the
  // ticket's lines again.
  input.void_lines.reset();
  input.cancelled = true;
  bytes = slip();
  const auto banner = bytes.find("CANCELLED - DO NOT PREPARE\n");
  const auto note = bytes.find("\x1B\x45\x01Not on the order:");
  ASSERT_NE(banner, std::string::npos);
  ASSERT_NE(note, std::string::npos);
  // The banner has to be above the first item so the cook sees it first, while the note about the
  // order comes after the items.
  EXPECT_LT(banner, bytes.find("2 x Burger"));
  EXPECT_GT(note, bytes.find("2 x Salad"));
  // Feeds four lines and then cuts the paper; nothing may follow the cut.
  EXPECT_TRUE(bytes.ends_with("\x1B\x64\x04\x1D\x56\x01"));
}

TEST_F(KitchenSlipLayoutTest, APrinterSlipShowsItsPrinterItsLinesAndTheReprintMark) {
  order.lines = {line("a", "Burger"), line("b", "Salad")};
  const std::vector<std::string> ids = {"b"};
  input.printer_part =
      TicketPrinterPart{.printer_name = "Hot", .line_ids = ids, .time_text = "27/12/2026 12:30", .reprint = true};
  input.waiter_name = "Sara";
  const std::string bytes = slip();
  // The printer's name takes the large header, and the station drops to normal size on the line
  // below, after the styles are reset.
  EXPECT_EQ(bytes.find("\x1B\x40\x1B\x61\x01\x1D\x21\x11Hot\n\x1D\x21\x00\x1B\x45\x00\x1B\x2D\x00\x1B\x61\x00GRILL\n"s),
            0U);
  EXPECT_NE(bytes.find("#17\nREPRINT\n"), std::string::npos);
  // "Sara" and the 16 characters of the time leave 12 blanks in a row of 32.
  EXPECT_NE(bytes.find("Sara" + std::string(12, ' ') + "27/12/2026 12:30\n"), std::string::npos);
  EXPECT_EQ(bytes.find("Burger"), std::string::npos);
  // Searches again after the first match: the part's time replaces the input's own "12:30", so a
  // second time must not be printed.
  EXPECT_EQ(bytes.find("12:30\n", bytes.find("12:30\n") + 1), std::string::npos);
}

TEST_F(KitchenSlipLayoutTest, TextsTheCodePagesLackPrintQuestionMarks) {
  order.lines = {line("a", "Burger \xE6\xB1\x89 Caf\xC3\xA9")};
  const std::string bytes = slip();
  // The three bytes of the Chinese character become one question mark, not three. The check stops
  // at "Caf" because the byte for the last letter depends on the code page in use.
  EXPECT_NE(bytes.find("2 x Burger ? Caf"), std::string::npos);
  EXPECT_EQ(bytes.find("\xE6\xB1\x89"), std::string::npos);
}

TEST_F(KitchenSlipLayoutTest, SecondLanguageNamesAreDrawnWithTheFontsOrLeftOff) {
  TicketTranslations arabic;
  arabic.items = {{"CODE-a", "\xD8\xA8\xD8\xB1\xD8\xAC\xD8\xB1"}};  // برجر
  // Held as a pointer, so the translations have to live until the last slip() call of the test.
  input.translations = &arabic;
  input.printer_part = TicketPrinterPart{.printer_name = "Hot", .time_text = "27/12/2026 12:30", .bilingual = true};
  order.order_type = "takeaway";
  const std::vector<std::string> ids = {"a"};
  input.printer_part->line_ids = ids;
  // Without fonts the Arabic texts are left off and the slip still prints.
  std::string bytes = slip();
  EXPECT_EQ(bytes.find("\x1D\x76\x30"), std::string::npos);
  EXPECT_NE(bytes.find("2 x Burger\n"), std::string::npos);

  input.fonts = pos::testing::noto_print_fonts();
  bytes = slip();
  // The takeaway label and the item name, each a raster image.
  EXPECT_EQ(count_of(bytes, "\x1D\x76\x30"), 2U);
  // The last image comes after the English item text, so the Arabic item name is printed below it
  // and the takeaway label is the other image.
  EXPECT_LT(bytes.find("2 x Burger\n"), bytes.rfind("\x1D\x76\x30"));
}

TEST(KitchenSlipHelpersTest, FindByNameTakesTheFirstObjectNamedAsTheStation) {
  // The plain string "Grill" and the object whose name is a number must be passed over without an
  // error; of the two real matches, the first is taken.
  const pos::JsonValue stations = json(R"(["Grill",{"name":5},{"name":"Grill","n":1},{"name":"Grill","n":2}])");
  const pos::JsonValue* found = find_by_name(stations.items(), std::string("Grill"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, json(R"({"name":"Grill","n":1})"));
  EXPECT_EQ(find_by_name(stations.items(), std::nullopt), nullptr);
  EXPECT_EQ(find_by_name({}, std::string("Grill")), nullptr);
  EXPECT_EQ(print_error_text(std::nullopt), "not printed");
  EXPECT_EQ(print_error_text(std::string("Printer Bar: no answer")), "Printer Bar: no answer");
}

TEST(KitchenSlipHelpersTest, ANetworkPrinterTakesTheOutletsAddressForItsKitchenPrinter) {
  const auto kitchen = [](std::string name, std::optional<std::string> host, std::uint16_t port,
                          KitchenPrinterConnection connection = KitchenPrinterConnection::network) {
    KitchenPrinter out;
    out.printer_name = std::move(name);
    out.host = std::move(host);
    out.port = port;
    out.connection = connection;
    return out;
  };
  // The till's own setting for the printer, which remains in use whenever the outlet's list offers
  // no acceptable match.
  const PrinterConfig own{.name = "Hot", .host = "192.168.1.9", .port = 9100};
  // An entry of the same name is preferred, but a device printer of that name is passed over, and
  // the port is taken along with the host. Otherwise an entry with the same host and port counts,
  // after blanks are trimmed and IPv6 spellings are brought to one form. A public address or port
  // 8080 is refused and the printer's own address stays.
  const struct {
    std::string why;
    PrinterConfig printer;
    std::vector<KitchenPrinter> outlet;
    std::string host;
    std::uint16_t port;
  } cases[] = {
      {"same name",
       own,
       {kitchen("Hot", "device", 9100, KitchenPrinterConnection::device), kitchen("Hot", " 192.168.1.40 ", 9101)},
       "192.168.1.40",
       9101},
      {"same address",
       own,
       {kitchen("Other", "192.168.1.9", 9101), kitchen("Pass", " 192.168.1.9", 9100)},
       "192.168.1.9",
       9100},
      {"unsafe match", own, {kitchen("Hot", "8.8.8.8", 9100)}, "192.168.1.9", 9100},
      {"bad port", own, {kitchen("Hot", "192.168.1.40", 8080)}, "192.168.1.9", 9100},
      {"no match", own, {kitchen("Cold", "192.168.1.40", 9100)}, "192.168.1.9", 9100},
      {"ipv6",
       {.name = "Hot", .host = "fd00:0:0::1", .port = 9100},
       {kitchen("Bar", "FD00::1", 9100)},
       "fd00::1",
       9100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const PrinterConfig got = resolve_outlet_printer_address(c.printer, c.outlet);
    EXPECT_EQ(got.host, c.host);
    EXPECT_EQ(got.port, c.port);
    // Taking over an address never renames the printer, even when the match was made through an
    // entry with another name.
    EXPECT_EQ(got.name, c.printer.name);
  }
  // An installed printer is reached through its queue, so it must come back unchanged although a
  // network entry has the same name.
  const PrinterConfig installed{.name = "Hot", .connection = PrinterConnection::installed, .host = "", .queue = "q"};
  EXPECT_EQ(resolve_outlet_printer_address(installed, std::vector{kitchen("Hot", "192.168.1.40", 9100)}), installed);
}

}  // namespace
}  // namespace restaurant
