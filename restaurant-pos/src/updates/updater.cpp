/*
 * Carries an update from the check to the restart. check_release asks the endpoint and returns the
 * release together with the request settings it used; download_package reuses those settings and
 * returns the package once its signature verifies; install_package verifies again and swaps the
 * executable. The hook from reexecute then starts the file at the given path in place of this
 * process. Steps share no global state: what a later one needs travels in FoundUpdate and
 * UpdaterConfig.
 */
#include "restaurant-pos/src/updates/updater.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <fmt/core.h>

#include "pos-core/src/erp/answer.hpp"
#include "pos-core/src/erp/http_session.hpp"
#include "pos-core/src/erp/server_url.hpp"
#include "restaurant-pos/src/updates/package_signature.hpp"

namespace tovira {

namespace {

// 1 MiB, passed as max_body for the release check; a longer answer is reported as invalid.
constexpr std::size_t kMaxReleaseBytes = 1 << 20;
// Far beyond the executable; a longer answer is no package of ours.
constexpr std::size_t kMaxPackageBytes = std::size_t{512} << 20;

UpdaterFailure failure(UpdaterFailureKind kind, std::string text) { return {kind, std::move(text)}; }

std::string origin_of(const pos::ParsedUrl& url) {
  return url.port ? fmt::format("{}://{}:{}", url.scheme, url.host, *url.port)
                  : fmt::format("{}://{}", url.scheme, url.host);
}

// The search resumes behind the inserted value, so a value containing the marker is not expanded
// again. `marker` must not be empty: an empty one matches everywhere and the loop would not end.
void replace_all(std::string& text, std::string_view marker, std::string_view value) {
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
}

// The transport's failure by the updater's kinds: a time-out first, then a
// failed connection or send, then a body that broke off (a failure once the
// body had begun, or one that could not be decoded).
UpdaterFailure transport_failure(const pos::ErpError& error, bool body_begun) {
  switch (error.kind) {
    case pos::ErpErrorKind::timeout: return failure(UpdaterFailureKind::timeout, "the request timed out");
    case pos::ErpErrorKind::offline:
      return failure(body_begun ? UpdaterFailureKind::interrupted : UpdaterFailureKind::unreachable, error.message);
    case pos::ErpErrorKind::decode: return failure(UpdaterFailureKind::interrupted, error.message);
    default: return failure(UpdaterFailureKind::other, pos::erp_error_text(error));
  }
}

UpdaterResult<pos::HttpReply> send(const UpdateRequest& settings, pos::HttpRequest request) {
  auto session = pos::HttpSession::open(pos::ErpHttpOptions{}, settings.tls);
  if (!session) return std::unexpected(transport_failure(session.error(), false));
  // Set by the first progress report. It separates a connection lost midway (interrupted) from one
  // that was never made (unreachable).
  bool body_begun = false;
  if (request.on_progress) {
    // The caller's callback is moved into the wrapper before the wrapper takes its place, so both
    // the flag and the caller are served.
    request.on_progress = [&body_begun, tell = std::move(request.on_progress)](std::uint64_t received,
                                                                               std::uint64_t announced) {
      body_begun = true;
      tell(received, announced);
    };
  } else {
    // Without a caller's callback one is still installed, because the flag is needed to classify a
    // failure.
    request.on_progress = [&body_begun](std::uint64_t, std::uint64_t) { body_begun = true; };
  }
  auto reply = (*session)->perform(request);
  if (!reply) return std::unexpected(transport_failure(reply.error(), body_begun));
  return std::move(*reply);
}

UpdaterResult<UpdateRequest> request_settings(const pos::UpdateEndpoint& endpoint, const pos::ParsedUrl& url,
                                              const UpdaterConfig& config) {
  // An unusable key ends here, before any connection is opened.
  if (!pos::is_visible_header_text(endpoint.authorization)) {
    return std::unexpected(failure(UpdaterFailureKind::other, "The stored API key contains invalid characters"));
  }
  UpdateRequest settings{.origin = origin_of(url), .authorization = endpoint.authorization, .tls = std::nullopt};
  // A pinned fingerprint takes precedence over the configured CA file. With neither, `tls` stays
  // empty.
  if (endpoint.hub_fingerprint) {
    auto fingerprint = pos::parse_fingerprint(*endpoint.hub_fingerprint, false);
    if (!fingerprint) {
      return std::unexpected(
          failure(UpdaterFailureKind::other,
                  fmt::format("The branch master's certificate is not usable: {}", fingerprint.error().message)));
    }
    settings.tls = pos::hub_tls_client_config(pos::PinnedVerifier::pinned(std::move(*fingerprint)));
  } else if (config.ca_file) {
    settings.tls = pos::TlsConfig{.ca_file = config.ca_file};
  }
  return settings;
}

// Writes all of `bytes` to a new 0755 file; the reason when it could not.
std::optional<std::string> write_executable(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL makes an existing file an error instead of overwriting it, so the caller clears the
  // path first. A failure after this point leaves a partial file for the caller to remove.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0755);
  if (fd < 0) return std::strerror(errno);
  std::optional<std::string> failed;
  // write may take fewer bytes than offered, so `done` advances by what was accepted: after 4096
  // of 10000 bytes, the next call offers 5904. An interrupted call is repeated from the same
  // position.
  for (std::size_t done = 0; !failed && done < bytes.size();) {
    const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      failed = std::strerror(errno);
    } else {
      done += static_cast<std::size_t>(count);
    }
  }
  // The mode is set again: the creation mode went through the umask.
  if (!failed && (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0)) failed = std::strerror(errno);
  // Closing can report a late write error too, but an earlier reason is kept.
  if (::close(fd) != 0 && !failed) failed = std::strerror(errno);
  return failed;
}

}  // namespace

UpdaterResult<std::optional<FoundUpdate>> check_release(const pos::UpdateEndpoint& endpoint,
                                                        const UpdaterConfig& config) {
  // Parsed from the address before its markers are filled in; this result supplies the scheme and
  // the origin, while the filled text is what gets requested.
  const auto url = pos::parse_url(endpoint.url);
  if (!url) return std::unexpected(failure(UpdaterFailureKind::other, "The server URL is not valid for updates"));
  if (url->scheme != "https")
    return std::unexpected(failure(UpdaterFailureKind::not_https, "the endpoint is not https"));
  auto settings = request_settings(endpoint, *url, config);
  if (!settings) return std::unexpected(std::move(settings).error());

  std::string filled = endpoint.url;
  replace_all(filled, "{{target}}", kUpdateTarget);
  replace_all(filled, "{{arch}}", kUpdateArch);
  replace_all(filled, "{{current_version}}", config.current_version);
  auto reply = send(*settings, pos::HttpRequest{.url = filled,
                                                .timeout = kCheckTimeout,
                                                .authorization = &settings->authorization,
                                                .max_body = kMaxReleaseBytes});
  if (!reply) return std::unexpected(std::move(reply).error());
  // 204 means there is no update. It must be tested before the range below, which would let it
  // through to the JSON parser with an empty body.
  if (reply->status == 204) return std::nullopt;
  if (reply->status < 200 || reply->status > 299) {
    return std::unexpected(failure(UpdaterFailureKind::no_release_info,
                                   fmt::format("the update check was answered with status {}", reply->status)));
  }
  if (reply->body_dropped)
    return std::unexpected(failure(UpdaterFailureKind::invalid_response, "the answer is too long"));
  auto release = read_release(reply->body, config.current_version);
  if (!release) return std::unexpected(std::move(release).error());
  if (!*release) return std::nullopt;
  // The settings move along with the release, so the download uses the same authorization, TLS
  // setup and origin as the check.
  return FoundUpdate{.release = std::move(**release), .request = std::move(*settings)};
}

UpdaterResult<std::string> download_package(const FoundUpdate& update, const UpdaterConfig& config,
                                            const DownloadProgress& progress) {
  const auto url = pos::parse_url(update.release.url);
  // The package address comes from the server's answer and may name another host, so its scheme is
  // checked separately from the endpoint's.
  if (!url) return std::unexpected(failure(UpdaterFailureKind::invalid_response, "the package URL cannot be read"));
  if (url->scheme != "https") {
    return std::unexpected(failure(UpdaterFailureKind::not_https, "the package URL is not https"));
  }
  // The credential is the check endpoint's: no other server gets it.
  const bool same_origin = origin_of(*url) == update.request.origin;
  auto reply =
      send(update.request, pos::HttpRequest{.url = url->url,
                                            .timeout = kDownloadTimeout,
                                            .authorization = same_origin ? &update.request.authorization : nullptr,
                                            .max_body = kMaxPackageBytes,
                                            .on_progress = progress});
  if (!reply) return std::unexpected(std::move(reply).error());
  if (reply->body_dropped) return std::unexpected(failure(UpdaterFailureKind::other, "the package is too large"));
  if (reply->status < 200 || reply->status > 299) {
    return std::unexpected(failure(UpdaterFailureKind::download_refused,
                                   fmt::format("Download request failed with status: {}", reply->status)));
  }
  // The bytes are handed out only after verification; on a mismatch the body is discarded with the
  // reply.
  auto verified = verify_package_signature(reply->body, update.release.signature, config.public_key);
  if (!verified) return std::unexpected(std::move(verified).error());
  return std::move(reply->body);
}

// Replaces the executable in one step or leaves it as it was. The signature is checked again
// because the bytes arrive from the caller, not directly from download_package.
UpdaterResult<void> install_package(std::string_view package, const FoundUpdate& update, const UpdaterConfig& config) {
  auto verified = verify_package_signature(package, update.release.signature, config.public_key);
  if (!verified) return std::unexpected(std::move(verified).error());
  // The new file sits beside the old one, "/opt/app" giving "/opt/app.new", because rename cannot
  // cross file systems.
  const std::filesystem::path fresh = config.executable.string() + ".new";
  std::error_code ignored;
  // A leftover from a broken attempt would make the exclusive create fail. An error here is
  // ignored, since the create reports a file that is still there.
  std::filesystem::remove(fresh, ignored);
  if (const auto reason = write_executable(fresh, package)) {
    std::filesystem::remove(fresh, ignored);
    return std::unexpected(
        failure(UpdaterFailureKind::other, fmt::format("could not write the new executable: {}", *reason)));
  }
  std::error_code renamed;
  // rename replaces the name atomically, so the path holds either the old or the complete new
  // program. The running process keeps its old file open. The data was synced beforehand, so the
  // name does not move to unwritten contents.
  std::filesystem::rename(fresh, config.executable, renamed);
  if (renamed) {
    std::filesystem::remove(fresh, ignored);
    return std::unexpected(
        failure(UpdaterFailureKind::other, fmt::format("could not replace the executable: {}", renamed.message())));
  }
  return {};
}

// Read this before installing: once the file has been replaced, Linux adds " (deleted)" to the
// link's target and the path is no longer usable.
std::expected<std::filesystem::path, std::string> running_executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(fmt::format("the running executable is unknown: {}", error.message()));
  return path;
}

// The hook owns copies of the path and arguments, so it can run long after this call. `arguments`
// must include the program name first, as it is passed on unchanged.
RestartHook reexecute(std::filesystem::path executable, std::vector<std::string> arguments) {
  return [executable = std::move(executable), arguments = std::move(arguments)]() -> std::expected<void, std::string> {
    // The pointers refer to the captured strings, and execv needs a null after the last: two
    // arguments make three entries. The const_cast only fits execv's signature, which does not
    // modify the texts.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(executable.c_str(), argv.data());
    // Reached only when execv failed, because on success it does not return.
    return std::unexpected(std::strerror(errno));
  };
}

}  // namespace tovira
