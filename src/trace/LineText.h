// A line of converted text being built: a growing character buffer whose
// appends are inline (a conversion appends a few pieces per line, millions
// of lines a minute on a busy monitor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace quv {

class TLineText {
 public:
  TLineText() : Buf(std::make_unique_for_overwrite<char[]>(kInitial)), Cap(kInitial) {}
  TLineText(const TLineText&) = delete;
  TLineText& operator=(const TLineText&) = delete;

  size_t size() const { return Len; }
  std::string_view view() const { return {Buf.get(), Len}; }
  operator std::string_view() const { return view(); }  // NOLINT: used as text everywhere

  void clear() { Len = 0; }
  TLineText& append(const char* text, size_t n) {
    if (n > Cap - Len) Grow(Len + n);
    CopySmall(Buf.get() + Len, text, n);
    Len += n;
    return *this;
  }
  TLineText& append(std::string_view text) { return append(text.data(), text.size()); }
  TLineText& append(size_t n, char c) {
    if (n > Cap - Len) Grow(Len + n);
    std::memset(Buf.get() + Len, c, n);
    Len += n;
    return *this;
  }
  // The source must not lie in this buffer.
  TLineText& assign(std::string_view text) {
    Len = 0;
    return append(text);
  }
  TLineText& assign(size_t n, char c) {
    Len = 0;
    return append(n, c);
  }
  TLineText& operator+=(std::string_view text) { return append(text); }
  // n more characters, to be written by the caller at the pointer returned.
  char* Extend(size_t n) {
    if (n > Cap - Len) Grow(Len + n);
    char* p = Buf.get() + Len;
    Len += n;
    return p;
  }
  TLineText& operator+=(char c) {
    if (Len == Cap) Grow(Len + 1);
    Buf[Len++] = c;
    return *this;
  }
  size_t find(char c) const {
    const void* p = Len ? std::memchr(Buf.get(), c, Len) : nullptr;
    return p ? static_cast<size_t>(static_cast<const char*>(p) - Buf.get()) : std::string_view::npos;
  }

 private:
  static constexpr size_t kInitial = 256;
  // Most pieces are a few characters: copied inline, in at most two
  // overlapping words, rather than through a library call.
  static void CopySmall(char* to, const char* from, size_t n) {
    if (n >= 8 && n <= 16) {
      uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
      uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else if (n < 4) {
      for (size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, n);
    }
  }
  void Grow(size_t need) {
    size_t cap = Cap * 2;
    while (cap < need) cap *= 2;
    auto fresh = std::make_unique_for_overwrite<char[]>(cap);
    if (Len) std::memcpy(fresh.get(), Buf.get(), Len);
    Buf = std::move(fresh);
    Cap = cap;
  }

  std::unique_ptr<char[]> Buf;
  size_t Len = 0;
  size_t Cap = 0;
};

}  // namespace quv
