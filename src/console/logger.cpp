#include "console/logger.h"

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
  std::snprintf(header, sizeof header, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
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

Logger::Logger(int fd) : lines_(fd, std::size_t{64} << 10) {}

std::string Logger::Build(std::string_view text, Ending ending) const {
  std::string line = LineHeader(LocalNow());
  line.append(text);
  if (ending == Ending::AlwaysNewline || !text.ends_with('\n')) line.push_back('\n');
  return line;
}

void Logger::Line(std::string_view text) { lines_.Put(Build(text, Ending::AlwaysNewline)); }

void Logger::DroppableLine(std::string_view text) { lines_.Offer(Build(text, Ending::AlwaysNewline)); }

void Logger::Printf(std::string_view format, std::initializer_list<std::string_view> args) {
  lines_.Put(Build(Format(format, args), Ending::NewlineIfMissing));
}

void Logger::Fatal(std::string_view text) {
  // From any thread: once the line is out, nothing else runs, nothing is
  // cleaned up (but the console's modes, which outlive the process: EndProcess).
  lines_.PutLast(Build(text, Ending::NewlineIfMissing));
  EndProcess(1);
}

void Logger::Fatalf(std::string_view format, std::initializer_list<std::string_view> args) {
  Fatal(Format(format, args));
}

Logger& Log() {
  static Logger* logger = new Logger(2);  // never destroyed: threads may log until the end
  return *logger;
}

}  // namespace console
