#pragma once

#include <ctime>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

namespace console {

// "2024/03/09 08:15:42 ": the header of every logger line, from local time.
std::string LineHeader(const std::tm& local_time);

// The instant in the local time zone; one implementation per platform.
std::tm LocalTime(std::time_t instant);

// Fills each "%s" or "%v" of the format with the next argument, in order;
// "%%" is a percent sign. Placeholders without an argument stay as they are.
std::string Format(std::string_view format, std::initializer_list<std::string_view> args);

// Writes whole lines, each headed by the local date and time, with one write
// under a lock, so lines from different threads never mix.
class Logger {
 public:
  explicit Logger(int fd) : fd_(fd) {}
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // The text and exactly one newline.
  void Line(std::string_view text);
  // The formatted text, and a newline unless it already ends with one.
  void Printf(std::string_view format, std::initializer_list<std::string_view> args);
  // As Printf, then the process ends with status 1 at once.
  [[noreturn]] void Fatal(std::string_view text);
  [[noreturn]] void Fatalf(std::string_view format, std::initializer_list<std::string_view> args);

 private:
  enum class Ending { AlwaysNewline, NewlineIfMissing };
  enum class AfterWrite { Return, Exit };
  void Write(std::string_view text, Ending ending, AfterWrite after);

  int fd_;
  std::mutex mutex_;
  std::string buffer_;
};

// The process-wide logger on standard error.
Logger& Log();

}  // namespace console
