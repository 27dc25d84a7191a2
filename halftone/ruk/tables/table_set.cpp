/*
 * Selects the resources a job start needs and keeps them in one RUK_TABLE_SET. LoadJobTables
 * drives the order: the set and its fetcher are created, the information table is parsed and
 * matched to one or two entries, the ink set is built from the first entry's black code, and only
 * then are the tables bound, since the screens need that ink set. Parsed objects go straight into
 * the set's slots, and a second entry may point at the first one's objects. ReleaseTableSet
 * therefore works on a partly loaded set and frees a shared object once. Failures come back as
 * numeric step codes, some with a further code recorded through SetErrorCode.
 */
#include "halftone/ruk/tables/table_set.h"

#include <cstring>

#include "halftone/ruk/job/ruk_error.h"

namespace vorn::ht {

namespace {

// The key is compared with only one of the record's two document types: docTypeColour when
// output_type is non-zero, docTypeMono when it is 0. The same record can therefore match a key for
// colour output and not for mono.
bool Matches(const RUK_INFO_RECORD& r, const RUK_HALFTONE& h, int32_t key) {
  const int32_t docType = h.output_type != 0 ? r.docTypeColour : r.docTypeMono;
  return r.halftone == h.ht_type && r.media == h.media_type && r.hRes == h.h_resolution &&
         r.vRes == h.v_resolution && r.subType == h.cm_sub_type && r.outBit == h.bit_per_color &&
         docType == key;
}

// Reads leading digits and stops at the first other character, so "21x" gives 21 and text without
// a leading digit gives 0. The range check after each digit keeps the 64-bit sum from overflowing;
// "2147483648" gives -1.
int32_t DecimalOf(const char* text) {
  int64_t v = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > INT32_MAX) return -1;
  }
  return static_cast<int32_t>(v);
}

RUK_TABLE_ENTRY* BuildEntry(const RUK_INFO_RECORD& r, const RUK_HALFTONE& h, RUK_MEM_POOL* pool) {
  auto* e = static_cast<RUK_TABLE_ENTRY*>(PoolAlloc(pool, sizeof(RUK_TABLE_ENTRY)));
  if (e != nullptr) FillTableEntry(r, h, e);
  return e;
}

// Step codes of one kind of resource: fetch failed, parse failed, second
// entry may not differ.
struct KindCodes {
  uint32_t fetch, parse, differ;
};

template <class T>
using Parser = T* (*)(RUK_RESOURCE, RUK_MEM_POOL*);

// A failed fetch leaves *out untouched, while a failed parse stores NULL there. As out is a slot
// of the set, a parsed object belongs to the set at once and is released with it even if a later
// step fails.
template <class T>
uint32_t LoadOne(RUK_TABLE_SET* s, int32_t id, int32_t kind, const KindCodes& codes,
                 Parser<T> parse, T** out) {
  const RUK_RESOURCE bytes = FetchResource(s->fetcher, id, kind);
  if (bytes.data == nullptr) return codes.fetch;
  *out = parse(bytes, s->pool);
  return *out == nullptr ? codes.parse : 0;
}

// The object of the second entry: entry 0's for the same id, a new one for
// another id when the kind allows it.
template <class T>
uint32_t LoadSecond(RUK_TABLE_SET* s, int32_t id0, int32_t id1, int32_t kind,
                    const KindCodes& codes, Parser<T> parse, T* first, T** out) {
  // Equal ids share the pointer instead of parsing again, which ReleasePair later detects by
  // comparing the two slots.
  if (id1 == id0) {
    *out = first;
    return 0;
  }
  // With the rules below, colour and SMB tables may differ between entries but ink segments may
  // not: ink ids 5 and 6 record 4154 and return 4128.
  if (TableShareRule(kind) != 1) {
    SetErrorCode(4154);
    return codes.differ;
  }
  return LoadOne(s, id1, kind, codes, parse, out);
}

constexpr KindCodes kColourCodes{4114, 4115, 4125};
constexpr KindCodes kSmbCodes{4116, 4117, 4126};
constexpr KindCodes kSmbBCodes{4118, 4119, 4127};
constexpr KindCodes kInkCodes{4120, 4121, 4128};

// Collects the first failing release code.
struct Releases {
  uint32_t rc = 0;
  void Add(uint32_t code) {
    if (rc == 0) rc = code;
  }
};

// Both slots may hold the same object, so the second is cleared first and the object is released
// once. A failing release doesn't stop the rest; its code is only noted.
template <class T, class F>
void ReleasePair(T* (&objects)[2], F release, RUK_MEM_POOL* pool, Releases* r) {
  if (objects[1] == objects[0]) objects[1] = nullptr;
  for (T*& o : objects) {
    if (o != nullptr) r->Add(release(o, pool));
    o = nullptr;
  }
}

}  // namespace

void FillTableEntry(const RUK_INFO_RECORD& r, const RUK_HALFTONE& h, RUK_TABLE_ENTRY* e) {
  const bool colour = h.output_type != 0;
  e->cmmId = r.cmmId;
  e->inkId = r.inkId;
  // A positive smbId wins over the output-specific ids. With smbId 0, cSmbId 12 and mSmbId 30,
  // colour output takes 12 and mono output 30.
  e->smbId = r.smbId > 0 ? r.smbId : colour ? r.cSmbId : r.mSmbId;
  e->bSmbId = r.bSmbId > 0 ? r.bSmbId : -1;
  e->qorvDither = r.qorvDither;
  e->qorvVinfo = r.qorvVinfo;
  std::memcpy(e->inkSet, r.inkSet, sizeof e->inkSet);
  std::memcpy(e->micro, r.micro, sizeof e->micro);
  // The last byte is forced to NUL before DecimalOf runs, because the copied record text might
  // fill the whole array and the digit scan needs an end.
  e->inkSet[kRukInfoTextBytes - 1] = e->micro[kRukInfoTextBytes - 1] = '\0';
  e->blackCode = DecimalOf(e->inkSet);
  e->dbg0 = colour ? r.cDbG0 : r.mDbg0;
  e->dbg255 = colour ? r.cDbG255 : r.mDbg255;
}

int32_t TableShareRule(int32_t kind) {
  struct Rule {
    int32_t kind, mayDiffer;
  };
  // The {-1, -1} row ends the search, so asking for kind -1 also yields -1 and not a rule.
  // LoadSecond accepts differing ids only for the value 1, so an unknown kind is treated like one
  // that must share.
  static constexpr Rule kRules[] = {{0, 0}, {1, 1}, {2, 1}, {3, 0}, {4, 0},
                                    {5, 0}, {6, 0}, {7, 0}, {-1, -1}};
  for (const Rule& r : kRules) {
    if (r.kind == -1) break;
    if (r.kind == kind) return r.mayDiffer;
  }
  return -1;
}

RUK_TABLE_SET* CreateTableSet(const ENGINE_CALLBACKS* c, RUK_MEM_POOL* pool) {
  RUK_FETCHER* fetcher =
      c == nullptr ? nullptr
                   : CreateFetcher(c->EngineResourceGet, c->EngineResourceRelease,
                                   c->resource_context, c->EngineMemcpy, pool);
  auto* s = fetcher == nullptr ? nullptr
                               : static_cast<RUK_TABLE_SET*>(PoolAlloc(pool, sizeof(RUK_TABLE_SET)));
  // Reached for NULL callbacks, a failed fetcher or a failed allocation. Only in the last case is
  // there a fetcher to give back.
  if (s == nullptr) {
    if (fetcher != nullptr) FreeFetcher(fetcher);
    SetErrorCode(kRukErrTableSet);
    return nullptr;
  }
  s->fetcher = fetcher;
  s->callbacks = c;
  s->pool = pool;
  return s;
}

uint32_t LoadTableSet(RUK_TABLE_SET* s, const RUK_HALFTONE* h, const RUK_JOB_SETUP* setup) {
  if (s == nullptr || h == nullptr || setup == nullptr) return 4101;
  const RUK_RESOURCE text = FetchResource(s->fetcher, 0, kKindInfo);
  if (text.data == nullptr) return 4102;
  s->info = ParseInfoTable(text, s->pool);
  if (s->info == nullptr) return 4103;
  return MatchCatalogue(s, s->info, h, setup);
}

int32_t CountMatches(const RUK_INFO_TABLE* info, const RUK_HALFTONE* h, int32_t key) {
  if (info == nullptr || h == nullptr) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < info->count; ++i) n += Matches(info->records[i], *h, key) ? 1 : 0;
  return n;
}

const RUK_INFO_RECORD* GetMatch(const RUK_INFO_TABLE* info, const RUK_HALFTONE* h, int32_t key,
                                int32_t n) {
  if (info == nullptr || h == nullptr) return nullptr;
  for (int32_t i = 0; i < info->count; ++i) {
    // n is counted down only on a match, because && skips the decrement otherwise. With n = 2 the
    // first match leaves 1 and the second reaches 0 and is returned; n below 1 never reaches 0, so
    // the result is NULL.
    if (Matches(info->records[i], *h, key) && --n == 0) return &info->records[i];
  }
  return nullptr;
}

uint32_t MatchCatalogue(RUK_TABLE_SET* s, const RUK_INFO_TABLE* info, const RUK_HALFTONE* h,
                        const RUK_JOB_SETUP* setup) {
  if (s == nullptr || info == nullptr || h == nullptr || setup == nullptr) return 4136;
  const int32_t keys[2] = {setup->intentType, setup->intchgIntentType};
  s->entryCount = 0;
  for (int k = 0; k < 2; ++k) {
    const int32_t key = keys[k];
    // A key of -1 means no entry is wanted. As the first key it leaves the set with no entries and
    // still returns 0; BindTables then answers 4112.
    if (key == -1) break;
    // An interchange key equal to the halftone record's own intent_type adds no second entry.
    if (k == 1 && key == h->intent_type) continue;
    const int32_t n = CountMatches(info, h, key);
    if (n == 0) {
      SetErrorCode(k == 0 ? 4151 : 4153);
      return 4131;
    }
    // Exactly one record must match. Several are an error, not a choice of the first, so the
    // GetMatch call below can ask for match 1 without ambiguity.
    if (n > 1) {
      SetErrorCode(4152);
      return 4132;
    }
    RUK_TABLE_ENTRY* e = BuildEntry(*GetMatch(info, h, key, 1), *h, s->pool);
    if (e == nullptr) return 4133;
    s->entry[s->entryCount++] = e;
  }
  return 0;
}

int32_t GetTableSetBlackCode(const RUK_TABLE_SET* s) {
  return s == nullptr || s->entryCount < 1 ? -1 : s->entry[0]->blackCode;
}

uint32_t BindTables(RUK_TABLE_SET* s, const RUK_INK_SET* inkSet) {
  if (s == nullptr || inkSet == nullptr) return 4111;
  if (s->entryCount < 1) return 4112;
  for (int k = 0; k < s->entryCount; ++k) {
    if (s->entry[k] == nullptr) return 4113;
  }
  const RUK_TABLE_ENTRY& e0 = *s->entry[0];
  uint32_t rc = LoadOne(s, e0.cmmId, kKindColour, kColourCodes, &ParseColourTable, &s->colourTable[0]);
  if (rc == 0) rc = LoadOne(s, e0.smbId, kKindSmb, kSmbCodes, &ParseSmbTable, &s->smbTable[0]);
  // An id of -1 means the entry names no such resource, and the slot is left as it was.
  if (rc == 0 && e0.bSmbId != -1) {
    rc = LoadOne(s, e0.bSmbId, kKindSmb, kSmbBCodes, &ParseSmbTable, &s->smbTableB[0]);
  }
  if (rc == 0 && e0.inkId != -1) {
    rc = LoadOne(s, e0.inkId, kKindInkSegments, kInkCodes, &ParseInkSegments, &s->inkSegments[0]);
  }
  if (rc != 0) return rc;
  s->screens[0] = LoadScreenSet(s->fetcher, e0.qorvDither, e0.qorvVinfo, inkSet, s->pool);
  if (s->screens[0] == nullptr) return 4122;

  if (s->entryCount == 2) {
    const RUK_TABLE_ENTRY& e1 = *s->entry[1];
    rc = LoadSecond(s, e0.cmmId, e1.cmmId, kKindColour, kColourCodes, &ParseColourTable,
                    s->colourTable[0], &s->colourTable[1]);
    if (rc == 0) {
      rc = LoadSecond(s, e0.smbId, e1.smbId, kKindSmb, kSmbCodes, &ParseSmbTable, s->smbTable[0],
                      &s->smbTable[1]);
    }
    if (rc == 0 && e1.bSmbId != -1) {
      // The first entry may have no second SMB table. Ids -1 and 7 simply differ, which the SMB
      // kind allows, so 7 is loaded into slot 1 while slot 0 stays unfilled.
      rc = LoadSecond(s, e0.bSmbId, e1.bSmbId, kKindSmb, kSmbBCodes, &ParseSmbTable,
                      s->smbTableB[0], &s->smbTableB[1]);
    }
    if (rc == 0 && e1.inkId != -1) {
      rc = LoadSecond(s, e0.inkId, e1.inkId, kKindInkSegments, kInkCodes, &ParseInkSegments,
                      s->inkSegments[0], &s->inkSegments[1]);
    }
    if (rc != 0) return rc;
    // Screens are loaded from a pair of ids and have no share rule of their own, so both ids must
    // agree. The second entry then uses the first one's screen set.
    if (e1.qorvDither != e0.qorvDither || e1.qorvVinfo != e0.qorvVinfo) {
      SetErrorCode(4154);
      return 4129;
    }
    s->screens[1] = s->screens[0];
  }

  const RUK_RESOURCE dots = FetchResource(s->fetcher, kDotValuesId, kKindDotValues);
  // This resource is optional: its absence is no error, but present data that can't be parsed is.
  if (dots.data != nullptr) {
    s->dotValues = ParseDotValues(dots, s->pool);
    if (s->dotValues == nullptr) return 4124;
  }
  return 0;
}

int32_t TableSetEntryCount(const RUK_TABLE_SET* s) { return s == nullptr ? 0 : s->entryCount; }

namespace {
// The bound is entryCount, not the array size of 2, so index 1 gives NULL in a set with one entry.
bool EntryIndexOk(const RUK_TABLE_SET* s, int32_t k) {
  return s != nullptr && k >= 0 && k < s->entryCount;
}
}  // namespace

const RUK_COLOUR_TABLE* TableSetColourTable(const RUK_TABLE_SET* s, int32_t k) {
  return EntryIndexOk(s, k) ? s->colourTable[k] : nullptr;
}

const RUK_SMB_TABLE* TableSetSmbTable(const RUK_TABLE_SET* s, int32_t k, int32_t second) {
  if (!EntryIndexOk(s, k)) return nullptr;
  return second != 0 ? s->smbTableB[k] : s->smbTable[k];
}

const RUK_INK_SEGMENTS* TableSetInkSegments(const RUK_TABLE_SET* s, int32_t k) {
  return EntryIndexOk(s, k) ? s->inkSegments[k] : nullptr;
}

const RUK_SCREEN_SET* TableSetScreens(const RUK_TABLE_SET* s, int32_t k) {
  return EntryIndexOk(s, k) ? s->screens[k] : nullptr;
}

const RUK_DOT_VALUES* TableSetDotValues(const RUK_TABLE_SET* s) {
  return s == nullptr ? nullptr : s->dotValues;
}

const RUK_TABLE_ENTRY* TableSetEntry(const RUK_TABLE_SET* s, int32_t k) {
  return EntryIndexOk(s, k) ? s->entry[k] : nullptr;
}

uint32_t ReleaseTableSet(RUK_TABLE_SET* s) {
  if (s == nullptr) return 4141;
  RUK_MEM_POOL* pool = s->pool;
  Releases r;
  if (s->fetcher != nullptr) r.Add(FreeFetcher(s->fetcher));
  s->fetcher = nullptr;
  if (s->info != nullptr) r.Add(FreeInfoTable(s->info, pool));
  s->info = nullptr;
  for (int k = 0; k < s->entryCount; ++k) {
    // A missing entry below entryCount is reported as 4301, yet the release goes on with the
    // remaining objects.
    r.Add(s->entry[k] == nullptr ? 4301 : PoolFree(pool, s->entry[k]));
    s->entry[k] = nullptr;
  }
  ReleasePair(s->colourTable, &FreeColourTable, pool, &r);
  ReleasePair(s->smbTable, &FreeSmbTable, pool, &r);
  ReleasePair(s->smbTableB, &FreeSmbTable, pool, &r);
  ReleasePair(s->inkSegments, &ReleaseInkSegments, pool, &r);
  ReleasePair(s->screens, &ReleaseScreenSet, pool, &r);
  if (s->dotValues != nullptr) r.Add(ReleaseDotValues(s->dotValues, pool));
  s->dotValues = nullptr;
  // The set itself goes last, since its slots are read up to here.
  r.Add(PoolFree(pool, s));
  return r.rc;
}

// On failure the set stays in job->tableSet with whatever it had loaded, still to be released
// through ReleaseTableSet.
uint32_t LoadJobTables(RUK_JOB_CONTEXT* job) {
  RUK_INSTANCE* in = job->instance;
  job->tableSet = CreateTableSet(&in->callbacks, in->pool);
  if (job->tableSet == nullptr) return 1;
  if (const uint32_t rc = LoadTableSet(job->tableSet, &in->halftone, &in->setup); rc != 0) {
    return rc;
  }
  job->inkSet = BuildInkSet(in->halftone.output_type, in->halftone.bit_per_color,
                            GetTableSetBlackCode(job->tableSet), in->pool);
  if (job->inkSet == nullptr) {
    SetErrorCode(kRukErrInkSet);
    return 1;
  }
  return BindTables(job->tableSet, job->inkSet);
}

void ReadDoubleGammaEnds(RUK_JOB_CONTEXT* job) {
  RUK_INSTANCE* in = job->instance;
  const RUK_COLOUR_TABLE* t = TableSetColourTable(job->tableSet, 0);
  const RUK_TABLE_ENTRY* e = TableSetEntry(job->tableSet, 0);
  const bool colour = in->halftone.output_type != 0;
  const int32_t wanted[2] = {e == nullptr ? -1 : e->dbg0, e == nullptr ? -1 : e->dbg255};
  for (int end = 0; end < 2; ++end) {
    const int32_t v = colour ? GetCdbg(t, end) : GetMdbg(t, end);
    // An end point counts only when the colour table and the matched record agree. If the table
    // gives 12 and the record 12, the result is 12; if the record says 14, it is -1. Without an
    // entry, wanted is -1 and the result is -1 too.
    in->gammaEnds[end] = v == wanted[end] ? v : -1;
  }
}

void ReadInkDoubleGamma(RUK_JOB_CONTEXT* job) {
  RUK_INSTANCE* in = job->instance;
  const RUK_SMB_TABLE* smb = TableSetSmbTable(job->tableSet, 0, 0);
  for (int i = 0; i < kRukInkMax; ++i) {
    // The loop covers all kRukInkMax slots, so those beyond the ink count are set to -1 and keep
    // no earlier values. A negative ink code is treated the same way, without asking the SMB
    // table.
    const int32_t code = i < InkSetGetCount(job->inkSet) ? InkSetGetCode(job->inkSet, i) : -1;
    in->inkGammaEnds[i][0] = code < 0 ? -1 : GetSmbEnd0(smb, code);
    in->inkGammaEnds[i][1] = code < 0 ? -1 : GetSmbEnd255(smb, code);
  }
}

}  // namespace vorn::ht
