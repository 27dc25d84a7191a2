// Raw image dumps of whole pages for diagnosis: ".RAW" files, one per head
// (or one per conversion), with an ".ini" description an image viewer can
// read. The page processor and the stages write them when an image folder
// is configured.
#ifndef VORN_CORE_DIAG_IMAGE_DUMP_H
#define VORN_CORE_DIAG_IMAGE_DUMP_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "vorn_debug_logger.h"
#include "vorn_host_records.h"

namespace vorn::core {

class CImageDump {
 public:
  static constexpr int32_t kMaxFiles = 20;

  CImageDump();
  ~CImageDump();
  CImageDump(const CImageDump&) = delete;
  CImageDump& operator=(const CImageDump&) = delete;

  // Called at job start with 1 when an image folder is configured.
  void Enable(int32_t flag);

  // A halftone (head) page: each ".RAW" line holds the lines of all inks
  // one after the other; the description reads them side by side
  // (StartHeadPage) or as one row per ink line (StartHeadPageInkLine).
  uint32_t StartHeadPage(const char* prefix, const char* name, int32_t h_res, int32_t v_res, int32_t width,
                         int32_t height, int32_t ink_num, const int32_t* ink_codes, int32_t head_num,
                         int32_t bit_p_pixel);
  uint32_t StartHeadPageInkLine(const char* prefix, const char* name, int32_t h_res, int32_t v_res, int32_t width,
                                int32_t height, int32_t ink_num, const int32_t* ink_codes, int32_t head_num,
                                int32_t bit_p_pixel);
  // A colour-conversion page (8 bits per sample, one file).
  uint32_t StartConvPage(const char* prefix, const char* name, int32_t h_res, int32_t v_res, int32_t width,
                         int32_t height, int32_t ink_num, const int32_t* ink_codes, int32_t conv_index);
  // As StartConvPage, describing the caller's source layout: n lines per
  // plane, b bytes from one pixel to the next.
  uint32_t StartConvPageEx(const char* prefix, const char* name, int32_t h_res, int32_t v_res, int32_t width,
                           int32_t height, int32_t lines_per_plane, int32_t pixel_step, int32_t ink_num,
                           const int32_t* ink_codes, int32_t conv_index);

  // One band of halftoned lines into the head files from first_line.
  uint32_t WriteHeadLines(const uint8_t* data, int32_t first_line, int32_t line_bytes, int32_t lines,
                          int32_t band_ink_num, const int32_t* band_ink_codes, int32_t head_num, int32_t ink_step,
                          int32_t head_line_factor);
  // Lines of a conversion dump.
  uint32_t WriteConvLines(const uint8_t* data, int32_t first_line, int32_t width, int32_t lines, int32_t ink_num,
                          int32_t ink_step);
  // Fills the page's lines not written yet with blank lines.
  uint32_t EndPage();

  // Fields, in the order of the record.
  char raw_path[kMaxFiles][VORN_LOG_PATH_MAX];
  char ini_path[VORN_LOG_PATH_MAX];
  int32_t enabled;
  int32_t data_type;
  uint16_t h_resolution;
  uint16_t v_resolution;
  int32_t h_size;
  int32_t v_size;
  int16_t ink_num;
  int32_t ink_code[VORN_INK_NUM_MAX];
  int16_t head_num;
  int16_t bit_p_pixel;
  int32_t byte_p_next_color;
  int32_t bytes_for_next_pixel;
  int32_t byte_p_next_line;
  int32_t byte_width_p_color;
  int32_t page;
  uint8_t* blank_line;
  int32_t next_line;

 private:
  enum class Kind { kHead, kHeadInkLine, kConv, kConvEx };
  uint32_t StartPage(Kind kind, const char* prefix, const char* name, int32_t h_res, int32_t v_res, int32_t width,
                     int32_t height, int32_t ink_count, const int32_t* ink_codes, int32_t files, int32_t bits,
                     int32_t lines_per_plane, int32_t pixel_step, int32_t conv_index);
  // Writes lines [first, first + count) of every head file; line(h, k, i)
  // gives the bytes of ink i of line k of head h.
  uint32_t WriteHeads(int32_t first, int32_t count, int32_t heads, int32_t bytes,
                      const std::function<const uint8_t*(int32_t h, int32_t k, int32_t i)>& line);
};

// The ".dat" dumps of one page: each file is the plain concatenation of the
// lines written to it, band after band. A file is made anew at its first
// write of the page (whatever lay at its name is removed, never followed,
// and the new file is created exclusively, mode 0600) and grows after that.
class CLineDumpFiles {
 public:
  // A new page (or job): the next write to every name makes its file anew.
  void NewPage();
  // Appends n bytes to the file at path; false when nothing was written.
  bool Append(const std::string& path, const void* data, size_t n);

 private:
  std::mutex lock_;
  std::set<std::string> made_;  // files made on this page
};

}  // namespace vorn::core

#endif
