#include "pos-core/src/hub/server/tls.hpp"

#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pos-core/src/erp/tls.hpp"
#include "pos-core/src/platform/secret_store_memory.hpp"
#include "pos-core/tests/hub/hub_fixture.hpp"
#include "pos-core/tests/support/https_server.hpp"
#include "pos-core/tests/support/temp_dir.hpp"

namespace pos::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::filesystem::path write_file(const TempDir& dir, const std::string& name, const std::string& text) {
  const auto path = dir / name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Python reads the certificate independently of OpenSSL's own printer.
constexpr std::string_view kPythonCheck = R"py(
import hashlib, ssl, sys
pem = open(sys.argv[1], 'rb').read()
der = ssl.PEM_cert_to_DER_cert(pem.decode())
print(hashlib.sha256(der).hexdigest().upper())
print(all(line.endswith(b'\r') for line in pem.split(b'\n')[:-1]))
print(all(len(line) <= 65 for line in pem.split(b'\n')))
)py";

TEST(GenerateHubCertificate, MakesTheSelfSignedCertificateOfTheTable) {
  TempDir dir;
  const std::string name = "Bar\tTill " + std::string(66, 'x');  // 70 characters, one of them a tab
  const auto made = generate_hub_certificate(name).value();
  const auto cert = write_file(dir, "hub.pem", made.cert_pem);
  const auto key = write_file(dir, "hub-key.pem", made.key_pem);
  const std::string text =
      run_output(fmt::format("openssl x509 -in '{}' -noout -text -nameopt utf8,sep_comma_plus", cert.string()));
  const std::string common_name = ("BarTill " + std::string(66, 'x')).substr(0, 64);
  EXPECT_THAT(text, HasSubstr("Version: 3 (0x2)"));
  EXPECT_THAT(text, HasSubstr("Signature Algorithm: ecdsa-with-SHA256"));
  EXPECT_THAT(text, HasSubstr("Subject: CN=" + common_name + ",O=Tovira POS branch master"));
  EXPECT_THAT(text, HasSubstr("Issuer: CN=" + common_name + ",O=Tovira POS branch master"));
  EXPECT_THAT(text, HasSubstr("Not Before: Jan  1 00:00:00 2024 GMT"));
  EXPECT_THAT(text, HasSubstr("Not After : Dec 31 00:00:00 2099 GMT"));
  EXPECT_THAT(text, HasSubstr("ASN1 OID: prime256v1"));
  EXPECT_THAT(text, HasSubstr("DNS:tovira-branch-master"));
  EXPECT_THAT(text, Not(HasSubstr("IP Address")));
  EXPECT_THAT(text, Not(HasSubstr("Key Usage")));
  EXPECT_THAT(text, Not(HasSubstr("Basic Constraints")));
  EXPECT_THAT(text, Not(HasSubstr("Key Identifier")));
  // Both names are UTF8String.
  const std::string asn1 = run_output(fmt::format("openssl asn1parse -in '{}'", cert.string()));
  EXPECT_THAT(asn1, HasSubstr("UTF8STRING        :" + common_name));
  EXPECT_THAT(asn1, HasSubstr("UTF8STRING        :Tovira POS branch master"));

  // The serial is the start of the public point's SHA-256, top bit cleared.
  const std::string point_hex = run_output(
      fmt::format("openssl pkey -in '{}' -pubout -outform DER | tail -c 65 | sha256sum | cut -c1-40", key.string()));
  std::string expected_serial = point_hex.substr(0, 40);
  const int first = std::stoi(expected_serial.substr(0, 2), nullptr, 16) & 0x7f;
  expected_serial.replace(0, 2, fmt::format("{:02x}", first));
  // An integer's leading zero bytes are not encoded, so openssl does not print them.
  while (expected_serial.starts_with("00")) expected_serial.erase(0, 2);
  std::string serial = run_output(fmt::format("openssl x509 -in '{}' -noout -serial", cert.string()));
  serial = serial.substr(serial.find('=') + 1);
  serial = serial.substr(0, serial.find('\n'));
  for (char& c : serial) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(serial, expected_serial);

  const auto script = write_file(dir, "check.py", std::string(kPythonCheck));
  EXPECT_EQ(run_output(fmt::format("python3 '{}' '{}'", script.string(), cert.string())),
            made.fingerprint + "\nTrue\nTrue\n");
  EXPECT_THAT(made.key_pem, HasSubstr("-----BEGIN PRIVATE KEY-----\r\n"));
  EXPECT_TRUE(made.key_pem.ends_with("-----END PRIVATE KEY-----\r\n"));
  EXPECT_EQ(made.fingerprint.size(), 64u);
  EXPECT_EQ(made.fingerprint.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(GenerateHubCertificate, EachCertificateIsNewButTheDatesAreFixed) {
  const auto a = generate_hub_certificate("").value();
  const auto b = generate_hub_certificate("").value();
  EXPECT_NE(a.fingerprint, b.fingerprint);
  EXPECT_NE(a.key_pem, b.key_pem);
  TempDir dir;
  const std::string text = run_output(
      fmt::format("openssl x509 -in '{}' -noout -subject -dates", write_file(dir, "a.pem", a.cert_pem).string()));
  EXPECT_THAT(text, HasSubstr("CN = , O = Tovira POS branch master"));
  EXPECT_THAT(text, HasSubstr("notAfter=Dec 31 00:00:00 2099 GMT"));
}

TEST(FingerprintDisplay, PairsJoinedByColons) {
  EXPECT_EQ(fingerprint_display("ABC"), "AB:C");
  EXPECT_EQ(fingerprint_display(""), "");
  const std::string display = fingerprint_display(std::string(64, 'F'));
  EXPECT_EQ(display.size(), 95u);
  EXPECT_EQ(parse_fingerprint(display, false).value(), std::string(64, 'F'));
}

TEST(HubTlsServerConfig, ReadsEveryKeyFormAndRefusesWhatItCannotUse) {
  TempDir dir;
  const auto made = generate_hub_certificate("hub").value();
  const auto key_file = write_file(dir, "key.pem", made.key_pem);
  const std::string sec1 = run_output(fmt::format("openssl ec -in '{}' 2>/dev/null", key_file.string()));
  ASSERT_THAT(sec1, HasSubstr("BEGIN EC PRIVATE KEY"));
  const std::string with_params = run_output(fmt::format("openssl ecparam -name prime256v1") + " 2>/dev/null") + sec1;
  EXPECT_TRUE(hub_tls_server_config(made.cert_pem, made.key_pem));
  EXPECT_TRUE(hub_tls_server_config(made.cert_pem, sec1));
  EXPECT_TRUE(hub_tls_server_config(made.cert_pem, with_params));
  EXPECT_TRUE(hub_tls_server_config(with_params + made.cert_pem, made.key_pem));

  const auto other = generate_hub_certificate("other").value();
  struct Case {
    std::string cert;
    std::string key;
    std::string message_start;
  };
  const Case cases[] = {
      {"", made.key_pem, "stored certificate is unreadable: "},
      {made.key_pem, made.key_pem, "stored certificate is unreadable: "},
      {made.cert_pem, made.cert_pem, "stored key is unreadable: "},
      {made.cert_pem, "", "stored key is unreadable: "},
      {made.cert_pem, other.key_pem, "tls: "},
  };
  for (const Case& c : cases) {
    const auto config = hub_tls_server_config(c.cert, c.key);
    ASSERT_FALSE(config) << c.message_start;
    EXPECT_EQ(config.error().kind, CoreErrorKind::database);
    EXPECT_TRUE(config.error().message.starts_with(c.message_start)) << config.error().message;
  }
}

TEST(HubTlsKey, IsKeptInTheCredentialStoreOnly) {
  MemorySecretStore store;
  const auto missing = load_hub_tls_key(store);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("stored key is unreadable: "));
  ASSERT_TRUE(store_hub_tls_key(store, "-----BEGIN PRIVATE KEY-----\r\nabc\r\n"));
  EXPECT_EQ(load_hub_tls_key(store).value(), "-----BEGIN PRIVATE KEY-----\r\nabc\r\n");
  EXPECT_EQ(store.get_secret("hub_tls_key").value(), "-----BEGIN PRIVATE KEY-----\r\nabc\r\n");
}

TEST(ParseMasterAddress, ReadsWhatPeopleTypeAndRefusesTheRest) {
  const std::pair<std::string, std::string> accepted[] = {
      {"192.168.1.20", "192.168.1.20:8456"},
      {"  https://Hub.Local:9000/ ", "hub.local:9000"},
      {"[fe80::1]", "[fe80::1]:8456"},
      {"[fe80::1]:9", "[fe80::1]:9"},
      {"host:+80", "host:80"},
      {"host//", "host:8456"},
  };
  for (const auto& [text, address] : accepted) {
    const auto parsed = parse_master_address(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->address, address);
    EXPECT_EQ(parsed->base_url, "https://" + address);
  }
  const std::string refused[] = {
      "[fe80::1]x",          "[zz]",   "fe80::1",        "http://hub",  "host:",  "host:0", "host:65536", "",
      std::string(254, 'a'), "my_hub", "[fe80::1%eth0]", "HTTPS://hub", "host:8a"};
  for (const auto& text : refused) {
    const auto parsed = parse_master_address(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message, "Enter the branch master's address, e.g. 192.168.1.20:8456");
  }
}

}  // namespace
}  // namespace pos::testing
