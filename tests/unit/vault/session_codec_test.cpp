/*
 * Tests the JSON text that a stored session is written to and read from. Encoding writes all five
 * members in a fixed order and refuses text that is not UTF-8. Decoding is looser about order,
 * white space and unknown members, but each of the five must be present exactly once and hold a
 * string. Both return a result whose error text names the problem, which the failure table checks
 * by searching for a fragment.
 */
#include "vault/session_codec.h"

#include <gtest/gtest.h>

namespace vantro {
namespace {

// Compares all five members; a field added to StoredSession must be added here too, or a lost
// value would go unnoticed.
bool same(const StoredSession& a, const StoredSession& b) {
  return a.token == b.token && a.baseUrl == b.baseUrl && a.subdomain == b.subdomain &&
         a.workspaceName == b.workspaceName && a.userName == b.userName;
}

TEST(SessionEncoding, EmptyRecordIsTheSeventyThreeCharacterForm) {
  auto text = encode_session(StoredSession{});
  ASSERT_TRUE(text);
  // Empty members are written out rather than left out, since decoding fails when one is missing.
  EXPECT_EQ(text.value(), R"({"token":"","baseUrl":"","subdomain":"","workspaceName":"","userName":""})");
  EXPECT_EQ(text.value().size(), 73u);
}

TEST(SessionEncoding, EscapesQuotesBackslashesAndControlsOnlyAndKeepsTheOrder) {
  StoredSession s{"t\"k\\", "https://acme.vantro.com", "ac\nme", "Caf\xc3\xa9 \xe2\x98\x95", "a\x01/b\x7f"};
  auto text = encode_session(s);
  ASSERT_TRUE(text);
  EXPECT_EQ(text.value(),
            "{\"token\":\"t\\\"k\\\\\",\"baseUrl\":\"https://acme.vantro.com\",\"subdomain\":\"ac\\nme\","
            "\"workspaceName\":\"Caf\xc3\xa9 \xe2\x98\x95\",\"userName\":\"a\\u0001/b\x7f\"}");
}

TEST(SessionEncoding, RefusesAMemberThatIsNotUtf8) {
  // The byte 0xff cannot occur in UTF-8, and the error must say which member holds it.
  auto text = encode_session(StoredSession{"", "", "", "", "\xff"});
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().find("userName"), std::string::npos);
}

TEST(SessionDecoding, RoundTripsEveryKindOfCharacter) {
  // The literal is split after \x9c because the letters "be" would otherwise be read as further
  // hex digits. The explicit length of 7 keeps the NUL byte and the text behind it.
  StoredSession s{"tok\"en\\", "https://x.vantro.com/\t", "line\nfeed\r", "\xc3\x9c" "ber \xf0\x9f\x98\x80",
                  std::string("nul\0end", 7)};
  auto back = decode_session(encode_session(s).value());
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(same(back.value(), s));
}

TEST(SessionDecoding, AcceptsAnyOrderSurroundingWhiteSpaceAndSkipsUnknownMembers) {
  // The "token" nested in "extra" is a number and comes before the real one. It must count neither
  // as a wrong type nor as a duplicate, so skipping has to pass over whole nested values.
  auto back = decode_session(
      " \t\r\n{\"userName\":\"U\",\"extra\":{\"token\":1,\"list\":[null,{\"x\":[]}]},\"workspaceName\":\"W\","
      "\"subdomain\":\"s\",\"more\":[1,2],\"baseUrl\":\"https://s.vantro.com\",\"n\":null,\"token\":\"T\"}\n ");
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(same(back.value(), StoredSession{"T", "https://s.vantro.com", "s", "W", "U"}));
}

TEST(SessionDecoding, AcceptsStandardEscapesInTheStoredText) {
  auto back = decode_session(
      R"({"token":"\u0041\/\"","baseUrl":"","subdomain":"","workspaceName":"\u00e9\ud83d\ude00","userName":""})");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back.value().token, "A/\"");
  EXPECT_EQ(back.value().workspaceName, "\xc3\xa9\xf0\x9f\x98\x80");
}

struct BadCase {
  const char* text;
  const char* named;  // what the failure text must mention
};

// PrintToString escapes control characters and stray bytes, which keeps a failing case readable.
void PrintTo(const BadCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class SessionDecodingFailures : public testing::TestWithParam<BadCase> {};

TEST_P(SessionDecodingFailures, FailWithATextNamingTheProblem) {
  auto result = decode_session(GetParam().text);
  ASSERT_FALSE(result) << GetParam().text;
  EXPECT_NE(result.error().find(GetParam().named), std::string::npos) << result.error();
}

// The first cases are members that are missing, null, of another type or given twice. Next comes
// text after the object or a trailing comma; form feed and vertical tab are tried because JSON
// does not count them as white space. The UTF-8 cases are a sequence cut short, an encoded
// surrogate (ed a0 80) and an overlong slash (c0 af). A raw newline inside a string, top-level
// values that are not objects, and blank or unfinished text end the table.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionDecodingFailures,
    testing::Values(
        BadCase{R"({"token":"","baseUrl":"","subdomain":"","workspaceName":""})", "`userName`"},
        BadCase{R"({"baseUrl":"","subdomain":"","workspaceName":"","userName":""})", "`token`"},
        BadCase{R"({"token":"","baseUrl":"","subdomain":"","workspaceName":"","userName":null})", "`userName`"},
        BadCase{R"({"token":5,"baseUrl":"","subdomain":"","workspaceName":"","userName":""})", "`token`"},
        BadCase{R"({"token":"","baseUrl":["x"],"subdomain":"","workspaceName":"","userName":""})", "`baseUrl`"},
        BadCase{R"({"token":"","baseUrl":"","subdomain":{},"workspaceName":"","userName":""})", "`subdomain`"},
        BadCase{R"({"token":"","baseUrl":"","subdomain":"","workspaceName":true,"userName":""})",
                "`workspaceName`"},
        BadCase{R"({"token":"a","baseUrl":"","subdomain":"","workspaceName":"","userName":"","token":"b"})",
                "`token` twice"},
        BadCase{R"({"token":"","baseUrl":"","subdomain":"","workspaceName":"","userName":""}x)", "JSON"},
        BadCase{R"({"token":"","baseUrl":"","subdomain":"","workspaceName":"","userName":""}{})", "JSON"},
        BadCase{R"({"token":"","baseUrl":"","subdomain":"","workspaceName":"","userName":""},)", "JSON"},
        BadCase{R"({"token":"","baseUrl":"","subdomain":"","workspaceName":"","userName":"",})", "JSON"},
        BadCase{"{\"token\":\"\",\"baseUrl\":\"\",\"subdomain\":\"\",\"workspaceName\":\"\",\"userName\":\"\"}\f",
                "JSON"},
        BadCase{"{\"token\":\"\",\"baseUrl\":\"\",\"subdomain\":\"\",\"workspaceName\":\"\",\"userName\":\"\"}\v",
                "JSON"},
        BadCase{R"({"token":"","baseUrl":"","subdomain":"","workspaceName":"","userName":""} /**/)", "JSON"},
        BadCase{"{\"token\":\"\xc3\",\"baseUrl\":\"\",\"subdomain\":\"\",\"workspaceName\":\"\",\"userName\":\"\"}",
                "UTF-8"},
        BadCase{"{\"token\":\"\xed\xa0\x80\",\"baseUrl\":\"\",\"subdomain\":\"\",\"workspaceName\":\"\","
                "\"userName\":\"\"}",
                "UTF-8"},
        BadCase{"{\"token\":\"\xc0\xaf\",\"baseUrl\":\"\",\"subdomain\":\"\",\"workspaceName\":\"\","
                "\"userName\":\"\"}",
                "UTF-8"},
        BadCase{"{\"token\":\"a\nb\",\"baseUrl\":\"\",\"subdomain\":\"\",\"workspaceName\":\"\",\"userName\":\"\"}",
                "JSON"},
        BadCase{R"(["token","baseUrl"])", "not an object"}, BadCase{R"("token")", "not an object"},
        BadCase{"null", "not an object"}, BadCase{"", "JSON"}, BadCase{"   ", "JSON"},
        BadCase{R"({"token":"")", "JSON"}));

}  // namespace
}  // namespace vantro
