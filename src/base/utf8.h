// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantro {

/** The length of the well-formed sequence that starts at `at`, or 0 when none does. */
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

/** True when `bytes` is well-formed UTF-8 throughout. */
bool valid_utf8(std::string_view bytes);

/** The text with each byte that starts no well-formed sequence replaced by U+FFFD. */
std::string to_valid_utf8(std::string_view bytes);

}  // namespace vantro
