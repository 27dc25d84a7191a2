/*
 * Writes the page description structures (base information, images, conversions) as indented text
 * to a log file. Each Trace function builds its lines with Fmt and hands them to a local Lines
 * object, which appends them one at a time through WriteLogLine, so the log is opened and closed
 * for each line and earlier lines are already in the file when a later one is made. Counts are
 * printed as they stand in the structure, but the loops run only to a fixed capacity.
 * TraceBaseInfo ends by calling TraceCccInfo for the records it refers to.
 */
#include "common/resfile/page_record_trace.h"

#include <cstdarg>
#include <string>

#include "common/resfile/base.h"
#include "common/resfile/file_handle.h"

namespace vorn::resfile {

namespace {

// Upper bounds for the loops below, so that a wrong count in a record cannot make the dump walk
// arbitrarily far through memory.
constexpr int32_t kMaxGroups = 3;
constexpr int32_t kMaxRecords = 10;
constexpr int32_t kMaxCodes = VORN_INK_NUM_MAX;
constexpr int32_t kMaxCustomParams = 20;
constexpr int32_t kValuesPerRow = 16;
constexpr int32_t kMaxValueRows = 10;

// Declared apart from its definition to carry the format attribute, with which the compiler checks
// the arguments against the format string.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
  char buf[2048];
  va_list args;
  va_start(args, format);
  const int n = SafeVsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // A failed format gives an empty string; as a whole line it vanishes from the dump, because
  // WriteIndentedLine skips empty text.
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// With a capacity of 10, a count of -1 gives 0, 7 stays 7 and 12 gives 10.
int32_t Bounded(int32_t count, int32_t capacity) { return count < 0 ? 0 : (count > capacity ? capacity : count); }

// One line of the dump, written as it is made.
class Lines {
 public:
  Lines(const char* path, int indent) : path_(path), indent_(indent) {}
  // The indent adds to the tabs in the text: indent 2 and a line starting with two tabs give four.
  // The line must end in its own line end.
  void Put(const std::string& line) const { WriteLogLine(path_, line.c_str(), indent_); }
  // head, then the values as "%d " (at most kMaxCodes), then the line end;
  // zero_as_null writes a 0 as "(NULL) ".
  void Values(const char* head, const int32_t* values, int32_t count, bool zero_as_null = false) const {
    // Missing values or a count of 0 leave just the head on the line. The values 3, 0, 5 with
    // zero_as_null give "3 (NULL) 5 ".
    std::string line = head;
    for (int32_t i = 0; values != nullptr && i < Bounded(count, kMaxCodes); ++i) {
      line += zero_as_null && values[i] == 0 ? std::string("(NULL) ") : Fmt("%d ", values[i]);
    }
    Put(line + "\n");
  }

 private:
  const char* path_;
  int indent_;
};

}  // namespace

void TraceBaseInfo(const char* path, const BASE_INFO* base, int indent) {
  const Lines out(path, indent);
  if (base == nullptr) {
    out.Put("\t p_base_info == NULL\n");
    return;
  }
  out.Put("\t p_base_info\n");
  out.Put(Fmt("\t\t paper_size_id = %d\n", base->paper_size_id));
  out.Put(Fmt("\t\t paper_size_x = %d\n", base->paper_size_x));
  out.Put(Fmt("\t\t paper_size_y = %d\n", base->paper_size_y));
  out.Put(Fmt("\t\t out_group_info_num = %d\n", base->out_group_info_num));
  if (base->p_out_group_info == nullptr) {
    out.Put("\t\t p_out_group_info = NULL\n");
  } else {
    out.Put("\t\t p_out_group_info\n");
    for (int32_t g = 0; g < Bounded(base->out_group_info_num, kMaxGroups); ++g) {
      const OUTGROUP& group = base->p_out_group_info[g];
      out.Put(Fmt("\t\t\t [%d]\n", g));
      out.Put(Fmt("\t\t\t\t out_ink_num = %d\n", group.out_ink_num));
      out.Values("\t\t\t\t p_out_ink_code = ", group.p_out_ink_code, group.out_ink_num);
      out.Put(Fmt("\t\t\t\t use_conv_num = %d\n", group.use_conv_num));
      // Bounded twice: to 10 here and to kMaxCodes inside Values, so the smaller limit holds.
      out.Values("\t\t\t\t p_use_conv_index = ", group.p_use_conv_index, Bounded(group.use_conv_num, kMaxRecords));
    }
  }
  // Runs even when the group pointer is NULL, since these records do not depend on the groups.
  TraceCccInfo(path, base->color_conv_ch_info_num, base->p_color_conv_ch_info, indent);
}

void TraceCccInfo(const char* path, int32_t count, const CCC* records, int indent) {
  const Lines out(path, indent);
  // Written before the NULL check, so a count that disagrees with a missing array shows up in the
  // log. A count of 12 is printed as 12, followed by records 0 to 9.
  out.Put(Fmt("\t\t color_conv_ch_info_num = %d\n", count));
  if (records == nullptr) {
    out.Put("\t\t p_color_conv_ch_info = NULL\n");
    return;
  }
  for (int32_t i = 0; i < Bounded(count, kMaxRecords); ++i) {
    const CCC& r = records[i];
    out.Put(Fmt("\t\t p_color_conv_ch_info[%d]\n", i));
    out.Put(Fmt("\t\t\t image_index = %d\n", r.image_index));
    out.Put(Fmt("\t\t\t color_conv_index_value_num = %d\n", r.color_conv_index_value_num));
    // This array and the next share one count, so entries at the same position belong to the same
    // line length.
    out.Values("\t\t\t p_conv_info_index = ", r.p_conv_info_index, r.color_conv_index_value_num, true);
    out.Values("\t\t\t p_color_conv_ch_value = ", r.p_color_conv_ch_value, r.color_conv_index_value_num, true);
  }
}

void TraceImageInfo(const char* path, int32_t count, const IMAGE_INFO* images, int indent) {
  const Lines out(path, indent);
  out.Put(Fmt("\t image_info_num = %d\n", count));
  if (images == nullptr) {
    out.Put("\t p_image_info = NULL\n");
    return;
  }
  out.Put("\t p_image_info\n");
  for (int32_t i = 0; i < Bounded(count, kMaxRecords); ++i) {
    const IMAGE_INFO& im = images[i];
    out.Put(Fmt("\t\t [%d]\n", i));
    out.Put(Fmt("\t\t\t image_res_x = %d\n", im.image_res_x));
    out.Put(Fmt("\t\t\t image_res_y = %d\n", im.image_res_y));
    out.Put(Fmt("\t\t\t image_size_x = %d\n", im.image_size_x));
    out.Put(Fmt("\t\t\t image_size_y = %d\n", im.image_size_y));
    out.Put(Fmt("\t\t\t data_type = %d\n", im.data_type));
    out.Put(Fmt("\t\t\t data_ch_num = %d\n", im.data_ch_num));
    if (im.p_data_ch_code == nullptr) {
      out.Put("\t\t\t data_ch_code = NULL\n");
    } else {
      out.Values("\t\t\t data_ch_code = ", im.p_data_ch_code, im.data_ch_num);
    }
    out.Put(Fmt("\t\t\t bytes_for_next_pixel = %d\n", im.bytes_for_next_pixel));
  }
}

void TraceConvInfo(const char* path, int32_t count, const CONV_INFO* convs, int indent) {
  const Lines out(path, indent);
  out.Put(Fmt("\t conv_info_num = %d\n", count));
  if (convs == nullptr) {
    out.Put("\t p_conv_info == NULL\n");
    return;
  }
  out.Put("\t p_conv_info\n");
  for (int32_t i = 0; i < Bounded(count, kMaxRecords); ++i) {
    const CONV_INFO& c = convs[i];
    out.Put(Fmt("\t\t [%d]\n", i));
    out.Put(Fmt("\t\t\t image_index = %d\n", c.image_index));
    out.Put(Fmt("\t\t\t out_ink_num = %d\n", c.out_ink_num));
    if (c.p_out_ink_code == nullptr) {
      out.Put("\t\t\t p_out_ink_code = NULL\n");
    } else {
      out.Values("\t\t\t p_out_ink_code = ", c.p_out_ink_code, c.out_ink_num);
    }
    out.Put(Fmt("\t\t\t color_reproduction = %d\n", c.color_reproduction));
    // A positive count without an array is also logged as 0, and the loop goes on to the next
    // conversion.
    if (c.custom_param_num <= 0 || c.p_custom_param == nullptr) {
      out.Put("\t\t\t custom_param_num = 0\n");
      continue;
    }
    out.Put(Fmt("\t\t\t custom_param_num =  %d\n", c.custom_param_num));
    for (int32_t k = 0; k < Bounded(c.custom_param_num, kMaxCustomParams); ++k) {
      const VORN_CUSTOM_PARAM& p = c.p_custom_param[k];
      out.Put(Fmt("\t\t\t p_custom_param[%d]\n", k));
      out.Put(Fmt("\t\t\t\t id =  %d\n", p.param_id));
      out.Put(Fmt("\t\t\t\t num = %d\n", p.num));
      if (p.the_value == nullptr || p.num <= 0) {
        out.Put("\t\t\t\t the_value = NULL\n");
        continue;
      }
      // Rows of 16 values, at most 10 rows.
      const int32_t shown = Bounded(p.num, kValuesPerRow * kMaxValueRows);
      // The line collects one row and is written when the next row begins. For 40 values, rows go
      // out at v = 16 and v = 32, and the last 8 values are written after the loop.
      std::string line = "\t\t\t\t the_value = ";
      for (int32_t v = 0; v < shown; ++v) {
        if (v > 0 && v % kValuesPerRow == 0) {
          out.Put(line + "\n");
          line = "\t\t\t\t\t\t ";
        }
        line += Fmt("%d ", p.the_value[v]);
      }
      out.Put(line + "\n");
      // Exactly 160 values fit in the 10 rows without this notice; 161 bring it up.
      if (p.num > kValuesPerRow * kMaxValueRows) out.Put("\t\t\t\t\t\t ...(more data exist)\n");
    }
  }
}

}  // namespace vorn::resfile
