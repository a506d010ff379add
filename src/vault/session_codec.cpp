/*
 * Writes a session as a JSON object by hand and reads it back through a SAX handler that checks as
 * it goes. kMembers pairs key names with StoredSession's member pointers and drives the encoding,
 * key lookup, completeness check and wiping, so its order is the stored order. SessionReader
 * tracks the nesting depth and the known member awaiting a value; decode_session then checks that
 * no member is missing. Partly built results are overwritten before a failure is returned.
 */
#include "vault/session_codec.h"

#include <array>
#include <cstdio>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "registry/names.h"

namespace vantro {

namespace {

// The members in the order they are stored: the bridge registry's.
constexpr const auto& kMembers = stored_session_fields;

void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// A SAX reader rather than a DOM: the DOM keeps the last of two equal keys
// silently, and a duplicated key must be an error here.
class SessionReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  StoredSession session;
  std::array<bool, kMembers.size()> seen{};
  std::optional<std::string> error;

  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("a boolean"); }
  bool number_integer(number_integer_t) override { return scalar("a number"); }
  bool number_unsigned(number_unsigned_t) override { return scalar("a number"); }
  bool number_float(number_float_t, const string_t&) override { return scalar("a number"); }
  bool binary(binary_t&) override { return scalar("binary data"); }
  bool string(string_t& value) override {
    if (depth_ == 0) return stop("the stored session is a string, not an object");
    // Only a string directly in the top object under a known key is kept. The parser's own string
    // is wiped after the copy, and so are skipped values.
    if (depth_ == 1 && member_) (session.*kMembers[*member_].second).assign(value);
    wipe(value);
    return true;
  }
  bool start_object(std::size_t) override { return open("an object"); }
  bool start_array(std::size_t) override { return open("an array"); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    // Keys of nested objects do not count: in {"x":{"token":"a"}} the token is still missing.
    if (depth_ != 1) return true;
    // Cleared first, so a value under an unknown key is not taken for the previous member's.
    member_.reset();
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      if (name != kMembers[i].first) continue;
      if (seen[i]) return stop(std::string("the stored session has the key `") + kMembers[i].first + "` twice");
      seen[i] = true;
      member_ = i;
    }
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    if (!error) error = "the stored session is not valid JSON (at byte " + std::to_string(position) + ")";
    return false;
  }

 private:
  bool stop(std::string text) {
    error = std::move(text);
    return false;
  }
  bool scalar(const char* kind) {
    if (depth_ == 0) return stop(std::string("the stored session is ") + kind + ", not an object");
    // {"token":5} stops here with "`token` in the stored session is a number, not a string"; under
    // an unknown key the number is skipped.
    if (depth_ == 1 && member_) return wrong_type(kind);
    return true;
  }
  // The top object moves the depth from 0 to 1, where members are matched. Containers under
  // unknown keys go deeper, so their contents are skipped until close brings the depth back.
  bool open(const char* kind) {
    if (depth_ == 0 && std::string_view(kind) != "an object")
      return stop(std::string("the stored session is ") + kind + ", not an object");
    if (depth_ == 1 && member_) return wrong_type(kind);
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  bool wrong_type(const char* kind) {
    return stop(std::string("`") + kMembers[*member_].first + "` in the stored session is " + kind +
                ", not a string");
  }

  int depth_ = 0;
  std::optional<std::size_t> member_;
};

}  // namespace

Result<std::string> encode_session(const StoredSession& session) {
  std::string out;
  out.reserve(73 + session.token.size() + session.baseUrl.size() + session.subdomain.size() +
              session.workspaceName.size() + session.userName.size() + 16);
  out.push_back('{');
  for (const auto& [key, member] : kMembers) {
    const std::string& value = session.*member;
    if (!valid_utf8(value)) {
      // Earlier members, perhaps the token, are already in the buffer.
      wipe(out);
      return fail(std::string("the session's `") + key + "` is not valid UTF-8");
    }
    if (out.size() > 1) out.push_back(',');
    append_string(out, key);
    out.push_back(':');
    append_string(out, value);
  }
  out.push_back('}');
  return out;
}

Result<StoredSession> decode_session(std::string_view text) {
  if (!valid_utf8(text)) return fail("the stored session is not valid UTF-8");
  SessionReader reader;
  // Strict: anything but JSON white space after the object is an error.
  const bool parsed = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true, false);
  if (!parsed || reader.error) {
    // Parsing may stop after some members were stored, so these are wiped before the failure goes
    // back.
    wipe(reader.session);
    return fail(reader.error.value_or("the stored session is not valid JSON"));
  }
  for (std::size_t i = 0; i < kMembers.size(); ++i) {
    // A member stored as an empty string is present; seen tells it from an absent key.
    if (!reader.seen[i]) {
      wipe(reader.session);
      return fail(std::string("the stored session lacks `") + kMembers[i].first + "`");
    }
  }
  // A member of a local is not moved implicitly on return; without std::move the strings would be
  // copied.
  return std::move(reader.session);
}

void wipe(std::string& text) {
  // Volatile stores keep the compiler from dropping writes to memory that is about to be
  // discarded.
  volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

void wipe(StoredSession& session) {
  for (const auto& [key, member] : kMembers) wipe(session.*member);
}

}  // namespace vantro
