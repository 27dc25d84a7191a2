/*
 * Keeps one log file per process behind a mutex. InitLogger opens a file and swaps it in,
 * LogWriteArgs formats a line and appends it, and constructing an Except sends its code and text
 * down the same path. Without an open file a line is dropped silently.
 */
#include "ink/log.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>

#include "common/platform/platform.h"

namespace korrin {

namespace {

// Indexed by the numeric level, so the order must match LogLevel: 4 gives "error".
constexpr std::string_view kLevelNames[] = {"trace", "debug", "info", "warn", "error", "fatal"};

// The process's log stream, shared by every instance.
struct LogStream {
  ~LogStream() {
    if (file != nullptr) std::fclose(file);
  }
  std::mutex mutex;
  FILE* file = nullptr;
};

LogStream& Stream() {
  static LogStream s;  // lives until the module is unloaded
  return s;
}

}  // namespace

std::string_view LogLevelName(int level) {
  if (level < 0 || level >= static_cast<int>(std::size(kLevelNames))) return {};
  return kLevelNames[level];
}

std::string Timestamp() {
  const std::tm t = vorn::platform::CurrentCalendarTime();
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                     t.tm_hour, t.tm_min, t.tm_sec);
}

void InitLogger() {
  try {
    const std::string folder = vorn::platform::DefaultDiagnosticsFolder("korrin_log");
    if (folder.empty()) return;  // no folder: an earlier log stays in use
    std::string stamp;
    // "2031-04-05 06:07:08" becomes "20310405_060708", which has no colon or space to trouble a
    // file name.
    for (char c : Timestamp()) {
      if (c == '-' || c == ':') continue;
      stamp += c == ' ' ? '_' : c;
    }
    const std::string path = vorn::platform::JoinPath(folder, "korrin_log_" + stamp + ".log");
    // A file that cannot be opened is no error: its lines are lost.
    FILE* f = vorn::platform::OpenStream(path.c_str(), "a", vorn::platform::OpenPolicy::kNoFollow);
    LogStream& s = Stream();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file != nullptr) std::fclose(s.file);
    s.file = f;
  } catch (...) {
    std::cerr << "Faile to initialize logger." << std::endl;
  }
}

bool LogIsOpen() {
  LogStream& s = Stream();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.file != nullptr;
}

void LogWriteArgs(int level, std::string_view tmpl, fmt::format_args args) {
  if (level < kLogThreshold) return;
  // Formatting comes before the lock, so a bad template throws without touching the stream, and
  // other threads wait only for the write itself.
  const std::string message = fmt::vformat(tmpl, args);
  std::string line = fmt::format("[{}] [{}] ", Timestamp(), LogLevelName(level));
  line += message;
  line += '\n';
  LogStream& s = Stream();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.file == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), s.file);
  // Flushed per line so that the last lines are not left in the stdio buffer if the process dies.
  std::fflush(s.file);
}

// Logs the members rather than the parameter, because text has already been moved from here.
Except::Except(int32_t code, std::string text) : text_(std::move(text)), code_(code) {
  LogWrite(kLogError, "Error Code:{}, What:{}", code_, text_);
}

}  // namespace korrin
