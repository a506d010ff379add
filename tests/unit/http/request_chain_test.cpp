/*
 * Exercises the redirect policy of RequestChain: begin() takes the first request and a policy, and
 * follow() takes a status and a location and either replaces the current request or returns an
 * error text. The table test starts each row from the same POST with a bearer token, then checks
 * the next request, or checks that a refusal left the current one alone. The other tests cover
 * what a chain carries from hop to hop: a token once dropped and the number of redirects used up.
 */
#include "http/request_chain.h"

#include <gtest/gtest.h>

namespace vantro {
namespace {

const HttpPolicy kPolicy{"vantro.com", "staging.vantro.com", std::nullopt};

// The three headers follow different rules in the checks below: Authorization depends on the host,
// Content-Type goes with the body, and Accept has to survive every followed redirect.
HttpRequest post_with_token(const std::string& url) {
  return {url,
          "POST",
          {{"Authorization", "Bearer tok"}, {"Content-Type", "application/json"}, {"Accept", "*/*"}},
          R"({"x":1})"};
}

// Compares names case-sensitively, so callers must use the spelling given in post_with_token.
bool has_header(const HttpRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers)
    if (key == name) return true;
  return false;
}

struct RedirectCase {
  const char* name;
  int status;
  const char* location;
  // Expected when followed; `refusal` set when the veto refuses.
  const char* url;
  const char* method;
  // Checked against both the body and the Content-Type header, which stay or go together.
  bool body_kept;
  bool authorization_kept;
  // Only a part of the error text, searched for as a substring, so the rest of the message may
  // change freely.
  const char* refusal;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RedirectCase.
void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.name; }

class RedirectVeto : public testing::TestWithParam<RedirectCase> {};

TEST_P(RedirectVeto, FollowsOnlyAllowedTargetsAndKeepsTheTokenOnItsHost) {
  const RedirectCase& c = GetParam();
  auto chain = RequestChain::begin(post_with_token("https://acme.vantro.com/api/a?q=1"), kPolicy);
  ASSERT_TRUE(chain);
  const auto followed = chain.value().follow(c.status, c.location);
  if (c.refusal) {
    ASSERT_FALSE(followed);
    EXPECT_NE(followed.error().find(c.refusal), std::string::npos) << followed.error();
    // A refused redirect must not move the chain, not even partly.
    EXPECT_EQ(chain.value().request().url, "https://acme.vantro.com/api/a?q=1");
    // Refusal rows carry null for url and method; without this return the comparisons below would
    // read those null pointers as strings.
    return;
  }
  ASSERT_TRUE(followed) << followed.error();
  const HttpRequest& next = chain.value().request();
  EXPECT_EQ(next.url, c.url);
  EXPECT_EQ(next.method, c.method);
  EXPECT_EQ(next.body.has_value(), c.body_kept);
  EXPECT_EQ(has_header(next, "Content-Type"), c.body_kept);
  EXPECT_EQ(has_header(next, "Authorization"), c.authorization_kept);
  EXPECT_TRUE(has_header(next, "Accept"));
}

// "../b?z" against /api/a?q=1 first loses the last segment, giving /api/, then goes up one level
// to /b?z; the old query is gone. A 303 to the same host drops the body and its Content-Type but
// keeps the token. In the userinfo row the real host is what follows the @, evil.example.
INSTANTIATE_TEST_SUITE_P(
    Table, RedirectVeto,
    testing::Values(RedirectCase{"307 same host keeps everything", 307, "https://acme.vantro.com/api/b",
                                 "https://acme.vantro.com/api/b", "POST", true, true, nullptr},
                    RedirectCase{"relative location resolves against the current URL", 308, "../b?z",
                                 "https://acme.vantro.com/b?z", "POST", true, true, nullptr},
                    RedirectCase{"host case does not count as another host", 307, "https://ACME.vantro.com/x",
                                 "https://ACME.vantro.com/x", "POST", true, true, nullptr},
                    RedirectCase{"another allowed host drops the token", 307, "https://other.vantro.com/api",
                                 "https://other.vantro.com/api", "POST", true, false, nullptr},
                    RedirectCase{"staging drops the token", 308, "https://staging.vantro.com/",
                                 "https://staging.vantro.com/", "POST", true, false, nullptr},
                    RedirectCase{"303 becomes a GET without body", 303, "/done",
                                 "https://acme.vantro.com/done", "GET", false, true, nullptr},
                    RedirectCase{"302 after a POST becomes a GET", 302, "/done",
                                 "https://acme.vantro.com/done", "GET", false, true, nullptr},
                    RedirectCase{"a host outside the allow-list", 302, "https://evil.example/steal", nullptr,
                                 nullptr, false, false, "not followed"},
                    RedirectCase{"plain http on the service host", 301, "http://acme.vantro.com/api", nullptr,
                                 nullptr, false, false, "not followed"},
                    RedirectCase{"another port", 307, "https://acme.vantro.com:8443/api", nullptr, nullptr,
                                 false, false, "not followed"},
                    RedirectCase{"userinfo in front of an allowed host", 307,
                                 "https://acme.vantro.com@evil.example/", nullptr, nullptr, false, false,
                                 "not followed"},
                    RedirectCase{"a non-redirect status", 200, "https://acme.vantro.com/b", nullptr, nullptr,
                                 false, false, "not a redirect"},
                    RedirectCase{"an empty location", 302, "", nullptr, nullptr, false, false, "location"}));

// The third URL is on the first host again, so comparing each target with the starting host alone
// would wrongly bring the token back.
TEST(RequestChain, TheTokenStaysDroppedWhenALaterHopReturnsToItsHost) {
  auto chain = RequestChain::begin(post_with_token("https://acme.vantro.com/a"), kPolicy);
  ASSERT_TRUE(chain);
  ASSERT_TRUE(chain.value().follow(307, "https://other.vantro.com/b"));
  ASSERT_TRUE(chain.value().follow(307, "https://acme.vantro.com/c"));
  EXPECT_FALSE(has_header(chain.value().request(), "Authorization"));
  // Shows that the chain really returned; otherwise the missing token could be explained by still
  // being on the other host.
  EXPECT_EQ(chain.value().target().host, "acme.vantro.com");
}

TEST(RequestChain, EndsAfterFiveRedirects) {
  auto chain = RequestChain::begin({"https://vantro.com/loop", "GET", {}, std::nullopt}, kPolicy);
  ASSERT_TRUE(chain);
  // Uses up the whole allowance. "/loop" resolves to the same URL each time, so visiting a URL
  // again is not itself a reason to refuse, and only the count can make the next call fail.
  for (int i = 0; i < RequestChain::kMaxRedirects; ++i) ASSERT_TRUE(chain.value().follow(302, "/loop"));
  const auto sixth = chain.value().follow(302, "/loop");
  ASSERT_FALSE(sixth);
  EXPECT_NE(sixth.error().find("too many redirects"), std::string::npos);
}

}  // namespace
}  // namespace vantro
