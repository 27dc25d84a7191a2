/*
 * Turns a set id, a bits code and a black code into a pool record describing the inks of a print
 * mode, then answers lookups on that record. BuildInkSet searches the direct sets first and the
 * main table second, and the matching builder fills the record. The ink and plane lists are
 * pointers into constant tables, while output and variant codes are copied into the record, which
 * lets the black code be replaced there. The getters take a NULL record and answer with 0 or -1,
 * so a failed build can be passed straight on. The record must not be used once its pool is
 * destroyed.
 */
#include "halftone/engine/ruk_ink_set.h"

#include <algorithm>

#include "halftone/engine/engine_callbacks.h"

namespace vorn::ht {

namespace {

// The inks of an id and the ink of each band plane. The plane list holds
// the same inks with a companion ink placed after its partner; ids 25, 26
// and 28 list inks that have no plane.
struct InkTableRow {
  // An id of -1 marks the closing row of a table.
  int32_t id;
  // The position in this list is the ink index that the level, rank and code getters work with.
  RUK_INK_LIST inks;
  // Positions here are plane numbers and differ from ink indexes: in id 3, ink 4 has ink index 4
  // but plane 1.
  RUK_INK_LIST planes;
};

// clang-format off
constexpr InkTableRow kInkTable[] = {
    {0, {1, {0}}, {1, {0}}},
    {1, {4, {1, 2, 3, 0}}, {4, {1, 2, 3, 0}}},
    {2, {3, {1, 2, 3}}, {3, {1, 2, 3}}},
    {3, {6, {1, 2, 3, 0, 4, 5}}, {6, {1, 4, 2, 5, 3, 0}}},
    {4, {7, {1, 2, 3, 0, 4, 5, 6}}, {7, {1, 4, 2, 5, 3, 0, 6}}},
    {5, {4, {1, 2, 3, 0}}, {4, {1, 2, 3, 0}}},
    {6, {7, {1, 2, 3, 0, 4, 5, 7}}, {7, {1, 4, 2, 5, 3, 0, 7}}},
    {7, {7, {1, 2, 3, 0, 8, 9, 10}}, {7, {1, 8, 2, 9, 3, 0, 10}}},
    {8, {6, {1, 2, 3, 0, 8, 9}}, {6, {1, 8, 2, 9, 3, 0}}},
    {9, {8, {1, 2, 3, 0, 4, 5, 7, 11}}, {8, {1, 4, 2, 5, 3, 0, 7, 11}}},
    {10, {8, {1, 2, 3, 12, 8, 9, 10, 13}}, {8, {1, 8, 2, 9, 3, 12, 10, 13}}},
    {11, {4, {1, 2, 3, 0}}, {4, {1, 2, 3, 0}}},
    {12, {7, {1, 2, 3, 0, 8, 14, 10}}, {7, {1, 8, 2, 14, 3, 0, 10}}},
    {13, {6, {1, 2, 3, 0, 8, 14}}, {6, {1, 8, 2, 14, 3, 0}}},
    {14, {8, {1, 2, 3, 12, 8, 14, 10, 13}}, {8, {1, 8, 2, 14, 3, 12, 10, 13}}},
    {15, {8, {1, 2, 3, 0, 4, 5, 14, 15}}, {8, {1, 4, 2, 5, 3, 0, 14, 15}}},
    {16, {10, {1, 2, 3, 0, 4, 5, 7, 11, 14, 15}}, {10, {1, 4, 2, 5, 3, 0, 7, 11, 14, 15}}},
    {17, {7, {1, 2, 3, 0, 15, 14, 10}}, {7, {1, 15, 2, 14, 3, 0, 10}}},
    {18, {5, {1, 2, 3, 12, 13}}, {5, {1, 2, 3, 12, 13}}},
    {19, {8, {1, 2, 3, 12, 15, 14, 10, 13}}, {8, {1, 15, 2, 14, 3, 12, 10, 13}}},
    {20, {9, {1, 2, 3, 0, 4, 5, 14, 15, 16}}, {9, {1, 4, 2, 5, 3, 0, 14, 15, 16}}},
    {24, {5, {1, 2, 3, 0, 17}}, {5, {1, 2, 3, 0, 17}}},
    {25, {7, {1, 2, 3, 0, 4, 5, 17}}, {5, {1, 2, 3, 0, 17}}},
    {26, {5, {1, 2, 3, 0, 18}}, {4, {1, 2, 3, 0}}},
    {27, {8, {1, 2, 3, 0, 8, 14, 9, 10}}, {8, {1, 8, 2, 14, 3, 0, 9, 10}}},
    {28, {7, {1, 2, 3, 12, 4, 5, 13}}, {5, {1, 2, 3, 12, 13}}},
    {29, {8, {1, 2, 3, 0, 4, 5, 14, 7}}, {8, {1, 4, 2, 5, 3, 0, 14, 7}}},
    {30, {9, {1, 2, 3, 0, 4, 5, 14, 7, 19}}, {9, {1, 4, 2, 5, 3, 0, 14, 7, 19}}},
    {31, {10, {1, 2, 3, 0, 4, 5, 14, 7, 16, 19}}, {10, {1, 4, 2, 5, 3, 0, 14, 7, 16, 19}}},
    {33, {8, {1, 2, 3, 0, 15, 14, 10, 16}}, {8, {1, 15, 2, 14, 3, 0, 10, 16}}},
    {34, {5, {1, 2, 3, 0, 16}}, {5, {1, 2, 3, 0, 16}}},
    {35, {6, {1, 2, 3, 0, 16, 10}}, {6, {1, 2, 3, 0, 16, 10}}},
    {36, {7, {1, 2, 3, 0, 16, 20, 10}}, {7, {1, 2, 3, 0, 16, 20, 10}}},
    {37, {8, {1, 2, 3, 12, 4, 5, 7, 13}}, {8, {1, 4, 2, 5, 3, 12, 7, 13}}},
    {38, {12, {1, 2, 3, 12, 4, 5, 7, 11, 14, 15, 9, 13}}, {12, {1, 4, 2, 5, 3, 12, 7, 11, 14, 15, 9, 13}}},
    {39, {8, {1, 2, 3, 0, 4, 5, 7, 16}}, {8, {1, 4, 2, 5, 3, 0, 7, 16}}},
    {40, {9, {1, 2, 3, 12, 4, 5, 7, 11, 13}}, {9, {1, 4, 2, 5, 3, 12, 7, 11, 13}}},
    {41, {10, {1, 2, 3, 12, 4, 5, 14, 15, 9, 13}}, {10, {1, 4, 2, 5, 3, 12, 14, 15, 9, 13}}},
    {42, {10, {1, 2, 3, 12, 4, 5, 7, 21, 11, 13}}, {10, {1, 4, 2, 5, 3, 12, 7, 21, 11, 13}}},
    {43, {6, {1, 2, 3, 0, 8, 7}}, {6, {1, 8, 2, 7, 3, 0}}},
    {44, {6, {1, 2, 3, 0, 8, 7}}, {6, {1, 8, 2, 7, 3, 0}}},
    {45, {8, {1, 2, 3, 0, 8, 14, 9, 7}}, {8, {1, 8, 2, 14, 3, 0, 9, 7}}},
    {46, {6, {1, 2, 3, 0, 14, 15}}, {6, {1, 14, 2, 15, 3, 0}}},
    {47, {7, {1, 2, 3, 0, 8, 15, 16}}, {7, {1, 8, 2, 15, 3, 0, 16}}},
    {48, {10, {1, 2, 3, 0, 4, 5, 7, 14, 8, 16}}, {10, {1, 4, 2, 5, 3, 0, 7, 14, 8, 16}}},
    {49, {7, {1, 2, 3, 0, 4, 5, 22}}, {7, {1, 4, 2, 5, 3, 0, 22}}},
    {50, {12, {1, 2, 3, 0, 4, 5, 7, 11, 14, 15, 9, 23}}, {12, {1, 4, 2, 5, 3, 0, 7, 11, 14, 15, 9, 23}}},
    {51, {11, {1, 2, 3, 12, 4, 5, 7, 11, 9, 13, 23}}, {11, {1, 4, 2, 5, 3, 12, 7, 11, 9, 13, 23}}},
    {52, {6, {1, 2, 3, 12, 21, 13}}, {6, {1, 2, 3, 12, 21, 13}}},
    {53, {6, {1, 2, 3, 0, 24, 25}}, {6, {1, 2, 3, 0, 24, 25}}},
    {54, {6, {1, 2, 3, 12, 7, 13}}, {6, {1, 2, 3, 12, 7, 13}}},
    {55, {6, {1, 2, 3, 12, 7, 13}}, {6, {1, 2, 3, 12, 7, 13}}},
    {56, {10, {1, 2, 3, 0, 4, 5, 7, 8, 16, 10}}, {10, {1, 4, 2, 5, 3, 0, 7, 8, 16, 10}}},
    {57, {6, {1, 2, 3, 0, 14, 16}}, {6, {1, 2, 3, 0, 14, 16}}},
    {-1, {}, {}},
};
// clang-format on

// Output and variant lists of the split sets, which serve only flagged bits
// codes: the second variants 257 and 258 of inks 1 and 2 leave as the
// outputs with codes 4 and 5.
struct ListRow {
  int32_t id;
  RUK_INK_LIST list;
};

// Rows line up position by position with kVariantTable: entry 4 of id 11 is output 4 here and
// variant 257 there.
constexpr ListRow kOutputTable[] = {
    {11, {6, {1, 2, 3, 0, 4, 5}}},
    {44, {8, {1, 2, 3, 0, 4, 5, 8, 7}}},
    {55, {8, {1, 2, 3, 12, 4, 5, 7, 13}}},
    {-1, {}},
};

// The low byte of a variant is its ink code and bit 8 marks the second variant, so 257 is 256 + 1,
// ink 1.
constexpr ListRow kVariantTable[] = {
    {11, {6, {1, 2, 3, 0, 257, 258}}},
    {44, {8, {1, 2, 3, 0, 257, 258, 8, 7}}},
    {55, {8, {1, 2, 3, 12, 257, 258, 7, 13}}},
    {-1, {}},
};

// Dot levels per ink of (id, bits) for bits codes with flags.
struct LevelRow {
  int32_t id;
  int32_t bits;
  // Same order as the inks of the id: for id 11 the inks 1, 2, 3, 0 get 5, 5, 3, 3.
  RUK_INK_LIST levels;
};

// The count of a row must equal the ink count of the same id in kInkTable, or BuildTableSet
// refuses the set.
constexpr LevelRow kLevelTable[] = {
    {11, kBitsSplit, {4, {5, 5, 3, 3}}},
    {44, kBitsSplit, {6, {5, 5, 3, 3, 3, 3}}},
    {55, kBitsSplit, {6, {5, 5, 3, 3, 3, 3}}},
    {-1, 0, {}},
};

// Direct sets: ink planes given as they are.
constexpr ListRow kDirectTable[] = {
    {1008, {8, {1, 2, 3, 4, 5, 6, 7, 8}}},
    {1016, {16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}},
    {-1, {}},
};

template <class Row>
const Row* FindRow(const Row* table, int32_t id) {
  // The closing row is the only stop, so a table without one would be read past its end. Looking
  // up -1 itself finds nothing.
  for (const Row* r = table; r->id != -1; ++r) {
    if (r->id == id) return r;
  }
  return nullptr;
}

const RUK_INK_LIST* FindList(const ListRow* table, int32_t id) {
  const ListRow* row = FindRow(table, id);
  return row != nullptr ? &row->list : nullptr;
}

const RUK_INK_LIST* FindLevels(int32_t id, int32_t bits) {
  for (const LevelRow* r = kLevelTable; r->id != -1; ++r) {
    // Both keys must match; an id listed with another bits code counts as not found.
    if (r->id == id && r->bits == bits) return &r->levels;
  }
  return nullptr;
}

// Flags sit in bits 4 to 7, so 0x02 is plain and 0x12 is flagged.
bool HasFlags(int32_t bits) { return (bits & 0xF0) != 0; }

// The low four bits are the bit depth: 1 gives mask 1, 2 gives mask 3, 4 gives mask 15.
int32_t PlainLevelMask(int32_t bits) { return (1 << (bits & 15)) - 1; }

void CopyList(const RUK_INK_LIST& list, int32_t* count, int32_t* codes) {
  *count = list.count;
  // Just list.count entries are written, so in a record from NewInkSet the entries behind them
  // keep their -1.
  for (int32_t i = 0; i < list.count; ++i) codes[i] = list.codes[i];
}

int32_t IndexOf(const RUK_INK_LIST* list, int32_t code) {
  if (list == nullptr) return -1;
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->codes[i] == code) return i;
  }
  return -1;
}

int32_t IndexOf(const int32_t* codes, int32_t count, int32_t code) {
  for (int32_t i = 0; i < count; ++i) {
    if (codes[i] == code) return i;
  }
  return -1;
}

// A fresh record with every entry beyond the counts at its neutral value.
RUK_INK_SET* NewInkSet(RUK_MEM_POOL* pool) {
  auto* set = static_cast<RUK_INK_SET*>(PoolAlloc(pool, sizeof(RUK_INK_SET)));
  if (set == nullptr) return nullptr;
  // 0 is a real rank and a real ink code, so unused entries need -1 to stand apart.
  for (int i = 0; i < kRukInkMax; ++i) {
    set->inkRank[i] = -1;
    set->outputCodes[i] = -1;
    set->variantCodes[i] = -1;
  }
  return set;
}

RUK_INK_SET* BuildDirectSet(const RUK_INK_LIST* list, int32_t bits, int32_t blackCode,
                            RUK_MEM_POOL* pool) {
  // Direct sets have no step that puts in another black code, hence only 0 is accepted.
  if (blackCode != 0 || bits == kBitsSplit) return nullptr;
  RUK_INK_SET* set = NewInkSet(pool);
  if (set == nullptr) return nullptr;
  set->inkList = list;
  set->planeList = list;
  for (int32_t i = 0; i < list->count; ++i) {
    set->levelMask[i] = PlainLevelMask(bits);
    // No rotation here: rank and ink index are the same, unlike in table sets of four or more
    // inks.
    set->inkRank[i] = i;
  }
  CopyList(*list, &set->outputCount, set->outputCodes);
  CopyList(*list, &set->variantCount, set->variantCodes);
  set->kind = kInkSetKindDirect;
  return set;
}

RUK_INK_SET* BuildTableSet(const InkTableRow* row, int32_t bits, int32_t blackCode,
                           RUK_MEM_POOL* pool) {
  const RUK_INK_LIST& inks = row->inks;
  const RUK_INK_LIST* levels = nullptr;
  if (HasFlags(bits)) {
    levels = FindLevels(row->id, bits);
    // The count check keeps the later read of levels->codes[i] in step with the inks. An id
    // without a level row, such as 3, is refused for any flagged code.
    if (levels == nullptr || levels->count != inks.count) return nullptr;
  }
  // An output list serves flagged bits codes only.
  const RUK_INK_LIST* outputs = FindList(kOutputTable, row->id);
  // This makes ids 11, 44 and 55 fail with plain codes, which is what the second attempt in
  // GetOutputColorOrderRough relies on.
  if (outputs != nullptr && !HasFlags(bits)) return nullptr;
  if (outputs == nullptr) outputs = &inks;
  const RUK_INK_LIST* variants = FindList(kVariantTable, row->id);
  if (variants == nullptr) variants = &inks;

  // Allocated after the last refusal, so a rejected combination takes nothing from the pool.
  RUK_INK_SET* set = NewInkSet(pool);
  if (set == nullptr) return nullptr;
  set->inkList = &inks;
  for (int32_t i = 0; i < inks.count; ++i) {
    set->levelMask[i] = levels != nullptr ? levels->codes[i] : PlainLevelMask(bits);
    // From four inks on, the fourth ink of the list (black in the standard
    // sets) comes first in the per-ink tables.
    if (inks.count < 4 || i >= 4) {
      set->inkRank[i] = i;
    } else {
      // The first four inks get ranks 1, 2, 3, 0. The position decides, not the code: in id 10 the
      // fourth ink is 12 and still gets rank 0. Sets of up to three inks keep their list order.
      set->inkRank[i] = (i + 1) % 4;
    }
  }
  CopyList(*outputs, &set->outputCount, set->outputCodes);
  for (int32_t k = 0; k < set->outputCount; ++k) {
    // Only the record's copy changes: with black code 12, id 1 has outputs 1, 2, 3, 12 while its
    // ink, plane and variant lists still say 0. A set without code 0, such as id 18, is
    // unaffected.
    if (set->outputCodes[k] == 0) set->outputCodes[k] = blackCode;
  }
  set->planeList = &row->planes;
  CopyList(*variants, &set->variantCount, set->variantCodes);
  set->kind = kInkSetKindTable;
  return set;
}

bool InRange(int32_t i, int32_t count) { return i >= 0 && i < count; }

}  // namespace

RUK_INK_SET* BuildInkSet(int32_t id, int32_t bits, int32_t blackCode, RUK_MEM_POOL* pool) {
  if (pool == nullptr) return nullptr;
  // A direct id is settled here: if BuildDirectSet refuses it, the main table is not tried.
  if (const RUK_INK_LIST* direct = FindList(kDirectTable, id); direct != nullptr) {
    return BuildDirectSet(direct, bits, blackCode, pool);
  }
  const InkTableRow* row = FindRow(kInkTable, id);
  if (row == nullptr) return nullptr;
  return BuildTableSet(row, bits, blackCode, pool);
}

uint32_t InkSetFree(RUK_INK_SET* set, RUK_MEM_POOL* pool) {
  // A NULL record gets its own result code and never reaches PoolFree. The lists it would point to
  // are constant tables and need no release.
  if (set == nullptr) return 3301;
  return PoolFree(pool, set);
}

int32_t InkSetGetCount(const RUK_INK_SET* set) {
  return set != nullptr && set->inkList != nullptr ? set->inkList->count : 0;
}

int32_t InkSetGetCode(const RUK_INK_SET* set, int32_t i) {
  // The count is 0 for a NULL record, so this one test guards both the index and the pointer; the
  // other indexed getters work the same way.
  if (!InRange(i, InkSetGetCount(set))) return -1;
  return set->inkList->codes[i];
}

int32_t InkSetFindCode(const RUK_INK_SET* set, int32_t code) {
  // The mask drops the variant bit, so variant 257 finds ink 1.
  return set != nullptr ? IndexOf(set->inkList, code & 0xFF) : -1;
}

int32_t InkSetGetValue(const RUK_INK_SET* set, int32_t i) {
  // Out of range gives 0, an empty mask, where InkSetGetRank gives -1.
  if (!InRange(i, InkSetGetCount(set))) return 0;
  return set->levelMask[i];
}

int32_t InkSetGetRank(const RUK_INK_SET* set, int32_t i) {
  if (!InRange(i, InkSetGetCount(set))) return -1;
  return set->inkRank[i];
}

int32_t InkSetFindRank(const RUK_INK_SET* set, int32_t rank) {
  if (set == nullptr) return -1;
  // The inverse of InkSetGetRank: in a table set of four inks, rank 0 gives index 3. The search
  // ends at the ink count, so the -1 of unused entries is not matched.
  return IndexOf(set->inkRank, InkSetGetCount(set), rank);
}

int32_t InkSetGetPlaneCount(const RUK_INK_SET* set) {
  return set != nullptr && set->planeList != nullptr ? set->planeList->count : 0;
}

int32_t InkSetGetPlaneCode(const RUK_INK_SET* set, int32_t p) {
  if (!InRange(p, InkSetGetPlaneCount(set))) return -1;
  return set->planeList->codes[p];
}

int32_t InkSetFindPlaneCode(const RUK_INK_SET* set, int32_t code) {
  // An ink can be in the set and still have no plane: for id 26, code 18 is found by
  // InkSetFindCode but gives -1 here.
  return set != nullptr ? IndexOf(set->planeList, code & 0xFF) : -1;
}

int32_t InkSetGetOutputCount(const RUK_INK_SET* set) {
  return set != nullptr ? set->outputCount : 0;
}

int32_t InkSetGetOutputCode(const RUK_INK_SET* set, int32_t k) {
  // A count beyond the record's codes (a hand-made set) reads no further.
  if (!InRange(k, std::min(InkSetGetOutputCount(set), kRukInkMax))) return -1;
  return set->outputCodes[k];
}

int32_t InkSetGetVariantCount(const RUK_INK_SET* set) {
  return set != nullptr ? set->variantCount : 0;
}

int32_t InkSetGetVariantCode(const RUK_INK_SET* set, int32_t v) {
  if (!InRange(v, InkSetGetVariantCount(set))) return -1;
  return set->variantCodes[v];
}

int32_t InkSetGetVariantBit(const RUK_INK_SET* set, int32_t code) {
  // The code must be listed exactly, otherwise bit 8 would be reported for inks the set does not
  // have. In id 11, code 1 gives 0 and code 257 gives 1.
  if (InkSetFindVariant(set, code) < 0) return -1;
  return (code >> 8) & 1;
}

int32_t InkSetGetVariantBase(const RUK_INK_SET* set, int32_t v) {
  if (!InRange(v, InkSetGetVariantCount(set))) return -1;
  // InkSetFindCode masks the code, so in id 11 variant 4 (257) leads to ink 1 at index 0.
  return InkSetFindCode(set, set->variantCodes[v]);
}

int32_t InkSetFindVariant(const RUK_INK_SET* set, int32_t code) {
  if (set == nullptr) return -1;
  // No mask here, since the two variants of an ink must stay distinct: in id 11, code 1 is at 0
  // and code 257 at 4.
  return IndexOf(set->variantCodes, set->variantCount, code);
}

int32_t InkSetGetKind(const RUK_INK_SET* set) { return set != nullptr ? set->kind : 0; }

int32_t InkSetWriteOutputCodes(const RUK_INK_SET* set, uint8_t* codes) {
  // A NULL record has no outputs, so nothing is written and the result is 0.
  const int32_t n = InkSetGetOutputCount(set);
  for (int32_t k = 0; k < n; ++k) {
    codes[k] = static_cast<uint8_t>(InkSetGetOutputCode(set, k));
    // A missing code is -1, which narrows to 255. Bytes before it have already been written, so a
    // caller must go by the returned count and not by the buffer.
    if (codes[k] == 255) return 0;
  }
  return n;
}

// codes needs room for the largest output list, 16 bytes for id 1016.
int32_t GetOutputColorOrderRough(int32_t id, uint8_t* codes, const ENGINE_CALLBACKS* callbacks) {
  if (codes == nullptr || callbacks == nullptr) return 0;
  RUK_MEM_POOL* pool =
      PoolCreate(callbacks->EngineCalloc, callbacks->EngineFree, callbacks->EngineMemset);
  if (pool == nullptr) return 0;
  RUK_INK_SET* set = BuildInkSet(id, 1, 0, pool);
  // Ids 11, 44 and 55 exist only as split sets and are found on this second attempt; id 11 then
  // yields the six codes 1, 2, 3, 0, 4, 5.
  if (set == nullptr) set = BuildInkSet(id, kBitsSplit, 0, pool);
  // If both attempts failed, set is NULL and n becomes 0. The codes go to the caller's buffer
  // before the pool that holds the record is destroyed.
  const int32_t n = InkSetWriteOutputCodes(set, codes);
  PoolDestroy(pool);
  return n;
}

}  // namespace vorn::ht
