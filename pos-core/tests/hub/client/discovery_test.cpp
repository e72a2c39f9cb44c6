/*
 * Checks how a hub makes itself known over multicast DNS and how a till finds it, without a real
 * network. The hub side turns a name, port and certificate fingerprint into an advert, announces
 * it as PTR, SRV, TXT and A records and replies to queries. The till side parses packets, resolves
 * the records into services and lists the usable hubs. The tests take these steps one by one, with
 * messages encoded and parsed again as on the wire, and the last one joins both sides through an
 * in-memory bus.
 */
#include "pos-core/src/hub/client/discovery.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace pos {
namespace {

const std::string kType = "_tovira-restaurant._tcp.local.";
// 64 hex characters. The first six end the instance name, and the first twelve, in lower case,
// make up the host name.
const std::string kPrint = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";

TEST(HubDiscovery, AnnouncesCleanedNamesAndTheStoredFingerprint) {
  // The colon and the hash are dropped from the instance name, while the TXT record keeps the name
  // as it was given.
  auto advert = make_hub_advert(kType, "Front: Till #2", 8456, kPrint);
  ASSERT_TRUE(advert);
  EXPECT_EQ(advert->instance, "Front Till 2 ABCDEF");
  EXPECT_EQ(advert->host, "tovira-abcdef012345.local.");
  EXPECT_EQ(advert->full_name(), "Front Till 2 ABCDEF." + kType);
  EXPECT_EQ(advert->txt,
            (std::vector<std::pair<std::string, std::string>>{{"name", "Front: Till #2"}, {"fp", kPrint}, {"v", "1"}}));
  EXPECT_EQ(make_hub_advert(kType, "", 8456, kPrint)->instance, "Tovira POS ABCDEF");
  const struct {
    std::string name;
    std::string display;
  } names[] = {{"  Caf\xc3\xa9 \xd9\xa3 -x- ", "Caf\xc3\xa9 \xd9\xa3 -x-"},
               {"!!!", "Tovira POS"},
               {std::string(50, 'a'), std::string(40, 'a')},
               {fmt::format(" {}!c", std::string(39, 'b')), std::string(39, 'b')},
               {std::string(39, 'b') + "!c", std::string(39, 'b') + "c"}};
  // The order of the steps shows in the last two rows: punctuation is dropped, then the name is
  // cut to 40 characters, then trimmed. A leading space, 39 b and c make 41 characters, so the cut
  // loses the c and the trim loses the space. Without the leading space, 39 b and c are exactly 40
  // and the c stays.
  for (const auto& n : names) EXPECT_EQ(mdns_display_name(n.name), n.display) << n.name;

  // The TXT record carries the full name, not the shortened one, so 300 characters plus the five
  // of name= make 305 bytes. A TXT string has a single length byte and cannot hold more than 255.
  const auto long_name = make_hub_advert(kType, std::string(300, 'n'), 8456, kPrint);
  ASSERT_FALSE(long_name);
  EXPECT_EQ(long_name.error().message, "mDNS: TXT property 'name' has length 305 bytes, exceeding the 255-byte limit");
}

TEST(HubDiscovery, ServiceTypesHaveTheNameOtherStacksAccept) {
  // The leading underscore counts towards the 63 bytes of a DNS label, so 62 letters fit and 63 do
  // not. The name also needs a letter, and hyphens may not stand at an end or side by side.
  const struct {
    std::string type;
    bool ok;
  } types[] = {{kType, true},
               {"_tovira-pos._tcp.local.", true},
               {fmt::format("_{}._tcp.local.", std::string(62, 'a')), true},
               {fmt::format("_{}._tcp.local.", std::string(63, 'a')), false},  // past one DNS label
               {"_-tovira._tcp.local.", false},
               {"_tovira-._tcp.local.", false},
               {"_tovira--rest._tcp.local.", false},
               {"_2024._tcp.local.", false},
               {"_tovira_rest._tcp.local.", false},
               {"__tcp.local.", false},
               {"tovira-rest._tcp.local.", false},
               {"_tovira-rest._udp.local.", false}};
  const auto bus = std::make_shared<MemoryMdnsBus>();
  for (const auto& t : types) {
    SCOPED_TRACE(t.type);
    const auto advert = make_hub_advert(t.type, "Front Till", 8456, kPrint);
    // Browsing must accept and refuse the same types as announcing, or a hub could announce itself
    // under a type that no till can look for. One millisecond is enough, since only the check of
    // the type matters here.
    const auto browsed = HubBrowser(t.type, [bus]() -> Result<std::unique_ptr<MdnsTransport>> {
                           return bus->join({});
                         }).browse_hubs(std::chrono::milliseconds(1));
    EXPECT_EQ(advert.has_value(), t.ok);
    EXPECT_EQ(browsed.has_value(), t.ok);
    if (!t.ok) {
      EXPECT_EQ(advert.error().message, "mDNS: invalid service type " + t.type);
      EXPECT_EQ(browsed.error().message, "mDNS: invalid service type " + t.type);
    }
  }
}

TEST(HubDiscovery, AnnouncementsReadBackAndResolve) {
  const HubAdvert advert = *make_hub_advert(kType, "Front Till", 8456, kPrint);
  const std::array<unsigned char, 4> lan = {192, 168, 1, 30};
  const std::array<unsigned char, 4> other = {10, 0, 0, 5};
  const std::array<unsigned char, 4> addresses[] = {lan, other};
  const DnsMessage announced = hub_announcement(advert, addresses, 120);
  const auto read = parse_dns_message(encode_dns_message(announced));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, announced);
  const auto services = resolve_services(read->records, kType);
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].port, 8456);
  const auto hubs = list_found_hubs(services);
  ASSERT_EQ(hubs.size(), 1u);
  EXPECT_EQ(hubs[0], (DiscoveredHubView{"Front Till", "10.0.0.5:8456",
                                        "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:"
                                        "67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:"
                                        "45:67:89"}));
  // A goodbye leaves nothing.
  EXPECT_TRUE(resolve_services(hub_announcement(advert, addresses, 0).records, kType).empty());
}

// A reply as "answers | additional", each record by type, "!" where it
// carries the cache-flush bit; "none" for no reply.
std::string described(const std::optional<DnsMessage>& reply) {
  if (!reply) return "none";
  std::string out;
  // The answers come first in the list and the additional records follow, so the bar goes in where
  // the index reaches the answer count. A reply without additional records gets no bar.
  for (std::size_t i = 0; i < reply->records.size(); ++i) {
    const DnsRecord& record = reply->records[i];
    if (i == reply->answers) out += "| ";
    const std::uint16_t type = record.type;
    out += type == kDnsTypePtr ? "PTR" : type == kDnsTypeSrv ? "SRV" : type == kDnsTypeTxt ? "TXT" : "A";
    out += record.cache_flush ? "! " : " ";
  }
  // Drops the trailing space. With no records the length wraps round to a huge count, and substr
  // still returns an empty text.
  return out.substr(0, out.size() - 1);
}

TEST(HubDiscovery, RepliesWithWhatIsAskedLessWhatTheAskerKnows) {
  const HubAdvert advert = *make_hub_advert(kType, "Front Till", 8456, kPrint);
  const std::array<unsigned char, 4> lan[] = {{192, 168, 1, 30}};
  const DnsMessage ours = hub_announcement(advert, lan, 120);
  // These two lines rely on the announcement putting the PTR record first and the SRV record
  // second.
  const DnsRecord& ptr = ours.records[0];
  const DnsRecord& srv = ours.records[1];
  const auto with_ttl = [](DnsRecord record, std::uint32_t ttl) {
    record.ttl = ttl;
    return record;
  };
  DnsRecord other_hub = ptr;
  // Same record name but another target: knowing a different hub must not silence this one.
  other_hub.target = "Back Till 123456." + kType;
  const std::string full = advert.full_name();
  const struct {
    std::string name;
    std::vector<DnsQuestion> questions;
    std::vector<DnsRecord> known;
    // How many of the known records count as answers. With 0 the same record travels in a later
    // section of the query, where it does not show that the asker knows it.
    std::size_t known_as_answers;
    std::string reply;
  } cases[] = {
      {"browse", {{kType, kDnsTypePtr, 1}}, {}, 0, "PTR | SRV! TXT! A!"},
      {"type in other case", {{"_TOVIRA-Restaurant._tcp.local.", kDnsTypePtr, 1}}, {}, 0, "PTR | SRV! TXT! A!"},
      {"pointer known", {{kType, kDnsTypePtr, 1}}, {ptr}, 1, "none"},
      {"pointer known at half its life", {{kType, kDnsTypePtr, 1}}, {with_ttl(ptr, 60)}, 1, "none"},
      {"pointer known nearly expired", {{kType, kDnsTypePtr, 1}}, {with_ttl(ptr, 59)}, 1, "PTR | SRV! TXT! A!"},
      {"another hub known", {{kType, kDnsTypePtr, 1}}, {other_hub}, 1, "PTR | SRV! TXT! A!"},
      {"pointer only proposed, not known", {{kType, kDnsTypePtr, 1}}, {ptr}, 0, "PTR | SRV! TXT! A!"},
      {"resolve, service known", {{full, kDnsTypeSrv, 1}, {full, kDnsTypeTxt, 1}}, {srv}, 1, "TXT! | PTR A!"},
      {"any of the host", {{advert.host, 255, 255}}, {}, 0, "A! | PTR SRV! TXT!"},
      {"IPv6 of the host", {{advert.host, kDnsTypeAaaa, 1}}, {}, 0, "none"},
      {"another type", {{"_other._tcp.local.", kDnsTypePtr, 1}}, {}, 0, "none"},
  };
  // A known answer silences a record while at least half its life is left: with 120 seconds
  // announced, 60 is enough and 59 is not. When the PTR record is silenced nothing is sent at all,
  // as the others would only have gone along with it. PTR carries no cache-flush bit because
  // several hubs share that name, and a flush would drop the others from the asker's cache.
  for (const auto& c : cases) {
    DnsMessage query{
        .id = 0, .response = false, .questions = c.questions, .records = c.known, .answers = c.known_as_answers};
    const auto read = parse_dns_message(encode_dns_message(query));
    ASSERT_TRUE(read) << c.name;
    const auto reply = hub_reply(*read, advert, lan, 120);
    // The reply is encoded and parsed too, so the split between answers and additional records is
    // checked as the asker would see it.
    EXPECT_EQ(described(reply ? parse_dns_message(encode_dns_message(*reply)) : std::nullopt), c.reply) << c.name;
  }
  DnsMessage answer = ours;
  answer.questions.push_back({kType, kDnsTypePtr, 1});
  // Even with a question in it, a message marked as a response gets no reply; otherwise hubs could
  // keep answering one another.
  EXPECT_FALSE(hub_reply(answer, advert, lan, 120)) << "a response is no query";
}

TEST(HubDiscovery, ListsOnlyUsableMastersOncePerFingerprintInOrder) {
  // Builds a service with the fingerprint in its TXT strings. Without a name among the extra
  // strings, the list has to fall back on the full service name.
  const auto service = [](std::string fp, std::vector<std::array<unsigned char, 4>> ipv4,
                          std::vector<std::string> more = {}) {
    std::vector<std::string> txt = {"fp=" + fp};
    txt.insert(txt.end(), more.begin(), more.end());
    return ResolvedService{.full_name = "Hub " + fp.substr(0, 2) + "." + kType, .port = 8456, .txt = txt, .ipv4 = ipv4};
  };
  const std::string a(64, 'A');
  const std::string b(64, 'B');
  const std::string z(64, 'z');
  const std::vector<ResolvedService> services = {
      service(b, {{192, 168, 1, 30}, {10, 0, 0, 5}}, {"name=Later B"}),
      service(std::string(63, 'C'), {{192, 168, 1, 31}}),
      service(std::string(65, 'C'), {{192, 168, 1, 31}}),
      service(std::string(64, 'D'), {}),
      service(std::string(64, 'E'), {{8, 8, 8, 8}}),
      service(std::string(64, 'F'), {{127, 0, 0, 1}}),
      service(z, {{192, 168, 1, 40}}, {"name="}),
      service(a, {{192, 168, 1, 20}}),
      service(b, {{192, 168, 1, 50}}, {"name=Bee"}),
  };
  const auto hubs = list_found_hubs(services);
  // Nine services leave three hubs. Fingerprints of 63 and 65 characters are dropped, as are
  // services with no address, a public one or a loopback one. Of the two with fingerprint B, the
  // later entry is kept.
  ASSERT_EQ(hubs.size(), 3u);
  EXPECT_EQ(hubs[0].name, "Hub AA." + kType);
  EXPECT_EQ(hubs[1].name, "Bee");
  EXPECT_EQ(hubs[1].address, "192.168.1.50:8456");
  // An empty name in the TXT record is still a name, so it does not fall back on the service name.
  // This hub is last because the order goes by fingerprint, not by name.
  EXPECT_EQ(hubs[2].name, "");
}

TEST(HubDiscovery, RefusesMalformedPackets) {
  // A pointer to itself, one forwards, a label past the end, too many entries.
  const std::vector<std::vector<unsigned char>> bad = {
      {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xC0, 12, 0, 1, 0, 1},
      {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xC0, 20, 0, 1, 0, 1, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 9, 'a', 0},
      {0, 0, 0x84, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
      {0, 0, 0},
  };
  for (const auto& packet : bad) EXPECT_FALSE(parse_dns_message(packet));
  // Questions each naming one more label before the previous name: the
  // fifth passes 255 bytes.
  const auto questions = [](int count) {
    // The question count goes into one byte of the twelve-byte header, so count must stay below
    // 256.
    std::vector<unsigned char> packet = {0, 0, 0, 0, 0, static_cast<unsigned char>(count), 0, 0, 0, 0, 0, 0};
    std::size_t previous = 0;
    for (int i = 0; i < count; ++i) {
      const std::size_t here = packet.size();
      packet.push_back(60);
      packet.insert(packet.end(), 60, 'x');
      // The first name ends with a zero byte. The later ones end with a pointer back to the
      // previous name: the two top bits mark it and the other 14 hold the offset. The names start
      // at 12, 78, 145, 212 and 279, so the pointers lead backwards and only the total length can
      // be at fault.
      if (i == 0) {
        packet.push_back(0);
      } else {
        packet.push_back(static_cast<unsigned char>(0xC0 | previous >> 8));
        packet.push_back(static_cast<unsigned char>(previous & 0xFF));
      }
      packet.insert(packet.end(), {0, 1, 0, 1});
      previous = here;
    }
    return packet;
  };
  const auto four = parse_dns_message(questions(4));
  ASSERT_TRUE(four);
  // Each label counts 61 characters with its dot, so four make 244. A fifth would make 305.
  EXPECT_EQ(four->questions.back().name.size(), 61u * 4);
  EXPECT_FALSE(parse_dns_message(questions(5)));

  // Mutations of a good announcement never crash the reader.
  const HubAdvert advert = *make_hub_advert(kType, "Front Till", 8456, kPrint);
  const std::array<unsigned char, 4> lan[] = {{192, 168, 1, 30}};
  const std::vector<unsigned char> good = encode_dns_message(hub_announcement(advert, lan, 120));
  // The fixed seed gives the same mutations on each run, so a crash can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::vector<unsigned char> mutated = good;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) mutated[random() % mutated.size()] = static_cast<unsigned char>(random());
    if (random() % 4 == 0) mutated.resize(random() % mutated.size());
    // Nothing is asserted, because a mutated packet may still be valid. Those that parse go on to
    // the resolver, which has to cope with odd but readable records.
    if (const auto read = parse_dns_message(mutated)) (void)resolve_services(read->records, kType);
  }
}

TEST(HubDiscovery, AdvertisesAnswersAndSaysGoodbyeOnTheLink) {
  const auto bus = std::make_shared<MemoryMdnsBus>();
  const auto on_bus = [&](std::vector<Ipv4Bytes> addresses) {
    // The returned function is called later, so it holds its own copies of the bus pointer and the
    // addresses.
    return [bus, addresses]() -> Result<std::unique_ptr<MdnsTransport>> { return bus->join(addresses); };
  };
  auto registration = register_hub_service(kType, "Front Till 2", 8456, kPrint, on_bus({{192, 168, 1, 30}}));
  ASSERT_TRUE(registration);
  EXPECT_EQ((*registration)->full_name(), "Front Till 2 ABCDEF." + kType);

  // A browser that starts after the announcement is answered on asking.
  const HubBrowser browser(kType, on_bus({{192, 168, 1, 99}}));
  const auto found = browser.browse_hubs(std::chrono::milliseconds(600));
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].name, "Front Till 2");
  EXPECT_EQ((*found)[0].address, "192.168.1.30:8456");
  EXPECT_EQ(HubBrowser("_other._tcp.local.", on_bus({})).browse_hubs(std::chrono::milliseconds(300))->size(), 0u);

  // Destroying the registration sends the goodbye before reset returns, which is why the last
  // packet on the bus can be read straight away.
  registration->reset();
  const auto sent = bus->sent();
  const auto goodbye = parse_dns_message(sent.back());
  ASSERT_TRUE(goodbye);
  EXPECT_TRUE(goodbye->response);
  // Without this check the loop below would pass on a goodbye that carries no records.
  ASSERT_FALSE(goodbye->records.empty());
  // A lifetime of zero tells listeners to forget the record now instead of waiting for it to
  // expire.
  for (const DnsRecord& record : goodbye->records) EXPECT_EQ(record.ttl, 0u);

  // A name too long for the TXT record makes the registration itself fail, with the same message
  // as building the advert.
  const auto refused = register_hub_service(kType, std::string(300, 'n'), 8456, kPrint, on_bus({}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "mDNS: TXT property 'name' has length 305 bytes, exceeding the 255-byte limit");
}

}  // namespace
}  // namespace pos
