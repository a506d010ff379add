/*
 * Pins down which URLs url_allowed accepts under an HttpPolicy made of a service domain, a staging
 * domain and an optional port. A long table runs against a policy without a port, and single tests
 * then vary one part of the policy at a time: the port, a staging domain elsewhere, and empty
 * domains. One test calls check_url instead, which hands back the host and port it found.
 */
#include "http/url_allow_list.h"

#include <gtest/gtest.h>

namespace vantro {
namespace {

struct UrlCase {
  const char* url;
  bool allowed;
};

// PrintToString quotes the URL and escapes unprintable characters, so rows with a tab, a line
// break or a 0x7f byte stay readable in a failure message.
void PrintTo(const UrlCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.url) << (c.allowed ? " allowed" : " refused");
}

// Production-like policy: no port configured, so only the https default.
const HttpPolicy kDefaultPort{"vantro.com", "staging.vantro.com", std::nullopt};

// Hosts have to match by whole labels: evilvantro.com ends in "vantro.com" but not in
// ".vantro.com", and vantro.com.evil.com merely starts with it. Labels starting with xn-- are
// refused even below the service domain, and percent-encoded hosts are refused rather than
// decoded.
class DefaultPortAllowList : public testing::TestWithParam<UrlCase> {};

TEST_P(DefaultPortAllowList, AllowsHttpsOnTheServiceDomainsOnly) {
  EXPECT_EQ(url_allowed(GetParam().url, kDefaultPort), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefaultPortAllowList,
    testing::Values(
        // The four patterns, any path and query.
        UrlCase{"https://vantro.com", true}, UrlCase{"https://vantro.com/", true},
        UrlCase{"https://vantro.com/api/v1/workspaces?email=a%40b.com", true},
        UrlCase{"https://acme.vantro.com/api/v1/time-clock", true},
        UrlCase{"https://eu.acme.vantro.com/x", true}, UrlCase{"https://staging.vantro.com/", true},
        UrlCase{"https://acme.staging.vantro.com/api", true}, UrlCase{"https://a-b.vantro.com/", true},
        UrlCase{"https://vantro.com/#fragment", true},
        // Case is normalised, the default port may be written out.
        UrlCase{"https://ACME.Vantro.COM/Path", true}, UrlCase{"HTTPS://vantro.com/", true},
        UrlCase{"https://vantro.com:443/", true}, UrlCase{"https://vantro.com:/", true},
        // Other schemes.
        UrlCase{"http://vantro.com/", false}, UrlCase{"ftp://vantro.com/", false},
        UrlCase{"wss://vantro.com/", false}, UrlCase{"data:text/plain,hello", false},
        UrlCase{"file:///etc/passwd", false}, UrlCase{"javascript:alert(1)", false},
        UrlCase{"//vantro.com/", false}, UrlCase{"vantro.com/", false}, UrlCase{"", false},
        // Userinfo of any kind.
        UrlCase{"https://vantro.com@evil.com/", false}, UrlCase{"https://user:pw@vantro.com/", false},
        UrlCase{"https://user@vantro.com/", false}, UrlCase{"https://@vantro.com/", false},
        UrlCase{"https://evil.com#@vantro.com/", false}, UrlCase{"https://evil.com?@vantro.com/", false},
        // Look-alike hosts.
        UrlCase{"https://vantro.com.evil.com/", false}, UrlCase{"https://evilvantro.com/", false},
        UrlCase{"https://vantro.co/", false}, UrlCase{"https://vantro.com./", false},
        UrlCase{"https://acme.vantro.com./", false}, UrlCase{"https://a..vantro.com/", false},
        UrlCase{"https://.vantro.com/", false}, UrlCase{"https://-a.vantro.com/", false},
        UrlCase{"https://a_b.vantro.com/", false},
        // Encoded and non-ASCII names.
        UrlCase{"https://xn--vntro-qra.com/", false}, UrlCase{"https://xn--80ak6aa92e.vantro.com/", false},
        UrlCase{"https://vantr\xc3\xb6.com/", false}, UrlCase{"https://\xd0\xb0" "cme.vantro.com/", false},
        UrlCase{"https://%76antro.com/", false}, UrlCase{"https://vantro.com%2eevil.com/", false},
        UrlCase{"https://acme%2Evantro.com/", false},
        // Separators parsers disagree on.
        UrlCase{"https://vantro.com\\@evil.com/", false}, UrlCase{"https:\\\\vantro.com/", false},
        UrlCase{"https://evil.com\\.vantro.com/", false}, UrlCase{"https:/vantro.com/", false},
        UrlCase{"https:///vantro.com/", false}, UrlCase{"https:vantro.com", false},
        // No host, address literals.
        UrlCase{"https://", false}, UrlCase{"https:///path", false}, UrlCase{"https://:443/", false},
        UrlCase{"https://127.0.0.1/", false}, UrlCase{"https://0x7f.1/", false},
        UrlCase{"https://[::1]/", false}, UrlCase{"https://[::ffff:127.0.0.1]/", false},
        // White space and control characters anywhere.
        UrlCase{" https://vantro.com/", false}, UrlCase{"https://vantro.com/ ", false},
        UrlCase{"https://vantro.com/a b", false}, UrlCase{"https://vantro.com/\tx", false},
        UrlCase{"https://vantro.com/\r\nHost: evil.com", false}, UrlCase{"https://vantro.com/\x7f", false},
        // Other ports.
        UrlCase{"https://vantro.com:8443/", false}, UrlCase{"https://vantro.com:80/", false},
        UrlCase{"https://vantro.com:99999/", false}));

// A configured port replaces the https default instead of adding to it.
TEST(AllowList, ConfiguredPortIsTheOnlyPortAllowed) {
  const HttpPolicy policy{"vantro.localhost", "staging.vantro.localhost", 18443};
  EXPECT_TRUE(url_allowed("https://vantro.localhost:18443/api", policy));
  EXPECT_TRUE(url_allowed("https://acme.staging.vantro.localhost:18443/", policy));
  // Without a written port the URL means 443, which is not 18443, so this is refused just like the
  // next line that spells 443 out.
  EXPECT_FALSE(url_allowed("https://vantro.localhost/api", policy));
  EXPECT_FALSE(url_allowed("https://vantro.localhost:443/api", policy));
  EXPECT_FALSE(url_allowed("https://vantro.localhost:18444/api", policy));
  // Host and port are right here, so the scheme alone has to cause the refusal.
  EXPECT_FALSE(url_allowed("http://vantro.localhost:18443/api", policy));
}

// In the other policies staging lies below the service domain and would match as one of its
// subdomains anyway. Here it does not, so the accepted URLs prove that the staging field is
// matched by itself.
TEST(AllowList, StagingDomainOutsideTheServiceDomainIsItsOwnPattern) {
  const HttpPolicy policy{"vantro.com", "vantro-staging.net", std::nullopt};
  EXPECT_TRUE(url_allowed("https://vantro-staging.net/", policy));
  EXPECT_TRUE(url_allowed("https://acme.vantro-staging.net/", policy));
  // staging.net is a suffix of the configured domain, not the other way round; the next line has
  // the right ending but no label boundary before it.
  EXPECT_FALSE(url_allowed("https://staging.net/", policy));
  EXPECT_FALSE(url_allowed("https://evilvantro-staging.net/", policy));
}

// The port is 443 although the URL names none, and the host comes back in lower case whatever its
// spelling in the URL.
TEST(AllowList, ReportsTheLowerCaseHostAndEffectivePort) {
  auto checked = check_url("https://ACME.vantro.com/x", kDefaultPort);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->host, "acme.vantro.com");
  EXPECT_EQ(checked->port, 443);
}

// Every string ends in the empty string, so a bare suffix test would let an empty domain match
// every host.
TEST(AllowList, EmptyDomainsAllowNothing) {
  const HttpPolicy empty{"", "", std::nullopt};
  EXPECT_FALSE(url_allowed("https://vantro.com/", empty));
  EXPECT_FALSE(url_allowed("https://a.b/", empty));
}

}  // namespace
}  // namespace vantro
