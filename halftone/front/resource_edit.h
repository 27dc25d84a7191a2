// The resource editing layer: when the host's colour data asks for it, the
// colour tables the engines read are not the stored ones but tables rebuilt
// by the colour-table editor from the host's calibration payload (a device
// link moved over the table) and the job's ink data (the duty limit). The
// layer sits between the resource manager and its reader, decides per id
// whether to edit, runs the editor once per id and serves every later read
// from its cache.
//
// Its state block lives in the layer and owns the ink arrays and the cached
// buffers. After each change the layer stores the block's 260-byte image as
// host parameter 1627 (pointer words 0) and never reads it back: every front
// of a job, one per conversion and thread, or the host itself may write that
// parameter, so each front edits and caches its own tables.
#ifndef VORN_HALFTONE_FRONT_RESOURCE_EDIT_H
#define VORN_HALFTONE_FRONT_RESOURCE_EDIT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/resfile/calib_resource.h"
#include "common/resfile/double_gamma.h"
#include "halftone/front/host_params.h"
#include "halftone/front/resource_manager.h"

namespace vorn::ht {

// Most rebuilt resources the layer keeps; further ones are rebuilt at each
// read and freed on release.
inline constexpr uint32_t kEditCacheMax = resfile::kCalibCacheEntries;
// Most inks of the layer's ink data.
inline constexpr int32_t kEditInksMax = 16;
// Bytes of the calibration block the layer remembers to notice a change.
// The payload of a headed block usually begins after them, so the length of
// the block and a digest of the bytes past them are remembered too.
inline constexpr size_t kCalibSnapshotBytes = 768;
// Duty value of an ink the host does not limit, in 1/1024.
inline constexpr int32_t kNeutralDuty = 1024;

// ---- Predicates on the host parameters ----

// 1612 holds data and the first word of 1623 is non-zero.
bool HasCalibration(const CHostParams& host);
// First byte of 820, 0 when absent.
int32_t DerivedInkFlag(const CHostParams& host);
// First word of 1079, 0 when absent.
int32_t ConversionOn(const CHostParams& host);
// id is one of the values of 1616, 1617 or 1618.
bool IsEditableId(const CHostParams& host, uint32_t id);
// Whether the resource manager attaches an editing layer: never for a
// selected image of another data type than 1, 2, -1, -2; always with a
// calibration; else with a calibration index and 1079 below 1.
int32_t ShouldAttachEdit(const CHostParams& host);
// Whether the front may run a preparatory engine pass: the data type as
// above, a calibration index and 1079 below 1.
int32_t CanPreCreate(const CHostParams& host);
// Whether the manager (and with it the layer) must be rebuilt for these
// host parameters at a repeated initialisation: the attach condition
// changed, the calibration block changed, the calibration index or 820
// disagree with the layer's, or the duty values do.
int32_t NeedsEditRebuild(const CResourceBase& manager, const CHostParams& host);

class CResourceEdit {
 public:
  // Receives failure texts ("HT: ..." ending in a line feed) for the error
  // log.
  using ErrorSink = std::function<void(const char*)>;

  // reader: the manager's current reader, not owned. host: the parameters
  // of the initialisation that attaches the layer; the layer keeps a copy
  // of the calibration block's first bytes and of the core's write access.
  CResourceEdit(IResourceReader* reader, const CHostParams& host);
  // Frees the arrays and cached buffers and clears 1627.
  ~CResourceEdit();
  CResourceEdit(const CResourceEdit&) = delete;
  CResourceEdit& operator=(const CResourceEdit&) = delete;

  // The parameters of the initialisation in progress (NULL after it). The
  // layer reads no others: the records of an earlier call may be gone.
  void BindHost(const CHostParams* host);
  void SetErrorSink(ErrorSink sink) { sink_ = std::move(sink); }

  // A read of {kind, id}: the cached rebuild, a new rebuild, or the resource
  // as stored; NULL for a NULL size, a missing or empty resource or a failed
  // rebuild (*size is then untouched). Without bound parameters only the
  // cache and the stored resources answer.
  void* GetResource(uint32_t kind, uint32_t id, uint32_t* size);
  void* GetResource(uint32_t id, uint32_t* size) { return GetResource(kEngineResourceKind, id, size); }
  // Cached buffers stay; anything else is freed through the reader.
  void ReleaseResource(void* data);

  // The front's ink data. Counts above 16 are cut to 16; each of the first
  // three setters writes the shared ink count.
  // Nothing unless both arrays and a count are given.
  void SetInkGammaEnds(int32_t count, const int32_t* dg_sml0, const int32_t* dg_sml255);
  // Nothing unless codes and a count are given.
  void SetOutputInkCodes(int32_t count, const uint8_t* codes);
  // Returns count; NULL values or count 0 reset all 16 duty values to 1024
  // and return 1024.
  int32_t SetDutyValues(int32_t count, const int32_t* values);
  // The front's table set (owned by the front), or NULL.
  void SetGammaTables(resfile::CDoubleGammaTables* tables) { tables_ = tables; }

  bool CacheEmpty() const { return block_ == nullptr || block_->cache_count == 0; }
  // The state block; NULL before the first read that needed it.
  const resfile::CalibStateBlock* block() const { return block_.get(); }
  // 1612 differs from the block seen when the layer was created: in its
  // first 768 bytes, its length or the bytes past them (a block shorter than
  // 768 bytes reads as 768 zero bytes).
  bool CalibrationChanged(const CHostParams& host) const;
  int32_t recorded_derived_ink() const { return recorded_derived_ink_; }
  int32_t ink_count() const { return ink_count_; }
  int32_t duty_value(int32_t i) const { return duty_[i]; }
  const resfile::CDoubleGammaTables* gamma_tables() const { return tables_; }
  // Times the editor was run.
  int32_t editor_runs() const { return editor_runs_; }

 private:
  uint32_t PrepareBlock(const CHostParams& host);
  void StoreImage();
  // Fills the edit parameters of the block from the ink data.
  uint32_t FillEditParams(const CHostParams& host);
  // Rebuilds {id, data, size} into entry.
  uint32_t RunEditor(const CHostParams& host, resfile::CalibCacheEntry* entry, uint32_t id, const void* data,
                     uint32_t size);
  bool IsCached(const void* data) const;
  void Report(uint32_t id, uint32_t code);

  IResourceReader* reader_;
  const CHostParams* host_ = nullptr;
  CHostParams writer_;
  ErrorSink sink_;
  std::unique_ptr<resfile::CalibStateBlock> block_;
  uint8_t snapshot_[kCalibSnapshotBytes] = {};
  size_t tail_bytes_ = 0;
  size_t tail_digest_ = 0;
  int32_t recorded_derived_ink_ = 0;
  int32_t dg_sml0_[kEditInksMax] = {};
  int32_t dg_sml255_[kEditInksMax] = {};
  uint8_t ink_codes_[kEditInksMax] = {};
  int32_t duty_[kEditInksMax];
  int32_t ink_count_ = 0;
  resfile::CDoubleGammaTables* tables_ = nullptr;
  int32_t editor_runs_ = 0;
};

}  // namespace vorn::ht

#endif
