#include "http/url_allow_list.h"

#include <algorithm>

#include "http/curl_url.h"

namespace vantro {

namespace {

// Visible ASCII only: no white space, control characters or raw non-ASCII
// bytes, and no backslash (which some parsers read as a slash).
bool plain_ascii(std::string_view url) {
  return std::all_of(url.begin(), url.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f && c != '\\'; });
}

// A DNS label of letters, digits and inner hyphens.
bool ldh_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Labels with hyphens in the third and fourth place are reserved for encoded
// names ("xn--…" is punycode); a look-alike of our domain would hide there.
bool encoded_label(std::string_view label) { return label.size() >= 4 && label.substr(2, 2) == "--"; }

// `host` is `domain` or lies under it; the labels in front of the domain must
// be plain LDH labels that are not encoded names.
bool under_domain(std::string_view host, std::string_view domain) {
  if (domain.empty()) return false;
  if (host == domain) return true;
  if (host.size() <= domain.size() + 1 || !host.ends_with(domain)) return false;
  if (host[host.size() - domain.size() - 1] != '.') return false;
  std::string_view prefix = host.substr(0, host.size() - domain.size() - 1);
  while (true) {
    const auto dot = prefix.find('.');
    std::string_view label = prefix.substr(0, dot);
    if (!ldh_label(label) || encoded_label(label)) return false;
    if (dot == std::string_view::npos) return true;
    prefix.remove_prefix(dot + 1);
  }
}

// The authority as written: between "https://" and the first of "/?#".
std::string_view raw_authority(std::string_view url) {
  std::string_view rest = url.substr(8);
  return rest.substr(0, rest.find_first_of("/?#"));
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
  return out;
}

std::optional<AllowedUrl> check_url(std::string_view url, const HttpPolicy& policy) {
  if (!plain_ascii(url) || url.size() < 9 || ascii_lower(url.substr(0, 8)) != "https://") return std::nullopt;
  const std::string_view authority = raw_authority(url);
  // No userinfo of any kind, and no percent-encoded host.
  if (authority.empty() || authority.find_first_of("@%[]") != std::string_view::npos) return std::nullopt;

  UrlHandle parsed(curl_url());
  if (!parsed) return std::nullopt;
  const std::string text(url);
  // Only schemes libcurl knows, no guessing, no user or password.
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_DISALLOW_USER) != CURLUE_OK)
    return std::nullopt;
  if (url_part(parsed.get(), CURLUPART_SCHEME) != "https") return std::nullopt;
  if (url_part(parsed.get(), CURLUPART_USER) || url_part(parsed.get(), CURLUPART_PASSWORD) ||
      url_part(parsed.get(), CURLUPART_OPTIONS))
    return std::nullopt;

  const auto host = url_part(parsed.get(), CURLUPART_HOST);
  if (!host) return std::nullopt;
  // The host must be exactly what was written (modulo case): the parser
  // turns "0x7f.1" into "127.0.0.1" and decodes escapes, and a check on its
  // normalised form would not be a check on the URL the caller holds.
  const std::string written_host(authority.substr(0, authority.find(':')));
  if (ascii_lower(written_host) != ascii_lower(*host)) return std::nullopt;
  const std::string name = ascii_lower(*host);

  const std::string service = ascii_lower(policy.serviceDomain);
  const std::string staging = ascii_lower(policy.stagingDomain);
  if (!under_domain(name, service) && !under_domain(name, staging)) return std::nullopt;

  const auto port_text = url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!port_text) return std::nullopt;
  const int port = std::stoi(*port_text);
  if (port != policy.port.value_or(443)) return std::nullopt;
  return AllowedUrl{name, port};
}

}  // namespace vantro
