#pragma once

#include <chrono>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "console/line_queue.h"

namespace console {

// "2024/03/09 08:15:42 ": the header of every logger line, from local time.
std::string LineHeader(const std::tm& local_time);

// The instant in the local time zone; one implementation per platform.
std::tm LocalTime(std::time_t instant);

// Fills each "%s" or "%v" of the format with the next argument, in order;
// "%%" is a percent sign. Placeholders without an argument stay as they are.
std::string Format(std::string_view format, std::initializer_list<std::string_view> args);

// Writes whole lines, each headed by the local date and time, with one write
// each, in the order given, so lines from different threads never mix. Until
// a thread serves the logger (ServeLines), each line is written by its caller
// under a lock; from then on lines are queued and that thread writes them, so
// that a terminal that takes its time holds no other thread (LineQueue).
class Logger {
 public:
  explicit Logger(int fd);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // The text and exactly one newline.
  void Line(std::string_view text);
  // As Line, but dropped when 64 KiB of lines already wait: for lines that
  // outside clients can cause, such as a connection's unexpected error.
  void DroppableLine(std::string_view text);
  // The formatted text, and a newline unless it already ends with one.
  void Printf(std::string_view format, std::initializer_list<std::string_view> args);
  // As Printf, then the process ends with status 1 (EndProcess, which waits
  // for the line to be written). No other line is written after it: a
  // thread that logs after it waits for the end.
  [[noreturn]] void Fatal(std::string_view text);
  [[noreturn]] void Fatalf(std::string_view format, std::initializer_list<std::string_view> args);

  // Writes the lines on this thread from now on; never returns (at once when
  // another thread does it already).
  void ServeLines() { lines_.Serve(); }
  bool Served() { return lines_.Served(); }
  // Waits until the lines given so far are written, or until the deadline.
  bool WaitUntilWritten(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
    return lines_.WaitUntilWritten(deadline);
  }

 private:
  enum class Ending { AlwaysNewline, NewlineIfMissing };
  std::string Build(std::string_view text, Ending ending) const;

  LineQueue lines_;
};

// The process-wide logger on standard error.
Logger& Log();

}  // namespace console
