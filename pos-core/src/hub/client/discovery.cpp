/*
 * Announces a hub by multicast DNS and finds such hubs from a till. On the hub side a checked
 * advert becomes a set of records, which a background thread sends at start, on address changes
 * and in answer to queries, and which goes out with TTL 0 at the end. On the till side one PTR
 * query is sent, and each response is parsed, resolved into services and finally reduced to one
 * entry per fingerprint. Both sides share the same parser and encoder. The parser checks each
 * length before it reads, because packets come from the network.
 */
#include "pos-core/src/hub/client/discovery.hpp"

#include <algorithm>
#include <iterator>
#include <map>

#include <boost/asio/ip/address_v4.hpp>
#include <fmt/format.h>

#include "pos-core/src/base/char_class.hpp"
#include "pos-core/src/base/text.hpp"
#include "pos-core/src/base/utf8.hpp"
#include "pos-core/src/hub/server/server.hpp"
#include "pos-core/src/hub/server/tls.hpp"

namespace pos {

namespace {

// Counted as on the wire: a length byte for each label, the label bytes and the closing zero byte.
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kMaxLabel = 63;
constexpr int kMaxHops = 16;
// Bounds questions and records together, so the counts in a short packet's header cannot ask for
// long loops.
constexpr std::size_t kMaxEntries = 256;
constexpr std::uint16_t kClassIn = 1;
constexpr std::uint16_t kClassAny = 255;
constexpr std::uint16_t kTypeAny = 255;
// The top bit of a record's class field. The parser moves it into `cache_flush` and the encoder
// puts it back, so `klass` can be compared directly.
constexpr std::uint16_t kCacheFlush = 0x8000;

std::string lower_name(std::string_view name) { return ascii_lower(name); }

bool same_name(std::string_view a, std::string_view b) { return equals_ignoring_ascii_case(a, b); }

// Splits "a.b.c." into labels; none for an empty label, one over 63 bytes or
// a wire form over 255 bytes.
std::optional<std::vector<std::string_view>> name_labels(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  std::vector<std::string_view> labels;
  // Starts at 1 for the closing zero byte. "a.b.c." gives 1 + 2 + 2 + 2 = 7.
  std::size_t wire = 1;
  while (!name.empty()) {
    // An instance label may hold dots of its own only when escaped; ours never do.
    const auto dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    if (label.empty() || label.size() > kMaxLabel) return std::nullopt;
    wire += label.size() + 1;
    labels.push_back(label);
    name = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  }
  if (wire > kMaxName) return std::nullopt;
  return labels;
}

// A cursor over one packet. A read returns false when the bytes run out, and the parser then drops
// the whole message, so a cursor left halfway does not matter.
class Reader {
 public:
  explicit Reader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  bool u16(std::uint16_t& out) {
    // The cursor never passes the end of the bytes, since every move is checked first. The
    // unsigned subtraction relies on that and would otherwise wrap to a huge number.
    if (bytes_.size() - at_ < 2) return false;
    out = static_cast<std::uint16_t>(bytes_[at_] << 8 | bytes_[at_ + 1]);
    at_ += 2;
    return true;
  }
  bool u32(std::uint32_t& out) {
    std::uint16_t high = 0;
    std::uint16_t low = 0;
    if (!u16(high) || !u16(low)) return false;
    out = std::uint32_t{high} << 16 | low;
    return true;
  }
  // A name at the cursor, following pointers backwards only.
  bool name(std::string& out) { return read_name(at_, out, true); }
  // Reads a name elsewhere in the packet and leaves the cursor where it is.
  bool name_at(std::size_t offset, std::string& out) { return read_name(offset, out, false); }
  std::size_t at() const { return at_; }
  void skip_to(std::size_t offset) { at_ = offset; }
  std::size_t size() const { return bytes_.size(); }
  unsigned char byte(std::size_t offset) const { return bytes_[offset]; }

 private:
  // Collects labels into a dotted name with a final ".". `position` follows the pointers, while
  // `end` remembers where the name stops in the original byte sequence, which is where the cursor
  // must go on.
  bool read_name(std::size_t offset, std::string& out, bool advance) {
    out.clear();
    std::size_t wire = 1;
    int hops = 0;
    std::size_t position = offset;
    std::size_t end = 0;
    bool jumped = false;
    for (;;) {
      if (position >= bytes_.size()) return false;
      const unsigned char length = bytes_[position];
      if (length == 0) {
        if (!jumped) end = position + 1;
        break;
      }
      if ((length & 0xC0) == 0xC0) {
        // The backward rule alone does not stop a loop: a label at offset 12 followed by a pointer
        // to 12 would repeat. The hop limit and the 255-byte limit end it.
        if (position + 1 >= bytes_.size() || ++hops > kMaxHops) return false;
        // The low 6 bits of the first byte and the whole second byte form the offset. Bytes C0 0C
        // give 0 * 256 + 12 = 12, the first byte after the message header.
        const std::size_t target = (std::size_t{length & 0x3Fu} << 8) | bytes_[position + 1];
        if (target >= position) return false;
        // Just the first pointer sets the end, two bytes past its start. Later pointers lie in
        // parts of the packet the cursor has already passed.
        if (!jumped) end = position + 2;
        jumped = true;
        position = target;
        continue;
      }
      // Top bits 01 and 10 are neither a plain label nor a pointer. Refusing them also keeps every
      // label length at 63 or below.
      if ((length & 0xC0) != 0) return false;
      if (bytes_.size() - position - 1 < length) return false;
      wire += length + 1u;
      if (wire > kMaxName) return false;
      out.append(reinterpret_cast<const char*>(bytes_.data() + position + 1), length);
      out.push_back('.');
      position += length + 1u;
    }
    // The root name has no labels and is given as ".", so a parsed name is never empty.
    if (out.empty()) out.push_back('.');
    if (advance) at_ = end;
    return true;
  }

  std::span<const unsigned char> bytes_;
  std::size_t at_ = 0;
};

void put_u16(std::vector<unsigned char>& out, std::uint16_t value) {
  out.push_back(static_cast<unsigned char>(value >> 8));
  out.push_back(static_cast<unsigned char>(value & 0xFF));
}

void put_u32(std::vector<unsigned char>& out, std::uint32_t value) {
  put_u16(out, static_cast<std::uint16_t>(value >> 16));
  put_u16(out, static_cast<std::uint16_t>(value & 0xFFFF));
}

// A name that `name_labels` refuses is written as the root name, a single zero byte.
// `make_hub_advert` therefore checks its names before anything is encoded.
void put_name(std::vector<unsigned char>& out, std::string_view name) {
  for (const std::string_view label : name_labels(name).value_or(std::vector<std::string_view>{})) {
    out.push_back(static_cast<unsigned char>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
  }
  out.push_back(0);
}

// Counts bytes; a shorter text comes back whole.
std::string first_chars(std::string_view text, std::size_t count) { return std::string(text.substr(0, count)); }

}  // namespace

std::string mdns_display_name(std::string_view device_name) {
  std::string kept;
  std::size_t count = 0;
  std::size_t i = 0;
  // The limit counts kept characters, not bytes, and dropped ones do not use it up. "Bar #1"
  // becomes "Bar 1", which counts as 5.
  while (i < device_name.size() && count < 40) {
    const std::size_t start = i;
    const char32_t c = next_code_point_or_replacement(device_name, i);
    // Invalid UTF-8 decodes to U+FFFD and is dropped, as is a genuine U+FFFD in the name.
    if (c != 0xFFFD && (is_letter_or_digit(c) || c == ' ' || c == '-')) {
      kept.append(device_name.substr(start, i - start));
      ++count;
    }
  }
  std::string display(trim(kept));
  return display.empty() ? std::string("Tovira POS") : display;
}

Result<void> check_service_type(std::string_view service_type) {
  constexpr std::string_view kSuffix = "._tcp.local.";
  const auto refused = [&] {
    return std::unexpected(CoreError::database(fmt::format("mDNS: invalid service type {}", service_type)));
  };
  if (!service_type.starts_with('_') || !service_type.ends_with(kSuffix)) return refused();
  // The suffix starts with "." and the type with "_", so the text is at least 13 bytes long and
  // the length cannot wrap. "_tovira-restaurant._tcp.local." has 30 bytes, which leaves 30 - 1 -
  // 12 = 17 for the name.
  const std::string_view name = service_type.substr(1, service_type.size() - 1 - kSuffix.size());
  // The added 1 is the leading underscore, which belongs to the same DNS label. The name itself
  // may thus have 62 bytes.
  if (name.empty() || name.size() + 1 > kMaxLabel || name.front() == '-' || name.back() == '-' ||
      name.find("--") != std::string_view::npos) {
    return refused();
  }
  bool letter = false;
  for (const char c : name) {
    if (!is_ascii_alnum(c) && c != '-') return refused();
    letter = letter || (is_ascii_alnum(c) && !is_ascii_digit(c));
  }
  if (!letter) return refused();
  return {};
}

std::string HubAdvert::full_name() const { return fmt::format("{}.{}", instance, service_type); }

Result<HubAdvert> make_hub_advert(std::string_view service_type, std::string_view device_name, std::uint16_t port,
                                  std::string_view fingerprint) {
  if (auto checked = check_service_type(service_type); !checked) return std::unexpected(std::move(checked.error()));
  // The fingerprint's first characters keep hubs with equal device names apart. The shortened
  // display name goes into the instance only; the TXT entry carries the device name unchanged.
  HubAdvert advert{.service_type = std::string(service_type),
                   .instance = fmt::format("{} {}", mdns_display_name(device_name), first_chars(fingerprint, 6)),
                   .host = fmt::format("tovira-{}.local.", ascii_lower(first_chars(fingerprint, 12))),
                   .port = port,
                   .txt = {{"name", std::string(device_name)}, {"fp", std::string(fingerprint)}, {"v", "1"}}};
  for (const auto& [key, value] : advert.txt) {
    // Measures "key=value" as it will be sent. "name=" takes 5 bytes, so a device name may have
    // 250. The encoder would cut a longer entry without an error.
    const std::size_t length = key.size() + 1 + value.size();
    if (length > 255) {
      return std::unexpected(CoreError::database(
          fmt::format("mDNS: TXT property '{}' has length {} bytes, exceeding the 255-byte limit", key, length)));
    }
  }
  if (!name_labels(advert.full_name()) || !name_labels(advert.host)) {
    return std::unexpected(CoreError::database(fmt::format("mDNS: invalid service name {}", advert.full_name())));
  }
  return advert;
}

std::optional<DnsMessage> parse_dns_message(std::span<const unsigned char> bytes) {
  Reader reader(bytes);
  DnsMessage message;
  std::uint16_t flags = 0;
  std::uint16_t counts[4] = {};
  if (!reader.u16(message.id) || !reader.u16(flags)) return std::nullopt;
  for (std::uint16_t& count : counts) {
    if (!reader.u16(count)) return std::nullopt;
  }
  message.response = (flags & 0x8000) != 0;
  message.answers = counts[1];
  // Checked before the loops, so an oversized count is refused without storing a single entry.
  if (std::size_t{counts[0]} + counts[1] + counts[2] + counts[3] > kMaxEntries) return std::nullopt;
  for (std::uint16_t i = 0; i < counts[0]; ++i) {
    DnsQuestion question;
    if (!reader.name(question.name) || !reader.u16(question.type) || !reader.u16(question.klass)) return std::nullopt;
    // In a multicast DNS question the top class bit asks for a unicast reply. It is cleared so
    // that the class compares equal to plain IN.
    question.klass &= 0x7FFF;
    message.questions.push_back(std::move(question));
  }
  // Answer, authority and additional records share one layout and go into one list in that order;
  // `message.answers` marks where the answers end.
  const std::size_t records = std::size_t{counts[1]} + counts[2] + counts[3];
  for (std::size_t i = 0; i < records; ++i) {
    DnsRecord record;
    std::uint16_t length = 0;
    if (!reader.name(record.name) || !reader.u16(record.type) || !reader.u16(record.klass) || !reader.u32(record.ttl) ||
        !reader.u16(length)) {
      return std::nullopt;
    }
    record.cache_flush = (record.klass & kCacheFlush) != 0;
    record.klass &= static_cast<std::uint16_t>(~kCacheFlush);
    const std::size_t start = reader.at();
    if (reader.size() - start < length) return std::nullopt;
    const std::size_t end = start + length;
    switch (record.type) {
      case kDnsTypePtr:
        // The target may be compressed and point back outside this record, but its own bytes must
        // fill the data length exactly.
        if (!reader.name(record.target) || reader.at() != end) return std::nullopt;
        break;
      case kDnsTypeSrv: {
        std::uint16_t priority = 0;
        std::uint16_t weight = 0;
        if (!reader.u16(priority) || !reader.u16(weight) || !reader.u16(record.port) || !reader.name(record.target) ||
            reader.at() != end) {
          return std::nullopt;
        }
        break;
      }
      case kDnsTypeTxt:
        // Walks length-prefixed strings without moving the cursor. `at` is below `end` here, so
        // `end - at - 1` cannot wrap. Empty strings are skipped, so a TXT record of one zero byte
        // yields no entries.
        for (std::size_t at = start; at < end;) {
          const std::size_t size = reader.byte(at);
          if (end - at - 1 < size) return std::nullopt;
          if (size > 0) {
            record.txt.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 1), size);
          }
          at += size + 1;
        }
        break;
      case kDnsTypeA:
        if (length != 4) return std::nullopt;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(start), 4, record.ipv4.begin());
        break;
      default: break;
    }
    // TXT, A and unknown types leave the cursor at the start of their data, so it must be moved
    // before the next record is read.
    reader.skip_to(end);
    message.records.push_back(std::move(record));
  }
  return message;
}

std::vector<unsigned char> encode_dns_message(const DnsMessage& message) {
  std::vector<unsigned char> out;
  put_u16(out, message.id);
  // A response sets the response bit and the authoritative bit; a query sends no flags.
  put_u16(out, message.response ? 0x8400 : 0);
  // Keeps the answer count within the records present, so the additional count below cannot go
  // negative.
  const std::size_t answers = std::min(message.answers, message.records.size());
  put_u16(out, static_cast<std::uint16_t>(message.questions.size()));
  put_u16(out, static_cast<std::uint16_t>(answers));
  put_u16(out, 0);
  put_u16(out, static_cast<std::uint16_t>(message.records.size() - answers));
  for (const DnsQuestion& question : message.questions) {
    put_name(out, question.name);
    put_u16(out, question.type);
    put_u16(out, question.klass);
  }
  for (const DnsRecord& record : message.records) {
    put_name(out, record.name);
    put_u16(out, record.type);
    put_u16(out, record.cache_flush ? static_cast<std::uint16_t>(record.klass | kCacheFlush) : record.klass);
    put_u32(out, record.ttl);
    // Built separately because the data length has to be written ahead of the data.
    std::vector<unsigned char> data;
    switch (record.type) {
      case kDnsTypePtr: put_name(data, record.target); break;
      case kDnsTypeSrv:
        put_u16(data, 0);
        put_u16(data, 0);
        put_u16(data, record.port);
        put_name(data, record.target);
        break;
      case kDnsTypeTxt:
        for (const std::string& entry : record.txt) {
          // The length byte is capped at 255 and the next line copies just that many bytes, so
          // prefix and content agree.
          data.push_back(static_cast<unsigned char>(std::min<std::size_t>(entry.size(), 255)));
          data.insert(data.end(), entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(data.back()));
        }
        // A TXT record needs at least one string, so an empty list is sent as a single zero length
        // byte.
        if (record.txt.empty()) data.push_back(0);
        break;
      case kDnsTypeA: data.assign(record.ipv4.begin(), record.ipv4.end()); break;
      default: break;
    }
    put_u16(out, static_cast<std::uint16_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

DnsMessage hub_announcement(const HubAdvert& advert, std::span<const std::array<unsigned char, 4>> addresses,
                            std::uint32_t ttl) {
  DnsMessage message;
  message.response = true;
  // Returns a reference into `message.records`. The next call may reallocate the vector, so each
  // record must be filled in before another is added.
  const auto record = [&](std::string name, std::uint16_t type, bool unique) -> DnsRecord& {
    DnsRecord& added = message.records.emplace_back();
    added.name = std::move(name);
    added.type = type;
    added.klass = kClassIn;
    added.cache_flush = unique;
    added.ttl = ttl;
    return added;
  };
  const std::string full = advert.full_name();
  record(advert.service_type, kDnsTypePtr, false).target = full;
  DnsRecord& srv = record(full, kDnsTypeSrv, true);
  srv.target = advert.host;
  srv.port = advert.port;
  DnsRecord& txt = record(full, kDnsTypeTxt, true);
  for (const auto& [key, value] : advert.txt) txt.txt.push_back(key + "=" + value);
  for (const auto& address : addresses) record(advert.host, kDnsTypeA, true).ipv4 = address;
  message.answers = message.records.size();
  return message;
}

namespace {

// Leaves out the TTL and the cache-flush bit. Fields a type does not use hold their defaults on
// both sides, so comparing all of them works for every type.
bool same_record_data(const DnsRecord& a, const DnsRecord& b) {
  return a.type == b.type && a.klass == b.klass && same_name(a.name, b.name) && same_name(a.target, b.target) &&
         a.port == b.port && a.txt == b.txt && a.ipv4 == b.ipv4;
}

}  // namespace

std::optional<DnsMessage> hub_reply(const DnsMessage& query, const HubAdvert& advert,
                                    std::span<const std::array<unsigned char, 4>> addresses, std::uint32_t ttl) {
  if (query.response) return std::nullopt;
  const std::span<const DnsRecord> known(query.records.data(), std::min(query.answers, query.records.size()));
  const auto already_known = [&](const DnsRecord& ours) {
    // With a TTL of 120, a listed copy with 60 seconds left suppresses our record, while one with
    // 59 does not and the record is sent again.
    return std::ranges::any_of(known,
                               [&](const DnsRecord& k) { return k.ttl >= ttl / 2 && same_record_data(k, ours); });
  };
  const auto asked = [&](const DnsRecord& ours) {
    return std::ranges::any_of(query.questions, [&](const DnsQuestion& q) {
      return (q.type == ours.type || q.type == kTypeAny) && (q.klass == ours.klass || q.klass == kClassAny) &&
             same_name(q.name, ours.name);
    });
  };
  DnsMessage reply;
  reply.response = true;
  std::vector<DnsRecord> additional;
  // Binding the loop to a member of the temporary message keeps that message alive until the loop
  // ends, so its records can be moved out.
  for (DnsRecord& record : hub_announcement(advert, addresses, ttl).records) {
    if (already_known(record)) continue;
    if (asked(record)) {
      reply.records.push_back(std::move(record));
    } else {
      additional.push_back(std::move(record));
    }
  }
  // Additional records never justify a reply by themselves. A query that asks for nothing of ours,
  // or already knows all it asks for, stays unanswered.
  if (reply.records.empty()) return std::nullopt;
  // Must be set before the additional records are appended, or they would be counted as answers.
  reply.answers = reply.records.size();
  std::ranges::move(additional, std::back_inserter(reply.records));
  return reply;
}

std::vector<ResolvedService> resolve_services(std::span<const DnsRecord> records, std::string_view service_type) {
  std::vector<ResolvedService> services;
  for (const DnsRecord& pointer : records) {
    if (pointer.type != kDnsTypePtr || pointer.ttl == 0 || !same_name(pointer.name, service_type)) continue;
    // The same instance may be named by several PTR records; the first one yields the service.
    if (std::ranges::any_of(services, [&](const auto& s) { return same_name(s.full_name, pointer.target); })) continue;
    ResolvedService service{.full_name = pointer.target, .port = 0, .txt = {}, .ipv4 = {}};
    std::optional<std::string> host;
    // Record order does not matter, since the whole list is searched for each instance. With
    // several SRV or TXT records of one name, the last wins.
    for (const DnsRecord& record : records) {
      if (record.ttl == 0 || !same_name(record.name, pointer.target)) continue;
      if (record.type == kDnsTypeSrv) {
        host = lower_name(record.target);
        service.port = record.port;
      }
      if (record.type == kDnsTypeTxt) service.txt = record.txt;
    }
    // Without a live SRV record there is neither a port nor a host whose addresses could be looked
    // up. A missing TXT or A record is let through here and sorted out by `list_found_hubs`.
    if (!host) continue;
    for (const DnsRecord& record : records) {
      if (record.type == kDnsTypeA && record.ttl > 0 && same_name(record.name, *host)) {
        service.ipv4.push_back(record.ipv4);
      }
    }
    services.push_back(std::move(service));
  }
  return services;
}

std::vector<DiscoveredHubView> list_found_hubs(std::span<const ResolvedService> services) {
  std::map<std::string, DiscoveredHubView> by_fingerprint;
  for (const ResolvedService& service : services) {
    std::optional<std::string> fp;
    std::optional<std::string> name;
    for (const std::string& entry : service.txt) {
      const auto equals = entry.find('=');
      const std::string_view key = std::string_view(entry).substr(0, equals);
      const std::string value = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
      // The first entry of a key wins, even when its value is empty. Keys are matched with exact
      // case.
      if (key == "fp" && !fp) fp = value;
      if (key == "name" && !name) name = value;
    }
    if (!fp || fp->size() != 64) continue;
    std::vector<boost::asio::ip::address_v4> addresses;
    for (const auto& bytes : service.ipv4) {
      const boost::asio::ip::address_v4 address(bytes);
      if (bytes[0] == 127 || !is_lan_address(boost::asio::ip::address(address))) continue;
      addresses.push_back(address);
    }
    if (addresses.empty()) continue;
    const auto lowest = *std::ranges::min_element(addresses, {}, [](const auto& a) { return a.to_uint(); });
    // A hub heard several times during a browse overwrites its earlier entry. Without a "name"
    // entry the full service name is shown.
    by_fingerprint[*fp] = DiscoveredHubView{.name = name.value_or(service.full_name),
                                            .address = fmt::format("{}:{}", lowest.to_string(), service.port),
                                            .fingerprint = fingerprint_display(*fp)};
  }
  std::vector<DiscoveredHubView> out;
  for (auto& [fp, view] : by_fingerprint) out.push_back(std::move(view));
  return out;
}

namespace {

// In seconds. It also sets the threshold in `hub_reply`: known answers count from 60 upwards.
constexpr std::uint32_t kAdvertTtl = 120;
// The wait asked of one receive. The stop flag is read between receives, so this also governs how
// long the destructor waits for the thread.
constexpr auto kListenSlice = std::chrono::milliseconds(200);
constexpr auto kAddressCheck = std::chrono::seconds(1);

}  // namespace

// The thread starts inside the initializer list. `thread_` is declared last in the class, so the
// advert, the transport and the stop flag exist before `run` uses them.
HubServiceRegistration::HubServiceRegistration(HubAdvert advert, std::unique_ptr<MdnsTransport> transport)
    : advert_(std::move(advert)), transport_(std::move(transport)), thread_([this] { run(); }) {}

HubServiceRegistration::~HubServiceRegistration() {
  // The flag must be set before the join, or the thread would not end. Only after the join is the
  // transport free for the goodbye, which could otherwise be followed by a fresh announcement from
  // the thread.
  stop_ = true;
  thread_.join();
  const auto addresses = transport_->interface_addresses();
  (void)transport_->send(encode_dns_message(hub_announcement(advert_, addresses, 0)));
}

void HubServiceRegistration::run() {
  auto addresses = transport_->interface_addresses();
  // Captures `addresses` by reference, so a later call announces the updated list. A failed send
  // is ignored and the loop goes on.
  const auto announce = [&] {
    (void)transport_->send(encode_dns_message(hub_announcement(advert_, addresses, kAdvertTtl)));
  };
  announce();
  auto next_check = std::chrono::steady_clock::now() + kAddressCheck;
  while (!stop_) {
    if (const auto packet = transport_->receive(kListenSlice)) {
      const auto query = parse_dns_message(*packet);
      // Malformed packets and responses, including announcements of other hubs, yield no reply.
      if (const auto reply = query ? hub_reply(*query, advert_, addresses, kAdvertTtl) : std::nullopt) {
        (void)transport_->send(encode_dns_message(*reply));
      }
    }
    // Checked after every receive, with or without a packet, so steady traffic does not hold up
    // the address check.
    if (std::chrono::steady_clock::now() < next_check) continue;
    next_check = std::chrono::steady_clock::now() + kAddressCheck;
    // Compares the lists as they come, so a changed order alone also leads to a new announcement.
    // Replies use the new list from then on.
    if (auto now = transport_->interface_addresses(); now != addresses) {
      addresses = std::move(now);
      announce();
    }
  }
}

Result<std::unique_ptr<HubServiceRegistration>> register_hub_service(std::string_view service_type,
                                                                     std::string_view device_name, std::uint16_t port,
                                                                     std::string_view fingerprint,
                                                                     const MdnsTransportMaker& open_transport) {
  // The advert is checked before the transport is opened, so a bad name or port advert never gets
  // as far as a socket.
  auto advert = make_hub_advert(service_type, device_name, port, fingerprint);
  if (!advert) return std::unexpected(std::move(advert.error()));
  auto transport = open_transport();
  if (!transport) return std::unexpected(std::move(transport.error()));
  return std::make_unique<HubServiceRegistration>(std::move(*advert), std::move(*transport));
}

Result<std::vector<DiscoveredHubView>> HubBrowser::browse_hubs(std::chrono::milliseconds duration) const {
  if (auto checked = check_service_type(service_type_); !checked) return std::unexpected(std::move(checked.error()));
  auto transport = open_transport_();
  if (!transport) return std::unexpected(std::move(transport.error()));
  DnsMessage query;
  query.questions.push_back({service_type_, kDnsTypePtr, kClassIn});
  if (auto sent = (*transport)->send(encode_dns_message(query)); !sent) return std::unexpected(std::move(sent.error()));
  std::vector<ResolvedService> services;
  const auto deadline = std::chrono::steady_clock::now() + duration;
  // The remaining time is worked out anew for each receive, so packets do not extend the browse.
  // With a duration of zero the query is still sent, but nothing is read and the list is empty.
  for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
    const auto packet = (*transport)->receive(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    if (!packet) continue;
    const auto message = parse_dns_message(*packet);
    // Skips queries, which arrive on the same multicast group.
    if (!message || !message->response) continue;
    // Each message is resolved by itself, so a hub is found when its PTR, SRV, TXT and A records
    // come together, as `hub_announcement` and `hub_reply` pack them. Repeats are merged
    // afterwards by fingerprint.
    for (auto& service : resolve_services(message->records, service_type_)) services.push_back(std::move(service));
  }
  return list_found_hubs(services);
}

}  // namespace pos
