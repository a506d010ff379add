/*
 * Tests the two stages that read a relay's text stream: a splitter that turns arbitrary chunks
 * into lines, and a parser that turns one line into a token, a push or nothing. The splitter keeps
 * state between chunks, while the parser looks at each line alone.
 */
#include "push/relay_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "push/push_bridge.h"

namespace vantro {
namespace {

// One splitter serves all the chunks, so a partial line carries over. The lines are copied into
// strings because a string_view does not own its bytes.
std::vector<std::string> split(const std::vector<std::string>& chunks) {
  RelayLineSplitter splitter;
  std::vector<std::string> lines;
  for (const auto& chunk : chunks) splitter.feed(chunk, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// "a" followed by "b\n" yields "ab"; the final "c" has no newline yet and is not reported. Blank
// lines are delivered as empty strings.
TEST(RelayLineSplitter, JoinsLinesAcrossChunksAndKeepsAnUnfinishedTail) {
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"a\nb\n"}, {"a", "b"}},
      {{"a", "b\n", "c"}, {"ab"}},
      {{"\n\n"}, {"", ""}},
      {{"x\n", "", "y\nz"}, {"x", "y"}},
  };
  for (const auto& [chunks, lines] : cases) EXPECT_EQ(split(chunks), lines);
}

// The newline does not count towards the limit, so a line of exactly kMaxLineBytes is kept and one
// byte more loses the whole line. Skipping lasts until the next newline, after which "next" is
// read normally.
TEST(RelayLineSplitter, DropsAnOverlongLineWholeAndCarriesOn) {
  const std::string limit(RelayLineSplitter::kMaxLineBytes, 'x');
  EXPECT_EQ(split({limit + "\n"}), std::vector<std::string>{limit});
  // Past the limit in one piece, or grown past it over several chunks.
  EXPECT_EQ(split({limit + "y\nnext\n"}), std::vector<std::string>{"next"});
  EXPECT_EQ(split({limit, "y", std::string(10000, 'z'), "\nnext\n"}), std::vector<std::string>{"next"});
}

// Token text must be a non-empty string of lowercase hex pairs, so "00FF" and "0f0" are ignored.
// Wrong JSON types and trailing text are ignored too, without an error, and leave the token empty.
TEST(RelayLines, ReadsTokenAndPushLinesAndIgnoresTheRest) {
  struct Case {
    const char* line;
    RelayMessage::Kind kind;
    std::vector<std::uint8_t> token;
  };
  using K = RelayMessage::Kind;
  const Case cases[] = {
      {R"({"type":"token","token":"00ff10"})", K::token, {0x00, 0xff, 0x10}},
      {R"({"type":"push"})", K::push, {}},
      {R"({"type":"ping"})", K::ignored, {}},
      {R"({"type":"token","token":"00FF"})", K::ignored, {}},
      {R"({"type":"token","token":"0f0"})", K::ignored, {}},
      {R"({"type":"token","token":""})", K::ignored, {}},
      {R"({"type":"token","token":"zz"})", K::ignored, {}},
      {R"({"type":"token","token":12})", K::ignored, {}},
      {R"({"type":"token"})", K::ignored, {}},
      {R"({"type":["push"]})", K::ignored, {}},
      {R"(["push"])", K::ignored, {}},
      {R"({"type":"push"} trailing)", K::ignored, {}},
      {"", K::ignored, {}},
  };
  for (const auto& c : cases) {
    const RelayMessage message = parse_relay_line(c.line);
    EXPECT_EQ(message.kind, c.kind) << c.line;
    EXPECT_EQ(message.token, c.token) << c.line;
  }
}

// Accepting only lowercase is what makes this exact: the encoder writes lowercase, so both
// directions agree on one spelling.
TEST(RelayLines, ADecodedTokenEncodesBackToTheSameText) {
  const std::string text = "0123456789abcdeffedcba9876543210";
  const auto bytes = decode_hex_token(text);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(encode_device_token(bytes->data(), bytes->size()), text);
}

}  // namespace
}  // namespace vantro
