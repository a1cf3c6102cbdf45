// Text of the settings record's string fields in widgets. The fields hold
// bytes in the local 8-bit encoding (UTF-8 on Linux, so file names are the
// bytes the file system knows); a field that is too short for a text is cut
// on a character boundary, never inside a multi-byte character.
#pragma once

#include <QString>
#include <string>

#include "settings/SettingsRec.h"

namespace quv {

inline QString FieldQString(const std::string& bytes) {
  return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

template <size_t N>
QString FieldQString(const TShortString<N>& field) {
  return FieldQString(field.str());
}

inline std::string FieldBytes(const QString& text) { return text.toLocal8Bit().toStdString(); }

// The text's bytes, at most maxBytes of them, cut before a character that
// does not fit whole.
inline std::string FieldBytesCut(const QString& text, size_t maxBytes) {
  std::string bytes = FieldBytes(text);
  if (bytes.size() <= maxBytes) return bytes;
  size_t n = maxBytes;
  // Step back over continuation bytes to the start of the cut character.
  while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) --n;
  bytes.resize(n);
  return bytes;
}

template <size_t N>
void StoreField(TShortString<N>& field, const QString& text, size_t maxBytes = N) {
  field.assign(FieldBytesCut(text, maxBytes < N ? maxBytes : N));
}

}  // namespace quv
