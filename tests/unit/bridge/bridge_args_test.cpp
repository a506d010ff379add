#include "bridge/bridge_args.h"

#include <gtest/gtest.h>

#include "bridge/registry_commands.h"

namespace vantro {
namespace {

using Json = nlohmann::ordered_json;

Json parse(const std::string& text) { return args::parse_message(text).value(); }

struct IntegerCase {
  const char* json;
  bool ok;
  std::int64_t value;
};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.json; }

class IntegerDecoding : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerDecoding, AcceptsOnlyWholeSigned64BitLiterals) {
  const auto& c = GetParam();
  auto result = args::integer(parse(std::string("{\"anchorMs\":") + c.json + "}"), "anchorMs", "set_tray_clock");
  ASSERT_EQ(result.ok(), c.ok) << c.json;
  if (c.ok) {
    EXPECT_EQ(result.value(), c.value);
  } else {
    EXPECT_NE(result.error().find("anchorMs"), std::string::npos);
    EXPECT_NE(result.error().find("set_tray_clock"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, IntegerDecoding,
    testing::Values(IntegerCase{"1765792800000", true, 1765792800000}, IntegerCase{"0", true, 0},
                    IntegerCase{"-300000", true, -300000},
                    IntegerCase{"9223372036854775807", true, INT64_MAX},
                    IntegerCase{"-9223372036854775808", true, INT64_MIN},
                    IntegerCase{"9223372036854775808", false, 0}, IntegerCase{"18446744073709551616", false, 0},
                    IntegerCase{"1765792800000.0", false, 0}, IntegerCase{"1765792800000.5", false, 0},
                    IntegerCase{"1.7657928e12", false, 0}, IntegerCase{"1E3", false, 0},
                    IntegerCase{"\"12\"", false, 0}, IntegerCase{"true", false, 0}, IntegerCase{"null", false, 0},
                    IntegerCase{"[1]", false, 0}));

TEST(TextDecoding, RefusesNullAndOtherTypesButTitleMayBeNullOrAbsent) {
  EXPECT_TRUE(args::text(parse(R"({"state":"clocked_in"})"), "state", "set_tray_state").ok());
  for (const char* bad : {R"({"state":null})", R"({"state":1})", R"({"state":false})", R"({})"}) {
    auto result = args::text(parse(bad), "state", "set_tray_state");
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_NE(result.error().find("`state`"), std::string::npos);
  }
  auto absent = args::optional_text(parse("{}"), "title", "set_tray_state");
  auto null = args::optional_text(parse(R"({"title":null})"), "title", "set_tray_state");
  ASSERT_TRUE(absent.ok());
  ASSERT_TRUE(null.ok());
  EXPECT_FALSE(absent.value().has_value());
  EXPECT_FALSE(null.value().has_value());
  EXPECT_FALSE(args::optional_text(parse(R"({"title":5})"), "title", "set_tray_state").ok());
  EXPECT_EQ(args::optional_text(parse(R"({"title":"1:02"})"), "title", "set_tray_state").value(), "1:02");
}

TEST(BooleanDecoding, OnlyTrueAndFalse) {
  EXPECT_TRUE(args::boolean(parse(R"({"running":true})"), "running", "c").value());
  EXPECT_FALSE(args::boolean(parse(R"({"running":false})"), "running", "c").value());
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
  EXPECT_FALSE(args::parse_message("").ok());
  EXPECT_TRUE(args::parse_message("{\"a\":1}").ok());
}

}  // namespace
}  // namespace vantro
