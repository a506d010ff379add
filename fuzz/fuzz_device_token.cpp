// The device-token text: arbitrary bytes are encoded, and the encoding must
// be exactly two lowercase hex digits per byte that decode back to the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "push/push_bridge.h"
#include "push/relay_stream.h"

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = vantro::encode_device_token(data, size);
  CHECK(text.size() == 2 * size);
  for (char c : text) CHECK((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  const auto decoded = vantro::decode_hex_token(text);
  if (size == 0) {
    CHECK(!decoded);
  } else {
    CHECK(decoded && *decoded == std::vector<std::uint8_t>(data, data + size));
  }
  return 0;
}
