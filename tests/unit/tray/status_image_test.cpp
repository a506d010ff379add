/*
 * Checks the pictures a tray item shows, from pixel arithmetic up to when an item is redrawn. The
 * first tests feed hand-made numbers and buffers to the conversion helpers. Later ones draw real
 * pills, square time pictures and state images and probe single pixels or count exact colours, so
 * they depend on the geometry and palette written here. The last tests pass pictures to a fake
 * status item and compare what its journal recorded. Those tests set the process-wide last tray
 * state first and put clocked_out back at the end, because the drawing reads the state from there.
 */
#include "tray/render/status_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tray/last_tray_state.h"
#include "support/tray_fakes.h"

namespace vantro {
namespace {

using namespace testing_fakes;
using Pixel = std::array<std::uint8_t, 4>;

constexpr Pixel kTeal{95, 203, 179, 255};
constexpr Pixel kAmber{224, 166, 60, 255};
constexpr Pixel kPill{14, 58, 58, 255};
// The trailing space is part of the prefix: draw() and the break cases match cup and space
// together.
const std::string kCup = "\xE2\x98\x95 ";

Pixel at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  // Four bytes per pixel, rows without padding. Widening y first keeps the product out of 32-bit
  // arithmetic. Nothing checks the bounds, so callers assert the image's size before they probe
  // it.
  const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Counts exact matches, so antialiased edge pixels of a letter are left out. Starting at column
// 54, where the text begins, keeps the teal glyph out of the count, which would otherwise spoil
// the check that amber text leaves no teal.
std::size_t count_in_text_area(const RgbaImage& image, const Pixel& colour) {
  std::size_t count = 0;
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 54; x < image.width; ++x) count += at(image, x, y) == colour;
  return count;
}

// Columns holding text ink: opaque pixels clearly lighter than the pill.
std::pair<std::uint32_t, std::uint32_t> ink_columns(const RgbaImage& image, std::uint32_t from) {
  // With no ink found the result stays {width, 0}, a first column past the last one, which the
  // bounds checked by the caller reject.
  std::uint32_t first = image.width, last = 0;
  for (std::uint32_t x = from; x < image.width; ++x)
    for (std::uint32_t y = 0; y < image.height; ++y) {
      Pixel p = at(image, x, y);
      // The pill's green is 58, the teal's 203 and the amber's 166, so a threshold of 90 separates
      // either text colour from the background, including partly blended letter edges.
      if (p[3] == 255 && p[1] > 90) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
  return {first, last};
}

RgbaImage draw(const std::string& title) {
  // The break flag is derived from the title itself, so a test picks amber or teal just by adding
  // or leaving out the prefix.
  auto drawn = draw_status_image(title, title.starts_with(kCup));
  // A failure here doesn't stop the calling test. It gets an empty image, which is why callers use
  // ASSERT on the size before reading pixels.
  EXPECT_TRUE(drawn) << (drawn ? "" : drawn.error());
  return drawn ? drawn.value() : RgbaImage{};
}

/** What the tray shows for a text: the running time when it reads as one, otherwise the panel's title. */
TrayShown shown_of(const std::optional<std::string>& text) {
  TrayShown shown;
  if (text) shown.running = RunningTime::read(*text);
  // A text that doesn't read as a running time is kept as the title, even when it is empty;
  // nullopt leaves both fields unset.
  if (!shown.running) shown.title = text;
  return shown;
}

TEST(PillWidth, RoundsUpAddsTheGlyphAreaAndNeverWraps) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // The fixed part is 67: 54 columns before the text and 13 after it. 80.2 rounds up to 81 and
  // gives 148, as 81.0 does. Negative and NaN widths count as zero. 4294967228 + 67 is exactly the
  // 32-bit maximum, and 1e10 must stop there instead of wrapping to a small width.
  const std::pair<double, std::uint32_t> cases[] = {
      {80.2, 148},        {81.0, 148}, {0.0, 67},    {-12.5, 67},
      {std::nan(""), 67}, {0.001, 68}, {1e10, kMax}, {4294967228.0, kMax},
  };
  for (const auto& [text_width, width] : cases) EXPECT_EQ(pill_width(text_width), width) << text_width;
}

TEST(Unpremultiply, RestoresStraightAlphaAndKeepsTheExtremes) {
  // Four pixels, one per rule. At alpha 128, 64 becomes 64 * 255 / 128 = 127.5, rounded to 128.
  // Alpha 0 must not divide and leaves the bytes alone, and alpha 255 changes nothing. At alpha 1,
  // 3 would become 765 and is capped at 255.
  std::vector<std::uint8_t> rgba = {64, 100, 89, 128, 10, 20, 30, 0, 200, 100, 50, 255, 200, 255, 3, 1};
  unpremultiply(rgba);
  EXPECT_EQ(rgba, (std::vector<std::uint8_t>{128, 199, 177, 128, 10, 20, 30, 0, 200, 100, 50, 255, 255, 255,
                                             255, 1}));
}

TEST(CopyArgb32Rows, PaddedRowsBecomeOneContiguousRgbaBuffer) {
  constexpr std::uint32_t kWidth = 2, kHeight = 3;
  // Each row has 8 bytes of pixels and 8 of padding. The padding is filled with 0xEE, so a copy
  // that ignored the stride would bring those bytes into the result.
  constexpr std::size_t kStride = kWidth * 4 + 8;
  std::vector<std::uint8_t> padded(kStride * kHeight, 0xEE);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      // Row and column are stored in the red and green channels, so a swapped or shifted pixel
      // shows up. The pixel at x 1, y 2 is the word 0x80020110 and must come out as the bytes 2,
      // 1, 0x10, 0x80.
      std::uint32_t word = 0x80000000u | (y << 16) | (x << 8) | 0x10u;  // A=0x80 R=y G=x B=0x10
      // The word is copied in the machine's own byte order, so the expected RGBA bytes hold only
      // if the channels are taken from the word's value and not from its bytes in memory.
      std::memcpy(&padded[y * kStride + x * 4], &word, 4);
    }
  auto copied = copy_argb32_rows(padded.data(), kStride, kWidth, kHeight);
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied.value(), (std::vector<std::uint8_t>{0, 0, 0x10, 0x80, 0, 1, 0x10, 0x80,  //
                                                       1, 0, 0x10, 0x80, 1, 1, 0x10, 0x80,  //
                                                       2, 0, 0x10, 0x80, 2, 1, 0x10, 0x80}));
  // A stride of 7 can't hold a row of 8 bytes, so the copy must refuse it instead of reading
  // overlapping rows.
  EXPECT_FALSE(copy_argb32_rows(padded.data(), kWidth * 4 - 1, kWidth, kHeight));
  EXPECT_FALSE(copy_argb32_rows(nullptr, kStride, kWidth, kHeight));
}

TEST(DrawStatusImage, PillIsTheTextWidthPlusTheGlyphAreaAndMargin) {
  RgbaImage image = draw("0:07:30");
  ASSERT_EQ(image.height, 44u);
  ASSERT_EQ(image.pixels.size(), std::size_t{image.width} * 44 * 4);
  // The scan starts at column 42, past the ring but before the text, so ink that began too early
  // would be caught as a first column below 54.
  auto [first, last] = ink_columns(image, 42);
  // The text starts at x 54 and ends where the 13-pixel margin begins
  // (less the glyphs' own side bearings).
  EXPECT_GE(first, 54u);
  // Four columns of slack on the left and six on the right allow for the empty space a font leaves
  // around a digit, while still catching text that is cut off or off centre.
  EXPECT_LE(first, 58u);
  EXPECT_LE(last, image.width - 13);
  EXPECT_GE(last + 6, image.width - 13);
}

TEST(DrawStatusImage, DigitsAreTabularSoTheWidthHoldsWhileCounting) {
  // A narrow 1 and a wide 8 must take the same room, or the tray item would change its width from
  // second to second. Only one more digit, as in 10:00:00, may widen it.
  std::uint32_t width = draw("0:00:00").width;
  for (const char* title : {"1:11:11", "8:48:59", "7:07:07"}) EXPECT_EQ(draw(title).width, width) << title;
  EXPECT_GT(draw("10:00:00").width, width);
}

TEST(DrawStatusImage, PillGlyphAndTextColours) {
  struct Case {
    std::string title;
    bool amber_text;
  };
  // The cup's literal is split before the digits because a hex escape takes every hex digit after
  // it: written as one string, the 0 of the time would become part of the last byte.
  const Case cases[] = {
      {"0:07:30", false},
      {kCup + "0:07:30", true},
      {"\xE2\x98\x95"
       "0:07:30",
       false},  // the cup without its space is not the break prefix
  };
  for (const auto& c : cases) {
    RgbaImage image = draw(c.title);
    ASSERT_EQ(image.height, 44u) << c.title;
    // The probes follow the glyph's geometry: the hub is at (28, 22), and (39, 22) lies on the
    // ring 11 columns to its right. Seven rows below the hub the pill must show through, which
    // proves the ring isn't filled.
    EXPECT_EQ(at(image, 0, 0)[3], 0) << "rounded corner is transparent";
    EXPECT_EQ(at(image, 4, 22), kPill) << "left end";
    EXPECT_EQ(at(image, image.width - 5, 22), kPill) << "right end";
    EXPECT_EQ(at(image, 28, 22), kTeal) << "hub";
    EXPECT_EQ(at(image, 39, 22), kTeal) << "ring";
    EXPECT_EQ(at(image, 28, 29), kPill) << "inside the ring, below the hub";
    const Pixel& text = c.amber_text ? kAmber : kTeal;
    const Pixel& other = c.amber_text ? kTeal : kAmber;
    EXPECT_GT(count_in_text_area(image, text), 20u) << c.title;
    // Zero is exact on purpose: a single pixel of the other state's colour in the text area would
    // mean the text was drawn in mixed colours.
    EXPECT_EQ(count_in_text_area(image, other), 0u) << c.title;
  }
}

TEST(PictureText, HoursAndMinutesOfTheRunningTimeACupOnABreak) {
  struct Case {
    std::string shown;
    std::optional<PictureText> expected;
    std::string line;
  };
  // While working, the hours are kept even at zero, as in 0h 59, but a break under an hour drops
  // them and leaves just the minutes. Seconds are cut off, not rounded: 0:00:59 is still 0h 00. A
  // leading zero of the hours goes, so 01:02:03 gives 1h. Minutes and seconds need two digits
  // each, and 60 minutes isn't a time.
  const Case cases[] = {
      {"1:23:45", PictureText{false, "1h", "23"}, "1h 23"},
      {"0:00:59", PictureText{false, "0h", "00"}, "0h 00"},
      {"0:59:59", PictureText{false, "0h", "59"}, "0h 59"},
      {"12:05:00", PictureText{false, "12h", "05"}, "12h 05"},
      {"123:59:01", PictureText{false, "123h", "59"}, "123h 59"},
      {"01:02:03", PictureText{false, "1h", "02"}, "1h 02"},
      {kCup + "0:07:30", PictureText{true, "", "07"}, kCup + "07"},
      {kCup + "1:02:03", PictureText{true, "1h", "02"}, kCup + "1h 02"},
      {"", std::nullopt, ""},
      {"Working", std::nullopt, ""},
      {"1:02", std::nullopt, ""},
      {"1:2:03", std::nullopt, ""},
      {"1:02:3", std::nullopt, ""},
      {"1:60:00", std::nullopt, ""},
      {"-1:00:00", std::nullopt, ""},
      {":00:00", std::nullopt, ""},
      {"\xE2\x98\x95" "0:07:30", std::nullopt, ""},  // the cup without its space
  };
  for (const auto& c : cases) {
    const std::optional<RunningTime> running = RunningTime::read(c.shown);
    // A text that can't be read has no picture text at all, so it is compared as nullopt and never
    // reaches picture_text().
    EXPECT_EQ(running ? std::optional<PictureText>(picture_text(*running)) : std::nullopt, c.expected) << c.shown;
    if (c.expected) {
      EXPECT_EQ(c.expected->line(), c.line);
    }
  }
}

// Covers the full width, since the square pictures have no glyph area to leave out. from_row
// limits the count to the lower part of the picture.
std::size_t count_colour(const RgbaImage& image, const Pixel& colour, std::uint32_t from_row = 0) {
  std::size_t count = 0;
  for (std::uint32_t y = from_row; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) count += at(image, x, y) == colour;
  return count;
}

// Fails softly like draw(): the error is recorded and an empty image returned, which the size
// checks then stop at.
RgbaImage draw_time(const PictureText& text, std::uint32_t size) {
  auto drawn = draw_time_image(text, size);
  EXPECT_TRUE(drawn) << (drawn ? "" : drawn.error());
  return drawn ? drawn.value() : RgbaImage{};
}

TEST(DrawTimeImage, EverySizeIsASquareDarkTileWithTheTimeInTheStatesColour) {
  const PictureText working{false, "1h", "23"};
  const PictureText on_break{true, "", "07"};
  for (std::uint32_t size : kTimeImageSizes) {
    for (const auto* text : {&working, &on_break}) {
      RgbaImage image = draw_time(*text, size);
      ASSERT_EQ(image.width, size);
      ASSERT_EQ(image.height, size);
      // Must hold before the corners are read, because at() would index past the end of a shorter
      // buffer.
      ASSERT_EQ(image.pixels.size(), std::size_t{size} * size * 4);
      // Rounded corners: clear but for the curve's antialiasing.
      EXPECT_LT(at(image, 0, 0)[3], 16) << size;
      EXPECT_LT(at(image, size - 1, size - 1)[3], 16) << size;
      const Pixel& ink = text->on_break ? kAmber : kTeal;
      const Pixel& other = text->on_break ? kTeal : kAmber;
      // The rim and the text in the state's colour, on the dark tile; never the other state's colour.
      EXPECT_EQ(at(image, size / 2, 0), ink) << size << ": the rim";
      // The limits grow with the area, so one rule fits each size. At 44 pixels at least 485 must
      // have the exact tile colour and at least 97 in the lower half the exact ink colour.
      EXPECT_GT(count_colour(image, kPill), std::size_t{size} * size / 4) << size;
      EXPECT_EQ(count_colour(image, other), 0u) << size;
      // The minutes are the lower, larger part: much of the ink is below the middle.
      EXPECT_GT(count_colour(image, ink, size / 2), std::size_t{size} * size / 20) << size;
    }
  }
}

TEST(DrawTimeImage, EachTextHasItsOwnPictureAndTheSameTextTheSamePicture) {
  for (std::uint32_t size : {22u, 44u}) {
    const RgbaImage minutes = draw_time({false, "1h", "23"}, size);
    // Drawing twice must give equal images, otherwise the inequalities below would prove nothing
    // about the text.
    EXPECT_EQ(draw_time({false, "1h", "23"}, size), minutes);
    EXPECT_NE(draw_time({false, "1h", "24"}, size), minutes) << size;
    EXPECT_NE(draw_time({false, "2h", "23"}, size), minutes) << size;
    // A break of the same length: the cup instead of the hours, amber instead of teal.
    const RgbaImage cup = draw_time({true, "", "23"}, size);
    const RgbaImage cup_and_hours = draw_time({true, "1h", "23"}, size);
    EXPECT_NE(cup, cup_and_hours) << size;
    EXPECT_GT(count_colour(cup, kAmber), 0u);
  }
  // A size of zero is reported as an error, not returned as an empty picture.
  EXPECT_FALSE(draw_time_image({false, "1h", "23"}, 0));
}

// Each font size drawn stays in pango's and cairo's caches: a size per
// minute text would fill them (about 3.5 MB of heap over the first hour).
TEST(FittedTextPx, TextsOfOneDigitShapeShareOneSizeThatGrowsWithTheBox) {
  struct Shape {
    const char* name;
    std::vector<std::string> texts;
  };
  std::vector<Shape> shapes{{"minutes", {}}, {"one-digit hours", {}}, {"two-digit hours", {}}};
  for (int minute = 0; minute < 60; ++minute) {
    // Two digits and the terminating zero fill the buffer exactly; minutes stay below 60, so
    // nothing is cut off.
    char text[3];
    std::snprintf(text, sizeof text, "%02d", minute);
    shapes[0].texts.push_back(text);
  }
  for (int hour = 1; hour < 100; ++hour) shapes[hour < 10 ? 1 : 2].texts.push_back(std::to_string(hour) + "h");

  // The lower and upper boxes of the smallest and the largest picture.
  const std::array<std::pair<double, double>, 4> boxes{{{16, 7}, {16, 3.5}, {105, 58}, {105, 32}}};
  for (const auto& shape : shapes) {
    std::vector<double> per_box;
    for (const auto& [width, height] : boxes) {
      // Sizes are compared as exact doubles. Two texts whose sizes differ in the last bit would
      // count as two sizes, just as they would be two font sizes to a cache.
      std::set<double> sizes;
      for (const auto& text : shape.texts) {
        auto px = fitted_text_px(text, width, height);
        ASSERT_TRUE(px) << text;
        sizes.insert(px.value());
      }
      EXPECT_EQ(sizes.size(), 1u) << shape.name << " in " << width << " x " << height;
      per_box.push_back(*sizes.begin());
    }
    EXPECT_GT(per_box[0], 0) << shape.name;
    EXPECT_GT(per_box[2], per_box[0]) << shape.name;
    EXPECT_GT(per_box[3], per_box[1]) << shape.name;
  }
  // An empty text succeeds with size 0 instead of failing, as there is nothing to fit.
  EXPECT_EQ(fitted_text_px("", 20, 10).value(), 0);
}

TEST(StatusPicture, ARunningTimeGetsItsSquarePicturesAtEverySize) {
  // Turns off the wide pill while the square pictures keep their default, which asks for them.
  const PictureNeeds squares{.pill = false};
  StatusPicture working = status_picture(shown_of("1:02:03"), ClockState::clocked_in, squares);
  EXPECT_EQ(working.drawn_text, "1h 02");
  ASSERT_TRUE(working.time_images);
  ASSERT_EQ(working.time_images->size(), std::size(kTimeImageSizes));
  // The images come in the order of kTimeImageSizes, so an index into one serves for the other.
  for (std::size_t i = 0; i < working.time_images->size(); ++i)
    EXPECT_EQ((*working.time_images)[i], draw_time({false, "1h", "02"}, kTimeImageSizes[i]));
  // The seconds change neither the pictures nor where they are kept: a tick copies nothing.
  EXPECT_EQ(status_picture(shown_of("1:02:59"), ClockState::clocked_in, squares).time_images,
            working.time_images);
  EXPECT_EQ(status_picture(shown_of("1:02:59"), ClockState::clocked_in, squares).state_image,
            working.state_image);

  StatusPicture on_break = status_picture(shown_of(kCup + "0:07:30"), ClockState::on_break, squares);
  EXPECT_EQ(on_break.drawn_text, kCup + "07");
  ASSERT_TRUE(on_break.time_images);
  EXPECT_EQ(on_break.time_images->front(), draw_time({true, "", "07"}, kTimeImageSizes[0]));

  // No title, an empty one and plain words all lack a running time, so there are no time pictures
  // and the text drawn is empty.
  for (const auto& title : {std::optional<std::string>{}, std::optional<std::string>{""},
                            std::optional<std::string>{"Signed out"}}) {
    StatusPicture picture = status_picture(shown_of(title), ClockState::clocked_out, squares);
    EXPECT_FALSE(picture.time_images);
    EXPECT_EQ(picture.drawn_text, "");
  }
}

TEST(StatusPicture, AnItemThatShowsTheTimeAsTextGetsNoSquarePicturesOfIt) {
  // The second flag turns off the square pictures as well. What remains is the time as text and
  // the image of the state.
  StatusPicture picture = status_picture(shown_of("1:02:03"), ClockState::clocked_in, {false, false});
  EXPECT_EQ(picture.time_text, "1:02:03");
  EXPECT_FALSE(picture.time_images);
  EXPECT_EQ(picture.drawn_text, "");
  EXPECT_TRUE(picture.image.pixels.empty());
  EXPECT_EQ(*picture.state_image, state_image(ClockState::clocked_in));
}

TEST(StateImage, ChoiceIsExact) {
  const RgbaImage& in = state_image(ClockState::clocked_in);
  const RgbaImage& on_break = state_image(ClockState::on_break);
  const RgbaImage& out = state_image(ClockState::clocked_out);
  // Compares addresses first, then contents: the states must have separate images that also look
  // different. Signed out returns the very same object as clocked out.
  EXPECT_NE(&in, &out);
  EXPECT_NE(&on_break, &out);
  EXPECT_NE(in, out);
  EXPECT_NE(on_break, out);
  EXPECT_EQ(&state_image(ClockState::signed_out), &out);
}

TEST(StateImage, ThreeSquareImagesAsDescribed) {
  const Pixel kTransparent{0, 0, 0, 0};
  const RgbaImage& out = state_image(ClockState::clocked_out);
  const RgbaImage& in = state_image(ClockState::clocked_in);
  const RgbaImage& on_break = state_image(ClockState::on_break);
  for (const RgbaImage* image : {&out, &in, &on_break}) {
    ASSERT_EQ(image->width, 64u);
    ASSERT_EQ(image->height, 64u);
    // 64 * 64 pixels of four bytes each.
    ASSERT_EQ(image->pixels.size(), 16384u);
    EXPECT_EQ(at(*image, 0, 0), kTransparent);
  }
  // Clocked out: the teal glyph at 242/255, nothing between hub and ring.
  EXPECT_EQ(at(out, 32, 32), (Pixel{95, 203, 179, 242}));
  EXPECT_EQ(at(out, 32, 10), (Pixel{95, 203, 179, 242}));
  EXPECT_EQ(at(out, 20, 40), kTransparent);
  // Clocked in: an opaque teal disc with a pill-coloured ring, hand and hub.
  EXPECT_EQ(at(in, 32, 32), kPill);
  EXPECT_EQ(at(in, 32, 10), kPill);
  // Row 6 is 26 pixels above the centre, outside the ring but still on the disc, and (24, 40) is
  // inside the ring. Both must be teal, so the disc is filled on either side.
  EXPECT_EQ(at(in, 32, 6), kTeal);
  EXPECT_EQ(at(in, 24, 40), kTeal);
  // On a break: the opaque ring and two bars with a gap between them.
  EXPECT_EQ(at(on_break, 32, 10), kTeal);
  EXPECT_EQ(at(on_break, 28, 32), kTeal);
  EXPECT_EQ(at(on_break, 35, 32), kTeal);
  // Column 32 is the gap between the bars at 28 and 35. Without it the two bars would merge into
  // one block.
  EXPECT_EQ(at(on_break, 32, 32), kTransparent);
}

TEST(StatusPicture, TitleGivesThePillNoneOrEmptyOrFailureGivesTheStateImage) {
  // Without a third argument the pill is drawn.
  StatusPicture pill = status_picture(shown_of("1:02:03"), ClockState::clocked_in);
  EXPECT_EQ(pill.image.height, 44u);
  EXPECT_EQ(pill.time_text, "1:02:03");
  EXPECT_EQ(*pill.state_image, state_image(ClockState::clocked_in));

  for (const auto& title : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    StatusPicture picture = status_picture(shown_of(title), ClockState::on_break);
    EXPECT_EQ(picture.image, state_image(ClockState::on_break));
    EXPECT_EQ(picture.time_text, "");
  }

  // Wider than any image surface can be: the drawing fails.
  StatusPicture too_wide = status_picture(shown_of(std::string(3000, '0')), ClockState::clocked_in);
  EXPECT_EQ(too_wide.image, state_image(ClockState::clocked_in));
  EXPECT_EQ(too_wide.time_text, "");
}

TEST(RenderStatusImage, InstallsThePictureOfTheLastStateAndEmptiesTheTitle) {
  Journal journal;
  FakeStatusItem item(journal);
  // The state isn't an argument of render_status_image(), so it has to be set before the first
  // call.
  last_tray_state().replace(ClockState::on_break);
  render_status_image(item, shown_of(std::nullopt));
  render_status_image(item, shown_of(kCup + "0:07:30"));
  last_tray_state().replace(ClockState::clocked_out);

  // Each render installs the picture first and empties the title afterwards.
  EXPECT_EQ(journal.entries,
            (std::vector<std::string>{"picture:", "title:", "picture:" + kCup + "0:07:30", "title:"}));
  ASSERT_EQ(item.pictures.size(), 2u);
  EXPECT_EQ(item.pictures[0].image, state_image(ClockState::on_break));
  EXPECT_EQ(item.pictures[1].image.height, 44u);
  EXPECT_EQ(*item.pictures[1].state_image, state_image(ClockState::on_break));
}

TEST(RenderStatusImage, DrawsNoPillForAnItemThatShowsOnlyTheStateImage) {
  Journal journal;
  FakeStatusItem item(journal);
  // Marks the item as one that can't show a wide picture. The time text is still passed on, as the
  // journal shows, but the pill's pixels stay empty.
  item.wide = false;
  last_tray_state().replace(ClockState::clocked_in);
  render_status_image(item, shown_of(std::string("1:02:03")));
  render_status_image(item, shown_of(std::nullopt));
  last_tray_state().replace(ClockState::clocked_out);

  EXPECT_EQ(journal.entries, (std::vector<std::string>{"picture:1:02:03", "title:", "picture:", "title:"}));
  ASSERT_EQ(item.pictures.size(), 2u);
  for (const auto& picture : item.pictures) {
    EXPECT_TRUE(picture.image.pixels.empty());
    EXPECT_EQ(*picture.state_image, state_image(ClockState::clocked_in));
  }
}

TEST(StatusItemPicture, DrawsAgainOnlyWhenWhatThePictureShowsChanged) {
  Journal journal;
  FakeStatusItem item(journal);
  StatusItemPicture picture(item);
  last_tray_state().replace(ClockState::clocked_in);
  TrayShown shown;
  shown.running = RunningTime::read("1:02:03");
  picture.show(shown);
  // Nothing has changed since the call before, so this one must add no picture.
  picture.show(shown);
  shown.punchable = false;  // the menu's business
  shown.tooltip = "Working since 9:00";  // the item's own, set with the state
  picture.show(shown);
  shown.running = RunningTime::read("1:02:04");
  picture.show(shown);
  // The same running time in another state must be drawn again. Its text stays without the cup,
  // because that belongs to the running time and not to the state.
  last_tray_state().replace(ClockState::on_break);
  picture.show(shown);
  shown.running.reset();
  shown.title = kCup + "0:07";  // no count: the panel's title, in a break's colours
  picture.show(shown);
  last_tray_state().replace(ClockState::clocked_out);

  std::vector<std::string> drawn;
  for (const auto& p : item.pictures) drawn.push_back(p.time_text + " | " + p.tooltip_text);
  // Six calls, four pictures. The tooltip text leaves out the seconds of a running time, while a
  // plain title is used there whole.
  EXPECT_EQ(drawn, (std::vector<std::string>{"1:02:03 | 1:02", "1:02:04 | 1:02", "1:02:04 | 1:02",
                                             kCup + "0:07 | " + kCup + "0:07"}));
  EXPECT_EQ(*item.pictures[2].state_image, state_image(ClockState::on_break));
  EXPECT_EQ(item.pictures[3].image, draw(kCup + "0:07"));
}

}  // namespace
}  // namespace vantro
