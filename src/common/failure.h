// The one failure type of the program: what to print, where, and the exit
// status. Everything below main throws it; only main prints it and exits.
#pragma once

#include <stdexcept>
#include <string>

namespace rectilux {

enum class Stream { Out, Err };

class Failure : public std::runtime_error {
 public:
  // `text` is printed exactly as it stands (it carries its own line ends).
  Failure(std::string text, Stream stream, int status = 1)
      : std::runtime_error(text), text_(std::move(text)), stream_(stream), status_(status) {}

  // One message line on the error stream, ended by a line end; status 1.
  static Failure Error(const std::string& message) { return Failure(message + "\n", Stream::Err); }
  // One message line on standard output, ended by a line end; status 1.
  static Failure OutLine(const std::string& message) {
    return Failure(message + "\n", Stream::Out);
  }
  // An interactive abort: nothing is printed, status 1.
  static Failure Abort() { return Failure("", Stream::Err); }

  const std::string& text() const { return text_; }
  Stream stream() const { return stream_; }
  int status() const { return status_; }

 private:
  std::string text_;
  Stream stream_;
  int status_;
};

}  // namespace rectilux
