/*
 * Builds the in-memory weave resource for one job out of a single binary block, keeping only the
 * records that match the job's unit and paper source. TX_ResourceCreate fetches the block, Parse
 * checks the header and allocates the target blocks and tables, and Parser then walks the sections
 * strictly in stream order. Widths, counts and flags read early decide how later bytes are read,
 * so two reads cannot be swapped. The first failure travels up as an error code, and
 * TX_ResourceDestroy frees whatever had been built by then. Once built, the resource lends its
 * blocks through the Get functions and gives its tables away through the Take functions.
 */
#include "weave/engine/tx_resource.h"

#include <bit>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "weave/engine/tx_pattern_codes.h"
#include "weave/engine/tx_res_read.h"

namespace vorn::tx {

namespace {

using codec::ByteCursor;

// Leaves the enclosing function with the code of the first step that does not return 0. The
// do-while makes it a single statement, so it can stand as the unbraced body of an if.
#define TX_TRY(expr)                      \
  do {                                    \
    if (const int32_t rc_ = (expr); rc_) { \
      return rc_;                         \
    }                                     \
  } while (0)

// Turns the cursor's yes or no into a result code. The type of v picks the TxRead overload and so
// the number of bytes consumed: changing the type of a field that is read directly shifts
// everything after it in the stream.
template <class T>
int32_t Get(ByteCursor& in, T* v) {
  return TxRead(in, v) ? kResOk : kResErrShort;
}

// A u16 that a 16-bit signed field of the blocks must hold.
int32_t GetCount16(ByteCursor& in, int16_t* v) {
  uint16_t u = 0;
  TX_TRY(Get(in, &u));
  // A stored 40000 would turn into -25536 in the cast, so anything above 32767 is refused.
  if (u > INT16_MAX) return kResErrValue;
  *v = static_cast<int16_t>(u);
  return kResOk;
}

// ---- Freeing ---------------------------------------------------------------------

void FreePattern(const TX_SERVICE& s, TX_WEAVE_PATTERN& p) {
  // Arrays the pattern never received, such as p_mask_no without a mask flag or p_window without
  // windows, are still NULL here, so the service's free has to accept NULL.
  s.free(p.p_feed);
  s.free(p.p_nozzle_range);
  s.free(p.p_group);
  s.free(p.p_sub);
  s.free(p.p_mask_no);
  s.free(p.p_window);
}

// The patterns' own arrays go first, because they are only reachable through p_pattern, which is
// itself in the list freed at the end.
void FreeMode(const TX_SERVICE& s, TX_WEAVE_MODE& m) {
  if (m.p_pattern != nullptr) {
    for (int32_t i = 0; i < m.pattern_num; ++i) FreePattern(s, m.p_pattern[i]);
  }
  void* lists[] = {m.p_pattern,      m.p_l,          m.p_marked_codes, m.p_marked_indices, m.p_a_length,
                   m.p_a_relative,   m.p_a_value,    m.p_a_bottom_start, m.p_a_window_select, m.p_b_length,
                   m.p_b_relative,   m.p_b_value,    m.p_b_switch_start, m.p_c_length,      m.p_c_value,
                   m.p_c_lower_start};
  for (void* p : lists) s.free(p);
}

// Frees nested arrays before the arrays of records that point to them. The loops trust the counts,
// which the parser sets only after the matching array exists; records not yet read are
// zero-filled, so a half-read block can be freed too.
void FreeCore(const TX_SERVICE& s, TX_CORE_BLOCK* c) {
  if (c == nullptr) return;
  if (c->items != nullptr) {
    for (int32_t i = 0; i < c->item_count; ++i) {
      s.free(c->items[i].values);
      s.free(c->items[i].record_a);
      s.free(c->items[i].record_b);
      s.free(c->items[i].record_c);
    }
  }
  if (c->v_records != nullptr) {
    for (int32_t i = 0; i < c->count_v; ++i) s.free(c->v_records[i].data);
  }
  if (c->w_records != nullptr) {
    for (int32_t i = 0; i < c->count_w; ++i) {
      s.free(c->w_records[i].data);
      s.free(c->w_records[i].list_p);
      s.free(c->w_records[i].list_q);
      s.free(c->w_records[i].values);
    }
  }
  if (c->record_e != nullptr) {
    s.free(c->record_e->list);
    s.free(c->record_e->grid);
  }
  if (c->record_f != nullptr) s.free(c->record_f->bytes);
  if (c->record_g != nullptr) s.free(c->record_g->data);
  if (c->record_h != nullptr) s.free(c->record_h->list);
  // This call must leave the extra_tables structure itself alone, since it is freed with the owned
  // list below.
  if (c->extra_tables != nullptr) TX_ExtraTablesFree(c->extra_tables, &s);
  // Two pointers of the core block are missing from this list on purpose: chip_layout points into
  // the logic block, and record_i is shared with it. FreeLogic deals with both, and adding them
  // here would free them twice.
  void* owned[] = {c->items,       c->array_a,     c->array_b,         c->array_c,         c->array_d,
                   c->array_e,     c->v_records,   c->w_records,       c->array_h,         c->array_i,
                   c->list_r,      c->record_e,    c->record_f,        c->record_g,        c->record_h,
                   c->eight_bytes, c->chip_inks,   c->byte_pair_list1, c->byte_pair_list2, c->j_values,
                   c->chip_bytes,  c->extra_tables};
  for (void* p : owned) s.free(p);
  s.free(c);
}

void FreeLogic(const TX_SERVICE& s, TX_LOGIC_BLOCK* l) {
  if (l == nullptr) return;
  if (l->modes != nullptr) {
    for (int32_t i = 0; i < l->mode_count; ++i) FreeMode(s, l->modes[i]);
  }
  if (l->record_i != nullptr) {
    s.free(l->record_i->list1);
    s.free(l->record_i->list2);
    s.free(l->record_i->list3);
  }
  // The chip layout is embedded in the logic block, so only its three arrays are listed. record_i
  // is freed here for both blocks.
  void* owned[] = {l->ink_list,  l->modes,     l->chip_layout.nozzles, l->chip_layout.overlaps,
                   l->chip_layout.row_kinds, l->ink_values, l->record_i};
  for (void* p : owned) s.free(p);
  s.free(l);
}

void FreeCmd(const TX_SERVICE& s, TX_CMD_SETTINGS* c) {
  if (c == nullptr) return;
  if (c->colourMap != nullptr) {
    // The settings hold the map as const, but CommandSection allocated it as a writable object, so
    // casting the const away to free its parts is valid.
    auto* map = const_cast<TX_COLOUR_MAP*>(c->colourMap);
    s.free(map->keys);
    s.free(map->values);
    s.free(map);
  }
  s.free(c);
}

// ---- Parser ------------------------------------------------------------------------

struct Parser {
  const TX_SERVICE& s;
  TX_RESOURCE* r;
  int32_t major = 0;
  int32_t minor = 0;
  int32_t sources = 0;       // S: set bits 0 to 4 of source_mask
  int32_t source_index = 0;  // s*: the job's source among them
  // Bits 0 to 3 tell which mode slots have a key in the stream; bits 1 to 3 also decide whether
  // some words of the unit record are present.
  uint16_t mode_mask = 0;
  TX_MODE_KEY keys[4] = {};  // the distinct mode keys of the job's source
  int32_t key_count = 0;

  // True when the resource's version is at least a.b. Fields that were added or widened in a later
  // version are read behind this test.
  bool V(int32_t a, int32_t b) const { return TX_VersionAtLeast(major, minor, a, b); }
  TX_CORE_BLOCK& core() { return *r->core; }
  TX_LOGIC_BLOCK& logic() { return *r->logic; }
  TX_CHIP_LAYOUT& layout() { return r->logic->chip_layout; }

  // Entry s* of a per-source array of S values.
  template <class T>
  int32_t PerSource(ByteCursor& in, T* out) {
    // All S values are read even though one is kept, so the cursor ends behind the array whichever
    // source the job uses.
    for (int32_t i = 0; i < sources; ++i) {
      T v{};
      TX_TRY(Get(in, &v));
      if (i == source_index) *out = v;
    }
    return kResOk;
  }

  // An id of the unit and command sections: u32 from 1.2 on, u8 before.
  int32_t GetId(ByteCursor& in, uint32_t* id) {
    if (V(1, 2)) return Get(in, id);
    uint8_t b = 0;
    TX_TRY(Get(in, &b));
    *id = b;
    return kResOk;
  }

  // The record of a section of K ids, K sizes and K records whose id is the
  // job's unit: a cursor over it, and `in` moved past all K records.
  int32_t SelectRecord(ByteCursor& in, int32_t missing_code, ByteCursor* record) {
    uint16_t k = 0;
    TX_TRY(Get(in, &k));
    // The first matching id wins, yet the loop reads on to the end, because the sizes start only
    // after the last id.
    int32_t selected = -1;
    for (int32_t i = 0; i < k; ++i) {
      uint32_t id = 0;
      TX_TRY(GetId(in, &id));
      if (selected < 0 && id == r->identifier->unit_no) selected = i;
    }
    if (selected < 0) return missing_code;
    // With sizes 10, 20 and 30 and the second record selected, start becomes 10, size 20 and total
    // 60: the record cursor covers base + 10 to base + 30, and `in` continues at base + 60. The
    // sums are 64-bit because up to 65535 sizes of 32 bits each are added.
    uint64_t start = 0, total = 0, size = 0;
    for (int32_t i = 0; i < k; ++i) {
      uint32_t n = 0;
      TX_TRY(Get(in, &n));
      if (i == selected) {
        start = total;
        size = n;
      }
      total += n;
    }
    const uint64_t base = in.position();
    // Checking the extent of all K records first keeps the casts to size_t below within the
    // block's size.
    if (!codec::RangeInside(base, total, in.size())) return kResErrShort;
    if (!in.Sub(static_cast<size_t>(base + start), static_cast<size_t>(size), record)) return kResErrShort;
    return in.Seek(static_cast<size_t>(base + total)) ? kResOk : kResErrShort;
  }

  // Allocates the extra tables on first use, since either the common section or the unit record
  // may be the first to need them. Returns NULL when allocation fails, and the callers turn that
  // into kResErrAllocExtra.
  TX_EXTRA_TABLES* Extra() {
    if (core().extra_tables == nullptr) core().extra_tables = TxAllocArray<TX_EXTRA_TABLES>(s, 1);
    return core().extra_tables;
  }

  // Body calls the section readers. Unit goes on to Items and UnitRecords, which ends with
  // ModeKeys, while ModeTable calls Mode for each distinct key and Mode calls Pattern.
  int32_t Common(ByteCursor& in);
  int32_t CommonArrays(ByteCursor& in, uint16_t presence);
  int32_t BytePairs(ByteCursor& in);
  int32_t UnitSection(ByteCursor& in);
  int32_t Unit(ByteCursor& in);
  int32_t Items(ByteCursor& in, int16_t count);
  int32_t UnitRecords(ByteCursor& in, uint32_t flags);
  int32_t ModeKeys(ByteCursor& in);
  int32_t ModeTable(ByteCursor& in);
  int32_t Mode(ByteCursor& in, TX_WEAVE_MODE& m);
  int32_t Pattern(ByteCursor& in, uint32_t mode_flags, TX_WEAVE_PATTERN& p);
  int32_t CommandSection(ByteCursor& in);
  int32_t Body(ByteCursor& in);
};

int32_t Parser::Common(ByteCursor& in) {
  uint16_t base_resolution = 0, options = 0, presence = 0, top = 0, bottom = 0;
  int16_t chip_count = 0, row_count = 0;
  TX_TRY(Get(in, &base_resolution));
  TX_TRY(Get(in, &logic().page_length_units));
  TX_TRY(GetCount16(in, &chip_count));
  TX_TRY(GetCount16(in, &row_count));
  TX_TRY(Get(in, &top));
  TX_TRY(Get(in, &bottom));
  // Before 1.3 there is no options word. It stays 0, and the tables configured below get all their
  // option flags off.
  if (V(1, 3)) TX_TRY(Get(in, &options));
  // The base resolution divides every off-area distance.
  if (base_resolution == 0 || base_resolution > INT16_MAX) return kResErrValue;
  core().base_resolution = logic().base_resolution = static_cast<int16_t>(base_resolution);
  TX_CHIP_LAYOUT& l = layout();
  l.chip_count = chip_count;
  l.row_count = row_count;
  // Read unsigned but kept signed, so a stored 65535 becomes -1.
  l.offarea_top_units = static_cast<int16_t>(top);
  l.offarea_bottom_units = static_cast<int16_t>(bottom);

  // The three tables are configured for every version, and before any of their data: the chip and
  // row counts set here precede the reads that follow from 1.3 on.
  TX_TRY(TX_RowTableAConfigure(r->row_table_a, row_count, options & 0x08, options & 0x10));
  TX_TRY(TX_RowTableBConfigure(r->row_table_b, chip_count, row_count, options & 0x20));
  TX_TRY(TX_RowMaskConfigure(r->row_mask, row_count, options & 0x20));

  TX_TRY(Get(in, &presence));
  // Twelve bytes after the presence word are passed over unread; the nozzle counts start behind
  // them.
  if (!in.Skip(12)) return kResErrShort;
  TX_TRY(TxReadArray(in, s, chip_count, &l.nozzles, kResErrAllocNozzles));
  // Overlaps lie between neighbouring chips, so there is one fewer than chips. Without the test a
  // head of 0 chips would ask for -1 entries, which TxReadArray answers with an error.
  if (chip_count > 1) TX_TRY(TxReadArray(in, s, chip_count - 1, &l.overlaps, kResErrAllocOverlaps));
  TX_TRY(TxReadArray(in, s, row_count, &l.row_kinds, kResErrAllocRowKinds));
  if (V(1, 3)) {
    TX_TRY(TX_RowTableAReadScale(r->row_table_a, in));
    TX_TRY(TX_RowTableAReadValues(r->row_table_a, in));
    TX_TRY(TX_RowTableBReadKinds(r->row_table_b, in));
    int16_t n = 0;
    uint8_t flag = 0;
    // The row mask uses the same row kinds as table B. They are stored once, so they are copied
    // across after table B has read them.
    const int16_t* kinds = TX_RowTableBGetKinds(r->row_table_b, &n, &flag);
    TX_RowMaskCopyKinds(r->row_mask, kinds, n, flag);
  }
  TX_TRY(CommonArrays(in, presence));
  if (presence & 0x400) {
    TX_EXTRA_TABLES* extra = Extra();
    if (extra == nullptr) return kResErrAllocExtra;
    TX_TRY(TX_ExtraTableReadA(kExtraGrid, extra, in, V(1, 4), &s));
  }
  return kResOk;
}

int32_t Parser::CommonArrays(ByteCursor& in, uint16_t presence) {
  // Bit 15 cancels bits 3, 4 and 6, so counts d, e and i are not read and their arrays stay NULL.
  // A presence of 0x8049 becomes 0x8001, which leaves count_a alone.
  if (presence & 0x8000) presence &= static_cast<uint16_t>(~(0x08 | 0x10 | 0x40));
  TX_CORE_BLOCK& c = core();
  int16_t* counts[] = {&c.count_a, &c.count_b, &c.count_c, &c.count_d, &c.count_e,
                       &c.count_v, &c.count_w, &c.count_h, &c.count_i};
  // Paired by index with counts[], in the order the counts are stored: v and w come before h and i
  // although their bits are higher. A count whose bit is clear keeps the 0 of the zero-filled
  // block.
  const int bits[] = {0, 1, 2, 3, 4, 8, 9, 5, 6};
  for (size_t i = 0; i < std::size(bits); ++i) {
    if (presence & (1u << bits[i])) TX_TRY(Get(in, counts[i]));
  }
  // What a count reserves is freed with the block, so each count is kept
  // only once its array exists.
  const int32_t code = kResErrAllocCommon;
  TX_TRY(TxReadArray(in, s, c.count_a, &c.array_a, code));
  TX_TRY(TxReadArray(in, s, c.count_b, &c.array_b, code));
  TX_TRY(TxReadArray(in, s, c.count_c, &c.array_c, code));
  TX_TRY(TxReadArray(in, s, c.count_d, &c.array_d, code));
  TX_TRY(TxReadArray(in, s, c.count_e, &c.array_e, code));

  const int16_t nv = c.count_v;
  c.count_v = 0;
  if (nv < 0) return code;
  if (nv > 0) {
    // At least two bytes are needed per record, so a count the rest of the block cannot hold is
    // refused before memory is reserved for it.
    if (!TxFits(in, nv, 2)) return kResErrShort;
    c.v_records = TxAllocArray<TX_V_RECORD>(s, nv);
    if (c.v_records == nullptr) return code;
    c.count_v = nv;
  }
  for (int32_t i = 0; i < nv; ++i) {
    TX_V_RECORD& v = c.v_records[i];
    TX_TRY(Get(in, &v.width));
    TX_TRY(Get(in, &v.height));
    TX_TRY(TxReadArray(in, s, int32_t{v.width} * v.height, &v.data, code));
  }

  const int16_t nw = c.count_w;
  c.count_w = 0;
  if (nw < 0) return code;
  if (nw > 0) {
    if (!TxFits(in, nw, 3)) return kResErrShort;
    c.w_records = TxAllocArray<TX_W_RECORD>(s, nw);
    if (c.w_records == nullptr) return code;
    c.count_w = nw;
  }
  for (int32_t i = 0; i < nw; ++i) {
    TX_W_RECORD& w = c.w_records[i];
    uint32_t flags = 0;
    // Without the flags word, before 1.4, flags stays 0 and none of the three optional lists is
    // read.
    if (V(1, 4)) TX_TRY(Get(in, &flags));
    TX_TRY(Get(in, &w.width));
    TX_TRY(Get(in, &w.length));
    // Width and length are signed in the products.
    const int32_t width = static_cast<int8_t>(w.width);
    // A width byte of 0xFF counts as -1: with a length of 5 the product is -5, which TxReadArray
    // refuses with the allocation code.
    TX_TRY(TxReadArray(in, s, width * w.length, &w.data, code));
    if (flags & 1) TX_TRY(TxReadArray(in, s, w.length, &w.list_p, code));
    if (flags & 2) TX_TRY(TxReadArray(in, s, w.length, &w.list_q, code));
    if (flags & 4) {
      TX_TRY(Get(in, &w.value_count));
      TX_TRY(TxReadArray(in, s, w.value_count, &w.values, code));
    }
  }
  TX_TRY(TxReadArray(in, s, c.count_h, &c.array_h, code));
  TX_TRY(TxReadArray(in, s, c.count_i, &c.array_i, code));
  return kResOk;
}

int32_t Parser::BytePairs(ByteCursor& in) {
  TX_CORE_BLOCK& c = core();
  TX_TRY(GetCount16(in, &c.byte_pair_count));
  // The two lists are stored one after the other, not interleaved, and share one count.
  TX_TRY(TxReadArray(in, s, c.byte_pair_count, &c.byte_pair_list1, kResErrAllocBytePairs));
  return TxReadArray(in, s, c.byte_pair_count, &c.byte_pair_list2, kResErrAllocBytePairs);
}

int32_t Parser::UnitSection(ByteCursor& in) {
  // Four bytes in front of the id list are not used.
  if (!in.Skip(4)) return kResErrShort;
  ByteCursor record;
  TX_TRY(SelectRecord(in, kResErrNoUnit, &record));
  TX_TRY(Unit(record));
  // The selected record's own size is not consulted by its fields: they must
  // fill it exactly.
  return record.at_end() ? kResOk : kResErrShort;
}

int32_t Parser::Items(ByteCursor& in, int16_t count) {
  TX_CORE_BLOCK& c = core();
  if (count < 0) return kResErrAllocItems;
  if (count == 0) return kResOk;
  if (!TxFits(in, count, 4)) return kResErrShort;
  c.items = TxAllocArray<TX_CORE_ITEM>(s, count);
  if (c.items == nullptr) return kResErrAllocItems;
  // Set as soon as the zero-filled array exists, so that a failure in a later item still lets
  // FreeCore release the items already read.
  c.item_count = count;
  for (int32_t i = 0; i < count; ++i) {
    TX_CORE_ITEM& it = c.items[i];
    TX_TRY(Get(in, &it.flags));
    TX_TRY(Get(in, &it.count));
    // Bits 2, 3, 9 and 14 each mean that the item carries no value list. Bits 9 and 14 bring a
    // record of their own further down.
    if ((it.flags & 0x420C) == 0 && it.count > 0) {
      TX_TRY(TxReadArray(in, s, it.count, &it.values, kResErrAllocItems));
    }
    // The three records are independent and always follow in this order: an item with flags 0x4240
    // reads a, then b, then c.
    if (it.flags & 0x40) {
      it.record_a = TxAllocArray<TX_ITEM_RECORD_A>(s, 1);
      if (it.record_a == nullptr) return kResErrAllocItems;
      TX_TRY(Get(in, &it.record_a->a));
      TX_TRY(Get(in, &it.record_a->b));
      TX_TRY(Get(in, &it.record_a->c));
    }
    if (it.flags & 0x4000) {
      it.record_b = TxAllocArray<TX_ITEM_RECORD_B>(s, 1);
      if (it.record_b == nullptr) return kResErrAllocItems;
      TX_TRY(Get(in, &it.record_b->a));
      TX_TRY(Get(in, &it.record_b->b));
      TX_TRY(Get(in, &it.record_b->c));
    }
    if (it.flags & 0x200) {
      it.record_c = TxAllocArray<TX_ITEM_RECORD_C>(s, 1);
      if (it.record_c == nullptr) return kResErrAllocRecordC;
      TX_TRY(Get(in, &it.record_c->a));
      // The second field of record c was a single byte before 1.7, so it is read at that width and
      // widened.
      if (V(1, 7)) {
        TX_TRY(Get(in, &it.record_c->b));
      } else {
        uint8_t b = 0;
        TX_TRY(Get(in, &b));
        it.record_c->b = b;
      }
    }
  }
  return kResOk;
}

int32_t Parser::Unit(ByteCursor& in) {
  TX_CORE_BLOCK& c = core();
  TX_LOGIC_BLOCK& l = logic();
  int16_t item_count = 0, ink_count = 0;
  uint16_t source_mask = 0;
  TX_TRY(Get(in, &c.unit_bits));
  TX_TRY(Get(in, &c.line_resolution));
  TX_TRY(Get(in, &c.dot_bits));
  TX_TRY(Get(in, &c.cycle_passes));
  TX_TRY(Get(in, &c.expand_bits));
  TX_TRY(Get(in, &l.logic_flags));
  TX_TRY(Get(in, &item_count));
  TX_TRY(Get(in, &c.list_r_length));
  TX_TRY(Get(in, &ink_count));
  TX_TRY(Get(in, &source_mask));
  TX_TRY(Get(in, &mode_mask));
  TX_TRY(Get(in, &c.j_factor));
  // The nozzle table and the engine's ink lists hold 32 inks.
  if (ink_count > kTableListCapacity) return kResErrValue;
  // The core and logic blocks each keep their own copy of values both need, and the raster block
  // gets three of them as well.
  c.ink_count = l.ink_count = ink_count;
  l.line_resolution = c.line_resolution;
  l.cycle_passes = c.cycle_passes;
  r->raster->unit_bits = c.unit_bits;
  r->raster->dot_bits = c.dot_bits;
  r->raster->expand_bits = c.expand_bits;

  // Only sources 0 to 4 exist. Testing p first also keeps the shift within the width of the type.
  const uint32_t p = r->identifier->paper_source;
  if (p > 4 || (source_mask & (1u << p)) == 0) return kResErrSource;
  sources = std::popcount(static_cast<unsigned>(source_mask & 0x1F));
  // Counts the sources stored ahead of the job's own. With source_mask 0x16 (sources 1, 2 and 4)
  // and p = 2, sources is 3 and the mask below bit 2 leaves only bit 1, so source_index is 1.
  source_index = std::popcount(static_cast<unsigned>(source_mask & ((1u << p) - 1)));

  TX_TRY(Items(in, item_count));
  TX_TRY(TxReadArray(in, s, c.list_r_length, &c.list_r, kResErrAllocListR));
  // These words take up space in the stream only when their mode bits are set, so the tests must
  // match what was written.
  if (mode_mask & 0x8) TX_TRY(Get(in, &l.tail_length));
  if (mode_mask & 0x6) {
    TX_TRY(Get(in, &c.mode_words[0]));
    TX_TRY(Get(in, &c.mode_words[1]));
  }
  // The stream holds one signed byte per source. PerSource takes its read width from its argument,
  // hence the local variable.
  int8_t layout_kind = 0;
  uint32_t flags = 0;
  TX_TRY(PerSource(in, &l.start_offset));
  TX_TRY(PerSource(in, &layout_kind));
  TX_TRY(PerSource(in, &c.word_a));
  TX_TRY(PerSource(in, &c.word_b));
  TX_TRY(PerSource(in, &l.layer_value));
  TX_TRY(PerSource(in, &l.head_select));
  TX_TRY(PerSource(in, &flags));
  l.layout_kind = layout_kind;
  r->source_flags = c.source_flags = l.source_flags = flags;
  l.correction_enabled = (flags >> 12) & 1;
  // Bits 16, 17 and 18 are used twice: here they switch the table features on or off, and in
  // UnitRecords they tell whether the matching data follows in the stream.
  TX_TableSetEnabled(r->nozzle_table, (flags >> 16) & 1);
  // A negative count fails where the ink bytes are read (2018).
  TX_TRY(TX_NozzleTableSetInkCount(r->nozzle_table, ink_count < 0 ? 0 : ink_count));
  TX_TableSetEnabled(r->offset_list, (flags >> 17) & 1);
  TX_RowMaskSetSelectorFlag(r->row_mask, (flags >> 18) & 1);
  return UnitRecords(in, flags);
}

int32_t Parser::UnitRecords(ByteCursor& in, uint32_t flags) {
  TX_CORE_BLOCK& c = core();
  TX_LOGIC_BLOCK& l = logic();
  TX_CHIP_LAYOUT& lay = layout();
  const int16_t ink_count = c.ink_count;

  // Ink bytes: one chip's with bit 9 (record G), else every chip's.
  const int32_t ink_bytes = (flags & 0x200) ? ink_count : int32_t{lay.chip_count} * ink_count;
  TX_TRY(TxReadArray(in, s, ink_bytes, &c.chip_inks, kResErrAllocInks));
  // Still needed after the read above: with 0 chips the product is 0, so a negative ink count
  // would pass unnoticed.
  if (ink_count < 0) return kResErrAllocInks;
  if (ink_count > 0) {
    l.ink_list = TxAllocArray<uint8_t>(s, ink_count);
    if (l.ink_list == nullptr) return kResErrAllocInks;
    // The first chip's inks (none when the head has no chip).
    const int32_t n = ink_bytes < ink_count ? ink_bytes : ink_count;
    if (n > 0) s.copy(l.ink_list, c.chip_inks, n);
  }
  // With bit 9 set the tables get their inks from record G further down instead.
  if (V(1, 3) && (flags & 0x200) == 0) {
    TX_TRY(TX_RowTableAInksFromChips(r->row_table_a, ink_bytes, c.chip_inks));
    TX_TRY(TX_RowTableBInksFromChips(r->row_table_b, ink_bytes, c.chip_inks));
    TX_TRY(TX_RowMaskInksFromChips(r->row_mask, ink_bytes, c.chip_inks));
  }
  TX_TRY(TxReadArray(in, s, ink_count, &l.ink_values, kResErrAllocInkValues));

  if (flags & 0x800) {
    TX_TRY(TxReadArray(in, s, 8, &c.eight_bytes, kResErrAllocEightBytes));
    l.eight_bytes_present = 1;
  }
  if (flags & 0x2000) {
    c.record_e = TxAllocArray<TX_RECORD_E>(s, 1);
    if (c.record_e == nullptr) return kResErrAllocRecordE;
    TX_RECORD_E& e = *c.record_e;
    TX_TRY(Get(in, &e.a));
    TX_TRY(Get(in, &e.b));
    TX_TRY(TxReadArray(in, s, e.b, &e.list, kResErrAllocRecordE));
    // For b = 300 and expand_bits = 128 the product 38400 wraps to -27136, and the comparison
    // below refuses it.
    const auto cells = static_cast<int16_t>(e.b * c.expand_bits);  // a 16-bit product
    // The horizontal positions read the table as b rows of expand_bits cells:
    // a product the count cannot hold would send them past the table.
    if (c.expand_bits > 0 && int32_t{e.b} * c.expand_bits != cells) return kResErrValue;
    TX_TRY(TxReadArray(in, s, cells, &e.grid, kResErrAllocRecordE));
  }
  if (flags & 0x400) {
    c.record_f = TxAllocArray<TX_RECORD_F>(s, 1);
    if (c.record_f == nullptr) return kResErrAllocRecordF;
    TX_RECORD_F& f = *c.record_f;
    TX_TRY(Get(in, &f.w0));
    TX_TRY(Get(in, &f.w1));
    TX_TRY(Get(in, &f.w2));
    TX_TRY(Get(in, &f.h0));
    TX_TRY(Get(in, &f.n));
    TX_TRY(TxReadArray(in, s, f.n, &f.bytes, kResErrAllocRecordF));
  }
  if (flags & 0x200) {
    c.record_g = TxAllocArray<TX_RECORD_G>(s, 1);
    if (c.record_g == nullptr) return kResErrAllocRecordG;
    TX_RECORD_G& g = *c.record_g;
    TX_TRY(Get(in, &g.b0));
    TX_TRY(Get(in, &g.k));
    // Multiplied in 64 bits, so that three large factors cannot wrap before the size is checked.
    TX_TRY(TxReadArray(in, s, int64_t{lay.chip_count} * ink_count * g.k, &g.data, kResErrAllocRecordG));
    // Each chip's nozzles and overlaps are k times as many.
    for (int32_t i = 0; i < lay.chip_count; ++i) {
      // Scales the layout in place, so it may happen only once per resource: with k = 2, a chip of
      // 320 nozzles becomes 640, while 20000 would give 40000 and is refused. The last chip has no
      // overlap after it and uses 0.
      const int32_t n = lay.nozzles[i] * int32_t{g.k};
      const int32_t o = i + 1 < lay.chip_count ? lay.overlaps[i] * int32_t{g.k} : 0;
      if (n < INT16_MIN || n > INT16_MAX || o < INT16_MIN || o > INT16_MAX) return kResErrValue;
      lay.nozzles[i] = static_cast<int16_t>(n);
      if (i + 1 < lay.chip_count) lay.overlaps[i] = static_cast<int16_t>(o);
    }
    if (V(1, 3)) {
      TX_TRY(TX_RowTableAInksFromRecord(r->row_table_a, ink_count, g.k, g.data));
      TX_TRY(TX_RowTableBInksFromRecord(r->row_table_b, ink_count, g.k, g.data));
      TX_TRY(TX_RowMaskInksFromRecord(r->row_mask, ink_count, g.k, g.data));
    }
  }
  if (flags & 0x100) {
    c.record_h = TxAllocArray<TX_RECORD_H>(s, 1);
    if (c.record_h == nullptr) return kResErrAllocRecordH;
    TX_RECORD_H& h = *c.record_h;
    TX_TRY(Get(in, &h.alt_line_resolution));
    TX_TRY(Get(in, &h.n));
    TX_TRY(TxReadArray(in, s, h.n, &h.list, kResErrAllocRecordH));
  }
  if (flags & 0x40) {
    // One record with two pointers to it. The logic block is the owner; the core block merely
    // refers to it.
    l.record_i = c.record_i = TxAllocArray<TX_RECORD_I>(s, 1);
    if (l.record_i == nullptr) return kResErrAllocRecordI;
    TX_RECORD_I& h = *l.record_i;
    TX_TRY(Get(in, &h.h0));
    TX_TRY(Get(in, &h.n));
    TX_TRY(TxReadArray(in, s, h.n, &h.list1, kResErrAllocRecordI));
    TX_TRY(TxReadArray(in, s, h.n, &h.list2, kResErrAllocRecordI));
    TX_TRY(TxReadArray(in, s, h.n, &h.list3, kResErrAllocRecordI));
  }
  if (flags & 0x10000) {
    // The read has to come before the three getters, which copy values of the table into the core
    // block.
    TX_TRY(TX_NozzleTableRead(r->nozzle_table, in, V(1, 3), V(1, 5)));
    c.nozzle_byte = TX_NozzleTableGetNozzleByte(r->nozzle_table);
    c.subst_flag = TX_NozzleTableGetSubstFlag(r->nozzle_table);
    c.nozzle_count = TX_NozzleTableGetNozzleCount(r->nozzle_table);
  }
  if (flags & 0x20000) TX_TRY(TX_OffsetListRead(r->offset_list, in));
  if (flags & 0x40000) TX_TRY(TX_RowMaskReadSelectors(r->row_mask, in));
  // The grid is stored ahead of the byte map, and the list keeps that order.
  for (const auto& [bit, kind] : {std::pair{0x80000u, kExtraGrid}, std::pair{0x200000u, kExtraByteMap}}) {
    if ((flags & bit) == 0) continue;
    TX_EXTRA_TABLES* extra = Extra();
    if (extra == nullptr) return kResErrAllocExtra;
    TX_TRY(TX_ExtraTableReadB(kind, extra, in, V(1, 4), &s));
  }
  // Without bit 5 the repeat is 2. layer_split_present tells a stored 2 from this default.
  l.layer_split_repeat = 2;
  if (flags & 0x20) {
    TX_TRY(Get(in, &l.layer_split_repeat));
    l.layer_split_present = 1;
  }
  if (flags & 0x80) {
    const int32_t layers = (flags & 0x40) ? l.record_i->n : ink_count;
    c.j_count = static_cast<int16_t>(layers * c.j_factor);  // a 16-bit product
  } else {
    // Without bit 7 there is one value per item, and j_factor from the unit header is overwritten.
    c.j_count = c.item_count;
    c.j_factor = c.item_count;
  }
  if (c.j_count > 0) TX_TRY(TxReadArray(in, s, c.j_count, &c.j_values, kResErrAllocJValues));
  TX_TRY(PerSource(in, &l.head_start));
  TX_TRY(PerSource(in, &l.head_arrangement));
  TX_TRY(PerSource(in, &l.first_line_offset));
  c.chip_count = lay.chip_count;
  TX_TRY(TxReadArray(in, s, lay.chip_count, &c.chip_bytes, kResErrAllocChipBytes));
  // The mode keys are the last part of the unit record; UnitSection then checks that nothing is
  // left over.
  return ModeKeys(in);
}

int32_t Parser::ModeKeys(ByteCursor& in) {
  const int32_t slots = std::popcount(static_cast<unsigned>(mode_mask & 0xF));
  const size_t key_bytes = V(1, 2) ? 8 : 4;
  TX_MODE_KEY slot_keys[4] = {};
  bool has_key[4] = {};
  for (int32_t src = 0; src < sources; ++src) {
    if (src != source_index) {
      // The keys of other sources are stepped over whole: with 3 slots and 8-byte keys, 24 bytes
      // for each source.
      if (!in.Skip(key_bytes * static_cast<size_t>(slots))) return kResErrShort;
      continue;
    }
    for (int32_t m = 0; m < 4; ++m) {
      if ((mode_mask & (1u << m)) == 0) continue;
      TX_MODE_KEY k{0, 0};
      TX_TRY(Get(in, &k.key_high));
      // Before 1.2 a key has only its high half. The low half stays 0 here and in ModeTable, so
      // the two still compare equal.
      if (V(1, 2)) TX_TRY(Get(in, &k.key_low));
      slot_keys[m] = k;
      // A key with all bits set in both halves marks a slot without a mode.
      has_key[m] = !(k.key_high == 0xFFFFFFFFu && k.key_low == 0xFFFFFFFFu);
    }
  }
  TX_LOGIC_BLOCK& l = logic();
  // Slots with the same key share one mode. Keys A, B, A and none give the distinct keys A and B
  // and the slot map 0, 1, 0, -1. The position of a key in keys[] is later the index of its mode
  // in logic().modes.
  for (int32_t m = 0; m < 4; ++m) {
    l.mode_slot_map[m] = -1;
    if (!has_key[m]) continue;
    int32_t i = 0;
    while (i < key_count &&
           !(keys[i].key_high == slot_keys[m].key_high && keys[i].key_low == slot_keys[m].key_low)) {
      ++i;
    }
    if (i == key_count) keys[key_count++] = slot_keys[m];
    l.mode_slot_map[m] = static_cast<int16_t>(i);
  }
  return key_count > 0 ? kResOk : kResErrNoModeKeys;
}

// Reads t keys, then t sizes, then the records themselves, and parses just the records of the
// job's distinct keys. They are parsed in key order, which may differ from their order in the
// stream.
int32_t Parser::ModeTable(ByteCursor& in) {
  uint16_t t = 0;
  TX_TRY(Get(in, &t));
  int32_t record_of[4] = {-1, -1, -1, -1};
  for (int32_t j = 0; j < t; ++j) {
    TX_MODE_KEY k{0, 0};
    TX_TRY(Get(in, &k.key_high));
    if (V(1, 2)) TX_TRY(Get(in, &k.key_low));
    // The last record of a key is its record.
    for (int32_t i = 0; i < key_count; ++i) {
      if (keys[i].key_high == k.key_high && keys[i].key_low == k.key_low) record_of[i] = j;
    }
  }
  // Every key the unit asks for must have a record, as the slot map already points at a mode for
  // it.
  for (int32_t i = 0; i < key_count; ++i) {
    if (record_of[i] < 0) return kResErrNoModeRecord;
  }
  uint64_t start[4] = {}, size[4] = {}, total = 0;
  for (int32_t j = 0; j < t; ++j) {
    uint32_t n = 0;
    TX_TRY(Get(in, &n));
    for (int32_t i = 0; i < key_count; ++i) {
      if (record_of[i] == j) {
        start[i] = total;
        size[i] = n;
      }
    }
    total += n;
  }
  const uint64_t base = in.position();
  if (!codec::RangeInside(base, total, in.size())) return kResErrShort;
  TX_LOGIC_BLOCK& l = logic();
  l.modes = TxAllocArray<TX_WEAVE_MODE>(s, key_count);
  if (l.modes == nullptr) return kResErrAllocModes;
  // Set before the modes are read, so that FreeLogic also reaches the modes completed before a
  // failure. The rest are zero-filled and have nothing to free.
  l.mode_count = static_cast<int16_t>(key_count);
  for (int32_t i = 0; i < key_count; ++i) {
    // Each mode reads through a cursor limited to its own record, so it cannot run into the next
    // one. Bytes left unread at its end are accepted, unlike in the unit record.
    ByteCursor record;
    if (!in.Sub(static_cast<size_t>(base + start[i]), static_cast<size_t>(size[i]), &record)) return kResErrShort;
    TX_TRY(Mode(record, l.modes[i]));
  }
  // Continues behind the whole table, however many of its records were parsed.
  return in.Seek(static_cast<size_t>(base + total)) ? kResOk : kResErrShort;
}

int32_t Parser::Pattern(ByteCursor& in, uint32_t mode_flags, TX_WEAVE_PATTERN& p) {
  TX_TRY(Get(in, &p.code));
  TX_TRY(Get(in, &p.first_position));
  TX_TRY(Get(in, &p.last_position));
  TX_TRY(Get(in, &p.period));
  TX_TRY(Get(in, &p.group_num));
  TX_TRY(Get(in, &p.sub_num));
  TX_TRY(Get(in, &p.mask_flag));
  int32_t code = p.code;
  // Files before 1.7 store chip x 20 + operation.
  if (!V(1, 7) && code >= kOldChipCodeStep) {
    // An old code 47 is chip 2, operation 7, and becomes 2 x kChipCodeStep + 7. The result may no
    // longer fit 16 bits, which is why code is 32-bit and checked before it is stored back.
    code = (code / kOldChipCodeStep) * kChipCodeStep + code % kOldChipCodeStep;
  }
  const int32_t chip = code / kChipCodeStep;
  if (code > INT16_MAX || chip < 0 || chip >= layout().chip_count) return kResErrValue;
  p.code = static_cast<int16_t>(code);
  // TxReadArray accepts a count of 0 and leaves the array NULL, so empty feed, group and sub lists
  // have to be refused here.
  if (p.period < 1 || p.group_num < 1 || p.sub_num < 1) return kResErrValue;
  const int32_t code_alloc = kResErrAllocPatternArrays;
  TX_TRY(TxReadArray(in, s, p.period, &p.p_feed, code_alloc));
  if (!TxFits(in, p.period, 4)) return kResErrShort;
  p.p_nozzle_range = TxAllocArray<TX_NOZZLE_RANGE>(s, p.period);
  if (p.p_nozzle_range == nullptr) return code_alloc;
  int32_t cycle = 0;
  for (int32_t i = 0; i < p.period; ++i) {
    TX_NOZZLE_RANGE& range = p.p_nozzle_range[i];
    TX_TRY(Get(in, &range.first));
    TX_TRY(Get(in, &range.end));
    // A range whose first equals its end is allowed; only negative or reversed ranges are refused.
    if (range.first < 0 || range.first > range.end) return kResErrValue;
    // Single feeds may be 0 or negative as long as the whole cycle advances: 0, 0, 5 passes with
    // 5, while 3, -3 sums to 0 and is refused.
    cycle += p.p_feed[i];
  }
  // The feed cycle moves the paper on, or the pass walk never ends.
  if (cycle <= 0) return kResErrValue;
  TX_TRY(TxReadArray(in, s, p.group_num, &p.p_group, code_alloc));
  TX_TRY(TxReadArray(in, s, p.sub_num, &p.p_sub, code_alloc));
  if (p.mask_flag != 0) TX_TRY(TxReadArray(in, s, p.period, &p.p_mask_no, code_alloc));
  // The flag belongs to the mode, so either all of its patterns store a window or none does. The
  // mode flags must therefore be read before the patterns.
  if (mode_flags & 0x200) {
    p.p_window = TxAllocArray<TX_PATTERN_WINDOW>(s, 1);
    if (p.p_window == nullptr) return code_alloc;
    TX_TRY(Get(in, &p.p_window->first_mode));
    TX_TRY(Get(in, &p.p_window->first_value));
    TX_TRY(Get(in, &p.p_window->last_mode));
    TX_TRY(Get(in, &p.p_window->last_value));
  }
  return kResOk;
}

int32_t Parser::Mode(ByteCursor& in, TX_WEAVE_MODE& m) {
  TX_TRY(Get(in, &m.nozzle_pitch));
  // Every line-to-nozzle mapping divides by the pitch.
  if (m.nozzle_pitch < 1) return kResErrValue;
  if (V(1, 6)) {
    TX_TRY(Get(in, &m.origin));
  } else {
    int16_t v = 0;
    TX_TRY(Get(in, &v));
    m.origin = v;
  }
  int32_t pattern_num = 0;
  TX_TRY(Get(in, &pattern_num));
  TX_TRY(Get(in, &m.l_num));
  if (V(1, 7)) {
    TX_TRY(Get(in, &m.mode_flags));
  } else {
    int16_t v = 0;
    TX_TRY(Get(in, &v));
    // Going through int32_t extends the sign of the old 16-bit flags: 0x8001 becomes 0xFFFF8001.
    m.mode_flags = static_cast<uint32_t>(int32_t{v});
  }
  TX_TRY(Get(in, &m.value_b));
  TX_TRY(Get(in, &m.marked_num));
  if (m.marked_num > 0) {
    TX_TRY(TxReadArray(in, s, m.marked_num, &m.p_marked_codes, kResErrAllocMarkedPasses));
    TX_TRY(TxReadArray(in, s, m.marked_num, &m.p_marked_indices, kResErrAllocMarkedPasses));
    for (int32_t i = 0; i < m.marked_num; ++i) {
      // Splits the marked passes into those of the switching operation and the others; the two
      // counters add up to marked_num.
      if (m.p_marked_codes[i] == kOpSwitching) {
        ++m.marked_code10_num;
      } else {
        ++m.marked_other_num;
      }
    }
  }
  // The three list lengths are stored ahead of the patterns, but the lists themselves come after
  // them.
  TX_TRY(Get(in, &m.a_num));
  TX_TRY(Get(in, &m.b_num));
  TX_TRY(Get(in, &m.c_num));
  if (pattern_num < 0) return kResErrAllocPatterns;
  if (pattern_num > 0) {
    if (!TxFits(in, pattern_num, 18)) return kResErrShort;
    m.p_pattern = TxAllocArray<TX_WEAVE_PATTERN>(s, pattern_num);
    if (m.p_pattern == nullptr) return kResErrAllocPatterns;
    m.pattern_num = pattern_num;
  }
  bool middle = false;
  for (int32_t i = 0; i < pattern_num; ++i) {
    TX_TRY(Pattern(in, m.mode_flags, m.p_pattern[i]));
    // Compares the full code, chip part included and already converted by Pattern, so a middle
    // pattern of another chip does not meet the requirement.
    middle = middle || m.p_pattern[i].code == kOpMiddle;
  }
  // The middle pattern is the reference of the alignment and the folding.
  if (!middle) return kResErrValue;
  if (m.mode_flags & 0x40) {
    TX_TRY(Get(in, &m.excess_base));
    // switch_lead needs bits 0 and 5 together on top of bit 6: flags 0x61 read both values, 0x41
    // only excess_base.
    if ((m.mode_flags & 0x21) == 0x21) TX_TRY(Get(in, &m.switch_lead));
  }
  const int32_t code = kResErrAllocModeLists;
  // The lists are stored one whole array after another, grouped by a, b and c. A length of 0
  // leaves the pointer NULL and a negative one fails.
  TX_TRY(TxReadArray(in, s, m.l_num, &m.p_l, code));
  TX_TRY(TxReadArray(in, s, m.a_num, &m.p_a_length, code));
  TX_TRY(TxReadArray(in, s, m.a_num, &m.p_a_relative, code));
  TX_TRY(TxReadArray(in, s, m.a_num, &m.p_a_value, code));
  TX_TRY(TxReadArray(in, s, m.a_num, &m.p_a_bottom_start, code));
  if (m.mode_flags & 0x200) TX_TRY(TxReadArray(in, s, m.a_num, &m.p_a_window_select, code));
  TX_TRY(TxReadArray(in, s, m.b_num, &m.p_b_length, code));
  TX_TRY(TxReadArray(in, s, m.b_num, &m.p_b_relative, code));
  TX_TRY(TxReadArray(in, s, m.b_num, &m.p_b_value, code));
  TX_TRY(TxReadArray(in, s, m.b_num, &m.p_b_switch_start, code));
  TX_TRY(TxReadArray(in, s, m.c_num, &m.p_c_length, code));
  TX_TRY(TxReadArray(in, s, m.c_num, &m.p_c_value, code));
  return TxReadArray(in, s, m.c_num, &m.p_c_lower_start, code);
}

int32_t Parser::CommandSection(ByteCursor& in) {
  ByteCursor rec;
  TX_TRY(SelectRecord(in, kResErrNoCommandRecord, &rec));
  TX_CMD_SETTINGS& c = *r->cmd;
  // PerSource depends on sources and source_index, which Unit has set from the source mask.
  TX_TRY(PerSource(rec, &core().command_value));
  TX_TRY(Get(rec, &c.setupE));
  if (V(1, 2)) {
    TX_TRY(Get(rec, &c.setupM));
  } else {
    uint8_t m = 0;
    TX_TRY(Get(rec, &m));
    c.setupM = m;
  }
  TX_TRY(Get(rec, &c.minRun));
  TX_TRY(Get(rec, &c.setupFCount));
  // setupFData has a fixed capacity, and this is the check that keeps ReadBytes below within it.
  if (c.setupFCount < 0 || c.setupFCount > kCmdSetupFCapacity) return kResErrValue;
  TX_TRY(Get(rec, &c.unitBase));
  TX_TRY(Get(rec, &c.unitDivisor1));
  TX_TRY(Get(rec, &c.unitDivisor2));
  if (c.unitDivisor1 == 0 || c.unitDivisor2 == 0) return kResErrValue;
  TX_TRY(Get(rec, &r->raster->bits_divisor));
  TX_TRY(Get(rec, &c.flags));
  core().cmd_flag_bit2 = (c.flags >> 2) & 1;
  // Taken from the unit record, so it has a value only because the unit section was parsed first.
  c.bitsPerDot = static_cast<uint8_t>(core().dot_bits & 0xFF);
  if (!rec.ReadBytes(c.setupFData, static_cast<size_t>(c.setupFCount))) return kResErrShort;
  if ((c.flags & kCmdSettingColourMap) == 0) return kResOk;
  auto* map = TxAllocArray<TX_COLOUR_MAP>(s, 1);
  if (map == nullptr) return kResErrAllocColourMap;
  // Attached to the settings before its lists are read, so that FreeCmd finds it after a failure.
  // The count is filled in last, once both lists are complete.
  c.colourMap = map;
  int16_t n = 0;
  TX_TRY(Get(rec, &n));
  TX_TRY(TxReadArray(rec, s, n, &map->keys, kResErrAllocColourMap));
  TX_TRY(TxReadArray(rec, s, n, &map->values, kResErrAllocColourMap));
  map->count = n;
  return kResOk;
}

// The order is a dependency as well as the stream layout: the unit record and the pattern checks
// need the chip count from Common, and the mode table and command section need the source and mode
// keys found in the unit record.
int32_t Parser::Body(ByteCursor& in) {
  TX_TRY(Common(in));
  TX_TRY(BytePairs(in));
  TX_TRY(UnitSection(in));
  TX_TRY(ModeTable(in));
  return CommandSection(in);
}

int32_t Parse(TX_RESOURCE* r, const uint8_t* block, uint32_t size) {
  const TX_SERVICE& s = *r->service;
  ByteCursor in(block, size);
  int16_t major = 0, minor = 0;
  uint8_t compressed = 0;
  TX_TRY(Get(in, &major));
  TX_TRY(Get(in, &minor));
  // Read as signed 16-bit values, so a stored 0x8000 or above is negative and refused.
  if (major < 0 || minor < 0) return kResErrVersion;
  TX_TRY(Get(in, &compressed));
  if (compressed != 0) return kResErrCompressed;
  // The version and the compression byte fill 5 bytes of a 16-byte header; the rest is passed
  // over.
  if (!in.Seek(16)) return kResErrShort;

  r->core = TxAllocArray<TX_CORE_BLOCK>(s, 1);
  r->logic = TxAllocArray<TX_LOGIC_BLOCK>(s, 1);
  r->cmd = TxAllocArray<TX_CMD_SETTINGS>(s, 1);
  r->raster = TxAllocArray<TX_RASTER_BLOCK>(s, 1);
  // Tested together after all four allocations. Those that succeeded already hang on r, and
  // TX_ResourceDestroy frees them.
  if (r->core == nullptr || r->logic == nullptr || r->cmd == nullptr || r->raster == nullptr) {
    return kResErrAllocBlock;
  }
  // The core block borrows the layout inside the logic block, so it must not be used once the
  // logic block is freed.
  r->core->chip_layout = &r->logic->chip_layout;
  // Zero-filled memory would point every slot at mode 0, so -1 is set explicitly for slots without
  // a mode.
  for (int16_t& slot : r->logic->mode_slot_map) slot = -1;
  // The tables must exist before the parser starts, since Common configures three of them at once.
  if (!TX_NozzleTableCreate(&r->nozzle_table, &s) || !TX_OffsetListCreate(&r->offset_list, &s) ||
      !TX_RowTableCreate(&r->row_table_a, &s) || !TX_RowTableCreate(&r->row_table_b, &s) ||
      !TX_RowMaskCreate(&r->row_mask, &s)) {
    return kResErrAllocBlock;
  }
  Parser p{s, r};
  p.major = major;
  p.minor = minor;
  return p.Body(in);
}

#undef TX_TRY

}  // namespace

int32_t TX_ResourceCreate(TX_RESOURCE** out, const TX_IDENTIFIER* identifier, const TX_SERVICE* service) {
  if (out == nullptr || service == nullptr || service->alloc == nullptr) return kResErrAllocResource;
  *out = nullptr;
  if (identifier == nullptr || service->getResource == nullptr || service->releaseResource == nullptr) {
    return kResErrMissing;
  }
  auto* r = TxAllocArray<TX_RESOURCE>(*service, 1);
  if (r == nullptr) return kResErrAllocResource;
  // Both pointers are kept, not copied. The service must outlive the resource, because
  // TX_ResourceDestroy frees through it.
  r->service = service;
  r->identifier = identifier;
  uint32_t size = 0;
  const uint8_t* block = service->getResource(service->resource_context, kWeaveResourceId, &size);
  if (block == nullptr) {
    TX_ResourceDestroy(r);
    return kResErrMissing;
  }
  const int32_t rc = Parse(r, block, size);
  // Released before the result is looked at, so both outcomes give the block back. Nothing kept in
  // the resource may point into it after this.
  service->releaseResource(service->resource_context, block);
  // On failure *out stays NULL and the caller gets the parser's code; there is nothing for it to
  // destroy.
  if (rc != kResOk) {
    TX_ResourceDestroy(r);
    return rc;
  }
  *out = r;
  return kResOk;
}

// Accepts NULL and also resources that were only partly built. Tables handed out by the Take
// functions have left NULL in their slots, so they stay with their new owner.
void TX_ResourceDestroy(TX_RESOURCE* r) {
  if (r == nullptr) return;
  const TX_SERVICE& s = *r->service;
  FreeCore(s, r->core);
  FreeLogic(s, r->logic);
  FreeCmd(s, r->cmd);
  s.free(r->raster);
  TX_NozzleTableDestroy(&r->nozzle_table);
  TX_OffsetListDestroy(&r->offset_list);
  TX_RowTableADestroy(&r->row_table_a);
  TX_RowTableBDestroy(&r->row_table_b);
  TX_RowMaskDestroy(&r->row_mask);
  s.free(r);
}

namespace {

// Lends a block that the resource still owns: the caller must not free it or use it after
// TX_ResourceDestroy. The result is kResOk even when the block is NULL, so the caller has to test
// the pointer.
template <class T>
int32_t Give(T* block, T** out) {
  if (out != nullptr) *out = block;
  return kResOk;
}

// Moves ownership to the caller by clearing the slot, so a second call yields NULL. With a NULL
// out nothing moves and the resource keeps the table.
template <class T>
int32_t Take(T** slot, T** out) {
  if (out != nullptr) {
    *out = *slot;
    *slot = nullptr;
  }
  return kResOk;
}

}  // namespace

// A NULL resource is answered with a NULL block rather than an error code; the other Get functions
// do the same.
int32_t TX_ResourceGetCore(TX_RESOURCE* r, TX_CORE_BLOCK** out) { return Give(r ? r->core : nullptr, out); }
int32_t TX_ResourceGetLogic(TX_RESOURCE* r, TX_LOGIC_BLOCK** out) { return Give(r ? r->logic : nullptr, out); }
int32_t TX_ResourceGetCmdSettings(TX_RESOURCE* r, TX_CMD_SETTINGS** out) {
  return Give(r ? r->cmd : nullptr, out);
}
int32_t TX_ResourceGetRaster(TX_RESOURCE* r, TX_RASTER_BLOCK** out) { return Give(r ? r->raster : nullptr, out); }

// The caller becomes responsible for destroying the table. The block values copied from it while
// parsing, such as nozzle_count, stay in the core block.
int32_t TX_ResourceTakeNozzleTable(TX_NOZZLE_TABLE** out, TX_RESOURCE* r) {
  if (r == nullptr) return Give<TX_NOZZLE_TABLE>(nullptr, out);
  return Take(&r->nozzle_table, out);
}
int32_t TX_ResourceTakeOffsetList(TX_OFFSET_LIST** out, TX_RESOURCE* r) {
  if (r == nullptr) return Give<TX_OFFSET_LIST>(nullptr, out);
  return Take(&r->offset_list, out);
}
int32_t TX_ResourceTakeRowTableA(TX_ROW_TABLE_A** out, TX_RESOURCE* r) {
  if (r == nullptr) return Give<TX_ROW_TABLE_A>(nullptr, out);
  return Take(&r->row_table_a, out);
}
int32_t TX_ResourceTakeRowTableB(TX_ROW_TABLE_B** out, TX_RESOURCE* r) {
  if (r == nullptr) return Give<TX_ROW_TABLE_B>(nullptr, out);
  return Take(&r->row_table_b, out);
}
int32_t TX_ResourceTakeRowMaskTable(TX_ROW_MASK_TABLE** out, TX_RESOURCE* r) {
  if (r == nullptr) return Give<TX_ROW_MASK_TABLE>(nullptr, out);
  return Take(&r->row_mask, out);
}

}  // namespace vorn::tx
