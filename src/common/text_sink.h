// Where the program's standard-output lines go (separator, echo lines,
// outline and pos lines). The program binds it to stdout and flushes each
// line; tests bind it to a buffer.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace rectilux {

class TextSink {
 public:
  virtual ~TextSink() = default;
  // Writes `line` followed by a line end, then flushes.
  virtual void Line(const std::string& line) = 0;
};

class StreamSink : public TextSink {
 public:
  explicit StreamSink(std::ostream& os) : os_(os) {}
  void Line(const std::string& line) override { os_ << line << '\n' << std::flush; }

 private:
  std::ostream& os_;
};

class BufferSink : public TextSink {
 public:
  void Line(const std::string& line) override { buffer_ += line + "\n"; }
  const std::string& text() const { return buffer_; }
  void clear() { buffer_.clear(); }

 private:
  std::string buffer_;
};

// Builds an echo line: keys and values alternate, separated by commas, as in
// "CropTop,10,CropBottom,20". Integers print in decimal, reals in the
// stream's default six-significant-digit form (2.0 prints as 2, 12.5 as 12.5).
class EchoLine {
 public:
  template <typename T>
  EchoLine& Add(const std::string& key, const T& value) {
    if (!first_) os_ << ',';
    first_ = false;
    os_ << key << ',' << value;
    return *this;
  }
  std::string str() const { return os_.str(); }

 private:
  std::ostringstream os_;
  bool first_ = true;
};

}  // namespace rectilux
