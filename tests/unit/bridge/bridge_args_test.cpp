/*
 * Pins down how the readers in `args` turn a page's JSON into typed values, and which inputs they
 * refuse. A test parses a text, then hands the object, a key and a command name to a reader, which
 * returns a Result holding the value or an error. The whole-number readers share one table of
 * literals, run through a parameterised test; the other readers have short tests of their own.
 */
#include "bridge/bridge_args.h"

#include <gtest/gtest.h>

#include "bridge/registry_commands.h"

namespace vantro {
namespace {

using Json = nlohmann::ordered_json;

// Takes value() unchecked, so the text must be valid JSON. Invalid text is tested on parse_message
// itself.
Json parse(const std::string& text) { return args::parse_message(text).value(); }

/** A whole-number reader, "integer" (signed) or "count" (0 or more). */
struct WholeCase {
  // "count" picks args::count; other text picks args::integer.
  const char* reader;
  // Pasted as it stands after the key, so a JSON string needs its own quotes inside the literal.
  const char* json;
  /** What it reads, in decimal; null: refused. */
  const char* value;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in WholeCase's namespace. A
// failing row then prints as `integer 1E3`.
void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.reader << " " << c.json; }

class WholeNumberDecoding : public testing::TestWithParam<WholeCase> {};

TEST_P(WholeNumberDecoding, AcceptsOnlyWholeLiteralsInTheReadersRange) {
  const auto& c = GetParam();
  const Json args = parse(std::string("{\"n\":") + c.json + "}");
  // string_view compares the characters; == on two const char* would compare addresses.
  const bool count = std::string_view(c.reader) == "count";
  const char* call = count ? "http.body" : "set_tray_clock";
  // The two readers return different types, so both are brought to decimal text. That gives the
  // conditional below a single type and can hold 18446744073709551615, which a signed 64-bit
  // integer can't.
  const auto as_text = [](auto read) -> Result<std::string> {
    if (!read) return fail(read.error());
    return std::to_string(read.value());
  };
  auto result = count ? as_text(args::count(args, "n", call)) : as_text(args::integer(args, "n", call));
  // Stops on a mismatch, because the branches below read value() or error() according to c.value.
  ASSERT_EQ(result.ok(), c.value != nullptr) << (result ? result.value() : result.error());
  if (c.value) {
    EXPECT_EQ(result.value(), c.value);
  } else {
    EXPECT_NE(result.error().find("`n`"), std::string::npos) << result.error();
    EXPECT_NE(result.error().find(std::string("`") + call + "`"), std::string::npos) << result.error();
  }
}

// The rows sit on the range edges. 9223372036854775808 is 2^63, one too many for a signed integer
// but fine as a count; 18446744073709551616 is 2^64, one too many for both. The spelling counts as
// well as the value: 1765792800000.0 and 1E3 are whole numbers, yet their fraction or exponent
// gets them refused.
INSTANTIATE_TEST_SUITE_P(
    Table, WholeNumberDecoding,
    testing::Values(
        WholeCase{"integer", "1765792800000", "1765792800000"}, WholeCase{"integer", "0", "0"},
        WholeCase{"integer", "-300000", "-300000"},
        WholeCase{"integer", "9223372036854775807", "9223372036854775807"},
        WholeCase{"integer", "-9223372036854775808", "-9223372036854775808"},
        WholeCase{"integer", "9223372036854775808", nullptr}, WholeCase{"integer", "18446744073709551616", nullptr},
        WholeCase{"integer", "1765792800000.0", nullptr}, WholeCase{"integer", "1765792800000.5", nullptr},
        WholeCase{"integer", "1.7657928e12", nullptr}, WholeCase{"integer", "1E3", nullptr},
        WholeCase{"integer", "\"12\"", nullptr}, WholeCase{"integer", "true", nullptr},
        WholeCase{"integer", "null", nullptr}, WholeCase{"integer", "[1]", nullptr},
        // A count (a request's id) takes the whole unsigned range and nothing below 0.
        WholeCase{"count", "0", "0"}, WholeCase{"count", "42", "42"},
        WholeCase{"count", "9223372036854775808", "9223372036854775808"},
        WholeCase{"count", "18446744073709551615", "18446744073709551615"}, WholeCase{"count", "-1", nullptr},
        WholeCase{"count", "-9223372036854775808", nullptr}, WholeCase{"count", "18446744073709551616", nullptr},
        WholeCase{"count", "1.0", nullptr}, WholeCase{"count", "1e3", nullptr}, WholeCase{"count", "\"1\"", nullptr},
        WholeCase{"count", "null", nullptr}, WholeCase{"count", "[1]", nullptr}));

TEST(TextDecoding, RefusesNullAndOtherTypesButTitleMayBeNullOrAbsent) {
  EXPECT_TRUE(args::text(parse(R"({"state":"clocked_in"})"), "state", "set_tray_state").ok());
  for (const char* bad : {R"({"state":null})", R"({"state":1})", R"({"state":false})", R"({})"}) {
    auto result = args::text(parse(bad), "state", "set_tray_state");
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_NE(result.error().find("`state`"), std::string::npos);
  }
  // An absent key and an explicit null both succeed with an empty optional, so a caller can't tell
  // them apart.
  auto absent = args::optional_text(parse("{}"), "title", "set_tray_state");
  auto null = args::optional_text(parse(R"({"title":null})"), "title", "set_tray_state");
  ASSERT_TRUE(absent.ok());
  ASSERT_TRUE(null.ok());
  EXPECT_FALSE(absent.value().has_value());
  EXPECT_FALSE(null.value().has_value());
  // Optional covers absence and null only: a value of the wrong type is still an error.
  EXPECT_FALSE(args::optional_text(parse(R"({"title":5})"), "title", "set_tray_state").ok());
  EXPECT_EQ(args::optional_text(parse(R"({"title":"1:02"})"), "title", "set_tray_state").value(), "1:02");
}

TEST(BooleanDecoding, OnlyTrueAndFalse) {
  EXPECT_TRUE(args::boolean(parse(R"({"running":true})"), "running", "c").value());
  EXPECT_FALSE(args::boolean(parse(R"({"running":false})"), "running", "c").value());
  // No conversion takes place: 1 and "true" are refused, and a missing key doesn't count as false.
  for (const char* bad : {R"({"running":1})", R"({"running":"true"})", R"({"running":null})", "{}"})
    EXPECT_FALSE(args::boolean(parse(bad), "running", "c").ok()) << bad;
}

TEST(SessionDecoding, NeedsAllFiveStringMembersAndIgnoresOthers) {
  const char* good =
      R"({"session":{"userName":"U","token":"t","baseUrl":"https://a.vantro.localhost","subdomain":"a",
          "workspaceName":"A","extra":1}})";
  auto ok = args::stored_session(parse(good), "session", "save_session");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok.value().token, "t");
  EXPECT_EQ(ok.value().userName, "U");

  // The first three rows spoil only userName (missing, null, a number); the rest have no session
  // object at all.
  for (const char* bad : {
           R"({"session":{"token":"t","baseUrl":"b","subdomain":"s","workspaceName":"w"}})",
           R"({"session":{"token":"t","baseUrl":"b","subdomain":"s","workspaceName":"w","userName":null}})",
           R"({"session":{"token":"t","baseUrl":"b","subdomain":"s","workspaceName":"w","userName":7}})",
           R"({"session":"token"})", R"({"session":null})", "{}"}) {
    auto result = args::stored_session(parse(bad), "session", "save_session");
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_NE(result.error().find("save_session"), std::string::npos);
  }
}

TEST(MessageParsing, RejectsInvalidJson) {
  EXPECT_FALSE(args::parse_message("{").ok());
  // Empty text is a parse error, not an empty object.
  EXPECT_FALSE(args::parse_message("").ok());
  EXPECT_TRUE(args::parse_message("{\"a\":1}").ok());
}

}  // namespace
}  // namespace vantro
