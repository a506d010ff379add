// The stored-session reader, fed whatever the keyring might hold, and the
// writer, fed five arbitrary members. Checks: a record that reads is written
// back to a text that reads to the same record; a record that writes is valid
// JSON that reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "vault/session_codec.h"

#include "fuzz_check.h"

namespace {

using namespace vantro;

bool same(const StoredSession& a, const StoredSession& b) {
  return a.token == b.token && a.baseUrl == b.baseUrl && a.subdomain == b.subdomain &&
         a.workspaceName == b.workspaceName && a.userName == b.userName;
}

void round_trip(const StoredSession& session) {
  auto encoded = encode_session(session);
  if (!encoded) {
    CHECK(!valid_utf8(session.token) || !valid_utf8(session.baseUrl) || !valid_utf8(session.subdomain) ||
          !valid_utf8(session.workspaceName) || !valid_utf8(session.userName));
    return;
  }
  const std::string& text = encoded.value();
  // Any JSON reader agrees with ours on what was written.
  const auto dom = nlohmann::json::parse(text, nullptr, false);
  CHECK(dom.is_object() && dom.size() == 5);
  CHECK(dom["token"] == session.token && dom["userName"] == session.userName);
  auto decoded = decode_session(text);
  CHECK(decoded.ok());
  CHECK(same(decoded.value(), session));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  auto decoded = decode_session(input);
  if (decoded) {
    CHECK(valid_utf8(input));
    round_trip(decoded.value());
  } else {
    CHECK(!decoded.error().empty());
  }

  // The same bytes cut into five members at NUL bytes (missing ones empty).
  StoredSession session;
  std::string* members[] = {&session.token, &session.baseUrl, &session.subdomain, &session.workspaceName,
                            &session.userName};
  std::size_t start = 0;
  for (std::string* member : members) {
    if (start > input.size()) break;
    const auto end = input.find('\0', start);
    member->assign(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    start = end == std::string_view::npos ? input.size() + 1 : end + 1;
  }
  round_trip(session);
  return 0;
}
