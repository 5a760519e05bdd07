#include "console/logger.h"

#include "console/output.h"
#include "console/process_exit.h"

#include <chrono>
#include <cstdio>

namespace console {
namespace {

std::tm LocalNow() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  return LocalTime(now);
}

}  // namespace

std::string LineHeader(const std::tm& t) {
  char header[64];
  std::snprintf(header, sizeof header, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return header;
}

std::string Format(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      char verb = format[i + 1];
      if (verb == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      if ((verb == 's' || verb == 'v') && next != args.end()) {
        out.append(*next++);
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

void Logger::Write(std::string_view text, Ending ending, AfterWrite after) {
  std::tm now = LocalNow();
  std::lock_guard lock(mutex_);
  buffer_ = LineHeader(now);
  buffer_.append(text);
  if (ending == Ending::AlwaysNewline || !text.ends_with('\n')) buffer_.push_back('\n');
  WriteOutput(fd_, buffer_);
  // Still holding the lock, so no other thread's line can follow the fatal one.
  if (after == AfterWrite::Exit) EndProcess(1);
}

void Logger::Line(std::string_view text) { Write(text, Ending::AlwaysNewline, AfterWrite::Return); }

void Logger::Printf(std::string_view format, std::initializer_list<std::string_view> args) {
  Write(Format(format, args), Ending::NewlineIfMissing, AfterWrite::Return);
}

void Logger::Fatal(std::string_view text) {
  // At once, from any thread: nothing else runs, nothing is cleaned up (but
  // the console's modes, which outlive the process: EndProcess).
  Write(text, Ending::NewlineIfMissing, AfterWrite::Exit);
  EndProcess(1);  // not reached
}

void Logger::Fatalf(std::string_view format, std::initializer_list<std::string_view> args) {
  Fatal(Format(format, args));
}

Logger& Log() {
  static Logger* logger = new Logger(2);  // never destroyed: threads may log until the end
  return *logger;
}

}  // namespace console
