// The ink module's diagnostic log and its exception classes.
//
// Every failure inside the module is an Except (or a subclass); making one
// writes an error line to the log. The log is one stream per process, opened
// by InitLogger in the "korrin_log" diagnostics folder when that folder
// exists and is ours; without it nothing is written.
#ifndef VORN_INK_LOG_H
#define VORN_INK_LOG_H

#include <fmt/format.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace korrin {

enum LogLevel : int {
  kLogTrace = 0,
  kLogDebug = 1,
  kLogInfo = 2,
  kLogWarn = 3,
  kLogError = 4,
  kLogFatal = 5,
};

// Lines below this level are never written.
inline constexpr int kLogThreshold = kLogInfo;

// Name of a level ("trace" .. "fatal"); "" for a number outside the table.
std::string_view LogLevelName(int level);

// The local time as "YYYY-MM-DD HH:MM:SS" (from the platform clock, so that
// SOURCE_DATE_EPOCH fixes it).
std::string Timestamp();

// Opens a new log file "korrin_log_YYYYMMDD_HHMMSS.log" in the log folder when
// the folder exists; it replaces the process's previous log stream. Never
// fails: a problem is reported on stderr and the module goes on without it.
void InitLogger();

// True while a log stream is open.
bool LogIsOpen();

// Writes "[timestamp] [level] message" when a stream is open and the level
// reaches the threshold. A bad template raises fmt::format_error.
void LogWriteArgs(int level, std::string_view tmpl, fmt::format_args args);

template <class... Args>
void LogWrite(int level, std::string_view tmpl, const Args&... args) {
  if (level < kLogThreshold || !LogIsOpen()) return;
  LogWriteArgs(level, tmpl, fmt::make_format_args(args...));
}

// The module's exception: a message and a result code. Constructing one logs
// "Error Code:{code}, What:{text}"; copies do not log again.
class Except : public std::exception {
 public:
  Except(int32_t code, std::string text);
  Except(const Except&) = default;
  Except& operator=(const Except&) = default;
  ~Except() override = default;

  const char* what() const noexcept override { return text_.c_str(); }
  int32_t code() const noexcept { return code_; }

 private:
  std::string text_;
  int32_t code_;
};

// Marks a text that is used as it stands, without formatting.
struct ReadyText {};

// An unusable resource file or resource value (code 1).
class InvalidResource : public Except {
 public:
  static constexpr int32_t kCode = 1;
  template <class... Args>
  explicit InvalidResource(std::string_view tmpl, const Args&... args)
      : Except(kCode, fmt::vformat(tmpl, fmt::make_format_args(args...))) {}
  InvalidResource(ReadyText, std::string text) : Except(kCode, std::move(text)) {}
};

// A bad argument: missing resource file, unknown parameter id, missing
// source resolution, a refused pointer or count (code 2).
class InvalidArgument : public Except {
 public:
  static constexpr int32_t kCode = 2;
  template <class... Args>
  explicit InvalidArgument(std::string_view tmpl, const Args&... args)
      : Except(kCode, fmt::vformat(tmpl, fmt::make_format_args(args...))) {}
};

}  // namespace korrin

#endif
