// The reader of the host's INI file (and of the diagnostics settings file):
// its own line syntax, sections and keys, and the completion of relative
// paths with the INI file's folder.
#ifndef VORN_RESFILE_INI_FILE_H
#define VORN_RESFILE_INI_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::resfile {

// Longest value the core takes from an INI file (its buffers hold 260 bytes).
constexpr size_t kIniValueMax = 259;

class CIniFile {
 public:
  struct Section {
    std::string name;
    int32_t index;
  };
  struct KeyItem {
    int32_t section;  // index of the section the key stands in
    std::string key;
    std::string value;
  };

  // Reads and parses the file: 0, 0x06000000 when it cannot be opened,
  // 0x09000000 when memory is short.
  uint32_t ParseIniFile(const char* path);
  // Parses bytes as if they were the whole file.
  uint32_t ParseIniText(const void* data, size_t size);

  // The first value of key in a section of that name, in file order; NULL
  // when there is none.
  const std::string* FindValue(std::string_view section, std::string_view key) const;

  const std::vector<Section>& sections() const { return sections_; }
  const std::vector<KeyItem>& items() const { return items_; }
  const std::vector<std::string>& ignored() const { return ignored_; }

 private:
  class LineSplitter;
  void Reset();
  // One complete line without its line end.
  void AddLine(std::string_view line);

  std::vector<Section> sections_;
  std::vector<KeyItem> items_;
  std::vector<std::string> ignored_;
};

// How a value relative to a relative INI path is completed.
enum class IniCompletion {
  // With the INI path as it is spelled while the value's ".." steps stay in
  // its folder ("m1/x.ini" with "./a" gives "m1/a", with "../a" gives "a");
  // from the working folder, into an absolute path, where they climb above
  // it ("m1/x.ini" with "../../a").
  kSpelled,
  // Always from the working folder, into an absolute path (module paths,
  // which load only when absolute).
  kAbsolute,
};

// The value as the core receives it: quotes dropped when it starts with one,
// a path starting with "." completed with the folder of ini_path, and its
// ".." steps never above the root. A rooted ini_path ("/...", "C:\...")
// completes as it is spelled, a relative one as completion says, naming the
// file that the working folder's path followed by ini_path would. False when
// the result would be longer than limit characters, or when it needs the
// working folder and that cannot be found.
bool ResolveIniValue(std::string_view ini_path, std::string_view raw, size_t limit, std::string* out,
                     IniCompletion completion = IniCompletion::kSpelled);

// The processed value of key (default_value when it is missing) in out of
// size bytes; its length, 0 when nothing was found (out then empty), and -1
// when it would not fit in size - 1 characters (out empty: a value is never
// cut into another one). The INI path must be shorter than size, else 0.
int GetIniString(const char* ini_path, const char* section, const char* key, char* out, size_t size,
                 const char* default_value, IniCompletion completion = IniCompletion::kSpelled);
// The same on a file already parsed; ini_path is the file's path, for the
// completion of relative paths.
int GetIniString(const CIniFile& ini, const char* ini_path, const char* section, const char* key, char* out,
                 size_t size, const char* default_value, IniCompletion completion = IniCompletion::kSpelled);
// The value read as a decimal number; default_value when the key is
// missing or empty.
int GetIniInt(const char* ini_path, const char* section, const char* key, int default_value);
// The raw value (default_value when the key is missing) in out of size
// bytes and its length; 0 when an argument is missing or the file cannot be
// parsed, -1 when it would not fit.
int ReadIniValue(const char* ini_path, const char* section, const char* key, char* out, size_t size,
                 const char* default_value);

}  // namespace vorn::resfile

#endif
