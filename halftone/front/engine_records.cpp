// The engine records a front creates its engines from, the colour settings
// of the option records, the white-print values the engines are sent after
// creation, and the comparisons that tell whether a new initialisation
// record asks for new engines.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "common/resfile/base.h"
#include "halftone/front/halftone_front.h"
#include "halftone/engine/extra_ink_params.h"
#include "halftone/ruk/job/ruk_entries.h"

namespace vorn::ht {

namespace {

// The modes that leave the resolution alone. DeriveScale fixes expansion 1 and 100 percent for
// them, BuildEngineRecords keeps the image width unscaled, and HalftoneSettingsDiffer skips the
// resolution ratio, so all three have to agree on this test.
bool KeepsInputResolution(int32_t ht_mode) { return ht_mode == 1 || ht_mode == 0x10000001; }

// The seven colour adjustments, in the order of the record's words.
constexpr uint32_t kColourAdjustIds[7] = {kHostGamma,      kHostBrightness, kHostContrast,
                                          kHostSaturation, kHostRStrength,  kHostGStrength,
                                          kHostBStrength};
// Gives the address of the word, so ReadColourAdjust can write through it and ColourAdjustDiffers
// can compare with it. i must be 0 to 6, and the order must match kColourAdjustIds, since one
// index is used for both.
int32_t* ColourAdjustWord(RUK_OPTION* option, int i) {
  int32_t* words[7] = {&option->color_adj.gamma,      &option->color_adj.brightness,
                       &option->color_adj.contrast,   &option->color_adj.saturation,
                       &option->color_adj.r_strength, &option->color_adj.g_strength,
                       &option->color_adj.b_strength};
  return words[i];
}

// The colour-control ids in the order the front keeps them.
enum ColourControl { kPrinterId, kCalibTable, kDuty, kIntentType, kIntentChange };
// Indexed by ColourControl, as are colour_counts_ and colour_values_, so a new id needs its place
// in all of them. The order also matters to ReadColourControl: the intent type has to be handled
// before the intent change that depends on it.
constexpr uint32_t kColourControlHostIds[5] = {kHostHeaderBytes, kHostCalibTable,
                                               kHostInkDensityQ10, kHostIntentType,
                                               kHostIntentChange};

// Custom parameters a conversion may carry.
constexpr int32_t kAcceptedCustomIds[] = {601, 602, 603, 604, 605, 606, 607,
                                          613, 615, 619, 639, 641, 616, 617};

// Room of the white-print records.
constexpr uint32_t kWhitePrintRateMax = kExtraInkSlots;
constexpr uint32_t kWhitePrintColourMax = 4;
// Resource kind and id of the white-print reduction table.
constexpr uint32_t kReductionTableKind = 0x40000021;
constexpr uint32_t kReductionTableId = 0;

// The whole of an integer value, up to max elements; false when it has more
// or an element cannot be read.
bool ReadInts(const HostValue& v, uint32_t max, int32_t* out) {
  // Too many elements leave out untouched, while an unreadable one leaves the elements before it
  // already written.
  if (v.count > max) return false;
  for (uint32_t i = 0; i < v.count; ++i) {
    if (!v.IntAt(i, &out[i])) return false;
  }
  return true;
}

// Computes a * b / d with halves rounded up for results that are not negative: 50 * 1001 / 100 is
// 500.5 and gives 501. The clamp comes before the cast because converting a double outside the
// int32_t range is undefined.
int32_t RoundProduct(int64_t a, int64_t b, int64_t d) {
  const double r = static_cast<double>(a * b) / static_cast<double>(d) + 0.5;
  return static_cast<int32_t>(std::clamp(std::trunc(r), -2147483648.0, 2147483647.0));
}

}  // namespace

// ---- Records ------------------------------------------------------------------

uint32_t CHalftoneFront::DeriveInputType(const CHostParams& host, const IMAGE_INFO& image,
                                         int32_t* type, bool report) {
  // Stays 0 when the channel count does not suit the data type, for example data type 1 with 5
  // channels; that ends in kErrInputType below without a message.
  uint32_t id = 0;
  switch (image.data_type) {
    case 4:
    case -4:
      *type = 0;
      // These data types need no host parameter, so the type is settled here as 0.
      return kResultOk;
    case 3:
    case -3:
    case 7:
    case 8:
      id = kHostInputTypeInkPlanes;
      break;
    case 2:
    case -2:
      if (image.data_ch_num == 4 || image.data_ch_num == 5) id = kHostInputTypeCmyk;
      break;
    case 1:
    case -1:
      if (image.data_ch_num == 3) id = kHostInputTypeRgb;
      if (image.data_ch_num == 4) id = kHostInputTypeRgba;
      break;
    default:
      if (report) ReportError("HT: input type is wrong\n");
      return kErrInputType;
  }
  if (id == 0) return kErrInputType;
  bool present = false;
  const uint32_t rc = ReadFirstInt(host, id, 0, type, &present);
  if (rc != kResultOk) return rc;
  // A data type that is known but whose parameter the host lacks gives kErrParam, which callers
  // can tell from the kErrInputType of an unusable image.
  return present ? kResultOk : kErrParam;
}

// Fills the records in place and stops at the first failure, so after an error they may hold a mix
// of old and new values. The order is fixed by the data: DeriveScale needs the head resolution and
// the bits per colour, the line geometry needs the scale, and the adapters must already exist when
// AdjustColor asks them for defaults.
uint32_t CHalftoneFront::BuildEngineRecords(const CHostParams& host) {
  const IMAGE_INFO* image = host.selected_image();
  const CONV_INFO* conv = host.selected_conversion();
  if (image == nullptr || conv == nullptr) return kErrParam;
  geometry_.input_ch_num = image->data_ch_num;

  int32_t v_resolution = 0;
  uint32_t rc = ReadFirstInt(host, kHostHeadResX, 0, &geometry_.h_resolution);
  if (rc == kResultOk) rc = ReadFirstInt(host, kHostHeadResY, 0, &v_resolution);
  if (rc != kResultOk) return rc;

  rc = DeriveInputType(host, *image, &engines_.image.input_type, true);
  if (rc != kResultOk) {
    ReportError("HT: input type error\n");
    return rc;
  }
  engines_.image.element_size = 1;
  // ImageSettingsDiffer repeats this choice of offset; if only one of the two changes, an
  // unchanged image is taken for a new one or the reverse.
  engines_.image.pixel_offset = image->data_type == kDataTypeNoEngine ? 1 : image->bytes_for_next_pixel;
  engines_.image.intent_offset = records_.channel3 ? engines_.image.pixel_offset : 0;
  engines_.image.h_size_max = image->image_size_x;
  geometry_.width = image->image_size_x;

  rc = ReadFirstInt(host, kHostOutputType, engines_.halftone.output_type, &engines_.halftone.output_type);
  if (rc == kResultOk) {
    rc = ReadFirstInt(host, kHostMediaType, engines_.halftone.media_type, &engines_.halftone.media_type);
  }
  // Read second with the value just read as its fallback, so the alternate media type wins when
  // present and the normal one stands otherwise. HalftoneSettingsDiffer follows the same
  // precedence.
  if (rc == kResultOk && host.media_type_select() != 0) {
    rc = ReadFirstInt(host, kHostMediaTypeAlt, engines_.halftone.media_type, &engines_.halftone.media_type);
  }
  if (rc != kResultOk) return rc;
  engines_.halftone.intent_type = conv->color_reproduction;
  engines_.halftone.cm_sub_type = host.cmm_subtype_proper();
  bool have_type = false;
  bool have_bits = false;
  rc = ReadFirstInt(host, kHostHtType, 0, &engines_.halftone.ht_type, &have_type);
  if (rc == kResultOk) rc = ReadFirstInt(host, kHostHeadBits, 0, &geometry_.bit_per_color, &have_bits);
  if (rc != kResultOk) return rc;
  // Unlike the resolutions, these two must be present. When both are missing, the message names
  // only the halftone type.
  if (!have_type || !have_bits) {
    ReportError(have_type ? "HT: GetValue(1568) bit per color can't get\n"
                          : "HT: GetValue(1536) halftone type can't get\n");
    return kErrParam;
  }
  engines_.halftone.h_resolution = geometry_.h_resolution;
  engines_.halftone.v_resolution = v_resolution;
  engines_.halftone.bit_per_color = geometry_.bit_per_color;
  engines_.halftone.ht_sub_type = 0;

  rc = DeriveScale(host);
  if (rc != kResultOk) return rc;
  engines_.halftone.h_expansion = geometry_.h_expansion;
  engines_.halftone.v_expansion = 1;
  // The engine is told the width after the front's own scaling: 1000 pixels at 160 percent become
  // 1600. With an expansion of 2, 4 or 8 the percentage is 100, so the width stays that of the
  // input and h_expansion alone carries the enlargement.
  if (!KeepsInputResolution(ht_mode_)) {
    engines_.image.h_size_max =
        static_cast<int32_t>(int64_t{image->image_size_x} * geometry_.scale_percent / 100);
  }
  geometry_.ComputeLineGeometry(*image, records_.buffer_set.count);
  // Checked before BuildColumnTables, so that a page whose sizes do not fit is refused before its
  // column tables are made.
  rc = CheckPageSizes(0);
  if (rc != kResultOk) return rc;
  rc = geometry_.BuildColumnTables(engines_.image.pixel_offset);
  if (rc != kResultOk) return rc;
  rc = AdjustColor(host);
  if (rc != kResultOk) return rc;
  if (FillCallbackTable(&engines_.callbacks, manager_.get()) != kResultOk) {
    ReportError("HT: callback pointer error\n");
    return kErrParam;
  }
  return kResultOk;
}

// Splits the enlargement from input to head resolution into a whole expansion of 1, 2, 4 or 8 and
// a percentage; one of the two is always neutral. 600 from 300 gives expansion 2 at 100 percent,
// 720 from 300 gives expansion 1 at 240 percent.
uint32_t CHalftoneFront::DeriveScale(const CHostParams& host) {
  const IMAGE_INFO* image = host.selected_image();
  if (KeepsInputResolution(ht_mode_)) {
    geometry_.h_expansion = 1;
    geometry_.scale_percent = 100;
    geometry_.output_bits = 8;
    return kResultOk;
  }
  if (image->image_res_x < 1) return kErrOutOfRange;
  // The ratio is in tenths and cut off, not rounded: 1000 from 600 gives 16, hence 160 percent,
  // and 1210 from 600 gives 20, which counts as an exact doubling.
  const int64_t ratio = int64_t{geometry_.h_resolution} * 10 / image->image_res_x;
  // Below 10 the input would have to be reduced, which is refused. The upper test keeps ratio * 10
  // within int32_t for the percentage.
  if (ratio < 10 || ratio * 10 > std::numeric_limits<int32_t>::max()) {
    ReportError("HT: input resolution error\n");
    return kErrOutOfRange;
  }
  if (ratio == 10 || ratio == 20 || ratio == 40 || ratio == 80) {
    geometry_.h_expansion = static_cast<int32_t>(ratio / 10);
    geometry_.scale_percent = 100;
  } else {
    geometry_.h_expansion = 1;
    geometry_.scale_percent = static_cast<int32_t>(ratio * 10);
  }
  // The low four bits give the bits per dot; the high nibble carries flags
  // (0x22: two variants of some inks) that do not widen the output.
  geometry_.output_bits = geometry_.bit_per_color & 0xF;
  // With the first generation's engine on and no scaling of band lines by the front, only the four
  // whole expansions are accepted; 240 percent, for example, is refused here.
  if (ruk_on_ && !ScalesBandLines() && geometry_.scale_percent != 100) {
    ReportError("HT: input resolution error\n");
    return kErrOutOfRange;
  }
  return kResultOk;
}

// Nothing is allocated here: the page sizes are computed for their return code and then dropped.
// ccc_records is only passed on to PageBufferSizes.
uint32_t CHalftoneFront::CheckPageSizes(int32_t ccc_records) {
  PageBuffers page;
  const uint32_t rc = PageBufferSizes(ccc_records, &page);
  if (rc != kResultOk) return rc;
  // The halftone output and the ink buffer of two lines, and each of the
  // two column tables.
  const ByteCount columns =
      ByteCount(geometry_.width).Times(geometry_.scale_percent).Over(100).Times(sizeof(int32_t));
  if (!geometry_.output_line_bytes_all.Times(2).Fits() || !InkBufferBytes(2, 0).Fits() || !columns.Fits()) {
    ReportError("HT: memory alloc error\n");
    return kErrMemory;
  }
  return kResultOk;
}

// ---- Colour settings of the option records ------------------------------------

uint32_t CHalftoneFront::AdjustColor(const CHostParams& host) {
  // The conversion is used without a NULL test, so a caller must have made sure that one is
  // selected, as BuildEngineRecords does. A single custom parameter outside the accepted ids
  // refuses the whole conversion before any option record is touched.
  const CONV_INFO* conv = host.selected_conversion();
  for (int32_t i = 0; i < conv->custom_param_num; ++i) {
    const int32_t id = conv->p_custom_param[i].param_id;
    if (std::find(std::begin(kAcceptedCustomIds), std::end(kAcceptedCustomIds), id) ==
        std::end(kAcceptedCustomIds)) {
      ReportError("HT: CUSTOM_PARAM ID error\n");
      return kErrOutOfRange;
    }
  }
  // One copy of the spot colour block serves both records.
  uint32_t rc = ReadSpotTable(host);
  if (rc != kResultOk) {
    ReportError(dvn_on_ ? "HT: spot color table error SLUT\n" : "HT: spot color table error\n");
    return rc;
  }
  // Comes after ReadSpotTable because FillOption stores a pointer into the spot colour copy, which
  // that call may have moved or emptied.
  if (dvn_on_ && engines_.dvn != nullptr) {
    rc = FillOption(host, engines_.dvn.get(), &engines_.dvn_option, true);
    if (rc != kResultOk) return rc;
  }
  if (ruk_on_ && engines_.ruk != nullptr) {
    rc = FillOption(host, engines_.ruk.get(), &engines_.ruk_option, false);
    if (rc != kResultOk) return rc;
  }
  // Set after FillOption, which begins by loading engine defaults into the record and could undo
  // the flags. Without the host parameter both flags keep what the record holds.
  int32_t clear = 0;
  bool present = false;
  rc = ReadFirstInt(host, kHostClearFlag, 0, &clear, &present);
  if (rc != kResultOk) return rc;
  if (present) {
    engines_.ruk_option.clear_flag = clear;
    engines_.ruk_option.intchg_clear_flag = clear;
  }
  return kResultOk;
}

// Builds one option record in layers: the engine's defaults, then the colour adjustments, the
// colour controls with the duties, and last the reordering, which moves duties that
// ReadColourControl has stored. Starting from the defaults lets an absent control keep a usable
// value. For the second generation each message ends in " SLUT", which tells the two engines apart
// in the error log.
uint32_t CHalftoneFront::FillOption(const CHostParams& host, CEngineAdapter* adapter,
                                    RUK_OPTION* option, bool dvn) {
  const char* suffix = dvn ? " SLUT\n" : "\n";
  char text[96];
  const auto fail = [&](const char* what, uint32_t rc) {
    resfile::SafeSnprintf(text, sizeof text, "HT: %s%s", what, suffix);
    ReportError(text);
    return rc;
  };
  const int32_t e = adapter->GetDefaultValue(option);
  if (e != 0) return fail("Can't get default value", MapEngineResult(static_cast<uint32_t>(e)));
  uint32_t rc = ReadColourAdjust(host, option);
  if (rc != kResultOk) return fail("color adjust parameter error", rc);
  rc = ReadColourControl(host, option);
  if (rc != kResultOk) return fail("color control parameter error", rc);
  rc = ReorderDuty(host, option);
  if (rc != kResultOk) return fail("mdf adjust error", rc);
  // Points into spot_blob_ rather than owning a copy, so the next ReadSpotTable makes it stale;
  // AdjustColor sets it again for the engines that are on.
  option->user_spec_color = have_spot_ && records_.channel3 ? spot_blob_.data() : nullptr;
  return kResultOk;
}

uint32_t CHalftoneFront::ReadColourAdjust(const CHostParams& host, RUK_OPTION* option) {
  for (int i = 0; i < 7; ++i) {
    HostValue v;
    const uint32_t rc = host.Read(kColourAdjustIds[i], &v);
    int32_t value = 0;
    if (rc != kResultOk || !v.Present() || !v.FirstInt(&value)) {
      ReportError("HT: color control parameter error\n");
      // All seven adjustments are required: a missing or unreadable one is kErrOutOfRange, not a
      // default. The words before it have been written by then.
      return rc != kResultOk ? rc : kErrOutOfRange;
    }
    *ColourAdjustWord(option, i) = value;
  }
  return kResultOk;
}

// Does two jobs for each control: it sets the option field and keeps the values in colour_counts_
// and colour_values_, against which ColourControlDiffers later compares a new host record.
uint32_t CHalftoneFront::ReadColourControl(const CHostParams& host, RUK_OPTION* option) {
  for (int c = 0; c < kColourControlIds; ++c) {
    HostValue v;
    uint32_t rc = host.Read(kColourControlHostIds[c], &v);
    if (rc != kResultOk) return rc;
    uint32_t n = v.Present() ? v.count : 0;
    if (c == kDuty) {
      rc = ReadDutyFactors(host, option, static_cast<int32_t>(n), v);
      if (rc != kResultOk) return rc;
      continue;
    }
    // Recorded even when it is 0, so that a control which appears in a later record shows up as a
    // changed count.
    colour_counts_[c] = n;
    if (n == 0) continue;
    std::vector<int32_t>& kept = colour_values_[c];
    // Starting from 0 matters because the result of IntAt is not tested; ColourControlDiffers
    // starts its values from 0 in the same way.
    kept.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i) v.IntAt(i, &kept[i]);
    if (c == kPrinterId || c == kCalibTable) {
      // The engine copies a block by the length inside it: the block must
      // lie inside the value.
      uint32_t bytes = 0;
      const bool fits = v.element_size == 1 &&
                        HostBlockFits(c == kPrinterId ? HostBlock::kPrinterId : HostBlock::kCalibTable,
                                      v, &bytes);
      // A block that does not fit is reported but does not fail the call; the engine gets a NULL
      // pointer instead.
      if (!fits) {
        ReportError(c == kPrinterId ? "HT: printer id block is longer than its value\n"
                                    : "HT: calibration block is longer than its value\n");
      }
      // The option refers to the host's own bytes, since no copy is made here; they must stay in
      // place for as long as the record is used.
      const uint8_t* block = fits ? static_cast<const uint8_t*>(v.data) : nullptr;
      (c == kPrinterId ? option->printer_id : option->calib_table) = block;
      // The value's bytes as the host holds them.
      if (c == kCalibTable && v.element_size == 1) trace_.WriteBinaryDump("_CB", v.data, v.count);
    } else if (c == kIntentType) {
      // A negative type means none was chosen: the option keeps its default and -1 is kept for the
      // comparison.
      const int32_t value = kept[0];
      const int32_t t = value >= 0 ? value : -1;
      if (value >= 0) option->intchg_intent_type = t;
      kept.assign(1, t);
    } else if (c == kIntentChange) {
      int32_t t = 0;
      // Looked up only while the option has no intent type; an explicit one, handled in the
      // previous round of the loop, takes precedence.
      if (option->intchg_intent_type < 0 && kept[0] > 0) {
        t = kept[0];
        HostValue triples;
        rc = host.Read(kHostIntentTriples, &triples);
        if (rc != kResultOk) return rc;
        const int32_t reproduction = host.selected_conversion()->color_reproduction;
        // Each triple is a colour reproduction, a change value and the resulting intent. With
        // reproduction 1 and change value 2, the triple 1, 2, 7 sets intent type 7. The first
        // match wins, and a trailing incomplete triple is ignored: 7 elements are read as two
        // triples.
        for (uint32_t i = 0; triples.Present() && i + 2 < triples.count; i += 3) {
          int32_t a = 0, b = 0, intent = 0;
          if (!triples.IntAt(i, &a) || !triples.IntAt(i + 1, &b) || !triples.IntAt(i + 2, &intent)) break;
          if (a == reproduction && b == t) {
            option->intchg_intent_type = intent;
            break;
          }
        }
      }
      kept.assign(1, t);
    }
  }
  return kResultOk;
}

// Combines the host's densities, where 1024 is neutral, with an optional second list of factors
// and stores one duty per printer ink. White input takes factors in units of 1/1024, other input
// takes percentages.
uint32_t CHalftoneFront::ReadDutyFactors(const CHostParams& host, RUK_OPTION* option,
                                         int32_t n_1555, const HostValue& v1555) {
  HostValue factors;
  bool white = false;
  bool percent = false;
  int32_t n = n_1555;
  uint32_t rc = kResultOk;
  // The list in use also sets the number of duties. For white input an absent list means 0 duties,
  // even if densities are there; for other input an absent percentage list leaves the density
  // count in force.
  if (host.ht_input_img_is_white() == 1) {
    rc = host.Read(kHostWhiteDutyFactors, &factors);
    white = factors.Present();
    n = static_cast<int32_t>(factors.Present() ? factors.count : 0);
  } else {
    rc = host.Read(kHostDutyPercents, &factors);
    percent = factors.Present();
    if (percent) n = static_cast<int32_t>(factors.count);
  }
  if (rc != kResultOk) return rc;
  colour_counts_[kDuty] = static_cast<uint32_t>(n);
  if (n == 0) return kResultOk;
  // The record holds the factors of 16 inks.
  if (n > kRukDutyInks) {
    char text[96];
    resfile::SafeSnprintf(text, sizeof text, "HT: %d duty factors, more than %d\n", n, kRukDutyInks);
    ReportError(text);
    return kErrOutOfRange;
  }
  std::vector<int32_t>& kept = colour_values_[kDuty];
  // An ink without its own value keeps the neutral factor.
  kept.assign(static_cast<size_t>(n), 1024);
  for (int32_t k = 0; k < n && static_cast<uint32_t>(k) < (v1555.Present() ? v1555.count : 0); ++k) {
    v1555.IntAt(static_cast<uint32_t>(k), &kept[static_cast<size_t>(k)]);
  }
  const InkList& printers = printer_set();
  int32_t p = -1;
  for (int32_t k = 0; k < n; ++k) {
    // k counts duties while p walks the printer's ink slots and passes over those with a negative
    // code. With codes 5, -1, 7 the duties 0 and 1 go to slots 0 and 2.
    do {
      ++p;
    } while (p < printers.count && printers.codes[p] < 0);
    if (p >= printers.count || p >= kRukDutyInks) break;
    int64_t duty = kept[static_cast<size_t>(k)];
    int32_t factor = 0;
    // The density is taken at k but the factor at slot p. A density of 2048 with 50 percent gives
    // 2048 * 50 / 100 = 1024. A factor that cannot be read leaves the density as it is.
    if ((white || percent) && factors.IntAt(static_cast<uint32_t>(p), &factor)) {
      duty = RoundProduct(factor, kept[static_cast<size_t>(k)], white ? 1024 : 100);
    }
    // The limit of 4096 is four times the neutral 1024. Slots the loop does not reach keep the
    // engine's default.
    option->multi_duty[p] = static_cast<int32_t>(std::clamp<int64_t>(duty, 0, 4096));
  }
  return kResultOk;
}

// Moves duties between slots of multi_duty as the host's index and flag lists say. The count is
// chosen by the same rules as in ReadDutyFactors, so the two have to change together.
uint32_t CHalftoneFront::ReorderDuty(const CHostParams& host, RUK_OPTION* option) {
  HostValue v;
  uint32_t rc = host.Read(kHostInkDensityQ10, &v);
  if (rc != kResultOk) return rc;
  int64_t n = v.Present() ? v.count : 0;
  HostValue other;
  if (host.ht_input_img_is_white() == 1) {
    rc = host.Read(kHostWhiteDutyFactors, &other);
    if (rc != kResultOk) return rc;
    n = other.Present() ? other.count : 0;
  } else {
    rc = host.Read(kHostDutyPercents, &other);
    if (rc != kResultOk) return rc;
    if (other.Present()) n = other.count;
  }
  // A count of 0 is an error here, although ReadDutyFactors accepts it; a host without duty values
  // therefore fails in FillOption.
  if (n < 1) return kErrInternal;
  if (n > kRukDutyInks) return kErrOutOfRange;
  HostValue index_v, flag_v;
  rc = host.Read(kHostDutyOrderIndex, &index_v);
  if (rc == kResultOk) rc = host.Read(kHostDutyOrderFlags, &flag_v);
  if (rc != kResultOk) return rc;
  // Reordering is optional: if either list is absent, the duties stay where they are. When both
  // are present, each must have exactly n elements.
  if (!index_v.Present() || !flag_v.Present()) return kResultOk;
  if (index_v.count != n || flag_v.count != n) return kErrInternal;
  int32_t index[kRukDutyInks] = {};
  int32_t flag[kRukDutyInks] = {};
  if (!ReadInts(index_v, kRukDutyInks, index) || !ReadInts(flag_v, kRukDutyInks, flag)) {
    return kErrInternal;
  }
  // All indices are checked before anything moves, including those whose flag is 0, so an error
  // leaves the duties unchanged.
  for (int64_t k = 0; k < n; ++k) {
    if (index[k] < 0 || index[k] >= n) return kErrInternal;
  }
  // Reading from a copy makes exchanges work: duties 100, 200 with indices 1, 0 and both flags set
  // become 200, 100. In place, the second step would read the 200 just written and give 200, 200.
  int32_t copy[kRukDutyInks];
  std::copy_n(option->multi_duty, kRukDutyInks, copy);
  for (int64_t k = 0; k < n; ++k) {
    if (flag[k] != 0) option->multi_duty[k] = copy[index[k]];
  }
  return kResultOk;
}

uint32_t CHalftoneFront::ReadSpotTable(const CHostParams& host) {
  // Emptied before the host is asked, so a failed read or an absent value cannot leave the
  // previous job's colours in force.
  spot_blob_.clear();
  have_spot_ = false;
  HostValue v;
  const uint32_t rc = host.Read(kHostUserSpecColor, &v);
  if (rc != kResultOk) return rc;
  if (!v.Present()) return kResultOk;
  uint32_t bytes = 0;
  if (v.element_size != 1 || !HostBlockFits(HostBlock::kUserSpecColor, v, &bytes)) {
    // The engine copies the block by its own length: one that runs past the
    // value is not handed on.
    ReportError("HT: spot color block is longer than its value\n");
    // Reported but treated like an absent table, so the initialisation goes on without spot
    // colours.
    return kResultOk;
  }
  try {
    const auto* data = static_cast<const uint8_t*>(v.data);
    spot_blob_.assign(data, data + v.count);
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  // Set only once the copy is complete, since FillOption and SpotTableDiffers take it as proof
  // that spot_blob_ holds a whole block.
  have_spot_ = true;
  trace_.WriteBinaryDump("_USC", spot_blob_.data(), spot_blob_.size());
  return kResultOk;
}

// ---- White print --------------------------------------------------------------

int32_t CHalftoneFront::WhitePrintMode(const CHostParams& host) const {
  // Host values 0 and 1 change places, 2 stays 2, and anything else gives -1 for unusable.
  const auto mode_of = [](int32_t v) { return v == 0 ? 1 : v == 1 ? 0 : v == 2 ? 2 : -1; };
  // The second id counts only when the first is absent, unreadable or outside 0 to 2: a first
  // value of 5 and a second of 1 give mode 0. If neither helps, the mode is 1.
  for (uint32_t id : {kHostInkClass, kHostInkClassSwitch}) {
    int32_t value = 0;
    bool present = false;
    if (ReadFirstInt(host, id, 0, &value, &present) != kResultOk || !present) continue;
    const int32_t m = mode_of(value);
    if (m >= 0) return m;
  }
  return 1;
}

// Gathers up to three records and sends them to each engine that is on. The mode is stored even
// when white printing is off, but then nothing is sent. The adapters must exist by now, as the
// values go out through their SetValue.
uint32_t CHalftoneFront::SendWhitePrintSettings(const CHostParams& host) {
  white_print_mode_ = WhitePrintMode(host);
  int32_t on = 0;
  uint32_t rc = ReadFirstInt(host, kHostWhitePrintOn, 0, &on);
  if (rc != kResultOk) return rc;
  if (on != 1) return kResultOk;

  // Every list is checked against its record before any record is sent.
  const auto read_list = [&](uint32_t id, uint32_t max, int32_t* out, bool* present) -> uint32_t {
    HostValue v;
    const uint32_t r = host.Read(id, &v);
    if (r != kResultOk) return r;
    *present = v.Present();
    if (!*present) return kResultOk;
    if (v.count > max) {
      char text[96];
      resfile::SafeSnprintf(text, sizeof text, "HT: GetValue(%u) holds %u values, more than %u\n",
                            id, v.count, max);
      ReportError(text);
      return kErrOutOfRange;
    }
    ReadInts(v, max, out);
    return kResultOk;
  };
  EXTRA_INK_AMOUNTS amounts{};
  bool a1 = false, a2 = false, a3 = false, a4 = false, a5 = false;
  rc = read_list(kHostWhiteReductionRate, kWhitePrintRateMax, amounts.reduction_rate, &a1);
  if (rc == kResultOk) rc = read_list(kHostWhiteReductionWMin, kWhitePrintRateMax, amounts.reduction_w_min, &a2);
  if (rc == kResultOk) rc = ReadFirstInt(host, kHostWhiteWMax, 0, &amounts.w_max, &a3);
  if (rc == kResultOk) rc = ReadFirstInt(host, kHostWhiteWMin, 0, &amounts.w_min, &a4);
  if (rc == kResultOk) rc = ReadFirstInt(host, kHostWhiteRate, 0, &amounts.rate, &a5);
  if (rc != kResultOk) return rc;
  // The amounts go out only as a complete set. One missing parameter drops the record quietly and
  // is not an error.
  const bool amounts_valid = a1 && a2 && a3 && a4 && a5;

  EXTRA_INK_REDUCTION reduction{};
  bool r1 = false, r2 = false;
  rc = read_list(kHostWhiteTargetColor, kWhitePrintColourMax, reduction.target_color, &r1);
  if (rc == kResultOk) rc = read_list(kHostWhiteRangeColor, kWhitePrintColourMax, reduction.range_color, &r2);
  if (rc != kResultOk) return rc;
  const bool reduction_valid = r1 && r2;
  // Both colour lists are needed for this record, while the dimension and the two indices fall
  // back to 0 when absent.
  if (reduction_valid) {
    rc = ReadFirstInt(host, kHostWhiteDimension, 0, &reduction.dimension);
    if (rc == kResultOk) rc = ReadFirstInt(host, kHostWhiteReductionColorIdx, 0, &reduction.reduction_color_idx);
    if (rc == kResultOk) rc = ReadFirstInt(host, kHostWhiteReductionWhiteIdx, 0, &reduction.reduction_white_idx);
    if (rc != kResultOk) return rc;
    uint32_t size = reduction_table_size_;
    // The table is fetched once and kept with its size, so a later call takes the size from
    // reduction_table_size_. A failed fetch stores size 0 and is tried again next time.
    if (reduction_table_ == nullptr) {
      reduction_table_ = manager_->GetResourceOfKind(kReductionTableKind, kReductionTableId, &size);
      reduction_table_size_ = reduction_table_ != nullptr ? size : 0;
    }
    // The engine reads whole rows by the count in the table's first byte:
    // they must lie inside the resource.
    const auto* table = static_cast<const uint8_t*>(reduction_table_);
    if (table == nullptr || size == 0 ||
        ExtraInkReductionBytes(table) > int64_t{size}) {
      ReportError("HT: white print reduction table error\n");
      return kErrInternal;
    }
    reduction.reduction_table = table;
  }

  // The entries point at locals of this call, so the record pointers are valid only until it
  // returns.
  const int32_t output = white_print_mode_;
  struct Send {
    uint32_t id;
    bool valid;
    const void* record;
  } sends[] = {{kRukValueExtraInkOutput, true, &output},
               {kRukValueExtraInkAmounts, amounts_valid, &amounts},
               {kRukValueExtraInkReduction, reduction_valid, &reduction}};
  for (CEngineAdapter* adapter : {ruk_on_ ? engines_.ruk.get() : nullptr, dvn_on_ ? engines_.dvn.get() : nullptr}) {
    if (adapter == nullptr) continue;
    for (const Send& send : sends) {
      if (!send.valid) continue;
      // The first refusal ends the sending: records already accepted stay in force, and the
      // remaining records and engines get nothing.
      const int32_t e = adapter->SetValue(send.id, send.record);
      if (e == 0) continue;
      const int32_t detail = engines_.ruk != nullptr ? engines_.ruk->GetErrorInfo(nullptr) : 0;
      char text[128];
      resfile::SafeSnprintf(text, sizeof text, "HT: Halftone Module SetValue(%u) Error(%d:%d)\n",
                            send.id, e, detail);
      ReportError(text);
      return MapEngineResult(static_cast<uint32_t>(e));
    }
  }
  return kResultOk;
}

// ---- Comparisons ----------------------------------------------------------------

bool CHalftoneFront::HalftoneSettingsDiffer(const CHostParams& host) const {
  // Answers true when the kept halftone record no longer matches the host. Whatever cannot be read
  // or is missing counts as a difference, so doubt leads to new engines.
  const IMAGE_INFO* image = host.selected_image();
  const CONV_INFO* conv = host.selected_conversion();
  if (image == nullptr || conv == nullptr) return true;
  // The media type is compared with the parameter it was taken from.
  const uint32_t media_id = host.media_type_select() != 0 ? kHostMediaTypeAlt : kHostMediaType;
  // A mask of -1 compares the whole value. For the head bits only the low 16 bits count, so the
  // kept value is masked here and the host's value in the loop.
  struct Field {
    uint32_t id;
    int32_t kept;
    int32_t mask;
  } fields[] = {{kHostHeadResX, engines_.halftone.h_resolution, -1},
                {kHostHeadResY, engines_.halftone.v_resolution, -1},
                {media_id, engines_.halftone.media_type, -1},
                {kHostHtType, engines_.halftone.ht_type, -1},
                {kHostOutputType, engines_.halftone.output_type, -1},
                {kHostHeadBits, engines_.halftone.bit_per_color & 0xFFFF, 0xFFFF}};
  for (const Field& f : fields) {
    int32_t value = 0;
    bool present = false;
    if (ReadFirstInt(host, f.id, 0, &value, &present) != kResultOk || !present) {
      // BuildEngineRecords falls back to the normal media type when the alternate one is absent;
      // without the same step here, such a host would always seem changed.
      if (f.id == kHostMediaTypeAlt &&
          ReadFirstInt(host, kHostMediaType, 0, &value, &present) == kResultOk && present) {
        if (value != f.kept) return true;
        continue;
      }
      return true;
    }
    if ((value & f.mask) != f.kept) return true;
  }
  if (conv->color_reproduction != engines_.halftone.intent_type) return true;
  if (host.cmm_subtype_proper() != engines_.halftone.cm_sub_type) return true;
  if (image->image_res_x < 1) return true;
  int64_t e = 10;
  if (!KeepsInputResolution(ht_mode_)) {
    e = int64_t{engines_.halftone.h_resolution} * 10 / image->image_res_x;
    if (e == 5) e = -1;
  }
  // Both sides are ratios in tenths: 600 from 300 gives 20, and so does the kept 100 percent with
  // expansion 2, as 100 * 2 * 10 / 100. The kept head resolution can stand in for the host's
  // because the loop above found them equal.
  return e != int64_t{geometry_.scale_percent} * geometry_.h_expansion * 10 / 100;
}

bool CHalftoneFront::ImageSettingsDiffer(const CHostParams& host) {
  const IMAGE_INFO* image = host.selected_image();
  if (image == nullptr) return true;
  if (image->data_ch_num != geometry_.input_ch_num) return true;
  int32_t type = 0;
  // Asks with report off, so a mere comparison writes no error; an input type that cannot be
  // derived counts as changed.
  if (DeriveInputType(host, *image, &type, false) != kResultOk || type != engines_.image.input_type) {
    return true;
  }
  int64_t x = image->image_size_x;
  int32_t v_resolution = 0;
  if (image->image_res_x >= 1 &&
      ReadFirstInt(host, kHostHeadResY, 0, &v_resolution) == kResultOk &&
      int64_t{v_resolution} * 10 / image->image_res_x == 5) {
    x = (x + 1) / 2 * 2;
  }
  // One formula covers both cases of BuildEngineRecords, because the modes that keep the input
  // resolution have a percentage of 100.
  if (engines_.image.h_size_max != geometry_.scale_percent * x / 100) return true;
  if (engines_.image.element_size != 1) return true;
  const int32_t offset = image->data_type == kDataTypeNoEngine ? 1 : image->bytes_for_next_pixel;
  return engines_.image.pixel_offset != offset;
}

bool CHalftoneFront::ColourAdjustDiffers(const CHostParams& host) {
  // With both engines on, one record is enough for the comparison, since AdjustColor fills both
  // from the same host values.
  RUK_OPTION& option = dvn_on_ ? engines_.dvn_option : engines_.ruk_option;
  for (int i = 0; i < 7; ++i) {
    HostValue v;
    const uint32_t rc = host.Read(kColourAdjustIds[i], &v);
    if (rc != kResultOk) {
      ReportError("HT: color control parameter error\n");
      return true;
    }
    int32_t value = 0;
    if (!v.Present() || !v.FirstInt(&value)) {
      ReportError("HT: color control parameter error\n");
      // A missing adjustment is reported but is no difference by itself, whereas ReadColourAdjust
      // would refuse it; a failed read counts as a difference.
      continue;
    }
    if (value != *ColourAdjustWord(&option, i)) return true;
  }
  return false;
}

bool CHalftoneFront::ColourControlDiffers(const CHostParams& host) const {
  for (int c = 0; c < kColourControlIds; ++c) {
    HostValue v;
    // A failed read ends the comparison as unchanged, and an absent control is passed over, so
    // removing a control does not ask for new engines.
    if (host.Read(kColourControlHostIds[c], &v) != kResultOk) return false;
    if (!v.Present()) continue;
    if (v.count != colour_counts_[c]) return true;
    const std::vector<int32_t>& kept = colour_values_[c];
    if (c == kIntentType || c == kIntentChange) {
      int32_t value = 0;
      v.FirstInt(&value);
      // Only the low byte decides: 0x102 and 2 count as equal, and the kept -1 compares as 255.
      if (kept.empty() || (value & 0xFF) != (kept[0] & 0xFF)) return true;
      continue;
    }
    for (uint32_t i = 0; i < v.count && i < kept.size(); ++i) {
      int32_t value = 0;
      v.IntAt(i, &value);
      if (value != kept[i]) return true;
    }
  }
  return false;
}

bool CHalftoneFront::SpotTableDiffers(const CHostParams& host) const {
  HostValue v;
  // No table in the new record counts as unchanged, even if one was kept.
  if (host.Read(kHostUserSpecColor, &v) != kResultOk || !v.Present()) return false;
  // The equal-length test also bounds the memcmp below, which reads spot_blob_.size() bytes from
  // both sides.
  if (!have_spot_ || v.element_size != 1 || v.count != spot_blob_.size()) return true;
  return std::memcmp(v.data, spot_blob_.data(), spot_blob_.size()) != 0;
}

}  // namespace vorn::ht
