/*
 * Decodes UTF-8 in one place: the two whole-text functions walk the bytes by the length that
 * utf8_sequence_length returns, and 0 means no well-formed sequence starts there.
 */
#include "base/utf8.h"

namespace vantro {

// `at` must lie inside `bytes`; the lead byte is read unchecked.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    // Leads 0xC0 and 0xC1 fall through to 0: they could only spell codes below 0x80.
    return 1;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, code = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, code = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end is refused before the loop reads past it.
  if (at + length > bytes.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[at + k]);
    if ((next & 0xc0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3f);
  }
  // The smallest code that needs this length: E0 80 80 decodes to 0, below 0x800, and is refused
  // as overlong.
  const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

bool valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = utf8_sequence_length(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (const std::size_t length = utf8_sequence_length(bytes, i)) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      // Moves on one byte only, so a good sequence right after a bad byte survives; ED A0 80 (a
      // surrogate) becomes three U+FFFD.
      ++i;
    }
  }
  return out;
}

}  // namespace vantro
