// The text encodings of Apple localization files (.strings and .stringsdict): a file is read as
// UTF-8 text whatever its encoding, and written back in the encoding it was read in, byte-order
// mark included, so that an update never changes more than the values concerned.
#pragma once

#include <string>
#include <string_view>

#include "clierror/error.h"

namespace velkorin::frameworks::apple {

/// How a file's bytes carried its text.
enum class TextEncoding {
  /// No byte-order mark: the bytes are the text (taken as UTF-8 without a check).
  kRaw,
  /// UTF-8 after the mark EF BB BF.
  kUTF8WithBOM,
  /// UTF-16 after the mark FE FF (high byte first).
  kUTF16BigEndian,
  /// UTF-16 after the mark FF FE (low byte first).
  kUTF16LittleEndian,
  /// UTF-16 without a mark, recognised by the zero high bytes of ASCII text.
  kUTF16BigEndianNoBOM,
  kUTF16LittleEndianNoBOM,
};

/// A file's text as UTF-8 and the encoding it came in.
struct DecodedText {
  std::string text{};
  TextEncoding encoding = TextEncoding::kRaw;
};

/// The text of a file's `bytes`. UTF-16 is recognised by its byte-order mark, or without one when
/// the byte count is even and the first unit is an ASCII character (one zero byte, one not);
/// an odd last byte and unpaired surrogates read as U+FFFD.
DecodedText DecodeLocalizationData(std::string_view bytes);

/// As DecodeLocalizationData, for a file that must hold text: a UTF-16 file with an odd number
/// of bytes or an unpaired surrogate, and bytes that are not UTF-8 in any other file, are errors
/// naming their line ("line 3: invalid UTF-8").
clierror::Result<DecodedText> DecodeLocalizationText(std::string_view bytes);

/// The bytes of `text` in `encoding`, with the byte-order mark the encoding carries. For UTF-16,
/// bytes of `text` that are not valid UTF-8 become U+FFFD.
std::string EncodeLocalizationData(std::string_view text, TextEncoding encoding);

}  // namespace velkorin::frameworks::apple
