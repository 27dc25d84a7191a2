#include "common/resfile/ini_file.h"

#include <algorithm>
#include <new>
#include <vector>

#include "common/platform/platform.h"
#include "common/resfile/base.h"
#include "common/resfile/file_handle.h"
#include "vorn_result.h"

namespace vorn::resfile {

namespace {

// A line of this many bytes or more before its end stops the reading.
constexpr size_t kLineLimit = 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsSep(char c) { return platform::IsPathSeparator(c); }

}  // namespace

// Feeds bytes in any pieces and hands out complete lines; stops for good at
// a line that is too long.
class CIniFile::LineSplitter {
 public:
  explicit LineSplitter(CIniFile* file) : file_(file) {}

  // False once the reading has ended.
  bool Feed(const char* data, size_t n) {
    for (size_t i = 0; i < n && !stopped_; ++i) {
      const char c = data[i];
      if (c == '\r' || c == '\n') {
        file_->AddLine(line_);
        line_.clear();
      } else if (line_.size() + 1 >= kLineLimit) {
        stopped_ = true;  // this line and everything after it are ignored
        line_.clear();
      } else {
        line_.push_back(c);
      }
    }
    return !stopped_;
  }

  void Finish() {
    if (!stopped_ && !line_.empty()) file_->AddLine(line_);
    line_.clear();
  }

 private:
  CIniFile* file_;
  std::string line_;
  bool stopped_ = false;
};

void CIniFile::Reset() {
  sections_.clear();
  items_.clear();
  ignored_.clear();
  sections_.push_back({std::string(), 0});  // keys before the first header
}

void CIniFile::AddLine(std::string_view raw) {
  if (raw.size() < 2) return;
  std::string_view line = raw;
  if (const size_t c = line.find("//"); c != std::string_view::npos) line = line.substr(0, c);
  line = Trim(line);

  // A section header: "[" followed later by "]". The name runs from the
  // last "[" before the first such "]" up to it.
  if (const size_t open = line.find('['); open != std::string_view::npos) {
    if (const size_t close = line.find(']', open + 1); close != std::string_view::npos) {
      const size_t start = line.rfind('[', close) + 1;
      sections_.push_back({std::string(line.substr(start, close - start)), static_cast<int32_t>(sections_.size())});
      return;
    }
  }
  // A key line: "=" after at least one other character; the key ends at
  // the last "=".
  const size_t eq = line.rfind('=');
  if (eq == std::string_view::npos || line.front() == '=') {
    ignored_.emplace_back(raw);
    return;
  }
  items_.push_back({sections_.back().index, std::string(Trim(line.substr(0, eq))), std::string(Trim(line.substr(eq + 1)))});
}

uint32_t CIniFile::ParseIniText(const void* data, size_t size) {
  try {
    Reset();
    LineSplitter split(this);
    if (data != nullptr) split.Feed(static_cast<const char*>(data), size);
    split.Finish();
    return VORN_OK;
  } catch (const std::bad_alloc&) {
    Reset();
    return VORN_ERR_MEMORY;
  }
}

uint32_t CIniFile::ParseIniFile(const char* path) {
  CFileHandle file(path, 6);
  if (!CFileHandle::FileExists(path) || !file.Open()) return VORN_ERR_FILE_OPEN;
  try {
    Reset();
    LineSplitter split(this);
    char chunk[4096];
    for (;;) {
      const size_t n = file.Read(chunk, sizeof chunk);
      if (n == 0 || !split.Feed(chunk, n)) break;
    }
    split.Finish();
    return VORN_OK;
  } catch (const std::bad_alloc&) {
    Reset();
    return VORN_ERR_MEMORY;
  }
}

const std::string* CIniFile::FindValue(std::string_view section, std::string_view key) const {
  for (const KeyItem& item : items_) {
    if (item.key == key && sections_[static_cast<size_t>(item.section)].name == section) return &item.value;
  }
  return nullptr;
}

namespace {

// A path that starts at a root: a separator first, or a drive letter, a
// colon and a separator.
bool IsRooted(std::string_view path) {
  if (!path.empty() && IsSep(path[0])) return true;
  const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive && path[1] == ':' && IsSep(path[2]);
}

// The absolute form of a relative folder: the working folder and then the
// folder's names, "." and empty names dropped and each ".." taking the name
// before it away (never above the root); with its trailing separator. Empty
// when the working folder cannot be found.
std::string AbsoluteFolder(std::string_view folder) {
  const std::string cwd = platform::WorkingFolder();
  if (!IsRooted(cwd)) return {};
  std::vector<std::string_view> names;
  for (const std::string_view path : {std::string_view(cwd), folder}) {
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
      if (i < path.size() && !IsSep(path[i])) continue;
      const std::string_view name = path.substr(start, i - start);
      start = i + 1;
      if (name == "..") {
        if (!names.empty()) names.pop_back();
      } else if (!name.empty() && name != ".") {
        names.push_back(name);
      }
    }
  }
  std::string out(1, platform::kPathSeparator);
  for (const std::string_view name : names) {
    out += name;
    out += platform::kPathSeparator;
  }
  return out;
}

// Climbs steps folders up a relative folder (with its trailing separator,
// or empty) by the names it spells, from its end; "." and empty names take
// no step. False, and the folder left as it was, when the climb would leave
// the spelled folder or cross a ".." name.
bool ClimbSpelled(std::string* folder, size_t steps) {
  std::string f = *folder;
  while (steps > 0) {
    if (f.empty()) return false;
    f.pop_back();  // the separator after the last name
    const size_t cut = platform::FindLastSeparator(f);
    const size_t start = cut == std::string::npos ? 0 : cut + 1;
    const std::string_view name = std::string_view(f).substr(start);
    if (name == "..") return false;
    if (!name.empty() && name != ".") --steps;
    f.resize(start);
  }
  *folder = std::move(f);
  return true;
}

}  // namespace

bool ResolveIniValue(std::string_view ini_path, std::string_view raw, size_t limit, std::string* out,
                     IniCompletion completion) {
  std::string value(raw);
  if (!value.empty() && value.front() == '"') std::erase(value, '"');
  if (value.empty() || value.front() != '.') {
    if (value.size() > limit) return false;
    *out = std::move(value);
    return true;
  }
  // The INI folder: the path up to and including its last separator.
  const size_t last = platform::FindLastSeparator(ini_path);
  std::string folder(last == std::string_view::npos ? std::string_view() : ini_path.substr(0, last + 1));
  const bool relative = !IsRooted(ini_path);
  const bool absolute = completion == IniCompletion::kAbsolute;
  std::string result;
  if (value.size() >= 2 && IsSep(value[1])) {
    if (relative && absolute) {
      folder = AbsoluteFolder(folder);
      if (folder.empty()) return false;
    }
    result = folder + value.substr(2);
  } else if (value.size() >= 3 && value[1] == '.' && IsSep(value[2])) {
    size_t ups = 0;
    for (size_t i = 0; i + 2 < value.size(); ++i) {
      if (value[i] == '.' && value[i + 1] == '.' && IsSep(value[i + 2])) {
        ++ups;
        i += 2;
      }
    }
    // A relative INI folder keeps its spelling while the ".." steps stay in
    // it; a climb above it starts from the working folder. Never above the
    // root (the first separator of a rooted folder).
    if (!relative || absolute || !ClimbSpelled(&folder, ups)) {
      if (relative) {
        folder = AbsoluteFolder(folder);
        if (folder.empty()) return false;
      }
      const auto first = std::find_if(folder.begin(), folder.end(), IsSep);
      const size_t floor = first == folder.end() ? 0 : static_cast<size_t>(first - folder.begin()) + 1;
      const std::string root = folder.substr(0, floor);
      for (size_t k = 0; k < ups && folder.size() > floor; ++k) {
        folder.pop_back();  // the folder's own trailing separator
        const size_t cut = platform::FindLastSeparator(folder);
        folder.resize(cut == std::string::npos ? 0 : cut + 1);
        if (folder.size() < floor) folder = root;
      }
    }
    size_t rest = 0;
    for (size_t i = 0; i + 1 < value.size(); ++i) {
      if (value[i] == '.' && IsSep(value[i + 1])) rest = i + 2;
    }
    result = folder + value.substr(rest);
  } else {
    result = value.substr(1);
  }
  if (result.size() > limit) return false;
  *out = std::move(result);
  return true;
}

namespace {

// The raw value of key in a parsed file (default_value, or empty, when it
// is missing).
void LookUp(const CIniFile& ini, const char* section, const char* key, const char* default_value,
            std::string* value, bool* found) {
  const std::string* v = ini.FindValue(section, key);
  *found = v != nullptr;
  if (v != nullptr) {
    *value = *v;
  } else if (default_value != nullptr) {
    *value = default_value;
  } else {
    value->clear();
  }
}

// The same in a file parsed for this one read; false when it cannot be parsed.
bool LookUp(const char* ini_path, const char* section, const char* key, const char* default_value,
            std::string* value, bool* found) {
  CIniFile ini;
  if (ini.ParseIniFile(ini_path) != VORN_OK) return false;
  LookUp(ini, section, key, default_value, value, found);
  return true;
}

int CopyOut(const std::string& s, char* out, size_t size) {
  if (s.size() + 1 > size) {
    out[0] = '\0';
    return -1;
  }
  SafeStrCopy(out, size, s.c_str());
  return static_cast<int>(s.size());
}

}  // namespace

int ReadIniValue(const char* ini_path, const char* section, const char* key, char* out, size_t size,
                 const char* default_value) {
  if (ini_path == nullptr || section == nullptr || key == nullptr || out == nullptr || size == 0) return 0;
  out[0] = '\0';
  std::string value;
  bool found = false;
  try {
    if (!LookUp(ini_path, section, key, default_value, &value, &found)) return 0;
    return CopyOut(value, out, size);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int GetIniString(const char* ini_path, const char* section, const char* key, char* out, size_t size,
                 const char* default_value, IniCompletion completion) {
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  if (ini_path == nullptr) return 0;
  CIniFile ini;
  if (ini.ParseIniFile(ini_path) != VORN_OK) return 0;
  return GetIniString(ini, ini_path, section, key, out, size, default_value, completion);
}

int GetIniString(const CIniFile& ini, const char* ini_path, const char* section, const char* key, char* out,
                 size_t size, const char* default_value, IniCompletion completion) {
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  if (ini_path == nullptr || section == nullptr || key == nullptr) return 0;
  size_t path_len = 0;
  if (SafeStrLen(ini_path, &path_len, size) != 0) return 0;  // the path must be shorter than size
  try {
    std::string raw;
    bool found = false;
    LookUp(ini, section, key, default_value, &raw, &found);
    std::string value;
    if (!ResolveIniValue(ini_path, raw, size - 1, &value, completion)) return -1;
    return CopyOut(value, out, size);
  } catch (const std::bad_alloc&) {
    out[0] = '\0';
    return 0;
  }
}

int GetIniInt(const char* ini_path, const char* section, const char* key, int default_value) {
  if (ini_path == nullptr || section == nullptr || key == nullptr) return default_value;
  try {
    std::string value;
    bool found = false;
    if (!LookUp(ini_path, section, key, nullptr, &value, &found) || !found || value.empty()) return default_value;
    return SafeAtoi(value.c_str());
  } catch (const std::bad_alloc&) {
    return default_value;
  }
}

}  // namespace vorn::resfile
