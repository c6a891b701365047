/*
 * Copies text byte by byte, escaping control bytes and copying every other byte, so UTF-8 letters
 * pass through unchanged.
 */
#include "module_host/printable_text.h"

namespace korvo_diag {
namespace {

// Writes two lowercase hex digits, high nibble first: 0x1b, for example, becomes "\x1b".
void AppendHex(unsigned char byte, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  *out += "\\x";
  *out += kHex[byte >> 4];
  *out += kHex[byte & 15];
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string out;
  // The input size is a lower bound; each escape adds bytes.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      AppendHex(byte, &out);
    } else if (byte == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // U+0080..U+009F: the C1 controls, CSI among them.
      AppendHex(byte, &out);
      // The second byte is consumed here: 0xc2 0x9b becomes "\xc2\x9b". A 0xc2 followed by any
      // other byte is copied as is.
      AppendHex(static_cast<unsigned char>(text[++i]), &out);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

}  // namespace korvo_diag
