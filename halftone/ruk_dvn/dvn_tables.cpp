/*
 * Loads the tables of one job from the host's resources into a pool-owned set, hands them out per
 * class, and releases them. LoadJobTables parses the key/value table, picks the one row that fits
 * the job, creates the ink set from it, then lets Loader follow the row's ids to the colour, SMB,
 * INK, qorv and 991 tables. A resource may be a table itself or a directory of classes; classes
 * that name the same ids share one object, which the release must therefore free once. A failing
 * step sets an engine error and ends the load, with what was built left in the pool.
 */
#include "halftone/ruk_dvn/dvn_tables.h"

#include <cstring>

#include "common/codec/byte_cursor.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/ruk/tables/table_set.h"
#include "halftone/ruk_dvn/dvn_colour_table.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "halftone/ruk_dvn/dvn_instance.h"
#include "halftone/ruk_dvn/job_objects.h"
#include "halftone/ruk_dvn/reader_codes.h"

namespace vorn::ht::dvn {

namespace {

using codec::ByteCursor;
using codec::RangeInside;

// Step codes of the resources step.
constexpr uint32_t kStepNoSet = 410001;
constexpr uint32_t kStepNoInfo = 410002;
constexpr uint32_t kStepInfoUnread = 410003;
constexpr uint32_t kStepCmmDirectory = 410013;
constexpr uint32_t kStepColourTables = 410014;
constexpr uint32_t kStepClassGrid = 410015;
constexpr uint32_t kStepClassElement = 410016;
constexpr uint32_t kStepSmbDirectory = 410018;
constexpr uint32_t kStepSmbTables = 410019;
constexpr uint32_t kStepBSmbDirectory = 410021;
constexpr uint32_t kStepBSmbTables = 410022;
constexpr uint32_t kStepInkTables = 410024;
constexpr uint32_t kStepQorvDither = 410028;
constexpr uint32_t kStepQorvVinfo = 410029;
constexpr uint32_t kStepQorvTables = 410030;
constexpr uint32_t kStepEntry = 410033;
constexpr uint32_t kStep991 = 410034;
constexpr uint32_t kStepDirect = 410035;
constexpr uint32_t kStepReleaseNull = 410041;
constexpr uint32_t kEntryNone = 410051;
constexpr uint32_t kEntrySeveral = 410052;
constexpr uint32_t kInfoBothInkIds = 420055;
constexpr uint32_t kCodeZero = 2020002;
constexpr uint32_t kAccessor = 2030003;
constexpr uint32_t kCmmSignature = 440051;
constexpr uint32_t kSmbSignature = 450051;
constexpr uint32_t kCorrectExeSignature = 460051;
constexpr uint32_t kCorrectExeVersion = 460052;
constexpr uint32_t kVinfoSignature = 490051;
constexpr uint32_t kDitherType = 510056;
// The per-ink value table as this generation reads it: up to 32 values,
// one data offset.
constexpr RUK_SCREEN_ID_FORMAT kInkValueFormat{kDvnInkSlots, 1};

// The signatures are compared byte by byte at offset 4 of a resource, so their order here is the
// order in the data.
constexpr uint8_t kSmbTableSig[4] = {0xFB, 0x69, 0xF7, 0xDC};
constexpr uint8_t kSmbDirectorySig[4] = {0xFB, 0x69, 0xF7, 0xA0};
constexpr uint8_t kCorrectExeSig[4] = {0xC3, 0x7D, 0xE2, 0xA3};
constexpr uint8_t kQorvDirectorySig[4] = {0xFC, 0xF9, 0x2E, 0xA2};
constexpr uint8_t kVinfoTableSig[4] = {0xE7, 0xCB, 0x0D, 0xFF};
constexpr uint8_t kVinfoDirectorySig[4] = {0xE7, 0xCB, 0x0D, 0xA1};
// The same bytes stand third in kDitherTableSigs: a dither table of that kind is the one
// BuildQorvTable expands into a grid id per ink slot.
constexpr uint8_t kInkValueSig[4] = {0xFC, 0xF9, 0x2E, 0xB8};
// The position in this list serves ReadQorvDither as the kind of a table, so that it can compare
// the kinds of several classes.
constexpr uint8_t kDitherTableSigs[3][4] = {
    {0xCF, 0xF9, 0x2E, 0x47}, {0xE7, 0xCB, 0x0D, 0x1E}, {0xFC, 0xF9, 0x2E, 0xB8}};

// Returns false in every case, so that a bool step can set its code and leave in a single return
// statement.
bool Fail(uint32_t code, const char* text) {
  SetEngineError(code, text);
  return false;
}

// The range test comes first, so a resource shorter than 8 bytes matches no signature instead of
// being read past its end.
bool SignatureAt4(const ByteCursor& in, const uint8_t (&sig)[4]) {
  return RangeInside(4, 4, in.size()) && std::memcmp(in.data() + 4, sig, 4) == 0;
}

ByteCursor Cursor(RUK_RESOURCE r) { return ByteCursor(r.data, r.size); }

// The kind of a parsed colour table by the lookup tables it holds: "clut"
// (8) alone or with "mlut" (2) is kind 1; "wlut" (4) alone or with "wmlt"
// (1), and "abwp" (16) alone, kind 2; anything else 0, refused.
int32_t KindOfTable(const RUK_COLOUR_TABLE& t) {
  // A section that is absent has -1 in its channels or length. "clut" with "mlut" gives 8 + 2 = 10
  // and so kind 1, while "clut" with "wlut" gives 12, which no case lists, and so 0.
  const int bits = (t.clut.channels != -1 ? 8 : 0) | (t.wlut.channels != -1 ? 4 : 0) |
                   (t.mlut.length != -1 ? 2 : 0) | (t.wmlt.length != -1 ? 1 : 0) |
                   (t.hasAbwp != 0 ? 16 : 0);
  switch (bits) {
    case 8:
    case 10: return 1;
    case 4:
    case 5:
    case 16: return 2;
    default: return 0;
  }
}

// Classes and the id of each one's table.
struct ClassIds {
  int32_t count;
  int32_t ids[kDvnClassMax];
};

// Turns a plain table into a directory of one class, so that the loading loops need no case of
// their own for it.
ClassIds OneClass(int32_t id) {
  ClassIds c{};
  c.count = 1;
  c.ids[0] = id;
  return c;
}

// {u32 count 1..64, count u32 offsets of s16 ids} at listAt.
bool ReadClassList(const ByteCursor& in, uint64_t listAt, ClassIds* out) {
  // The count is bounded before anything is stored, since it comes from the data and ids has room
  // for kDvnClassMax entries. The offsets count from the start of the resource, not from the list.
  uint32_t count;
  if (!RangeInside(listAt, 4, in.size()) || !in.ReadAt(listAt, &count) || count < 1 ||
      count > kDvnClassMax || !RangeInside(listAt + 4, uint64_t{count} * 4, in.size())) {
    return false;
  }
  out->count = static_cast<int32_t>(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = 0;
    int16_t id;
    // The result needs no test because the range check above covers the whole offset array; the id
    // read through the offset is tested, as the offset may point anywhere.
    in.ReadAt(listAt + 4 + 4 * uint64_t{i}, &at);
    if (!in.ReadAt(at, &id)) return false;
    out->ids[i] = id;
  }
  return true;
}

// Version 1 at 8 and the offset of a class list at 12.
bool ReadDirectoryHead(const ByteCursor& in, uint32_t* listAt) {
  // A short resource, or a version other than 1, gives false before listAt is written, so callers
  // must not use listAt after a failure.
  uint32_t version;
  return in.ReadAt(8, &version) && version == 1 && in.ReadAt(12, listAt);
}

// Lives for one LoadJobTables call and owns nothing. What its steps build goes straight into the
// set, also when a later step fails.
struct Loader {
  RUK_DVN_TABLE_SET* set;
  const RUK_DVN_HALFTONE* halftone;
  const RUK_DVN_INK_SET* inkSet;

  RUK_RESOURCE Fetch(int32_t id, int32_t kind) const {
    return FetchResource(set->accessor, id, kind);
  }
  // BuildQorvTable tests the pointers of a new block for null before it has set them, so the block
  // has to come zero-filled from the pool.
  template <class T>
  T* Alloc() const {
    return static_cast<T*>(PoolAlloc(set->pool, sizeof(T)));
  }

  // ---- colour tables ----

  bool LoadColourTables() {
    const RUK_RESOURCE cmm = Fetch(set->ids->cmmId, kDvnKindCmm);
    if (cmm.data == nullptr) return Fail(kStepCmmDirectory, "colour table resource missing");
    const ByteCursor in = Cursor(cmm);
    ClassIds classes = OneClass(set->ids->cmmId);
    // Scratch space with one row of kDvnClassMapSize + 1 words per class: the map length, then the
    // map. ReadCmm writes nothing here for a single "KQ" table, so that table ends up with the -1
    // fill and a mapCount of -1.
    auto* maps = static_cast<int32_t*>(
        PoolAlloc(set->pool, sizeof(int32_t) * (kDvnClassMapSize + 1) * kDvnClassMax));
    if (maps == nullptr) return Fail(kStepCmmDirectory, "no memory");
    for (int i = 0; i < (kDvnClassMapSize + 1) * kDvnClassMax; ++i) maps[i] = -1;
    // The directory must be read first, since it supplies both the class ids and the map rows that
    // the loading step takes.
    const bool ok = ReadCmm(in, &classes, maps) && LoadClassColourTables(classes, maps);
    // Freed on success and failure alike; LoadColourTable has copied the row it needs by now.
    PoolFree(set->pool, maps);
    return ok && CheckClassesAgree();
  }

  // "KQ": one class of the CMM id itself; "kq": the class directory.
  bool ReadCmm(const ByteCursor& in, ClassIds* classes, int32_t* maps) const {
    // Leaves classes as the caller set it, to one class with the CMM id.
    if (RangeInside(0, 2, in.size()) && std::memcmp(in.data(), "KQ", 2) == 0) return true;
    uint32_t listAt, count;
    if (!RangeInside(0, 2, in.size()) || std::memcmp(in.data(), "kq", 2) != 0 ||
        !ReadDirectoryHead(in, &listAt) || !in.ReadAt(listAt, &count) || count < 1 ||
        count > kDvnClassMax || !RangeInside(uint64_t{listAt} + 4, uint64_t{count} * 4, in.size())) {
      return Fail(kCmmSignature, "colour table directory unreadable");
    }
    classes->count = static_cast<int32_t>(count);
    int32_t mapSize = -1;
    // A class entry is a u16 table id, a u16 map length m and m u32 words. All classes must have
    // the same m: after a first class with 4 words, one with 5 is refused.
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t at = 0;
      uint16_t id, m;
      in.ReadAt(uint64_t{listAt} + 4 + 4 * uint64_t{i}, &at);
      if (!in.ReadAt(at, &id) || !in.ReadAt(uint64_t{at} + 2, &m) || m < 1 ||
          m > kDvnClassMapSize || (mapSize != -1 && m != mapSize) ||
          !RangeInside(uint64_t{at} + 4, uint64_t{m} * 4, in.size())) {
        return Fail(kCmmSignature, "colour table directory: bad class entry");
      }
      mapSize = m;
      // The id is read unsigned here, unlike the signed ids of ReadClassList and ReadCorrectExe,
      // so the bytes FF FF give 65535 and not -1.
      classes->ids[i] = id;
      int32_t* map = maps + i * (kDvnClassMapSize + 1);
      map[0] = m;
      for (uint16_t k = 0; k < m; ++k) {
        uint32_t v = 0;
        in.ReadAt(uint64_t{at} + 4 + 4 * uint64_t{k}, &v);
        map[1 + k] = static_cast<int32_t>(v);
      }
    }
    return true;
  }

  bool LoadClassColourTables(const ClassIds& classes, const int32_t* maps) {
    int32_t direct = 0;
    for (int32_t i = 0; i < classes.count; ++i) {
      // Takes over the table of an earlier class with the same id. The shared pointer is what
      // ReleaseEach later recognises in order to free the table once.
      for (int32_t j = 0; j < i && set->colour[i] == nullptr; ++j) {
        if (classes.ids[j] == classes.ids[i]) set->colour[i] = set->colour[j];
      }
      if (set->colour[i] == nullptr) {
        set->colour[i] = LoadColourTable(classes.ids[i], maps + i * (kDvnClassMapSize + 1));
        if (set->colour[i] == nullptr) return false;
      }
      // Counts classes and not tables, so a shared table counts once for each class that uses it.
      // With ids 5, 5, 9 and "abwp" data in table 5 alone, direct is 2 against 3 classes and the
      // set is refused below.
      direct += set->colour[i]->table->hasAbwp != 0 ? 1 : 0;
    }
    // Set once all classes have their table; CheckClassesAgree and GetColourTable go by this
    // count.
    set->colourCount = classes.count;
    if (direct != 0 && direct != classes.count) {
      return Fail(kStepDirect, "direct-input data in some classes only");
    }
    // Direct-input data and these two intents must come together: either one without the other is
    // refused.
    const bool directJob = halftone->intent_type == 7 || halftone->intent_type == 24;
    if ((direct != 0) != directJob) return Fail(kStepDirect, "direct-input data and intent differ");
    return true;
  }

  RUK_DVN_COLOUR_TABLE* LoadColourTable(int32_t id, const int32_t* map) {
    const RUK_RESOURCE bytes = Fetch(id, kDvnKindColourTable);
    if (bytes.data == nullptr) {
      Fail(kStepColourTables, "colour table missing");
      return nullptr;
    }
    RUK_COLOUR_TABLE* t = WithReaderCodes(
        [&] { return ParseColourTableEx(bytes, kColourTableWide, set->pool); },
        "colour table refused");
    // A table the parser refused counts as kind 0, so a failed parse, a mix of sections that is
    // not accepted and a lack of memory all leave through the same exit.
    const int32_t kind = t == nullptr ? 0 : KindOfTable(*t);
    auto* out = kind == 0 ? nullptr : Alloc<RUK_DVN_COLOUR_TABLE>();
    if (out == nullptr) {
      SetEngineError(kStepColourTables, "colour table refused");
      return nullptr;
    }
    out->table = t;
    out->kind = kind;
    out->mapCount = map[0];
    // Copies the full width of the map whatever its length, so the words after the first mapCount
    // hold the -1 fill of the scratch row.
    std::memcpy(out->map, map + 1, sizeof out->map);
    return out;
  }

  // Every class's lookup table has the grid, inputs, output slots and
  // value size of class 0's.
  bool CheckClassesAgree() const {
    // Comparing each class with class 0 is enough, as equality with it makes all classes equal to
    // each other. A set with one class passes without a comparison.
    const RUK_CLUT_CHUNK& c0 = *GetLutSection(set->colour[0]);
    for (int32_t i = 1; i < set->colourCount; ++i) {
      const RUK_CLUT_CHUNK& c = *GetLutSection(set->colour[i]);
      if (c.grid != c0.grid || c.channels != c0.channels) {
        return Fail(kStepClassGrid, "classes differ in grid or channels");
      }
      // The kind has to match as well, so a class with a "clut" table cannot stand beside one with
      // a "wlut" table.
      if (c.nodeBytes != c0.nodeBytes || set->colour[i]->kind != set->colour[0]->kind) {
        return Fail(kStepClassElement, "classes differ in outputs or value size");
      }
    }
    return true;
  }

  // ---- SMB tables ----

  bool LoadSmb(int32_t id, RUK_SMB_TABLE** tables, int32_t* count, uint32_t dirCode,
               uint32_t tableCode) {
    // Serves both SMB lists of the set; the caller passes the list, its count and the two codes
    // that tell a directory failure from a table failure.
    const RUK_RESOURCE bytes = Fetch(id, kDvnKindSmbId);
    if (bytes.data == nullptr) return Fail(dirCode, "SMB resource missing");
    const ByteCursor in = Cursor(bytes);
    ClassIds classes = OneClass(id);
    // Stays -1 for a plain table, which has no flag; a directory gives 0 or 1.
    int32_t flag = -1;
    if (SignatureAt4(in, kSmbDirectorySig)) {
      // An SMB directory has a flag word in front of its class list, which is why the list is read
      // 4 bytes after listAt.
      uint32_t listAt, f;
      if (!ReadDirectoryHead(in, &listAt) || !in.ReadAt(listAt, &f) || f > 1 ||
          !ReadClassList(in, uint64_t{listAt} + 4, &classes)) {
        return Fail(kSmbSignature, "SMB directory unreadable");
      }
      flag = static_cast<int32_t>(f);
    } else if (!SignatureAt4(in, kSmbTableSig)) {
      return Fail(kSmbSignature, "SMB resource is neither table nor directory");
    }
    for (int32_t i = 0; i < classes.count; ++i) {
      for (int32_t j = 0; j < i && tables[i] == nullptr; ++j) {
        if (classes.ids[j] == classes.ids[i]) tables[i] = tables[j];
      }
      if (tables[i] != nullptr) continue;
      // A plain table is fetched a second time here, with the same id but under the table kind;
      // the first fetch served to tell table from directory.
      const RUK_RESOURCE table = Fetch(classes.ids[i], kDvnKindSmbTable);
      if (table.data == nullptr) return Fail(tableCode, "SMB table missing");
      tables[i] = WithReaderCodes([&] { return ParseSmbTableEx(table, kDvnInkSlots, set->pool); },
                                  "SMB table refused");
      if (tables[i] == nullptr) return Fail(tableCode, "SMB table refused");
    }
    *count = classes.count;
    // The flag is kept for the first SMB list; that of the second list is checked for 0 or 1 and
    // then dropped.
    if (tables == set->smb) set->smbFlag = flag;
    return true;
  }

  // ---- INK tables ----

  bool LoadInk() {
    const RUK_DVN_TABLE_IDS& ids = *set->ids;
    // A job whose row names neither table is valid. It loads nothing here, and GetInkTable then
    // finds no table for it.
    if (ids.correctExeId == -1 && ids.inkId == -1) return true;
    ClassIds classes = OneClass(ids.inkId);
    RUK_DVN_INK_FLAGS flags[kDvnClassMax];
    // Flags of 1 let a plain INK table pass the test of flag c below, just as a CorrectExe class
    // with the flag set does.
    for (RUK_DVN_INK_FLAGS& f : flags) f = {1, 1, 1};
    // Replaces the single class set above by the classes, table ids and flags of the CorrectExe
    // resource.
    if (ids.correctExeId != -1 && !ReadCorrectExe(ids.correctExeId, &classes, flags)) return false;
    for (int32_t i = 0; i < classes.count; ++i) {
      // A class with flag c 0 gets no INK table, and its entry stays null without this being an
      // error.
      if (flags[i].c == 1) {
        for (int32_t j = 0; j < i && set->ink[i] == nullptr; ++j) {
          // The flag of the earlier class is tested too, because without it that class has no
          // table to share. With ids 7, 7 and flags c 0, 1, class 1 loads table 7 itself.
          if (flags[j].c == 1 && classes.ids[j] == classes.ids[i]) set->ink[i] = set->ink[j];
        }
        if (set->ink[i] == nullptr) {
          const RUK_RESOURCE bytes = Fetch(classes.ids[i], kDvnKindInkTable);
          if (bytes.data == nullptr) return Fail(kStepInkTables, "INK table missing");
          set->ink[i] = WithReaderCodes(
              [&] { return ParseInkSegments(bytes, set->pool); }, "INK table refused");
          if (set->ink[i] == nullptr) return Fail(kStepInkTables, "INK table refused");
        }
      }
      // The flags are kept for CorrectExe jobs. Elsewhere the entry stays null, which GetInkFlagA,
      // GetInkFlagB and GetInkFlagC read as 1, the same as the default above.
      if (ids.correctExeId != -1 && ids.inkId == -1) {
        set->inkSide[i] = Alloc<RUK_DVN_INK_FLAGS>();
        if (set->inkSide[i] == nullptr) return Fail(kStepInkTables, "no memory");
        *set->inkSide[i] = flags[i];
      }
    }
    set->inkCount = classes.count;
    return true;
  }

  bool ReadCorrectExe(int32_t id, ClassIds* classes, RUK_DVN_INK_FLAGS* flags) {
    const RUK_RESOURCE bytes = Fetch(id, kDvnKindCorrectExe);
    if (bytes.data == nullptr) return Fail(kStepInkTables, "CorrectExe resource missing");
    const ByteCursor in = Cursor(bytes);
    if (!SignatureAt4(in, kCorrectExeSig)) return Fail(kCorrectExeSignature, "not a CorrectExe resource");
    // The list holds the class count and then three offsets, one for the array of each flag.
    uint32_t listAt, count, arrays[3];
    if (!ReadDirectoryHead(in, &listAt)) return Fail(kCorrectExeVersion, "CorrectExe version not 1");
    if (!in.ReadAt(listAt, &count) || count < 1 || count > kDvnClassMax ||
        !in.ReadAt(uint64_t{listAt} + 4, &arrays[0]) ||
        !in.ReadAt(uint64_t{listAt} + 8, &arrays[1]) ||
        !in.ReadAt(uint64_t{listAt} + 12, &arrays[2])) {
      return Fail(kCorrectExeSignature, "CorrectExe class list unreadable");
    }
    // The table ids follow the third flag array directly and have no offset of their own. With 3
    // classes and that array at 100, the ids start at 100 + 3 x 4 = 112 and take 6 bytes.
    const uint64_t idsAt = uint64_t{arrays[2]} + uint64_t{count} * 4;
    if (!RangeInside(idsAt, uint64_t{count} * 2, in.size())) {
      return Fail(kCorrectExeSignature, "CorrectExe class list unreadable");
    }
    classes->count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t f[3];
      for (int k = 0; k < 3; ++k) {
        // Each read is tested, since the range check above covers the ids and not the three flag
        // arrays.
        if (!in.ReadAt(uint64_t{arrays[k]} + 4 * uint64_t{i}, &f[k]) || f[k] > 1) {
          return Fail(kCorrectExeSignature, "CorrectExe flag not 0 or 1");
        }
      }
      flags[i] = {static_cast<int32_t>(f[0]), static_cast<int32_t>(f[1]),
                  static_cast<int32_t>(f[2])};
      int16_t tableId = -1;
      in.ReadAt(idsAt + 2 * uint64_t{i}, &tableId);
      classes->ids[i] = tableId;
    }
    return true;
  }

  // ---- qorv tables ----

  bool LoadQorv() {
    // A qorv class is a pair of a dither id and a vinfo id, read from two separate resources, so
    // both lists must have the same length to be paired by position.
    ClassIds dither{}, vinfo{};
    if (!ReadQorvDither(&dither) || !ReadQorvVinfo(&vinfo)) return false;
    set->qorvDitherCount = dither.count;
    set->qorvVinfoCount = vinfo.count;
    if (dither.count != vinfo.count) return Fail(kStepQorvTables, "dither and vinfo class counts differ");
    for (int32_t i = 0; i < dither.count; ++i) {
      for (int32_t j = 0; j < i && set->qorv[i] == nullptr; ++j) {
        // Both ids must agree before a table is shared. Dither ids 5, 5 with vinfo ids 8, 9 give
        // two tables.
        if (dither.ids[j] == dither.ids[i] && vinfo.ids[j] == vinfo.ids[i]) set->qorv[i] = set->qorv[j];
      }
      if (set->qorv[i] == nullptr) {
        set->qorv[i] = BuildQorvTable(dither.ids[i], vinfo.ids[i]);
        if (set->qorv[i] == nullptr) return Fail(kStepQorvTables, "qorv table not built");
      }
    }
    return true;
  }

  bool ReadQorvDither(ClassIds* out) {
    const int32_t id = set->ids->qorvDither;
    const RUK_RESOURCE bytes = Fetch(id, kDvnKindQorvDither);
    if (bytes.data == nullptr) return Fail(kStepQorvDither, "qorv dither resource missing");
    const ByteCursor in = Cursor(bytes);
    // Any of the three signatures means that the resource is itself a dither table, and the job
    // then has one class with this id.
    for (const auto& sig : kDitherTableSigs) {
      if (SignatureAt4(in, sig)) {
        *out = OneClass(id);
        return true;
      }
    }
    uint32_t listAt;
    if (!SignatureAt4(in, kQorvDirectorySig) || !ReadDirectoryHead(in, &listAt) ||
        !ReadClassList(in, listAt, out)) {
      return Fail(kStepQorvDither, "qorv dither resource unreadable");
    }
    // Every class's dither table is of one kind.
    int kind = -1;
    for (int32_t i = 0; i < out->count; ++i) {
      // Fetched here just to compare signatures, so that a mix of kinds is refused before any
      // table is built; BuildQorvTable fetches the table again to use it.
      const ByteCursor t = Cursor(Fetch(out->ids[i], kDvnKindDitherTable));
      int k = -1;
      // Keeps the index of the signature that matches, or -1 when none does, which is refused as
      // well.
      for (int s = 0; s < 3; ++s) k = SignatureAt4(t, kDitherTableSigs[s]) ? s : k;
      if (k == -1 || (kind != -1 && k != kind)) {
        return Fail(kStepQorvDither, "qorv dither tables of different kinds");
      }
      kind = k;
    }
    return true;
  }

  bool ReadQorvVinfo(ClassIds* out) {
    const int32_t id = set->ids->qorvVinfo;
    const RUK_RESOURCE bytes = Fetch(id, kDvnKindQorvVinfo);
    if (bytes.data == nullptr) return Fail(kStepQorvVinfo, "qorv vinfo resource missing");
    const ByteCursor in = Cursor(bytes);
    if (SignatureAt4(in, kVinfoTableSig)) {
      *out = OneClass(id);
      return true;
    }
    uint32_t listAt;
    // Unlike the dither directory, the tables of the classes are not looked at here; a table that
    // does not fit comes to light when BuildQorvTable loads it.
    if (!SignatureAt4(in, kVinfoDirectorySig) || !ReadDirectoryHead(in, &listAt) ||
        !ReadClassList(in, listAt, out)) {
      return Fail(kVinfoSignature, "qorv vinfo resource unreadable");
    }
    return true;
  }

  // The class's qorv table: per ink slot the grid of the per-ink id that
  // the dither table lists, or of the dither id itself when it is a grid.
  RUK_DVN_QORV_TABLE* BuildQorvTable(int32_t ditherId, int32_t vinfoId) {
    auto* q = Alloc<RUK_DVN_QORV_TABLE>();
    if (q == nullptr) return nullptr;
    q->ditherType = 1;
    // Borrowed, and not freed with the table. The qorv getters need it to turn an ink into its
    // order slot, so the ink set must outlive the table.
    q->inkSet = inkSet;
    const int32_t inks = InkSetGetCount(inkSet);
    int32_t inkIds[kDvnInkSlots];
    // Starts every slot with the dither id itself. Unless the table lists ids per ink, all slots
    // therefore end up sharing that one grid.
    for (int32_t& v : inkIds) v = ditherId;
    const RUK_RESOURCE dither = Fetch(ditherId, kDvnKindDitherTable);
    if (SignatureAt4(Cursor(dither), kInkValueSig)) {
      // A per-ink value table of type 1 names the grid of every ink slot.
      RUK_DVN_INK_VALUE_TABLE* ids = CreateInkValueTable(dither, set->pool);
      if (ids == nullptr) return nullptr;
      if (GetRecordWord1(ids) != 1) {
        SetEngineError(kDitherType, "per-ink value table not of type 1");
        return nullptr;
      }
      for (int32_t slot = 0; slot < inks && slot < kDvnInkSlots; ++slot) {
        inkIds[slot] = GetInkValue(ids, slot);
        if (inkIds[slot] < 0) return nullptr;
      }
      // The ids have been copied into inkIds, so the table is no longer needed.
      FreeInkValueTable(ids, set->pool);
    }
    for (int32_t slot = 0; slot < inks && slot < kDvnInkSlots; ++slot) {
      // Slots with the same grid id get the same pointer. QorvInksShareDither answers by comparing
      // these pointers, so loading a second copy here would change its result.
      for (int32_t s = 0; s < slot && q->dither[slot] == nullptr; ++s) {
        if (inkIds[s] == inkIds[slot]) q->dither[slot] = q->dither[s];
      }
      if (q->dither[slot] != nullptr) continue;
      const RUK_RESOURCE grid = Fetch(inkIds[slot], kDvnKindDitherGrid);
      if (grid.data == nullptr) {
        SetEngineError(kStepQorvTables, "dither grid table missing");
        return nullptr;
      }
      uint32_t detail = 0;
      q->dither[slot] = CreateGridTable(grid, set->pool, &detail);
      if (q->dither[slot] == nullptr) {
        // The reader's detail is added to the base of the grid codes: a detail of 56 is reported
        // as 490056. Without a detail no code is set here, and LoadQorv sets its own for the
        // missing table.
        if (detail != 0) SetEngineError(490000 + detail, "dither grid table refused");
        return nullptr;
      }
    }
    const RUK_RESOURCE vinfo = Fetch(vinfoId, kDvnKindVinfoTable);
    if (vinfo.data == nullptr) return nullptr;
    q->vinfo = CreateDitherOffsetTable(vinfo, inkSet, set->pool);
    return q->vinfo == nullptr ? nullptr : q;
  }

  // ---- resource 991 ----

  bool Load991() {
    const RUK_RESOURCE bytes = Fetch(kTable991Id, kDvnKind991);
    // The resource is optional: when the host has none, table991 stays null and the load goes on.
    // One that is present but refused ends the load.
    if (bytes.data == nullptr) return true;
    set->table991 = WithReaderCodes(
        [&] { return ParseDotValues(bytes, set->pool); }, "resource 991 refused");
    return set->table991 != nullptr || Fail(kStep991, "resource 991 refused");
  }
};

// The job's row of the key/value table into the ids: exactly one row
// matches, and no row names both an INK and a CorrectExe table.
RUK_DVN_TABLE_IDS* ChooseEntry(const RUK_INFO_TABLE* info, const RUK_DVN_HALFTONE& h,
                               const ENGINE_CALLBACKS& cb, RUK_MEM_POOL* pool) {
  // Looks at all rows before matching, so one row that names both tables refuses the whole
  // key/value table, even if that row is not the job's.
  for (int32_t i = 0; i < info->count; ++i) {
    if (info->records[i].inkId != -1 && info->records[i].correctExeId != -1) {
      SetEngineError(kInfoBothInkIds, "a row names both INK-ID and CorrectExe-ID");
      return nullptr;
    }
  }
  const int32_t n = CountMatches(info, &h, h.intent_type);
  if (n != 1) {
    SetEngineError(n == 0 ? kEntryNone : kEntrySeveral,
                   n == 0 ? "no row matches the job" : "several rows match the job");
    // Set after the more specific code, without a text, to mark the step in which the load failed.
    SetEngineError(kStepEntry);
    return nullptr;
  }
  const RUK_INFO_RECORD& r = *GetMatch(info, &h, h.intent_type, 1);
  RUK_TABLE_ENTRY e{};
  FillTableEntry(r, h, &e);
  auto* ids = static_cast<RUK_DVN_TABLE_IDS*>(PoolAlloc(pool, sizeof(RUK_DVN_TABLE_IDS)));
  if (ids == nullptr) return nullptr;
  *ids = RUK_DVN_TABLE_IDS{e.cmmId, e.inkId, r.correctExeId, e.smbId, e.bSmbId, e.qorvDither,
                           e.qorvVinfo, {}, {}, -1, e.dbg0, e.dbg255};
  std::memcpy(ids->inkSet, e.inkSet, sizeof ids->inkSet);
  std::memcpy(ids->micro, e.micro, sizeof ids->micro);
  // The text of the ink set becomes the code InkSetCreate takes. A text that is not a number
  // leaves -1, which LoadJobTables refuses.
  ids->code0 = ParseInfoEntry(ids->inkSet, cb.EngineAtoi);
  return ids;
}

// The owner of a shared object is its lowest index; null entries have none.
template <class T>
bool IsOwner(T* const* list, int32_t i) {
  for (int32_t j = 0; j < i; ++j) {
    if (list[j] == list[i]) return false;
  }
  return list[i] != nullptr;
}

// Releases each distinct object of the list once and clears the list.
template <class T, size_t N, class F>
void ReleaseEach(T* (&list)[N], F release, uint32_t* rc) {
  // Runs from the end down so that a pointer is compared with earlier entries before its object is
  // released. For A, A, B this releases B at 2, skips 1 and releases A at 0. The list is cleared
  // afterwards, because IsOwner needs the earlier entries intact.
  for (int32_t i = static_cast<int32_t>(N) - 1; i >= 0; --i) {
    if (IsOwner(list, i)) {
      const uint32_t code = release(list[i]);
      // Keeps the first failure but goes on, so that one bad object does not hold back the others.
      if (*rc == 0) *rc = code;
    }
  }
  for (T*& t : list) t = nullptr;
}

template <class T>
T* ClassTable(T* const* list, int32_t count, int32_t c) {
  // A table without a directory serves any class from 0 to kDvnClassMax - 1, whereas a directory
  // answers just for the classes it lists. Class 7 gets the table when count is 1, but null when
  // count is 4. A count of 0 gives null too.
  if (count == 1) return c >= 0 && c < kDvnClassMax ? list[0] : nullptr;
  return count > 1 && c >= 0 && c < count ? list[c] : nullptr;
}

}  // namespace

int32_t ParseInfoEntry(const char* text, int32_t (*toInt)(const char*)) {
  if (text == nullptr || toInt == nullptr) return -1;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  // Digits alone are accepted after the leading blanks, so "-5" and "12 " both give -1. A text
  // with nothing after the blanks passes this loop and goes to toInt empty.
  for (const char* q = p; *q != '\0'; ++q) {
    if (*q < '0' || *q > '9') return -1;
  }
  return toInt(p);
}

RUK_DVN_TABLE_SET* LoadJobTables(RUK_DVN_INK_SET** inkSet, const RUK_DVN_HALFTONE* halftone,
                                 const ENGINE_CALLBACKS* cb, RUK_MEM_POOL* pool) {
  // On success the caller owns the set, to be released with ReleaseTableSet, and also the ink set,
  // which that release leaves alone.
  if (inkSet == nullptr || halftone == nullptr || cb == nullptr || pool == nullptr) {
    SetEngineError(kStepNoSet);
    return nullptr;
  }
  RUK_FETCHER* accessor = CreateFetcher(cb->EngineResourceGet, cb->EngineResourceRelease,
                                        cb->resource_context, cb->EngineMemcpy, pool);
  if (accessor == nullptr) {
    SetEngineError(kAccessor, "resource accessor not created");
    return nullptr;
  }
  auto* set = static_cast<RUK_DVN_TABLE_SET*>(PoolAlloc(pool, sizeof(RUK_DVN_TABLE_SET)));
  if (set == nullptr) return nullptr;
  set->accessor = accessor;
  set->callbacks = cb;
  set->pool = pool;
  // Set explicitly, since 0 is a valid directory flag and must stay distinct from having no
  // directory.
  set->smbFlag = -1;

  const RUK_RESOURCE text = FetchResource(accessor, 0, kDvnKindInfo);
  if (text.data == nullptr) {
    SetEngineError(kStepNoInfo, "key/value table missing");
    return nullptr;
  }
  set->info = WithReaderCodes([&] { return ParseInfoTable(text, pool); },
                                              "key/value table unreadable");
  if (set->info == nullptr) {
    SetEngineError(kStepInfoUnread, "key/value table unreadable");
    return nullptr;
  }
  set->ids = ChooseEntry(set->info, *halftone, *cb, pool);
  if (set->ids == nullptr) return nullptr;
  // Tested before the ink set is created, as -1 marks a text that could not be read and is not a
  // code.
  if (set->ids->code0 == -1) {
    SetEngineError(kStepEntry, "ink_set is not a number");
    return nullptr;
  }
  *inkSet = InkSetCreate(halftone->output_type, halftone->bit_per_color, set->ids->code0, pool);
  if (*inkSet == nullptr) {
    SetEngineError(kCodeZero, "no ink set for the job");
    return nullptr;
  }
  // The loader can be made only now: the qorv step needs the finished ink set to know how many
  // slots to fill.
  Loader load{set, halftone, *inkSet};
  const RUK_DVN_TABLE_IDS& ids = *set->ids;
  // The chain stops at the first step that fails, whose code then stands. The second SMB list may
  // be absent, with id -1; the first has no such exception and must load.
  const bool ok =
      load.LoadColourTables() &&
      load.LoadSmb(ids.smbId, set->smb, &set->smbCount, kStepSmbDirectory, kStepSmbTables) &&
      (ids.bSmbId == -1 || load.LoadSmb(ids.bSmbId, set->bSmb, &set->bSmbCount,
                                        kStepBSmbDirectory, kStepBSmbTables)) &&
      load.LoadInk() && load.LoadQorv() && load.Load991();
  return ok ? set : nullptr;
}

uint32_t ReleaseTableSet(RUK_DVN_TABLE_SET* set) {
  if (set == nullptr) return kStepReleaseNull;
  // Copied out because the set itself is freed last, after the steps below have read their lists
  // from it.
  RUK_MEM_POOL* pool = set->pool;
  uint32_t rc = FreeFetcher(set->accessor);
  auto keep = [&rc](uint32_t code) {
    if (rc == 0) rc = code;
  };
  // A set without its key/value table or without ids is reported with a code, but the release of
  // the rest goes on.
  keep(set->info == nullptr ? 420001 : FreeInfoTable(set->info, pool));
  keep(set->ids == nullptr ? 430001 : PoolFree(pool, set->ids));
  // The parsed table goes before the record that points to it. If its release fails, the record is
  // kept and the code passed on.
  ReleaseEach(set->colour, [pool](RUK_DVN_COLOUR_TABLE* t) {
    const uint32_t code = FreeColourTable(t->table, pool);
    return code != 0 ? code : PoolFree(pool, t);
  }, &rc);
  auto smb = [pool](RUK_SMB_TABLE* t) { return FreeSmbTable(t, pool); };
  ReleaseEach(set->smb, smb, &rc);
  ReleaseEach(set->bSmb, smb, &rc);
  ReleaseEach(set->ink, [pool](RUK_INK_SEGMENTS* t) { return ReleaseInkSegments(t, pool); }, &rc);
  ReleaseEach(set->inkSide, [pool](RUK_DVN_INK_FLAGS* t) { return PoolFree(pool, t); }, &rc);
  // Slots may share a grid, so the grids go through ReleaseEach too. The vinfo table and the
  // record are freed only if everything before them succeeded.
  ReleaseEach(set->qorv, [pool](RUK_DVN_QORV_TABLE* q) {
    uint32_t code = 0;
    ReleaseEach(q->dither, [pool](GRID_TABLE* g) { return FreeGridTable(g, pool); }, &code);
    if (q->vinfo != nullptr && code == 0) code = FreeDitherOffsetTable(q->vinfo, pool);
    return code != 0 ? code : PoolFree(pool, q);
  }, &rc);
  keep(PoolFree(pool, set));
  return rc;
}

// The table still belongs to the set, so the pointer is good until ReleaseTableSet. The same holds
// for the other getters that return a table of the set.
const RUK_DVN_COLOUR_TABLE* GetColourTable(const RUK_DVN_TABLE_SET* s, int32_t c) {
  return s == nullptr ? nullptr : ClassTable(s->colour, s->colourCount, c);
}

// which is 0 for the first SMB list and 1 for the second; any other value gives null.
const RUK_SMB_TABLE* GetSmbTable(const RUK_DVN_TABLE_SET* s, int32_t which, int32_t c) {
  if (s == nullptr || (which != 0 && which != 1)) return nullptr;
  return which == 0 ? ClassTable(s->smb, s->smbCount, c) : ClassTable(s->bSmb, s->bSmbCount, c);
}

const RUK_INK_SEGMENTS* GetInkTable(const RUK_DVN_TABLE_SET* s, int32_t c) {
  return s == nullptr ? nullptr : ClassTable(s->ink, s->inkCount, c);
}

// Uses the INK class count, as LoadInk fills both lists in the same loop. Null is the normal
// answer for a job with a plain INK table.
const RUK_DVN_INK_FLAGS* GetInkSideTable(const RUK_DVN_TABLE_SET* s, int32_t c) {
  return s == nullptr ? nullptr : ClassTable(s->inkSide, s->inkCount, c);
}

// The dither count can stand for both lists, because LoadQorv refuses a job in which they differ.
const RUK_DVN_QORV_TABLE* GetQorvTable(const RUK_DVN_TABLE_SET* s, int32_t c) {
  return s == nullptr ? nullptr : ClassTable(s->qorv, s->qorvDitherCount, c);
}

const RUK_DOT_VALUES* GetTable991(const RUK_DVN_TABLE_SET* s) {
  return s == nullptr ? nullptr : s->table991;
}

const char* GetInkSetText(const RUK_DVN_TABLE_SET* s) {
  return s == nullptr || s->ids == nullptr ? nullptr : s->ids->inkSet;
}

const char* GetMicroText(const RUK_DVN_TABLE_SET* s) {
  return s == nullptr || s->ids == nullptr ? nullptr : s->ids->micro;
}

int32_t GetDoubleGamma0(const RUK_DVN_TABLE_SET* s) {
  return s == nullptr || s->ids == nullptr ? -1 : s->ids->doubleGamma0;
}

int32_t GetDoubleGamma255(const RUK_DVN_TABLE_SET* s) {
  return s == nullptr || s->ids == nullptr ? -1 : s->ids->doubleGamma255;
}

int32_t GetColourTableKind(const RUK_DVN_COLOUR_TABLE* t) { return t == nullptr ? -1 : t->kind; }

RUK_DVN_INK_VALUE_TABLE* CreateInkValueTable(RUK_RESOURCE resource, RUK_MEM_POOL* pool) {
  return WithReaderCodes([&] { return LoadScreenIdTableEx(resource, kInkValueFormat, pool); },
                         "per-ink value table refused");
}

// BuildQorvTable takes a negative result as a failed read, so a grid id must be 0 or more.
int32_t GetInkValue(const RUK_DVN_INK_VALUE_TABLE* table, int32_t i) {
  return WithReaderCodes([&] { return GetScreenId(table, 0, i); }, "per-ink value not read");
}

uint32_t FreeInkValueTable(RUK_DVN_INK_VALUE_TABLE* table, RUK_MEM_POOL* pool) {
  return table == nullptr ? 510001 : ReleaseScreenIdTable(table, pool);
}

RUK_SCREEN_INFO* CreateDitherOffsetTable(RUK_RESOURCE resource, const RUK_DVN_INK_SET* inkSet,
                                         RUK_MEM_POOL* pool) {
  // A table of another ink-set kind gives no table and no code.
  return WithReaderCodes([&] { return LoadScreenInfo(resource, inkSet, pool); },
                         "dither-offset table refused", 5055);
}

uint32_t FreeDitherOffsetTable(RUK_SCREEN_INFO* table, RUK_MEM_POOL* pool) {
  return table == nullptr ? 500001 : ReleaseScreenInfo(table, pool);
}

uint32_t FreeGridTable(GRID_TABLE* grid, RUK_MEM_POOL* pool) {
  return grid == nullptr ? 490001 : ReleaseScreenResource(grid, pool);
}

// Null stands for a class without flags of its own and reads as 1, in line with the default in
// LoadInk.
int32_t GetInkFlagA(const RUK_DVN_INK_FLAGS* f) { return f == nullptr ? 1 : f->a; }
int32_t GetInkFlagB(const RUK_DVN_INK_FLAGS* f) { return f == nullptr ? 1 : f->b; }
int32_t GetInkFlagC(const RUK_DVN_INK_FLAGS* f) { return f == nullptr ? 1 : f->c; }

int32_t GetInkRecord(const RUK_INK_SEGMENTS* table, int32_t key, int32_t column, int16_t* out) {
  return WithReaderCodes([&] { return GetInkSegmentPoints(table, out, key, column); },
                         "INK record not read");
}

int32_t GetInkCorrection(const RUK_INK_SEGMENTS* table, int32_t key, int32_t column, int32_t x) {
  return WithReaderCodes([&] { return GetInkSegmentValue(table, key, column, x); },
                         "INK correction not read");
}

int32_t GetDitherOffsetX(const RUK_SCREEN_INFO* table, int32_t entry, int32_t width) {
  return WithReaderCodes([&] { return GetScreenInfoValueA(table, 0, entry, width); },
                         "dither offset not read");
}

int32_t GetDitherOffsetY(const RUK_SCREEN_INFO* table, int32_t entry, int32_t height) {
  return WithReaderCodes([&] { return GetScreenInfoValueB(table, 0, entry, height); },
                         "dither offset not read");
}

namespace {

// The dither table of ink i's order slot, NULL when there is none.
const GRID_TABLE* QorvDither(const RUK_DVN_QORV_TABLE* qorv, int32_t ink) {
  // The ink is checked against the ink set before its order is looked up. The grids are stored by
  // order slot and not by ink: an ink 2 whose order is 5 uses dither[5].
  if (qorv == nullptr || ink < 0 || ink >= InkSetGetCount(qorv->inkSet)) return nullptr;
  const int32_t slot = InkSetGetOrder(qorv->inkSet, ink);
  return slot < 0 || slot >= kDvnInkSlots ? nullptr : qorv->dither[slot];
}

// A word of ink i's dither table, -1 without one.
int32_t QorvDitherField(const RUK_DVN_QORV_TABLE* qorv, int32_t ink, int32_t GRID_TABLE::*field) {
  // Taking the field as a member pointer lets the size and shift getters share this lookup and its
  // -1 for a missing grid.
  const GRID_TABLE* g = QorvDither(qorv, ink);
  return g == nullptr ? -1 : g->*field;
}

}  // namespace

int32_t GetQorvThreshold(const RUK_DVN_QORV_TABLE* qorv, int32_t ink, int32_t x, int32_t y) {
  const GRID_TABLE* g = QorvDither(qorv, ink);
  // Coordinates are not wrapped: with a width of 64, x = 64 gives -1, so a caller that tiles the
  // grid must reduce x and y first.
  if (g == nullptr || x < 0 || y < 0 || x >= g->width || y >= g->height) return -1;
  return GetGridThreshold(g, x, y);
}

int32_t GetQorvDitherWidth(const RUK_DVN_QORV_TABLE* qorv, int32_t ink) {
  return QorvDitherField(qorv, ink, &GRID_TABLE::width);
}

int32_t GetQorvDitherHeight(const RUK_DVN_QORV_TABLE* qorv, int32_t ink) {
  return QorvDitherField(qorv, ink, &GRID_TABLE::height);
}

int32_t GetQorvDitherWord4(const RUK_DVN_QORV_TABLE* qorv, int32_t ink) {
  return QorvDitherField(qorv, ink, &GRID_TABLE::rowShift);
}

int32_t GetQorvDitherWord5(const RUK_DVN_QORV_TABLE* qorv, int32_t ink) {
  return QorvDitherField(qorv, ink, &GRID_TABLE::columnShift);
}

int32_t GetQorvVinfoA(const RUK_DVN_QORV_TABLE* qorv, int32_t ink) {
  const GRID_TABLE* g = QorvDither(qorv, ink);
  // The grid is needed along with the vinfo table, because the offset is read with the width of
  // this ink's grid. GetQorvVinfoB does the same with the height.
  if (g == nullptr || qorv->vinfo == nullptr) return -1;
  return GetDitherOffsetX(qorv->vinfo, InkSetGetOrder(qorv->inkSet, ink), g->width);
}

int32_t GetQorvVinfoB(const RUK_DVN_QORV_TABLE* qorv, int32_t ink) {
  const GRID_TABLE* g = QorvDither(qorv, ink);
  if (g == nullptr || qorv->vinfo == nullptr) return -1;
  return GetDitherOffsetY(qorv->vinfo, InkSetGetOrder(qorv->inkSet, ink), g->height);
}

int32_t QorvInksShareDither(const RUK_DVN_QORV_TABLE* qorv, int32_t a, int32_t b) {
  const GRID_TABLE* ga = QorvDither(qorv, a);
  const GRID_TABLE* gb = QorvDither(qorv, b);
  // -1 tells that one of the inks has no grid, which is a different answer from 0, two inks with
  // different grids. Two grids loaded under different ids count as different even if their
  // contents are equal.
  if (ga == nullptr || gb == nullptr) return -1;
  return ga == gb ? 1 : 0;
}

int32_t Get991Values(RUK_DOT_VALUE_LIST* out, RUK_RESOURCE table, int32_t inkCode, int32_t level,
                     int32_t elementSize, const RUK_DVN_INK_SET* inkSet) {
  // Works on the raw resource the caller passes, not on the parsed table that GetTable991 returns.
  return WithReaderCodes(
      [&] { return ReadDotValues(out, table, inkCode, level, elementSize, inkSet); },
      "991 values not read");
}

uint32_t LoadJobResources(RUK_DVN_JOB* job) {
  if (job == nullptr || job->instance == nullptr) return 60003;
  RUK_DVN_INSTANCE* in = job->instance;
  // Any failure inside becomes the single code 60003; the finer cause is in the engine error set
  // on the way. The table set stays null then, so there is nothing to hand to ReleaseJobTableSet.
  job->tableSet = LoadJobTables(&job->inkSet, &in->halftone, &in->callbacks, in->pool);
  return job->tableSet != nullptr ? 0 : 60003;
}

uint32_t ReleaseJobTableSet(RUK_DVN_JOB* job) {
  if (job == nullptr || job->tableSet == nullptr) return 60010;
  const uint32_t rc = ReleaseTableSet(job->tableSet);
  // Cleared even when the release reported a failure, so a second call returns 60010 instead of
  // freeing the set again.
  job->tableSet = nullptr;
  return rc == 0 ? 0 : 60010;
}

}  // namespace vorn::ht::dvn
