// The profile reader against an independent reader (Little CMS 2) on the
// real profiles of the Debian packages icc-profiles-free, colord-data and
// libgs-common, and on made profiles with the colour-table types those
// packages lack.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <lcms2_plugin.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "halftone/colour/icc/icc_profile.h"
#include "halftone/colour/icc/icc_tag_decoders.h"
#include "tests/colour/icc_test_support.h"
#include "tools/fixtures/icc_builder.h"

namespace vorn::colour {
namespace {

using testing::Decoded;
using testing::DecodeTag;
using testing::OpenBytes;
using testing::PackageProfiles;
using testing::ReadFile;
using testing::ProfilePtr;

// Each byte is widened to 32 bits before its shift, because a byte of 0x80 or more moved up by 24
// as a plain int would run into the sign bit.
uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
// Reading through uint8_t keeps a plain char above 0x7F from being sign-extended and smearing ones
// over the higher bytes.
uint32_t Be32(const char* p) { return Be32(reinterpret_cast<const uint8_t*>(p)); }

// Ties the other reader's handle to a scope, so the early returns in CompareProfile close it too.
// The handle is null when the library refuses the bytes; callers test h before they use it.
struct LcmsProfile {
  explicit LcmsProfile(const std::vector<uint8_t>& bytes)
      : h(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()))) {}
  ~LcmsProfile() {
    if (h != nullptr) cmsCloseProfile(h);
  }
  cmsHPROFILE h;
};

// ---- Curves, texts and tables in one comparable form ---------------------------

struct Curve {
  int type = 0;  // parametric type as the other reader numbers it (1..5), 0 for a table
  std::vector<double> params;
  std::vector<uint16_t> table;
  bool operator==(const Curve&) const = default;
};

// GoogleTest finds this by argument lookup when a comparison fails. It prints sizes only, since a
// table can run to thousands of entries.
void PrintTo(const Curve& c, std::ostream* os) {
  *os << "type " << c.type << " params " << c.params.size() << " table " << c.table.size();
}

// Turns a decoded curv or para record into a Curve. The signature at the head of the record picks
// the layout, so the caller may pass either kind without saying which.
Curve OurCurve(const void* record) {
  Curve c;
  const auto* head = static_cast<const CMM_TAG_HEAD*>(record);
  if (std::memcmp(head->signature, "curv", 4) == 0) {
    const auto* r = static_cast<const CMM_TAG_CURV*>(record);
    // The entry count decides what a curv means. No entries is the identity, written as gamma 1.0,
    // and a single entry is a gamma in 8.8 fixed point, so 0x01C0 gives 448 / 256 = 1.75. Both
    // become parametric type 1 because the other reader reports them that way; from two entries on
    // it is a sampled table.
    if (r->count == 0) {
      c.type = 1;
      c.params = {1.0};
    } else if (r->count == 1) {
      c.type = 1;
      c.params = {r->entries[0] / 256.0};
    } else {
      c.table.assign(r->entries, r->entries + r->count);
    }
  } else {
    const auto* r = static_cast<const CMM_TAG_PARA*>(record);
    // Parameter counts by function type 0 to 4. The other reader numbers the same functions from
    // 1, hence the + 1 below: function 3 becomes type 4 with 5 parameters. A functionType above 4
    // would index past this array.
    static constexpr int kCounts[] = {1, 3, 4, 5, 7};
    c.type = static_cast<int>(r->functionType) + 1;
    for (int k = 0; k < kCounts[r->functionType]; ++k) c.params.push_back(CmmFixedValue(r->params[k]));
  }
  return c;
}

Curve TheirCurve(const cmsToneCurve* t) {
  Curve c;
  c.type = cmsGetToneCurveParametricType(t);
  if (c.type != 0) {
    // Indexed by the library's own type number, so slot 0 is only a filler: type 0 is a table and
    // takes the other branch. Only this many leading parameters belong to the function, and
    // copying more would break the equality with OurCurve.
    static constexpr int kCounts[] = {0, 1, 3, 4, 5, 7};
    const double* p = cmsGetToneCurveParams(t);
    c.params.assign(p, p + kCounts[c.type]);
  } else {
    const cmsUInt16Number* v = cmsGetToneCurveEstimatedTable(t);
    c.table.assign(v, v + cmsGetToneCurveEstimatedTableEntries(t));
  }
  return c;
}

// One processing element of a colour table.
struct Stage {
  char kind = 0;  // 'c' curves, 'm' matrix, 't' table
  std::vector<Curve> curves;
  std::vector<double> matrix;  // 9 coefficients, then the offsets when present
  std::vector<uint32_t> grid;
  uint32_t inputs = 0, outputs = 0;
  std::vector<uint16_t> values;
  bool operator==(const Stage&) const = default;
};

void PrintTo(const Stage& s, std::ostream* os) {
  *os << "stage " << s.kind << " curves " << s.curves.size() << " matrix " << s.matrix.size() << " grid "
      << s.grid.size() << " values " << s.values.size();
}

// Walks the library's linked list of stages from first to last and copies each into a Stage. The
// data pointers belong to the pipeline, which is why everything is copied out.
std::vector<Stage> TheirStages(const cmsPipeline* lut) {
  std::vector<Stage> stages;
  for (cmsStage* s = cmsPipelineGetPtrToFirstStage(lut); s != nullptr; s = cmsStageNext(s)) {
    Stage st;
    st.inputs = cmsStageInputChannels(s);
    st.outputs = cmsStageOutputChannels(s);
    switch (cmsStageType(s)) {
      case cmsSigCurveSetElemType: {
        st.kind = 'c';
        const auto* d = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(s));
        for (cmsUInt32Number k = 0; k < d->nCurves; ++k) st.curves.push_back(TheirCurve(d->TheCurves[k]));
        break;
      }
      case cmsSigMatrixElemType: {
        st.kind = 'm';
        const auto* d = static_cast<const _cmsStageMatrixData*>(cmsStageData(s));
        st.matrix.assign(d->Double, d->Double + st.inputs * st.outputs);
        // Offsets are appended only when the stage has them. A matrix from lut8 or lut16 therefore
        // has 9 numbers and one from lutAtoB or lutBtoA has 12, matching what LutStages and
        // LutAbStages build.
        if (d->Offset != nullptr) st.matrix.insert(st.matrix.end(), d->Offset, d->Offset + st.outputs);
        break;
      }
      case cmsSigCLutElemType: {
        st.kind = 't';
        const auto* d = static_cast<const _cmsStageCLutData*>(cmsStageData(s));
        st.grid.assign(d->Params->nSamples, d->Params->nSamples + st.inputs);
        // Tab is a union of 16-bit and float tables; the 16-bit member is the one read here, and
        // nEntries counts single values, not grid nodes.
        st.values.assign(d->Tab.T, d->Tab.T + d->nEntries);
        break;
      }
      default:
        // An element of another type stays in the list under a kind that LutStages and LutAbStages
        // never produce, so it makes the comparison fail instead of vanishing.
        st.kind = '?';
    }
    stages.push_back(st);
  }
  return stages;
}

// In a 3x3 matrix stored row by row the diagonal sits at indices 0, 4 and 8, the multiples of 4.
// The comparison is exact.
bool IsIdentity(const CMM_FIXED* m) {
  for (int k = 0; k < 9; ++k) {
    if (CmmFixedValue(m[k]) != (k % 4 == 0 ? 1.0 : 0.0)) return false;
  }
  return true;
}

// lut16 and lut8: the other reader keeps the matrix only for three inputs
// and when it is not the identity; 8-bit values become v x 257.
template <class Rec, class T>
std::vector<Stage> LutStages(const Rec* r, uint32_t in_entries, uint32_t out_entries, uint32_t scale) {
  std::vector<Stage> stages;
  const uint32_t i = r->inputs, o = r->outputs;
  if (i == 3 && !IsIdentity(r->matrix)) {
    Stage m;
    m.kind = 'm';
    m.inputs = m.outputs = 3;
    for (const CMM_FIXED& f : r->matrix) m.matrix.push_back(CmmFixedValue(f));
    stages.push_back(m);
  }
  // The decoded record interleaves the channels, while a Stage wants one whole curve per channel.
  // With 3 channels, entry 2 of channel 1 is data[2 * 3 + 1], index 7.
  const auto tables = [&](const T* data, uint32_t channels, uint32_t entries) {
    Stage s;
    s.kind = 'c';
    s.inputs = s.outputs = channels;
    for (uint32_t c = 0; c < channels; ++c) {
      Curve curve;
      for (uint32_t k = 0; k < entries; ++k) curve.table.push_back(static_cast<uint16_t>(data[k * channels + c] * scale));
      s.curves.push_back(curve);
    }
    return s;
  };
  stages.push_back(tables(r->inputTables, i, in_entries));
  Stage t;
  t.kind = 't';
  t.inputs = i;
  t.outputs = o;
  // The grid has the same number of points on each axis, so the node count is gridPoints to the
  // power of the inputs: 3 points and 4 inputs give 81 nodes, and with 3 outputs 243 values. The
  // 64-bit product leaves room for large grids with many inputs.
  uint64_t nodes = 1;
  for (uint32_t k = 0; k < i; ++k) {
    t.grid.push_back(r->gridPoints);
    nodes *= r->gridPoints;
  }
  for (uint64_t k = 0; k < nodes * o; ++k) t.values.push_back(static_cast<uint16_t>(r->clut[k] * scale));
  stages.push_back(t);
  stages.push_back(tables(r->outputTables, o, out_entries));
  return stages;
}

// Builds the expected stages of a lutAtoB or lutBtoA record. elements[] is already in processing
// order, but what each slot holds depends on the direction, so a wrong a_to_b would read a matrix
// as a set of curves or the reverse.
std::vector<Stage> LutAbStages(const CMM_TAG_LUTAB* r, bool a_to_b) {
  std::vector<Stage> stages;
  const uint32_t i = r->inputs, o = r->outputs;
  // Processing order of the five parts, with the curve counts.
  struct Slot {
    char kind;
    uint32_t count;  // curves, or CLUT inputs
  };
  // Curve counts follow the channels at that point of the chain. From A to B the colour table
  // comes second, so the M and B curves number o; from B to A it comes fourth, so the B and M
  // curves number i and only the A curves number o. The count is used for curve slots alone.
  const Slot ab[5] = {{'c', i}, {'t', i}, {'c', o}, {'m', 0}, {'c', o}};
  const Slot ba[5] = {{'c', i}, {'m', 0}, {'c', i}, {'t', i}, {'c', o}};
  const Slot* slots = a_to_b ? ab : ba;
  for (int k = 0; k < 5; ++k) {
    const void* e = r->elements[k];
    // A part the tag leaves out is a null slot and yields no stage, just as the other reader's
    // pipeline has none for it.
    if (e == nullptr) continue;
    Stage s;
    s.kind = slots[k].kind;
    if (s.kind == 'c') {
      s.inputs = s.outputs = slots[k].count;
      // A curve slot points to an array of record pointers, one per channel, and each record may
      // be a curv or a para, which OurCurve sorts out.
      const auto* const* set = static_cast<const void* const*>(e);
      for (uint32_t j = 0; j < slots[k].count; ++j) s.curves.push_back(OurCurve(set[j]));
    } else if (s.kind == 'm') {
      s.inputs = s.outputs = 3;
      const auto* m = static_cast<const CMM_LUT_MATRIX*>(e);
      // The matrix is kept here even when it is the identity, unlike in LutStages, and its three
      // offsets are always added, since the other reader inserts a full 12-number stage for these
      // types.
      for (const CMM_FIXED& f : m->matrix) s.matrix.push_back(CmmFixedValue(f));
      for (const CMM_FIXED& f : m->offsets) s.matrix.push_back(CmmFixedValue(f));
    } else {
      const auto* c = static_cast<const CMM_LUT_CLUT*>(e);
      s.inputs = i;
      s.outputs = o;
      // Each axis has its own point count here, so the nodes are the product of them all: a 2x3x4
      // grid has 24 nodes and, with 3 outputs, 72 values.
      uint64_t nodes = 1;
      for (uint32_t d = 0; d < i; ++d) {
        s.grid.push_back(c->gridPoints[d]);
        nodes *= c->gridPoints[d];
      }
      for (uint64_t v = 0; v < nodes * o; ++v) {
        s.values.push_back(c->precision == 1 ? static_cast<uint16_t>(CmmClutEntries8(c)[v] * 257)
                                             : CmmClutEntries16(c)[v]);
      }
    }
    stages.push_back(s);
  }
  return stages;
}

// The library is asked twice, first with no buffer for the size and then for the text. The size
// includes the terminator, so the result is cut at the first NUL to compare equal with a string
// bounded by strnlen.
std::string MluAscii(const cmsMLU* mlu) {
  const cmsUInt32Number n = cmsMLUgetASCII(mlu, cmsNoLanguage, cmsNoCountry, nullptr, 0);
  std::string s(n, '\0');
  cmsMLUgetASCII(mlu, cmsNoLanguage, cmsNoCountry, s.data(), n);
  return s.substr(0, s.find('\0'));
}

// ---- Comparing one tag -------------------------------------------------------------

// Compares a decoded tag with the other reader's view of the same tag;
// false when this type is not among the compared ones.
bool CompareTag(cmsHPROFILE h, cmsTagSignature sig, const Decoded& d) {
  const CMM_DECODED_TAG* tag = d.tag();
  const void* rec = CmmTagRecord(tag);
  // The library looks the tag up by signature and keeps ownership of the returned object, so
  // nothing is freed here. Its real type follows the tag, which is why each case casts to its own.
  // On null the cases break out to the failure at the end.
  void* theirs = cmsReadTag(h, sig);
  switch (tag->tagType) {
    case kTagCurv:
    case kTagPara:
      if (theirs == nullptr) break;
      EXPECT_EQ(OurCurve(rec), TheirCurve(static_cast<const cmsToneCurve*>(theirs)));
      return true;
    case kTagXyz: {
      if (theirs == nullptr) break;
      const auto* r = static_cast<const CMM_TAG_XYZ*>(rec);
      const auto* t = static_cast<const cmsCIEXYZ*>(theirs);
      // The data starts with 8 bytes of type signature and reserved space, then 12 bytes per XYZ
      // triple, so a 20-byte tag must give a count of 1. The other reader returns a single triple,
      // which leaves only the first to compare.
      EXPECT_EQ(r->count, (d.raw.size() - 8) / 12);
      EXPECT_EQ(CmmFixedValue(r->values[0].X), t->X);
      EXPECT_EQ(CmmFixedValue(r->values[0].Y), t->Y);
      EXPECT_EQ(CmmFixedValue(r->values[0].Z), t->Z);
      return true;
    }
    case kTagText: {
      if (theirs == nullptr) break;
      const auto* r = static_cast<const CMM_TAG_TEXT*>(rec);
      // strnlen keeps the read inside the record when the text has no terminator, and drops
      // whatever follows a terminator when it has one.
      EXPECT_EQ(std::string(r->text, strnlen(r->text, r->count)), MluAscii(static_cast<const cmsMLU*>(theirs)));
      return true;
    }
    case kTagDesc: {
      if (theirs == nullptr) break;
      const auto* r = static_cast<const CMM_TAG_DESC*>(rec);
      EXPECT_EQ(std::string(r->ascii, strnlen(r->ascii, r->asciiCount)), MluAscii(static_cast<const cmsMLU*>(theirs)));
      return true;
    }
    case kTagMluc: {
      if (theirs == nullptr) break;
      const auto* r = static_cast<const CMM_TAG_MLUC*>(rec);
      const auto* mlu = static_cast<const cmsMLU*>(theirs);
      EXPECT_EQ(r->count, cmsMLUtranslationsCount(mlu));
      // Counts how often each language and country pair occurs, so that the text comparison below
      // can leave out pairs that are not unique.
      std::map<std::pair<uint16_t, uint16_t>, int> seen;
      for (uint32_t j = 0; j < r->count; ++j) ++seen[{r->entries[j]->language, r->entries[j]->country}];
      for (uint32_t j = 0; j < r->count && j < cmsMLUtranslationsCount(mlu); ++j) {
        const CMM_MLUC_ENTRY* e = r->entries[j];
        char lang[3] = {}, country[3] = {};
        EXPECT_TRUE(cmsMLUtranslationsCodes(mlu, j, lang, country));
        // The two letters are packed with the first in the high byte, so "en" is 0x656E. Going
        // through uint8_t stops a char above 0x7F from setting the upper bits.
        EXPECT_EQ(e->language, static_cast<uint16_t>(static_cast<uint8_t>(lang[0]) << 8 | static_cast<uint8_t>(lang[1])));
        EXPECT_EQ(e->country,
                  static_cast<uint16_t>(static_cast<uint8_t>(country[0]) << 8 | static_cast<uint8_t>(country[1])));
        if (seen[{e->language, e->country}] != 1) continue;  // a lookup by codes finds only the first
        const cmsUInt32Number bytes = cmsMLUgetWide(mlu, lang, country, nullptr, 0);
        // The library reports the size in bytes. One extra zeroed element guarantees that the loop
        // below meets a terminator.
        std::vector<wchar_t> wide(bytes / sizeof(wchar_t) + 1, 0);
        cmsMLUgetWide(mlu, lang, country, wide.data(), bytes);
        // length is in bytes and the text in 16-bit units, hence the half. Both sides are widened
        // to 32 bits so that the width of wchar_t does not matter, and trailing zeros are dropped
        // because the other text ends at its first zero.
        std::vector<uint32_t> ours(e->text, e->text + e->length / 2);
        while (!ours.empty() && ours.back() == 0) ours.pop_back();
        std::vector<uint32_t> them;
        for (wchar_t c : wide) {
          if (c == 0) break;
          them.push_back(static_cast<uint32_t>(c));
        }
        EXPECT_EQ(ours, them) << "entry " << j;
      }
      return true;
    }
    case kTagSf32: {
      if (theirs == nullptr) break;
      const auto* r = static_cast<const CMM_TAG_SF32*>(rec);
      const auto* t = static_cast<const double*>(theirs);
      EXPECT_GE(r->count, 9u);
      // The other reader hands back nine doubles for this type. The check above does not stop the
      // test, so the loop tests the count again rather than read past a short record.
      for (uint32_t k = 0; k < 9 && k < r->count; ++k) EXPECT_EQ(CmmFixedValue(r->values[k]), t[k]) << k;
      return true;
    }
    case kTagChrm: {
      if (theirs == nullptr) break;
      const auto* r = static_cast<const CMM_TAG_CHRM*>(rec);
      const auto* t = static_cast<const cmsCIExyYTRIPLE*>(theirs);
      EXPECT_EQ(r->channels, 3);
      const cmsCIExyY* primaries[3] = {&t->Red, &t->Green, &t->Blue};
      for (int c = 0; c < 3 && c < r->channels; ++c) {
        EXPECT_EQ(CmmUFixedValue(r->points[c].x), primaries[c]->x);
        EXPECT_EQ(CmmUFixedValue(r->points[c].y), primaries[c]->y);
      }
      return true;
    }
    case kTagMft2: {
      if (theirs == nullptr) break;
      const auto* r = static_cast<const CMM_TAG_MFT2*>(rec);
      EXPECT_EQ(r->inputs, cmsPipelineInputChannels(static_cast<const cmsPipeline*>(theirs)));
      EXPECT_EQ(r->outputs, cmsPipelineOutputChannels(static_cast<const cmsPipeline*>(theirs)));
      // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
      // between the template arguments.
      EXPECT_EQ((LutStages<CMM_TAG_MFT2, uint16_t>(r, r->inputEntries, r->outputEntries, 1)),
                TheirStages(static_cast<const cmsPipeline*>(theirs)));
      return true;
    }
    case kTagMft1: {
      if (theirs == nullptr) break;
      const auto* r = static_cast<const CMM_TAG_MFT1*>(rec);
      EXPECT_EQ((LutStages<CMM_TAG_MFT1, uint8_t>(r, 256, 256, 257)),
                TheirStages(static_cast<const cmsPipeline*>(theirs)));
      return true;
    }
    case kTagMab:
    case kTagMba: {
      if (theirs == nullptr) break;
      const auto* r = static_cast<const CMM_TAG_LUTAB*>(rec);
      EXPECT_EQ(r->inputs, cmsPipelineInputChannels(static_cast<const cmsPipeline*>(theirs)));
      EXPECT_EQ(r->outputs, cmsPipelineOutputChannels(static_cast<const cmsPipeline*>(theirs)));
      EXPECT_EQ(LutAbStages(r, tag->tagType == kTagMab), TheirStages(static_cast<const cmsPipeline*>(theirs)));
      return true;
    }
    default:
      return false;
  }
  // Reached only through the breaks above, when our decoder read the tag and the library returned
  // null. It returns true because the failure is already reported; false would mean that the type
  // is not compared at all.
  ADD_FAILURE() << "the other reader does not read tag " << std::hex << sig << " of a compared type";
  return true;
}

// Types both readers read; a tag of one of them must be compared.
bool ComparedType(uint32_t type) {
  switch (type) {
    case kTagCurv: case kTagPara: case kTagXyz: case kTagText: case kTagDesc: case kTagMluc:
    case kTagSf32: case kTagChrm: case kTagMft2: case kTagMft1: case kTagMab: case kTagMba:
      return true;
    default:
      return false;
  }
}

// Opens the bytes with both readers and compares header, tag list and tags.
// Returns the number of tags compared.
int CompareProfile(const std::vector<uint8_t>& bytes, const std::string& name) {
  SCOPED_TRACE(name);
  ProfilePtr ours;
  if (OpenBytes(bytes, &ours) != kIccOk) {
    ADD_FAILURE() << "not opened";
    return 0;
  }
  LcmsProfile theirs(bytes);
  if (theirs.h == nullptr) {
    ADD_FAILURE() << "the other reader cannot open it";
    return 0;
  }
  cmsHPROFILE h = theirs.h;

  CMM_PROFILE_HEADER hd{};
  EXPECT_EQ(IccReadHeader(ours.get(), &hd), kIccOk);
  const uint8_t* raw = bytes.data();
  // Fields the other reader reports.
  EXPECT_EQ(Be32(hd.deviceClass), static_cast<uint32_t>(cmsGetDeviceClass(h)));
  EXPECT_EQ(Be32(hd.colourSpace), static_cast<uint32_t>(cmsGetColorSpace(h)));
  EXPECT_EQ(Be32(hd.connectionSpace), static_cast<uint32_t>(cmsGetPCS(h)));
  const cmsUInt32Number version = cmsGetEncodedICCversion(h);
  // The library gives the version bytes in file order at the top of the word, so 4.3 is
  // 0x04300000. The four checks expect the decoded header to hold each byte with its halves
  // exchanged: versionMajor 0x40 and versionMinor 0x03 in this example.
  EXPECT_EQ((hd.versionMajor >> 4) & 0xF, (version >> 24) & 0xF) << "major version";
  EXPECT_EQ(hd.versionMajor & 0xF, (version >> 28) & 0xF);
  EXPECT_EQ(hd.versionMinor & 0xF, (version >> 20) & 0xF) << "minor version";
  EXPECT_EQ((hd.versionMinor >> 4) & 0xF, (version >> 16) & 0xF) << "bug-fix version";
  uint32_t image_version;
  // The opened profile's header image is expected to hold the version as a 32-bit number in the
  // machine's own byte order, with the two version bytes in the low half: 0x00000430 for 4.3.
  std::memcpy(&image_version, ours->headerImage + 8, 4);
  EXPECT_EQ(image_version, version >> 16);
  uint32_t flags = hd.flagValue;
  // Puts the flag word back together from its two decoded parts. flagBits 0 to 7 go to bits 24 to
  // 31 and flagBits 8 to 15 to bits 16 to 23, so the two upper bytes are filled in the order they
  // have in the file; the rest comes from flagValue.
  for (int i = 0; i < 16; ++i) flags |= hd.flagBits[i] << (i < 8 ? 24 + i : 16 + i - 8);
  EXPECT_EQ(flags, cmsGetHeaderFlags(h));
  EXPECT_EQ(Be32(hd.manufacturer), cmsGetHeaderManufacturer(h));
  EXPECT_EQ(Be32(hd.model), cmsGetHeaderModel(h));
  EXPECT_EQ(Be32(hd.creator), cmsGetHeaderCreator(h));
  cmsUInt64Number attributes = 0;
  cmsGetHeaderAttributes(h, &attributes);
  EXPECT_EQ(uint64_t{Be32(hd.attributes)} << 32 | Be32(hd.attributes + 4), attributes);
  uint8_t intent[4];
  std::memcpy(intent, hd.renderingIntent, 4);
  EXPECT_EQ(Be32(intent), cmsGetHeaderRenderingIntent(h));
  std::tm when{};
  if (cmsGetHeaderCreationDateTime(h, &when)) {
    // std::tm counts years from 1900 and months from 0, while the header holds the calendar
    // numbers.
    EXPECT_EQ(hd.date[0], when.tm_year + 1900);
    EXPECT_EQ(hd.date[1], when.tm_mon + 1);
    EXPECT_EQ(hd.date[2], when.tm_mday);
    EXPECT_EQ(hd.date[3], when.tm_hour);
    EXPECT_EQ(hd.date[4], when.tm_min);
    EXPECT_EQ(hd.date[5], when.tm_sec);
  }
  cmsUInt8Number id[16];
  cmsGetHeaderProfileID(h, id);
  EXPECT_EQ(0, std::memcmp(hd.profileId, id, 16));
  // Fields it does not report, against the file's bytes.
  EXPECT_EQ(hd.size, Be32(raw));
  EXPECT_EQ(0, std::memcmp(hd.cmm, raw + 4, 4));
  EXPECT_EQ(0, std::memcmp(hd.fileSignature, "acsp", 4));
  EXPECT_EQ(0, std::memcmp(hd.platform, raw + 40, 4));
  // Rebuilds the file's 16.16 word from its parts. The integer part is signed, so it passes
  // through uint16_t to keep a negative value from filling the high bits; 1.0 becomes 0x00010000.
  EXPECT_EQ(uint32_t(static_cast<uint16_t>(hd.illuminant.X.integer)) << 16 | hd.illuminant.X.fraction, Be32(raw + 68));
  EXPECT_EQ(uint32_t(static_cast<uint16_t>(hd.illuminant.Y.integer)) << 16 | hd.illuminant.Y.fraction, Be32(raw + 72));
  EXPECT_EQ(uint32_t(static_cast<uint16_t>(hd.illuminant.Z.integer)) << 16 | hd.illuminant.Z.fraction, Be32(raw + 76));
  EXPECT_EQ(0, std::memcmp(hd.reserved, raw + 100, 28));

  uint32_t count = 0;
  EXPECT_EQ(IccGetTagCount(ours.get(), &count), kIccOk);
  EXPECT_EQ(count, static_cast<uint32_t>(cmsGetTagCount(h)));
  int compared = 0;
  for (uint32_t i = 0; i < count; ++i) {
    CMM_TAG_INFO info{};
    EXPECT_EQ(IccGetTagInfo(ours.get(), static_cast<int32_t>(i), &info), kIccOk);
    const auto sig = static_cast<cmsTagSignature>(Be32(info.signature));
    SCOPED_TRACE(std::string(info.signature, 4));
    EXPECT_EQ(sig, cmsGetTagSignature(h, i));
    // With no buffer the library only returns the tag's size in bytes, so this checks the tag
    // table entry apart from any decoding.
    EXPECT_EQ(info.dataSize, cmsReadRawTag(h, sig, nullptr, 0));
    const Decoded d = DecodeTag(ours.get(), static_cast<int32_t>(i));
    EXPECT_EQ(d.read, kIccOk);
    if (d.size == 0) continue;  // a type the decoders do not know
    EXPECT_EQ(d.decode, kIccOk);
    if (CompareTag(h, sig, d)) ++compared;
    else EXPECT_FALSE(ComparedType(d.tag()->tagType));
  }
  return compared;
}

// ---- Real profiles ---------------------------------------------------------------

TEST(IccOracle, EveryPackageProfileOpensOrIsRefusedAndReadsAsTheOtherReaderReadsIt) {
  cmsSetLogErrorHandler(nullptr);
  const std::vector<std::string> files = PackageProfiles();
  if (files.empty()) GTEST_SKIP() << "none of the profile packages is installed";
  int opened = 0, refused = 0, tags = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    std::vector<uint8_t> bytes = ReadFile(path);
    // 128 bytes of header and 4 of tag count are the least a profile can have. The header offsets
    // read here and in CompareProfile rely on it.
    ASSERT_GE(bytes.size(), 132u);
    // Opened from the file as well as from memory, with the same result.
    PROFILE_LOCATION file{kProfileInFile, path.c_str(), 0};
    CMM_PROFILE* from_file = nullptr;
    const int32_t r_file = IccOpenProfile(&file, &from_file);
    ProfilePtr from_memory;
    const int32_t r = OpenBytes(bytes, &from_memory);
    EXPECT_EQ(r_file, r);
    if (from_file != nullptr && from_memory) {
      EXPECT_EQ(0, std::memcmp(from_file->headerImage, from_memory->headerImage, 128));
    }
    // The file-opened profile is held by a raw pointer, so it is closed by hand, after the
    // comparison that reads its header image.
    IccCloseProfile(from_file);

    if (std::memcmp(bytes.data() + 12, "nmcl", 4) == 0) {
      // Named-colour profiles are refused at opening; their tags are read
      // all the same from a copy whose class says monitor.
      EXPECT_EQ(r, kIccErrRefused);
      ++refused;
      // Changes the device class at offset 12 in the local copy only, and only after the refusal
      // has been checked, since CompareProfile opens these same bytes again with both readers.
      std::memcpy(bytes.data() + 12, "mntr", 4);
    } else {
      EXPECT_EQ(r, kIccOk);
      ++opened;
    }
    tags += CompareProfile(bytes, path);
  }
  std::printf("%d profiles opened, %d refused, %d tags compared\n", opened, refused, tags);
  // Without this the test would pass even if no tag had been compared in any profile.
  EXPECT_GT(tags, 0);
}

// ---- Made profiles with the colour-table types the packages lack ------------------

std::vector<uint8_t> Ramp(size_t n, uint32_t top = 65535) {
  std::vector<uint16_t> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<uint16_t>(k * top / (n - 1));
  return fixtures::IccCurv(v);
}

TEST(IccOracle, LutAtoBAndBtoAWithEveryPartReadAsTheOtherReaderReadsThem) {
  cmsSetLogErrorHandler(nullptr);
  using fixtures::IccLutAb;
  // A to B: three A curves of each kind, a 2x3x4 colour table of 16-bit
  // values, M curves, a matrix with offsets, B curves.
  IccLutAb ab;
  ab.a_to_b = true;
  ab.inputs = 3;
  ab.outputs = 3;
  // The three A curves take the three paths through OurCurve: a sampled table, parametric function
  // 3 and a lone gamma entry of 1.75. With functions 0 to 2 in the M curves and 4 in the B curves,
  // each parametric form appears once.
  ab.a_curves = {Ramp(17), fixtures::IccPara(3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}),
                 fixtures::IccCurv({0x01C0})};
  IccLutAb::Clut c16;
  c16.grid = {2, 3, 4};
  c16.precision = 2;
  // One value per node and output, 72 in all. The cast wraps at 65536, so k = 24 gives 65551 -
  // 65536 = 15, but the odd step keeps all the values different and a swapped axis or channel
  // shows up.
  for (int k = 0; k < 2 * 3 * 4 * 3; ++k) c16.values.push_back(static_cast<uint16_t>(k * 2731 + 7));
  ab.clut = c16;
  ab.m_curves = {fixtures::IccPara(0, {1.8}), fixtures::IccPara(1, {2.2, 1.1, -0.1}),
                 fixtures::IccPara(2, {2.0, 0.9, 0.1, 0.05})};
  ab.matrix = std::array<double, 12>{0.4361, 0.3851, 0.1431, 0.2225, 0.7169, 0.0606, 0.0139, 0.0971, 0.7141,
                                     0.01, -0.02, 0.03};
  ab.b_curves = {fixtures::IccPara(4, {2.4, 0.94, 0.06, 0.08, 0.04, 0.01, 0.02}), fixtures::IccCurv({}), Ramp(2)};

  // B to A: B curves, matrix, M curves, an 8-bit 3x3x3 table to four outputs,
  // A curves.
  IccLutAb ba;
  ba.a_to_b = false;
  ba.inputs = 3;
  ba.outputs = 4;
  ba.b_curves = {Ramp(3), Ramp(4), Ramp(5)};
  // An identity matrix with zero offsets must still appear as a stage for this type, so
  // LutAbStages and the other reader have to agree on keeping it.
  ba.matrix = std::array<double, 12>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  ba.m_curves = {fixtures::IccCurv({0x0100}), fixtures::IccCurv({0x0200}), fixtures::IccCurv({0x0300})};
  IccLutAb::Clut c8;
  c8.grid = {3, 3, 3};
  c8.precision = 1;
  for (int k = 0; k < 27 * 4; ++k) c8.values.push_back(static_cast<uint16_t>((k * 37) & 0xFF));
  ba.clut = c8;
  // One curve per output, each of a different length, so curves attached to the wrong channel
  // cannot compare equal.
  ba.a_curves = {Ramp(6), Ramp(7), Ramp(8), Ramp(9)};

  // Only B curves.
  IccLutAb b_only;
  b_only.inputs = b_only.outputs = 3;
  b_only.b_curves = {Ramp(2), Ramp(2), Ramp(2)};

  const std::vector<uint8_t> bytes = fixtures::IccProfileBuilder()
                                         .Version(0x04, 0x30)
                                         .DeviceClass("prtr")
                                         .ColourSpace("CMYK")
                                         .ConnectionSpace("Lab ")
                                         .Tag("A2B0", fixtures::IccLutAbBytes(ab))
                                         .Tag("B2A0", fixtures::IccLutAbBytes(ba))
                                         .Tag("A2B1", fixtures::IccLutAbBytes(b_only))
                                         .Tag("wtpt", fixtures::IccXyz({{0.9642, 1.0, 0.8249}}))
                                         .Build();
  // Four is the number of tags built above; a smaller result means that a tag was skipped and not
  // compared.
  EXPECT_EQ(CompareProfile(bytes, "made lutAtoB/lutBtoA profile"), 4);
}

TEST(IccOracle, LutWithFourInputsAndUnequalTablesReadsAsTheOtherReaderReadsIt) {
  cmsSetLogErrorHandler(nullptr);
  fixtures::IccLut lut16;
  lut16.inputs = 4;
  lut16.outputs = 3;
  lut16.grid = 3;
  // Different input and output entry counts expose a reader that uses one length for both tables.
  // With four inputs no matrix stage is expected on either side.
  lut16.input_entries = 5;
  lut16.output_entries = 7;
  for (int k = 0; k < 4 * 5; ++k) lut16.input_tables.push_back(static_cast<uint16_t>(k * 3001));
  for (int k = 0; k < 81 * 3; ++k) lut16.clut.push_back(static_cast<uint16_t>(k * 269 + 1));
  for (int k = 0; k < 3 * 7; ++k) lut16.output_tables.push_back(static_cast<uint16_t>(65535 - k * 1777));

  fixtures::IccLut lut8;
  lut8.inputs = 3;
  lut8.outputs = 4;
  lut8.grid = 2;
  // Three inputs and a matrix other than the identity make the matrix stage appear. The
  // coefficients are multiples of 1/8, so 16.16 fixed point holds them exactly.
  lut8.matrix = {1.5, 0.25, -0.25, 0, 1, 0, 0.125, 0, 0.75};
  // The tables are filled one channel after the other, each shifted by 40 against the last and
  // wrapped at 256, so channel 2 holds 24 at entry 200. Mixing up channels and entries would
  // therefore change the curves.
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 256; ++k) lut8.input_tables.push_back(static_cast<uint16_t>((k + 40 * c) & 0xFF));
  for (int k = 0; k < 8 * 4; ++k) lut8.clut.push_back(static_cast<uint16_t>(k * 8));
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 256; ++k) lut8.output_tables.push_back(static_cast<uint16_t>(255 - k));

  const std::vector<uint8_t> bytes = fixtures::IccProfileBuilder()
                                         .DeviceClass("prtr")
                                         .ColourSpace("CMYK")
                                         .ConnectionSpace("XYZ ")
                                         .Tag("A2B0", fixtures::IccLut16(lut16))
                                         .Tag("B2A0", fixtures::IccLut8(lut8))
                                         .Build();
  EXPECT_EQ(CompareProfile(bytes, "made lut16/lut8 profile"), 2);
}

}  // namespace
}  // namespace vorn::colour
