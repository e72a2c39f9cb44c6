#pragma once

// What the hub announces by multicast DNS and what a till makes of the
// answers: the announced names and TXT entries, the DNS messages themselves
// (read defensively: they come from anyone on the network), and the masters a
// browse lists.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "pos-core/src/app/seams/hub_browsing.hpp"
#include "pos-core/src/base/error.hpp"
#include "pos-core/src/json/value.hpp"
#include "pos-core/src/platform/mdns_socket.hpp"
#include "pos-core/src/records/device/discovered_hub.hpp"

namespace pos {

inline constexpr std::uint16_t kDnsTypeA = 1;
inline constexpr std::uint16_t kDnsTypePtr = 12;
inline constexpr std::uint16_t kDnsTypeTxt = 16;
inline constexpr std::uint16_t kDnsTypeAaaa = 28;
inline constexpr std::uint16_t kDnsTypeSrv = 33;

// The device's name with only letters, digits, spaces and "-" kept, at most
// 40 of them, trimmed; "Tovira POS" when nothing is left.
std::string mdns_display_name(std::string_view device_name);

// What one hub announces.
struct HubAdvert {
  std::string service_type;  // "_tovira-restaurant._tcp.local."
  std::string instance;      // "{display name} {first 6 of the fingerprint}"
  std::string host;          // "tovira-{first 12, lower case}.local."
  std::uint16_t port = 0;
  std::vector<std::pair<std::string, std::string>> txt;  // name, fp, v

  // "{instance}.{service type}".
  std::string full_name() const;
};

// "_{name}._tcp.local.", the name letters, digits and hyphens with a letter
// among them, no hyphen at either end or beside another, and short enough
// for one DNS label; "mDNS: invalid service type {}" otherwise.
Result<void> check_service_type(std::string_view service_type);

// The advert of a hub; "mDNS: {}" when the service type fails
// `check_service_type`, a TXT entry passes 255 bytes or a name
// cannot be a DNS name.
Result<HubAdvert> make_hub_advert(std::string_view service_type, std::string_view device_name, std::uint16_t port,
                                  std::string_view fingerprint);

struct DnsQuestion {
  std::string name;
  std::uint16_t type = 0;
  std::uint16_t klass = 1;
  bool operator==(const DnsQuestion&) const = default;
};

struct DnsRecord {
  std::string name;  // dotted, with the final "."
  std::uint16_t type = 0;
  std::uint16_t klass = 1;  // the cache-flush bit cleared
  bool cache_flush = false;
  std::uint32_t ttl = 0;
  std::string target;                   // PTR and SRV
  std::uint16_t port = 0;               // SRV
  std::vector<std::string> txt;         // TXT strings
  std::array<unsigned char, 4> ipv4{};  // A
  bool operator==(const DnsRecord&) const = default;
};

struct DnsMessage {
  std::uint16_t id = 0;
  bool response = false;
  std::vector<DnsQuestion> questions;
  std::vector<DnsRecord> records;  // answers, then authority and additional
  std::size_t answers = 0;         // how many of `records` are answers
  bool operator==(const DnsMessage&) const = default;
};

// None for anything malformed: lengths past the end, names over 255 bytes,
// labels over 63, name pointers that do not go strictly backwards or hop more
// than 16 times, more than 256 entries. Records of other types are kept with
// their name, type and ttl only.
std::optional<DnsMessage> parse_dns_message(std::span<const unsigned char> bytes);

// Questions, the first `answers` records as answers and the rest as
// additional records, names uncompressed.
std::vector<unsigned char> encode_dns_message(const DnsMessage& message);

// The announcement of `advert` at `addresses` (PTR, SRV, TXT, A, all
// answers), with `ttl` (0 says goodbye). The SRV, TXT and A records are the
// hub's alone and carry the cache-flush bit; the PTR is shared by every hub.
DnsMessage hub_announcement(const HubAdvert& advert, std::span<const std::array<unsigned char, 4>> addresses,
                            std::uint32_t ttl);

// The answer to a query: the announcement's records its questions ask for,
// the rest of the announcement as additional records, less every record the
// query already lists among its answers with at least half of `ttl` left.
// None when nothing is left to answer or `query` is no query.
std::optional<DnsMessage> hub_reply(const DnsMessage& query, const HubAdvert& advert,
                                    std::span<const std::array<unsigned char, 4>> addresses, std::uint32_t ttl);

// A service of the type fully resolved from the records seen.
struct ResolvedService {
  std::string full_name;
  std::uint16_t port = 0;
  std::vector<std::string> txt;
  std::vector<std::array<unsigned char, 4>> ipv4;
};

// The live instances of `service_type` in `records` with their SRV, TXT and
// A records; instances said goodbye to (TTL 0) are left out.
std::vector<ResolvedService> resolve_services(std::span<const DnsRecord> records, std::string_view service_type);

// The masters among the services: an "fp" of exactly 64 bytes and a LAN IPv4
// address not in 127/8 (the lowest), one per "fp" (the later), in byte order
// of "fp".
std::vector<DiscoveredHubView> list_found_hubs(std::span<const ResolvedService> services);

// The running advertisement of the hub: announced at start and whenever
// this machine's addresses change, queries about it answered, and a goodbye
// sent when it is dropped.
class HubServiceRegistration {
 public:
  HubServiceRegistration(HubAdvert advert, std::unique_ptr<MdnsTransport> transport);
  HubServiceRegistration(const HubServiceRegistration&) = delete;
  HubServiceRegistration& operator=(const HubServiceRegistration&) = delete;
  ~HubServiceRegistration();

  std::string full_name() const { return advert_.full_name(); }

 private:
  void run();

  const HubAdvert advert_;
  std::unique_ptr<MdnsTransport> transport_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

using MdnsTransportMaker = std::function<Result<std::unique_ptr<MdnsTransport>>()>;

// Advertises the hub on the LAN through a transport of `open_transport`
// (the system's multicast socket by default). Errors are "mDNS: {}".
Result<std::unique_ptr<HubServiceRegistration>> register_hub_service(
    std::string_view service_type, std::string_view device_name, std::uint16_t port, std::string_view fingerprint,
    const MdnsTransportMaker& open_transport = open_mdns_socket);

// Browses for the application's masters.
class HubBrowser final : public HubBrowsing {
 public:
  explicit HubBrowser(std::string service_type, MdnsTransportMaker open_transport = open_mdns_socket)
      : service_type_(std::move(service_type)), open_transport_(std::move(open_transport)) {}

  const std::string& service_type() const { return service_type_; }
  // Asks once, then lists what answered for the whole `duration`; a service
  // type failing `check_service_type` is refused first. Blocking.
  Result<std::vector<DiscoveredHubView>> browse_hubs(std::chrono::milliseconds duration) const override;

 private:
  std::string service_type_;
  MdnsTransportMaker open_transport_;
};

}  // namespace pos
