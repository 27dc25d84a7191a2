// The first-generation engine's resource parsers over arbitrary bytes, one
// target per format (RUK_FUZZ_FORMAT picks it). Each parsed table is read
// through its accessors, so that what the parser accepted is also read
// inside the input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/engine_memory.h"
#include "halftone/ruk/tables/dot_level_table.h"
#include "halftone/ruk/tables/level_curves.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/ruk/tables/table_set.h"

using namespace vorn::ht;

namespace {

using vorn::fuzzing::Allocate;
using vorn::fuzzing::Release;

// The case is fixed by RUK_FUZZ_FORMAT, so one build exercises one parser. A null result means the
// input was refused and the reads are skipped. Nothing is freed here: the caller destroys the pool
// once this returns.
void ReadBack(RUK_MEM_POOL* pool, RUK_RESOURCE r) {
  switch (RUK_FUZZ_FORMAT) {
    case 0:
      ParseInfoTable(r, pool);
      break;
    case 1:
      if (RUK_COLOUR_TABLE* t = ParseColourTable(r, pool); t != nullptr) {
        uint8_t node[256];
        uint16_t row[256];
        const int32_t g = GetClutGridSize(t);
        // The colour grid's size also bounds the mlut, egry and abwp row indexes, so those rows
        // are asked for without regard to their own chunks' sizes. What lands in node and row is
        // never looked at.
        for (int32_t i = 0; i < g; ++i) {
          LookupClut3(t, i, i, i, kClutAll, 0, node);
          LookupClut4(t, i, i, i, i, kClutAll, 0, node);
          CopyMlutRow(t, i, node);
          CopyEgryRow(t, i, kClutAll, 0, row);
          CopyAbwpRow(t, i, row);
        }
        int32_t a[3][6], b[3][6];
        GetConversionVectors(t, a, b);
      }
      break;
    case 2:
      if (RUK_SMB_TABLE* t = ParseSmbTable(r, pool); t != nullptr) {
        for (int32_t i = 0; i < t->inkCount; ++i) {
          const int32_t code = t->codes[i];
          // Asks for the last row and last column, the furthest entry the table claims to hold. A
          // length or count of 0 would turn into index -1.
          GetSmbEntry(t, code, GetSmbRowLength(t, code) - 1, GetSmbColumnCount(t, code) - 1);
        }
        LoadLevelTableSet(t, 0, BuildInkSet(1, 2, 0, pool), pool);
      }
      break;
    case 3:
      if (RUK_INK_SEGMENTS* t = ParseInkSegments(r, pool); t != nullptr) {
        // Codes 0 to 23 are all tried, whether or not the parsed table has them.
        for (int32_t code = 0; code < 24; ++code) GetInkSegmentValue(t, code, 0, 128);
      }
      break;
    case 4:
      if (RUK_DOT_VALUES* t = ParseDotValues(r, pool); t != nullptr) {
        RUK_INK_SET* inks = BuildInkSet(1, 2, 0, pool);
        const RUK_RESOURCE block = FindDotEntry(t, 1, 2, "M", "0");
        RUK_DOT_VALUE_LIST out{};
        ReadDotValues(&out, block, 1, 1, 2, inks);
      }
      break;
    case 5:
      if (GRID_TABLE* g = LoadScreenResource(r, pool); g != nullptr) {
        GetGridValue(g, g->width - 1, g->height - 1);
        GetNibbleEntry(g, g->cellCount - 1, g->cellValueBits - 1);
      }
      break;
    case 6:
      if (RUK_SCREEN_INFO* s = LoadScreenInfo(r, BuildInkSet(1, 2, 0, pool), pool); s != nullptr) {
        GetScreenInfoValueA(s, 0, s->rows - 1, 255);
        GetScreenInfoValueB(s, 5, s->rows - 1, 255);
      }
      break;
    case 7:
      if (RUK_SCREEN_ID_TABLE* s = LoadScreenIdTable(r, pool); s != nullptr) {
        GetScreenId(s, s->sets - 1, s->entries - 1);
      }
      break;
    case 8: {
      // A curve resource over four inks of 256 rows whose totals rise.
      RUK_INK_SET* inks = BuildInkSet(1, 2, 0, pool);
      static uint32_t amounts[256 * 3];
      // Only the first of the three columns is filled; the others stay zero from static storage.
      // Row v therefore totals 16 * v, rising from 0 to 4080, and all four tables share this
      // array.
      for (uint32_t v = 0; v < 256; ++v) amounts[3 * v] = 16 * v;
      DOT_LEVEL_SET set{};
      for (int p = 0; p < 4; ++p) set.tables[p] = DOT_LEVEL_TABLE{256, 3, {1, 2, 3}, amounts, 0};
      if (LEVEL_CURVES* c = CreateCurveObject(&set, r.data, r.size, nullptr, inks, pool)) {
        std::vector<uint32_t> out(256 * 3);
        ResampleLevelRows(out.data(), c, 1);
      }
      break;
    }
    case 9: {
      RUK_COUNTED_BYTES counted{};
      // Here 0 means success, unlike the parsers above that return a pointer.
      if (ParseCountedHeader(r.data, r.size, &counted) == 0) {
        GetByteEntry(&counted, counted.count - 1);
        AllZeroBytes(&counted);
      }
      RUK_BYTE_TABLE table{};
      // The row copy below runs whatever became of this header; a table whose rows stay 0 is asked
      // for row -1.
      ParseByteTableHeader(&table, r.data, r.size);
      int32_t row[16];
      CopyTableRow(&table, table.rows - 1, row);
      break;
    }
    default:
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that a read past the input is caught.
  std::vector<uint8_t> copy(data, data + size);
  RUK_MEM_POOL* pool = PoolCreate(&Allocate, &Release, nullptr);
  if (pool == nullptr) return 0;
  // An empty input is passed as a null pointer with size 0.
  ReadBack(pool, RUK_RESOURCE{copy.empty() ? nullptr : copy.data(), copy.size()});
  PoolDestroy(pool);
  // The process goes on to the next input, so an error code left by this one must not carry over.
  SetErrorCode(0);
  return 0;
}
