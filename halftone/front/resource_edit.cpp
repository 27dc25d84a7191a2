/*
 * Serves colour tables to the engines, rebuilt by the colour-table editor where the host
 * parameters call for it. A read searches the cache in the state block first; on a miss without
 * bound parameters it goes to the reader, else the block is prepared, the stored table read and
 * then either handed on or put through FillEditParams and RunEditor. Ink data and gamma tables
 * have to be set before the first read that edits with them, because the rebuild takes them as
 * they are then. The predicates decide from host parameters alone whether a layer is wanted, and
 * with the layer's records whether an existing one still fits.
 */
#include "halftone/front/resource_edit.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/try_make.h"
#include "common/resfile/base.h"
#include "halftone/colour/lut_editor.h"
#include "halftone/front/module_result.h"

namespace vorn::ht {

namespace {

using resfile::CalibCacheEntry;
using resfile::CalibStateBlock;

// Editor items the layer sets.
constexpr uint32_t kItemPayload = colour::kLutEditProfile;     // 2
constexpr uint32_t kItemDuty = colour::kLutEditValuesA;        // 3
constexpr uint32_t kItemSml0 = colour::kLutEditValuesB;        // 4
constexpr uint32_t kItemSml255 = colour::kLutEditValuesC;      // 5
constexpr uint32_t kItemInkCodes = colour::kLutEditIds;        // 6
constexpr uint32_t kItemInkCount = colour::kLutEditCount;      // 7
constexpr uint32_t kItemGammaTables = colour::kLutEditDutyLimit;  // 10

// A failed read gives an absent value, so callers need only test Present().
HostValue ReadValue(const CHostParams& host, uint32_t id) {
  HostValue v;
  if (host.Read(id, &v) != kResultOk) return HostValue();
  return v;
}

int32_t FirstOr(const CHostParams& host, uint32_t id, int32_t fallback) {
  int32_t v = fallback;
  if (ReadFirstInt(host, id, fallback, &v) != kResultOk) return fallback;
  return v;
}

size_t ValueBytes(const HostValue& v) {
  if (!v.Present()) return 0;
  return static_cast<size_t>(v.count) * v.element_size;
}

// A selected image of a data type the editor does not serve.
bool RefusedDataType(const CHostParams& host) {
  const IMAGE_INFO* image = host.selected_image();
  if (image == nullptr) return false;
  const int32_t t = image->data_type;
  return t != 1 && t != 2 && t != -1 && t != -2;
}

// The layer's duty values disagree with the host's: 1555 when present, else
// the neutral value for each printer ink.
bool DutyValuesDiffer(const CResourceEdit& layer, const CHostParams& host) {
  const HostValue duty = ReadValue(host, kHostInkDensityQ10);
  if (duty.Present()) {
    // duty_value() indexes an array of 16, so a longer host list is compared only that far: of 20
    // values the last 4 have no say.
    const uint32_t n = std::min<uint32_t>(duty.count, kEditInksMax);
    for (uint32_t i = 0; i < n; ++i) {
      int32_t v = 0;
      // A value that can't be read as an integer counts as a difference and so leads to a rebuild.
      if (!duty.IntAt(i, &v) || v != layer.duty_value(static_cast<int32_t>(i))) return true;
    }
    return false;
  }
  const HostValue inks = ReadValue(host, kHostInkSetAll);
  const uint32_t n = std::min<uint32_t>(inks.Present() ? inks.count : 0, kEditInksMax);
  for (uint32_t i = 0; i < n; ++i) {
    if (layer.duty_value(static_cast<int32_t>(i)) != kNeutralDuty) return true;
  }
  return false;
}

// What the layer remembers of a calibration block: its first 768 bytes
// (zero for a block shorter than that), and the length and a digest of the
// bytes past them, where a headed block's payload lies.
struct CalibView {
  uint8_t head[kCalibSnapshotBytes] = {};
  size_t tail_bytes = 0;
  size_t tail_digest = 0;
};

CalibView ViewOf(const HostValue& calib) {
  CalibView view;
  const size_t bytes = ValueBytes(calib);
  // A 1000-byte block gives 768 bytes of head, a tail length of 232 and a digest of those 232
  // bytes. A 700-byte block and an absent one both give the all-zero view and so compare equal.
  if (bytes < kCalibSnapshotBytes) return view;
  const auto* data = static_cast<const uint8_t*>(calib.data);
  std::memcpy(view.head, data, kCalibSnapshotBytes);
  view.tail_bytes = bytes - kCalibSnapshotBytes;
  view.tail_digest = std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(data) + kCalibSnapshotBytes, view.tail_bytes));
  return view;
}

// A copy of count 32-bit values, NULL when memory is short.
int32_t* CopyWords(const int32_t* values, int32_t count) {
  auto* copy = static_cast<int32_t*>(resfile::SafeCalloc(static_cast<size_t>(count), sizeof(int32_t)));
  if (copy != nullptr) std::memcpy(copy, values, static_cast<size_t>(count) * sizeof(int32_t));
  return copy;
}

// The slot owns its array, so the old one is freed before the pointer is replaced; otherwise each
// rebuild would leave a set of arrays behind.
void ReplaceArray(int32_t** slot, int32_t* fresh) {
  resfile::SafeFree(*slot);
  *slot = fresh;
}

void ClearEntry(CalibCacheEntry* entry) {
  resfile::SafeFree(entry->buffer);
  *entry = CalibCacheEntry{};
}

// The payload of the calibration block in 1612: {NULL, 0} when it is absent
// or not acceptable; an acceptable block whose payload does not lie inside
// it is damaged, not absent (the refusal text in `damage`).
struct Payload {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  std::string damage;
};

Payload CalibPayload(const CHostParams& host) {
  const HostValue v = ReadValue(host, kHostCalibration);
  const size_t bytes = ValueBytes(v);
  // SetCalibData takes a 32-bit length, so a block too long for it counts as absent instead of
  // being cut.
  if (bytes == 0 || bytes > UINT32_MAX) return {};
  resfile::CCalibResource calib;
  calib.SetCalibData(static_cast<const uint8_t*>(v.data), static_cast<uint32_t>(bytes));
  if (calib.CheckCalibResource() != 1) return {};
  Payload p;
  if (calib.GetCalibPayload(&p.data, &p.size) != kResultOk) {
    p = Payload{};
    p.damage = calib.message();
    return p;
  }
  if (p.data == nullptr || p.size == 0) return {};
  return p;
}

// The editor's ink pairs: the front's buffer set (1596, else 786) with the
// output ink codes of 1626; empty when either is missing, their counts
// differ or are 0.
bool InkPairs(const CHostParams& host, std::vector<uint32_t>* values, std::vector<uint8_t>* codes) {
  HostValue set = ReadValue(host, kHostHtInkSetOut);
  if (!set.Present()) set = ReadValue(host, kHostInkSetAll);
  const HostValue order = ReadValue(host, kHostHtOutputOrder);
  // Values and codes are paired by position, so lists of different length can't be matched.
  // RunEditor doesn't take false as an error: it goes on without setting the pairs and ignores
  // what the vectors hold.
  if (!set.Present() || !order.Present() || set.count != order.count) return false;
  values->resize(set.count);
  codes->resize(order.count);
  for (uint32_t i = 0; i < set.count; ++i) {
    int32_t value = 0, code = 0;
    if (!set.IntAt(i, &value) || !order.IntAt(i, &code)) return false;
    (*values)[i] = static_cast<uint32_t>(value);
    (*codes)[i] = static_cast<uint8_t>(code);
  }
  return true;
}

}  // namespace

// ---- Predicates ----

bool HasCalibration(const CHostParams& host) {
  return ReadValue(host, kHostCalibration).Present() && FirstOr(host, kHostProfileMatch, 0) != 0;
}

int32_t DerivedInkFlag(const CHostParams& host) {
  const HostValue v = ReadValue(host, kHostDerivedInkPercent);
  if (!v.Present() || v.element_size < 1) return 0;
  return *static_cast<const uint8_t*>(v.data);
}

int32_t ConversionOn(const CHostParams& host) { return FirstOr(host, kHostConversionOn, 0); }

bool IsEditableId(const CHostParams& host, uint32_t id) {
  for (uint32_t list : {kHostEditIdsA, kHostEditIdsB, kHostEditIdsC}) {
    const HostValue v = ReadValue(host, list);
    for (uint32_t i = 0; v.Present() && i < v.count; ++i) {
      int32_t listed = 0;
      if (v.IntAt(i, &listed) && static_cast<uint32_t>(listed) == id) return true;
    }
  }
  return false;
}

int32_t ShouldAttachEdit(const CHostParams& host) {
  if (RefusedDataType(host)) return 0;
  // A calibration settles the question before the index and the conversion are looked at: with
  // one, the layer is attached even when the index is -1 or the conversion is on.
  if (HasCalibration(host)) return 1;
  if (CalibrationIndex(host) == -1) return 0;
  return ConversionOn(host) < 1 ? 1 : 0;
}

int32_t CanPreCreate(const CHostParams& host) {
  if (RefusedDataType(host)) return 0;
  return CalibrationIndex(host) >= 0 && ConversionOn(host) < 1 ? 1 : 0;
}

// Compares what the layer recorded with what the host holds now, and the first disagreement
// returns 1. A parameter that can't be read also returns 1, since the match can't be shown then.
int32_t NeedsEditRebuild(const CResourceBase& manager, const CHostParams& host) {
  const CResourceEdit* layer = manager.edit_layer();
  const bool attach = ShouldAttachEdit(host) != 0;
  if (attach != (layer != nullptr)) return 1;
  if (layer == nullptr) return 0;
  if (layer->CalibrationChanged(host)) return 1;

  int32_t index = 0;
  bool present = false;
  if (ReadFirstInt(host, kHostCalibIndex, -1, &index, &present) != kResultOk) return 1;
  // -1 stands for no table set, which is also what an absent index is compared with. Tables made
  // for 5 and a host index of 5 go on to the duty values; an index of 7, or none at all, asks for
  // a rebuild.
  const int32_t stored = layer->gamma_tables() != nullptr ? layer->gamma_tables()->duty_percent() : -1;
  if (present ? (stored != index || DutyValuesDiffer(*layer, host)) : stored != -1) return 1;

  int32_t flag = 0;
  if (ReadFirstInt(host, kHostDerivedInkPercent, 0, &flag, &present) != kResultOk) return 1;
  if (present ? (flag != layer->recorded_derived_ink() || DutyValuesDiffer(*layer, host)) : layer->recorded_derived_ink() != 0) {
    return 1;
  }
  return 0;
}

// ---- The layer ----

CResourceEdit::CResourceEdit(IResourceReader* reader, const CHostParams& host)
    : reader_(reader), writer_(host.StoreWriter()) {
  // duty_ has no initialiser in the class, and DutyValuesDiffer may read it before a setter has
  // run.
  std::fill(std::begin(duty_), std::end(duty_), kNeutralDuty);
  // The view is taken once and not refreshed, so CalibrationChanged compares with the block as it
  // was when the layer was attached.
  const CalibView view = ViewOf(ReadValue(host, kHostCalibration));
  std::memcpy(snapshot_, view.head, kCalibSnapshotBytes);
  tail_bytes_ = view.tail_bytes;
  tail_digest_ = view.tail_digest;
}

CResourceEdit::~CResourceEdit() {
  // Without a block this layer has stored no image, so 1627 is left alone: it may hold that of
  // another front.
  if (block_ == nullptr) return;
  // The unique_ptr frees only the block itself, so the arrays and buffers behind its raw pointers
  // have to be released first.
  resfile::FreeCalibData(block_.get());
  writer_.SetHostValue(kHostEditState, nullptr, 0);
}

void CResourceEdit::BindHost(const CHostParams* host) {
  host_ = host;
  // Unbinding keeps the last write access, because the destructor still has to clear 1627 when no
  // parameters are bound.
  if (host != nullptr) writer_ = host->StoreWriter();
}

bool CResourceEdit::CalibrationChanged(const CHostParams& host) const {
  const CalibView now = ViewOf(ReadValue(host, kHostCalibration));
  return std::memcmp(now.head, snapshot_, kCalibSnapshotBytes) != 0 || now.tail_bytes != tail_bytes_ ||
         now.tail_digest != tail_digest_;
}

void CResourceEdit::SetInkGammaEnds(int32_t count, const int32_t* dg_sml0, const int32_t* dg_sml255) {
  if (count < 1 || dg_sml0 == nullptr || dg_sml255 == nullptr) return;
  // The count is shared with the ink codes and duty values, and FillEditParams copies that many
  // entries of each array. The last setter therefore decides for all of them, and they need equal
  // counts to match.
  ink_count_ = std::min(count, kEditInksMax);
  std::copy_n(dg_sml0, ink_count_, dg_sml0_);
  std::copy_n(dg_sml255, ink_count_, dg_sml255_);
}

void CResourceEdit::SetOutputInkCodes(int32_t count, const uint8_t* codes) {
  if (count < 1 || codes == nullptr) return;
  ink_count_ = std::min(count, kEditInksMax);
  std::copy_n(codes, ink_count_, ink_codes_);
}

int32_t CResourceEdit::SetDutyValues(int32_t count, const int32_t* values) {
  if (count < 1 || values == nullptr) {
    std::fill(std::begin(duty_), std::end(duty_), kNeutralDuty);
    return kNeutralDuty;
  }
  ink_count_ = std::min(count, kEditInksMax);
  std::copy_n(values, ink_count_, duty_);
  // The count is returned uncut: given 20 values, 16 are stored and 20 is returned.
  return count;
}

void CResourceEdit::StoreImage() {
  uint8_t image[resfile::kCalibStateImageBytes];
  resfile::WriteCalibStateImage(*block_, image);
  writer_.SetHostValue(kHostEditState, image, resfile::kCalibStateImageBytes);
}

// Does its work once in the layer's life. The calibration index taken here serves all later
// rebuilds, so a new index needs a new layer, which NeedsEditRebuild asks for; the payload size is
// renewed in RunEditor.
uint32_t CResourceEdit::PrepareBlock(const CHostParams& host) {
  if (block_ != nullptr) return kResultOk;
  // The block is the layer's own: whatever 1627 holds is not read.
  block_.reset(new (std::nothrow) CalibStateBlock{});
  if (block_ == nullptr) return kErrMemory;
  block_->calibration_index = CalibrationIndex(host);
  block_->state_word_2 = static_cast<uint32_t>(FirstOr(host, kHostEditStateWord2, 0));
  block_->payload_size = CalibPayload(host).size;
  StoreImage();
  return kResultOk;
}

bool CResourceEdit::IsCached(const void* data) const {
  if (block_ == nullptr) return false;
  for (uint32_t k = 0; k < block_->cache_count; ++k) {
    if (block_->cache[k].buffer == data) return true;
  }
  return false;
}

void CResourceEdit::Report(uint32_t id, uint32_t code) {
  if (!sink_) return;
  char text[128];
  resfile::SafeSnprintf(text, sizeof text, "HT: resource %u can't be rebuilt (0x%08X)\n", id, code);
  sink_(text);
}

void* CResourceEdit::GetResource(uint32_t kind, uint32_t id, uint32_t* size) {
  if (size == nullptr) return nullptr;
  // The cache comes before the test for bound parameters, so rebuilt tables are still served after
  // the initialisation. The id alone is the key, as the manager asks the layer only for the engine
  // kind.
  if (block_ != nullptr) {
    for (uint32_t k = 0; k < block_->cache_count; ++k) {
      const CalibCacheEntry& entry = block_->cache[k];
      if (entry.resource_id != id) continue;
      *size = entry.size;
      return entry.buffer;
    }
  }
  // Nothing is edited outside an initialisation: its parameters decide.
  if (host_ == nullptr) return reader_->Get(kind, id, size);
  const CHostParams& host = *host_;
  if (PrepareBlock(host) != kResultOk) return nullptr;

  uint32_t stored_size = 0;
  void* stored = reader_->Get(kind, id, &stored_size);
  if (stored == nullptr || stored_size == 0) {
    reader_->Free(stored);
    return nullptr;
  }
  // Being listed is not enough. There must also be a calibration, a derived ink flag together with
  // an output order, or an index of 0 or more; otherwise the reader's buffer passes to the caller
  // as it is.
  const bool edit = IsEditableId(host, id) &&
                    (HasCalibration(host) || (DerivedInkFlag(host) != 0 && ReadValue(host, kHostHtOutputOrder).Present()) ||
                     CalibrationIndex(host) >= 0);
  if (!edit) {
    *size = stored_size;
    StoreImage();
    return stored;
  }

  // A full cache still rebuilds, into an entry of its own that the release
  // frees.
  const bool cached = block_->cache_count < kEditCacheMax;
  // The spare entry ends with this call but its buffer goes to the caller. IsCached won't find it,
  // so ReleaseResource gives it to the reader, whose Free matches the SafeMalloc in RunEditor.
  CalibCacheEntry spare{};
  CalibCacheEntry* entry = cached ? &block_->cache[block_->cache_count] : &spare;
  uint32_t rc = FillEditParams(host);
  if (rc == kResultOk) rc = RunEditor(host, entry, id, stored, stored_size);
  reader_->Free(stored);
  if (rc != kResultOk) {
    Report(id, rc);
    return nullptr;
  }
  // Counted only after success, so a failed rebuild leaves its slot outside the searched range and
  // the next read of the id tries again.
  if (cached) ++block_->cache_count;
  StoreImage();
  *size = entry->size;
  return entry->buffer;
}

void CResourceEdit::ReleaseResource(void* data) {
  // The block still points at a cached buffer and later reads return the same pointer, so it must
  // outlive this release.
  if (data == nullptr || IsCached(data)) return;
  reader_->Free(data);
}

uint32_t CResourceEdit::FillEditParams(const CHostParams& host) {
  CalibStateBlock& b = *block_;
  if (CalibrationIndex(host) != -1 || DerivedInkFlag(host) != 0) {
    if (ink_count_ == 0) return kErrInternal;
    // The codes are held as bytes but the block's arrays are 32-bit words, so they are widened
    // first. With 4 inks each of the four arrays takes 16 bytes.
    int32_t codes[kEditInksMax] = {};
    for (int32_t i = 0; i < ink_count_; ++i) codes[i] = ink_codes_[i];
    // All four copies are made before a slot is touched, so when memory is short the block keeps
    // its earlier set, with arrays and counts that belong together.
    int32_t* fresh[4] = {CopyWords(codes, ink_count_), CopyWords(duty_, ink_count_),
                         CopyWords(dg_sml0_, ink_count_), CopyWords(dg_sml255_, ink_count_)};
    if (std::find(std::begin(fresh), std::end(fresh), nullptr) != std::end(fresh)) {
      for (int32_t* p : fresh) resfile::SafeFree(p);
      return kErrMemory;
    }
    ReplaceArray(&b.ink_codes, fresh[0]);
    ReplaceArray(&b.duty_values, fresh[1]);
    ReplaceArray(&b.dg_sml0, fresh[2]);
    ReplaceArray(&b.dg_sml255, fresh[3]);
    b.ink_count = static_cast<uint32_t>(ink_count_);
    b.duty_count = static_cast<uint32_t>(ink_count_);
    b.reserved[0] = b.reserved[1] = 0;
  }
  int32_t v = 0;
  bool present = false;
  if (ReadFirstInt(host, kHostEditIdsA, 0, &v, &present) == kResultOk && present) {
    b.first_editable_id = static_cast<uint32_t>(v);
  }
  if (ReadFirstInt(host, kHostEditStateWord13, 0, &v, &present) == kResultOk && present) {
    b.state_word_13 = static_cast<uint32_t>(v);
  }
  return kResultOk;
}

uint32_t CResourceEdit::RunEditor(const CHostParams& host, CalibCacheEntry* entry, uint32_t id, const void* data,
                                  uint32_t size) {
  if (data == nullptr || size == 0) return kErrParam;
  CalibStateBlock& b = *block_;
  // The payload is taken from 1612 as it is now.
  const Payload payload = CalibPayload(host);
  b.payload_size = payload.size;
  // Damage fails the rebuild; taken as absent, it would let a table without the calibration pass
  // for the finished one.
  if (!payload.damage.empty()) {
    if (sink_) sink_(payload.damage.c_str());
    return resfile::kCalibErrIllegal;
  }
  const bool plain = b.flag == 0 && b.calibration_index == -1;

  // With neither a payload nor an ink edit the entry becomes a copy of the stored table. It needs
  // a buffer of its own because GetResource frees the stored one right after. The copy counts as a
  // run too.
  if (payload.data == nullptr && plain) {
    void* copy = resfile::SafeMalloc(size);
    if (copy == nullptr) return kErrMemory;
    std::memcpy(copy, data, size);
    resfile::SafeFree(entry->buffer);
    *entry = CalibCacheEntry{id, size, copy};
    ++editor_runs_;
    return kResultOk;
  }
  // The item calls further down pass these arrays with lengths worked out from the counts, so an
  // incomplete set is refused before an editor is made.
  if (!plain) {
    if (b.ink_count == 0 || b.duty_count == 0 || b.ink_codes == nullptr || b.duty_values == nullptr ||
        b.dg_sml0 == nullptr || b.dg_sml255 == nullptr || (b.flag != 0 && b.edit_word == 0)) {
      return kErrParam;
    }
  }

  auto editor = platform::TryMake<colour::CLutEditor>();
  if (editor == nullptr) return kErrMemory;
  ++editor_runs_;
  // The steps sit in a lambda so that each early return meets the same clean-up behind it, which
  // closes the editor and empties the entry.
  const auto run = [&]() -> uint32_t {
    uint32_t rc = editor->Open(static_cast<const uint8_t*>(data), size);
    if (rc != kResultOk) return rc;
    if (!plain) {
      std::vector<uint32_t> values;
      std::vector<uint8_t> codes;
      // Growing the vectors can throw, and an exception leaving the lambda would skip that
      // clean-up, so it is turned into a code here.
      try {
        if (InkPairs(host, &values, &codes)) {
          rc = editor->SetInkCodes(static_cast<int32_t>(values.size()), values.data(), codes.data());
          if (rc != kResultOk) return rc;
        }
      } catch (const std::bad_alloc&) {
        return kErrMemory;
      }
      const int32_t count = static_cast<int32_t>(b.ink_count);
      const uint32_t bytes = b.ink_count * 4;
      if ((rc = editor->SetItem(kItemInkCount, 4, &count)) != kResultOk) return rc;
      if ((rc = editor->SetItem(kItemInkCodes, bytes, b.ink_codes)) != kResultOk) return rc;
      if ((rc = editor->SetItem(kItemDuty, b.duty_count * 4, b.duty_values)) != kResultOk) return rc;
      if ((rc = editor->SetItem(kItemSml0, bytes, b.dg_sml0)) != kResultOk) return rc;
      if ((rc = editor->SetItem(kItemSml255, bytes, b.dg_sml255)) != kResultOk) return rc;
      if (b.calibration_index != -1 &&
          (rc = editor->SetItem(kItemGammaTables, sizeof(void*), tables_)) != kResultOk) {
        return rc;
      }
    }
    if (payload.data != nullptr) {
      // The payload belongs to the host's data, which may be gone after the initialisation, so the
      // block holds the pointer only while the editor takes the item.
      b.payload = payload.data;
      rc = editor->SetItem(kItemPayload, payload.size, payload.data);
      b.payload = nullptr;
      if (rc != kResultOk) return rc;
    }
    uint32_t out_size = 0;
    // The first call asks for the size alone; the second, with a buffer, fetches the table.
    if ((rc = editor->GetOutput(0, &out_size, nullptr)) != kResultOk) return rc;
    // Nothing ran: the copy is the stored table.
    if (out_size == 0) out_size = size;
    void* out = resfile::SafeMalloc(out_size);
    if (out == nullptr) return kErrMemory;
    // The entry takes over the buffer before it is filled, so that ClearEntry frees it if
    // GetOutput or Close fails. Id and size follow once the table is complete.
    resfile::SafeFree(entry->buffer);
    *entry = CalibCacheEntry{0, 0, out};
    if ((rc = editor->GetOutput(0, &out_size, out)) != kResultOk) return rc;
    *entry = CalibCacheEntry{id, out_size, out};
    // The code of Close is the result of the run, so a failure here discards the finished table as
    // well.
    return editor->Close();
  };
  const uint32_t rc = run();
  if (rc != kResultOk) {
    editor->Close();
    ClearEntry(entry);
  }
  return rc;
}

}  // namespace vorn::ht
