/*
 * Writes whole-page image dumps: a text description plus raw sample files that are filled band by
 * band. The StartXxx wrappers lead into StartPage, which fixes the page geometry, creates the
 * files empty and leaves their paths in raw_path. The band writers reopen those paths on each call
 * and seek to an absolute line, while next_line tells EndPage where its blank lines must begin.
 * Enable has to come first, because a disabled object answers VORN_OK without touching a file.
 * CLineDumpFiles is independent of this and appends plain data under its own mutex, which
 * CImageDump does not have.
 */
#include "core/diag/image_dump.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/platform/platform.h"
#include "common/resfile/base.h"
#include "common/resfile/file_handle.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

using resfile::CFileHandle;
using platform::OpenPolicy;

// A new, empty dump file in place of whatever was there (a file or a
// planted link is removed, never followed).
bool CreateFresh(const char* path, int mode) {
  // The result is not looked at: a missing file is the normal case, and anything still in place
  // makes the exclusive create below fail.
  platform::RemoveFile(path);
  CFileHandle file(path, mode, OpenPolicy::kCreateExclusive);
  return file.Open() != 0;
}

// A short write counts as failure, so true means the whole text went out.
bool AppendText(const char* path, const std::string& text) {
  CFileHandle file(path, 5, OpenPolicy::kNoFollow);
  if (file.Open() == 0) return false;
  return file.Write(text.data(), text.size()) == text.size();
}

// b has a default so that formats with a single %d can share this helper. A formatting failure
// gives an empty string, which drops that line from the description instead of failing the page.
std::string Line(const char* format, int32_t a, int32_t b = 0) {
  char buf[128];
  return resfile::SafeSnprintf(buf, sizeof buf, format, a, b) < 0 ? std::string() : std::string(buf);
}

}  // namespace

CImageDump::CImageDump() {
  std::memset(raw_path, 0, sizeof raw_path);
  std::memset(ini_path, 0, sizeof ini_path);
  enabled = 0;
  data_type = 0;
  h_resolution = v_resolution = 0;
  h_size = v_size = 0;
  ink_num = 0;
  std::memset(ink_code, 0, sizeof ink_code);
  head_num = 0;
  bit_p_pixel = 0;
  byte_p_next_color = bytes_for_next_pixel = byte_p_next_line = byte_width_p_color = 0;
  page = 0;
  blank_line = nullptr;
  next_line = 0;
}

// blank_line comes from calloc, so it must go back through free; for an object that never started
// a head page it is null, which free accepts.
CImageDump::~CImageDump() { std::free(blank_line); }

// Restarts the numbering, so the next page started is page 1.
void CImageDump::Enable(int32_t flag) {
  enabled = flag;
  page = 0;
  std::memset(raw_path, 0, sizeof raw_path);
}

uint32_t CImageDump::StartHeadPage(const char* prefix, const char* name, int32_t h_res, int32_t v_res, int32_t width,
                                   int32_t height, int32_t ink_count, const int32_t* ink_codes, int32_t heads,
                                   int32_t bits) {
  return StartPage(Kind::kHead, prefix, name, h_res, v_res, width, height, ink_count, ink_codes, heads, bits, 0, 0,
                   0);
}

uint32_t CImageDump::StartHeadPageInkLine(const char* prefix, const char* name, int32_t h_res, int32_t v_res,
                                          int32_t width, int32_t height, int32_t ink_count, const int32_t* ink_codes,
                                          int32_t heads, int32_t bits) {
  return StartPage(Kind::kHeadInkLine, prefix, name, h_res, v_res, width, height, ink_count, ink_codes, heads, bits,
                   0, 0, 0);
}

uint32_t CImageDump::StartConvPage(const char* prefix, const char* name, int32_t h_res, int32_t v_res, int32_t width,
                                   int32_t height, int32_t ink_count, const int32_t* ink_codes, int32_t conv_index) {
  return StartPage(Kind::kConv, prefix, name, h_res, v_res, width, height, ink_count, ink_codes, 1, 8, 0, 0,
                   conv_index);
}

uint32_t CImageDump::StartConvPageEx(const char* prefix, const char* name, int32_t h_res, int32_t v_res,
                                     int32_t width, int32_t height, int32_t lines_per_plane, int32_t pixel_step,
                                     int32_t ink_count, const int32_t* ink_codes, int32_t conv_index) {
  return StartPage(Kind::kConvEx, prefix, name, h_res, v_res, width, height, ink_count, ink_codes, 1, 8,
                   lines_per_plane, pixel_step, conv_index);
}

// Parameters are checked before the enabled flag, so a null pointer is reported even while dumping
// is off. The order after that matters: geometry first, since the file names are built from it,
// then the description, then the raw files, whose names are appended to the description last.
uint32_t CImageDump::StartPage(Kind kind, const char* prefix, const char* name, int32_t h_res, int32_t v_res,
                               int32_t width, int32_t height, int32_t ink_count, const int32_t* ink_codes,
                               int32_t files, int32_t bits, int32_t lines_per_plane, int32_t pixel_step,
                               int32_t conv_index) {
  if (prefix == nullptr || name == nullptr || ink_codes == nullptr) return VORN_ERR_PARAM;
  if (enabled == 0) return VORN_OK;
  // The description holds at most 20 inks; sizes must fit its 32-bit fields.
  const bool head = kind == Kind::kHead || kind == Kind::kHeadInkLine;
  // Packed samples are rounded up to whole bytes: 1001 pixels of 2 bits are 2002 bits, and (2002 +
  // 7) / 8 gives 251 bytes. The 64-bit arithmetic keeps a large width from overflowing before the
  // range check below sees it.
  const int64_t line_width = head ? (static_cast<int64_t>(width) * bits + 7) / 8 : width;
  // Counting at least one ink in the product bounds line_width even for a page without inks, so
  // the narrowing to 32 bits further down loses nothing. The INT16_MAX limit is there because
  // head_num is a 16-bit field.
  if (ink_count < 0 || ink_count > VORN_INK_NUM_MAX || width < 0 || height < 0 || bits <= 0 || files < 0 ||
      files > INT16_MAX || line_width * (ink_count > 0 ? ink_count : 1) > INT32_MAX ||
      (kind == Kind::kConvEx && static_cast<int64_t>(width) * lines_per_plane > INT32_MAX)) {
    return VORN_ERR_PARAM;
  }

  ++page;
  next_line = 0;
  // Without this, a page with fewer heads than the one before would still hold paths of the
  // earlier page's files.
  std::memset(raw_path, 0, sizeof raw_path);
  std::memset(ink_code, 0, sizeof ink_code);
  h_resolution = static_cast<uint16_t>(h_res);
  v_resolution = static_cast<uint16_t>(v_res);
  h_size = width;
  v_size = height;
  ink_num = static_cast<int16_t>(ink_count);
  std::memcpy(ink_code, ink_codes, static_cast<size_t>(ink_count) * sizeof(int32_t));
  bytes_for_next_pixel = 0;

  const int32_t w = static_cast<int32_t>(line_width);
  // Released for every kind of page, so a conversion page that follows a head page holds no blank
  // line.
  std::free(blank_line);
  blank_line = nullptr;
  head_num = static_cast<int16_t>(files);
  bit_p_pixel = static_cast<int16_t>(bits);
  if (head) {
    data_type = 0;
    byte_p_next_color = w;
    byte_width_p_color = w;
    // With 4 inks of 100 bytes each, kHead declares 400 bytes to the next line and kHeadInkLine
    // 100. Only the description differs; WriteHeads lays out the file the same way for both.
    byte_p_next_line = kind == Kind::kHead ? ink_count * w : w;
    // At least one byte is requested because calloc may return null for size zero, which the next
    // line would take for lack of memory.
    blank_line = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(w > 0 ? w : 1), 1));
    if (blank_line == nullptr) return VORN_ERR_MEMORY;
  } else {
    data_type = 1;
    byte_p_next_color = width;
    byte_width_p_color = width;
    byte_p_next_line = ink_count * width;
    if (kind == Kind::kConvEx) {
      bytes_for_next_pixel = pixel_step;
      if (pixel_step != 1) {
        byte_p_next_color = 1;
        byte_p_next_line = ink_count * width;
      } else {
        byte_p_next_line = width;
        byte_p_next_color = width * lines_per_plane;
      }
    }
  }

  if (resfile::SafeSnprintf(ini_path, sizeof ini_path, "%s%s%dx%d_%dbit_%dc.ini", prefix, name, h_size, v_size,
                            static_cast<int>(bit_p_pixel), static_cast<int>(ink_num)) < 0 ||
      !CreateFresh(ini_path, 2)) {
    return VORN_ERR_SPOOL;
  }
  std::string section = Line("[Information_Page_%d]\n\n", page);
  section += Line("data_type=%d\n", data_type);
  section += Line("h_resolution=%d\n", h_resolution);
  section += Line("v_resolution=%d\n", v_resolution);
  section += Line("h_size=%d\n", h_size);
  section += Line("v_size=%d\n", v_size);
  section += Line("head_num=%d\n", head_num);
  section += Line("bit_p_pixel=%d\n", bit_p_pixel);
  section += Line("byte_p_next_color=%d\n", byte_p_next_color);
  section += Line("bytes_for_next_pixel=%d\n", bytes_for_next_pixel);
  section += Line("byte_p_next_line=%d\n", byte_p_next_line);
  section += Line("byte_width_p_color=%d\n", byte_width_p_color);
  section += Line("ink_num=%d\n", ink_num);
  for (int32_t i = 0; i < ink_count; ++i) section += Line("ink_code[%d]=%d\n", i, ink_code[i]);
  section += "\n\n";
  if (!AppendText(ini_path, section)) return VORN_ERR_SPOOL;

  std::string names;
  char line[VORN_LOG_PATH_MAX + 64];
  for (int32_t f = 0; f < files; ++f) {
    // raw_path has room for kMaxFiles paths. A larger head count ends here, after the first files
    // were created but before their names reach the description.
    if (f >= kMaxFiles) return VORN_ERR_SPOOL;
    // Head files are told apart by the loop index, counted from 0. A conversion page has a single
    // file and carries the caller's conv_index instead.
    const int n = head ? resfile::SafeSnprintf(raw_path[f], sizeof raw_path[f], "%s%s%dx%d_%dbit_%dc_%dh_%dp.RAW",
                                               prefix, name, h_size, v_size, static_cast<int>(bit_p_pixel),
                                               static_cast<int>(ink_num), f, page)
                       : resfile::SafeSnprintf(raw_path[f], sizeof raw_path[f], "%s%s%dx%d_%dbit_%dc_%d_%dp.RAW",
                                               prefix, name, h_size, v_size, static_cast<int>(bit_p_pixel),
                                               static_cast<int>(ink_num), conv_index, page);
    if (n < 0 || !CreateFresh(raw_path[f], 7)) return VORN_ERR_SPOOL;
    resfile::SafeSnprintf(line, sizeof line, head ? "head%d_page%d_filename=%s\n" : "conv%d_page%d_filename=%s\n",
                          head ? f : 0, page, raw_path[f]);
    names += line;
  }
  names += "\n";
  if (!AppendText(ini_path, names)) return VORN_ERR_SPOOL;
  return VORN_OK;
}

// Opens each head's file once and writes the ink lines of a page line one after the other. The
// file index is not checked here, so callers must limit heads to kMaxFiles.
uint32_t CImageDump::WriteHeads(int32_t first, int32_t count, int32_t heads, int32_t bytes,
                                const std::function<const uint8_t*(int32_t, int32_t, int32_t)>& line) {
  const int64_t pitch = static_cast<int64_t>(ink_num) * byte_width_p_color;
  for (int32_t h = 0; h < heads; ++h) {
    CFileHandle file(raw_path[h], 8, OpenPolicy::kNoFollow);
    if (file.Open() == 0) return VORN_ERR_SPOOL;
    for (int32_t k = 0; k < count; ++k) {
      if (file.Seek((static_cast<int64_t>(first) + k) * pitch, SEEK_SET) != 0) return VORN_ERR_SPOOL;
      for (int32_t i = 0; i < ink_num; ++i) {
        const uint8_t* src = line(h, k, i);
        if (src != nullptr && bytes > 0) file.Write(src, static_cast<size_t>(bytes));
      }
    }
  }
  return VORN_OK;
}

// Reorders the band's inks into the page's ink order while writing. Bands should arrive from top
// to bottom: next_line is set to the end of the latest band, not the furthest one, and EndPage
// blanks everything from there on.
uint32_t CImageDump::WriteHeadLines(const uint8_t* data, int32_t first_line, int32_t line_bytes, int32_t lines,
                                    int32_t band_ink_num, const int32_t* band_ink_codes, int32_t heads,
                                    int32_t ink_step, int32_t head_line_factor) {
  if (enabled == 0) {
    next_line = first_line + lines;
    return VORN_OK;
  }
  if (data == nullptr || (band_ink_num > 0 && band_ink_codes == nullptr) || lines < 0) return VORN_ERR_PARAM;
  // Where each of the dump's inks lies in the band; -1 for an ink the band
  // lacks, which gets blank lines.
  int32_t pos[VORN_INK_NUM_MAX];
  for (int32_t i = 0; i < ink_num; ++i) {
    pos[i] = -1;
    for (int32_t j = 0; j < band_ink_num; ++j) {
      if (band_ink_codes[j] == ink_code[i]) {
        pos[i] = j;
        break;
      }
    }
  }
  // Each ink line of the file is byte_width_p_color bytes long: never more
  // is written (the blank line has no more).
  const int32_t bytes = std::min(line_bytes, byte_width_p_color);
  // Heads beyond those the page was started with have no file, so the smallest of the three counts
  // decides.
  const int32_t files = std::min<int32_t>({static_cast<int32_t>(head_num), heads, kMaxFiles});
  const uint32_t r = WriteHeads(first_line, lines, files, bytes, [&](int32_t h, int32_t k, int32_t i) -> const uint8_t* {
    if (pos[i] < 0) return blank_line;
    const int64_t offset = (static_cast<int64_t>(h) * band_ink_num * head_line_factor + k) * line_bytes +
                           static_cast<int64_t>(pos[i]) * ink_step;
    return data + offset;
  });
  if (r != VORN_OK) return r;
  next_line = first_line + lines;
  return VORN_OK;
}

// Gathers one line from every ink plane into a buffer and writes it in one go. The row length
// comes from the arguments, not from the page fields, so width and ink_count must stay the same
// for all bands of a page or the file positions no longer line up.
uint32_t CImageDump::WriteConvLines(const uint8_t* data, int32_t first_line, int32_t width, int32_t lines,
                                    int32_t ink_count, int32_t ink_step) {
  if (enabled == 0) {
    next_line = first_line + lines;
    return VORN_OK;
  }
  if (data == nullptr || width < 0 || lines < 0 || ink_count < 0) return VORN_ERR_PARAM;
  const int64_t row = static_cast<int64_t>(width) * ink_count;
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(static_cast<size_t>(row));
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  CFileHandle file(raw_path[0], 8, OpenPolicy::kNoFollow);
  if (file.Open() == 0) return VORN_ERR_SPOOL;
  for (int32_t k = 0; k < lines; ++k) {
    for (int32_t c = 0; c < ink_count; ++c) {
      for (int32_t x = 0; x < width; ++x) {
        buffer[static_cast<size_t>(c) * width + x] =
            data[static_cast<int64_t>(k) * width + x + static_cast<int64_t>(c) * ink_step];
      }
    }
    if (file.Seek((static_cast<int64_t>(first_line) + k) * row, SEEK_SET) != 0) return VORN_ERR_SPOOL;
    file.Write(buffer.data(), buffer.size());
  }
  next_line = first_line + lines;
  return VORN_OK;
}

// Only the names are forgotten; the files stay on disk until a later Append to the same path
// replaces them.
void CLineDumpFiles::NewPage() {
  std::lock_guard guard(lock_);
  made_.clear();
}

// The lock is held through the write, so two threads cannot both create the file or mix their data
// within this object. Empty input returns before anything is removed or created.
bool CLineDumpFiles::Append(const std::string& path, const void* data, size_t n) {
  if (path.empty() || data == nullptr || n == 0) return false;
  std::lock_guard guard(lock_);
  const bool fresh = made_.count(path) == 0;
  // The page's first write makes the file as CreateFresh does.
  if (fresh) platform::RemoveFile(path.c_str());
  CFileHandle file(path.c_str(), 10, fresh ? OpenPolicy::kCreateExclusive : OpenPolicy::kNoFollow);
  if (file.Open() == 0) return false;
  // Recorded only once the open has succeeded, so a failed creation is tried afresh next time, and
  // before the write, so a short write does not cause the file to be replaced.
  if (fresh) made_.insert(path);
  return file.Write(data, n) == n;
}

// To be called after the last band: with v_size 3000 and next_line 2900 it adds 100 blank lines to
// each head file. A second call adds nothing, because next_line then equals v_size; after a
// failure next_line is unchanged.
uint32_t CImageDump::EndPage() {
  // Only head dumps have blank lines to fill with.
  if (enabled != 0 && next_line < v_size && data_type == 0 && blank_line != nullptr) {
    const int32_t files = std::min<int32_t>(head_num, kMaxFiles);
    const uint32_t r = WriteHeads(next_line, v_size - next_line, files, byte_width_p_color,
                                  [this](int32_t, int32_t, int32_t) -> const uint8_t* { return blank_line; });
    if (r != VORN_OK) return r;
  }
  next_line = v_size;
  return VORN_OK;
}

}  // namespace vorn::core
