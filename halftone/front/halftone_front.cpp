/*
 * Drives up to two halftone engines on behalf of a host. Initialize compares the host's parameters
 * with those kept from the last call, drops engines or a resource manager that no longer fit, and
 * rebuilds what is then missing. The resource manager comes first, then the engine adapters and
 * their jobs, then the ink order and gamma values the engines report, which are passed back to the
 * host and the manager. Ink maps and channel conversion buffers follow. The engines depend on the
 * manager, so teardown runs in the opposite order. The size queries work from the geometry and ink
 * sets that Initialize leaves behind.
 */
#include "halftone/front/halftone_front.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "common/platform/try_make.h"
#include "common/resfile/base.h"
#include "common/resfile/debug_logger.h"
#include "common/resfile/double_gamma.h"
#include "common/resfile/vorn_exception.h"
#include "halftone/front/module_state.h"
#include "halftone/front/resource_edit.h"

namespace vorn::ht {

namespace {

// Linear search: the first match wins when a code occurs twice, and an empty list or an unknown
// code gives -1. Callers decide whether -1 is an error, as MapInks does in both ways.
int32_t IndexOf(const InkList& list, int32_t code) {
  for (int32_t i = 0; i < list.count; ++i) {
    if (list.codes[i] == code) return i;
  }
  return -1;
}

}  // namespace

CHalftoneFront::CHalftoneFront(bool ruk_on, bool dvn_on) : ruk_on_(ruk_on), dvn_on_(dvn_on) {}

// TerminateEngines is virtual, but from this destructor the base version runs, because the derived
// part is already destroyed. A variant with teardown of its own has to do it in its own
// destructor.
CHalftoneFront::~CHalftoneFront() {
  // The engines hold the manager as their resource context: they go first.
  TerminateEngines();
  ReleaseManager();
}

void CHalftoneFront::ReportError(const char* text) {
  // The message buffer belongs to this front and keeps the latest text only; the lock below is
  // needed just for the shared log.
  message_.Set(text);
  // Fronts of several worker threads share the core's logger record: one
  // writer at a time.
  static platform::CriticalSection error_log_lock;
  trace_.LogError(text, &error_log_lock);
}

void CHalftoneFront::AttachTraceLog(CDebugLogger* debug_settings) {
  trace_.AttachDebugSettings(debug_settings);
  // Covers the adapters that exist now. Those made later get the same trace log in CreateAdapters.
  for (CEngineAdapter* adapter : {engines_.ruk.get(), engines_.dvn.get()}) {
    if (adapter != nullptr) adapter->SetLogger(&trace_);
  }
}

// The format must take two integers, first the engine's result e and then the adapter's detail
// code. A null adapter gives detail 0. The returned value is mapped from e alone.
uint32_t CHalftoneFront::EngineFailure(const char* format, int32_t e, CEngineAdapter* adapter) {
  const int32_t detail = adapter != nullptr ? adapter->GetErrorInfo(nullptr) : 0;
  char text[256];
  resfile::SafeSnprintf(text, sizeof text, format, e, detail);
  ReportError(text);
  return MapEngineResult(static_cast<uint32_t>(e));
}

// ---- Initialisation ---------------------------------------------------------

uint32_t CHalftoneFront::Initialize(const HT_INIT_PARAM* init) {
  if (init == nullptr) return kErrParam;
  // Comes before the first step that can report an error, so that those texts already reach the
  // host's log.
  AttachTraceLog(init->debug_settings);
  ht_mode_ = init->ht_mode;
  // RoundedLines gives an invalid size while this is below 1, and GetOutBufSizeInHtBuf refuses 0,
  // so it is set before any size is computed.
  process_lines_ = 2;

  CHostParams host;
  uint32_t rc = host.Build(*init);
  if (rc != kResultOk) {
    ReportError("HT: initialize parameter record error\n");
    return rc;
  }

  // The editing layer reads the parameters of this call only: they are
  // bound while it runs.
  struct HostBinding {
    CHalftoneFront* front;
    ~HostBinding() {
      // The manager is looked up when the scope ends, not when it begins, so one that was replaced
      // or deleted during the call is handled too. The binding is declared after host and
      // therefore destroyed first, which means the manager lets go of the parameters while they
      // still exist.
      if (front->manager_ != nullptr) front->manager_->BindHost(nullptr);
    }
  } binding{this};
  if (manager_ != nullptr) manager_->BindHost(&host);

  int32_t need = 1;
  // Has to run before the kept values are overwritten. InitializeResource, for one, stores the new
  // folder in resource_folder_, after which the comparison would find no difference.
  if (CompareInit(host, &need) != kResultOk) return kErrInternal;
  const bool resources_changed = manager_ != nullptr && manager_->NeedsEditRebuild(host);
  const bool have_engines = (ruk_on_ && engines_.ruk != nullptr) || (dvn_on_ && engines_.dvn != nullptr);
  // Changed resources end the engines even when need is 0, and they do so before DeleteResource
  // takes away the manager the engines refer to.
  if (have_engines && (need != 0 || resources_changed)) TerminateEngines();
  if (resources_changed) DeleteResource();

  if (init->get_value_func == nullptr || init->get_value_param == nullptr) return kErrParam;

  rc = records_.ReadInkSets(host, error_sink_);
  if (rc != kResultOk) return rc;

  // True at the first initialisation and after DeleteResource. When neither the settings nor the
  // resources changed, this step and the engine creation below are both skipped and the running
  // jobs stay as they are.
  if (manager_ == nullptr) {
    rc = InitializeResource(host);
    if (rc != kResultOk) return rc;
  }

  if ((ruk_on_ && engines_.ruk == nullptr) || (dvn_on_ && engines_.dvn == nullptr)) {
    rc = CreateEngineSet(host);
    if (rc != kResultOk) return rc;
  }

  held_lines_ = 0;
  geometry_.ComputeLineGeometry(*host.selected_image(), records_.buffer_set.count);

  // Geometry is computed before this exit, so the size queries also work for a page without
  // engines. A later initialisation with another data type finds neither manager nor engines and
  // builds both again.
  if (host.selected_image()->data_type == kDataTypeNoEngine) {
    TerminateEngines();
    DeleteResource();
    return kResultOk;
  }

  rc = records_.CopyHostRecords(*init, error_sink_);
  if (rc != kResultOk) return rc;
  rc = MapInks();
  if (rc != kResultOk) return rc;
  return SetupChannelConversion(host);
}

// Order matters: the instances are created from the engine records, and the output ink order is
// read only after the jobs have started. The first failing step ends the sequence with its own
// result.
uint32_t CHalftoneFront::CreateEngineSet(const CHostParams& host) {
  CreateAdapters();
  uint32_t rc = BuildEngineRecords(host);
  if (rc != kResultOk) return rc;
  rc = CreateInstance(host);
  if (rc != kResultOk) return rc;
  rc = SendWhitePrintSettings(host);
  if (rc != kResultOk) return rc;
  // The tables outlive a re-initialisation, so maxima left from earlier jobs are cleared before
  // the new ones start.
  if (dg_tables_ != nullptr) dg_tables_->ResetDutyMaxima();
  rc = engines_.StartJobs(engine_failure_);
  if (rc != kResultOk) return rc;
  // With a check result of 1, CreateInstance has already done this step during its preparatory
  // pass.
  if (manager_->DualInitializeCheck(host) == 0) {
    rc = SetupOutputOrder(host);
    if (rc != kResultOk) return rc;
  }
  // Both adapters write into the same ink_order_ and output_ink_num_. With both engines on, the
  // dvn adapter comes second, so its order is the one that stays and that the count check below
  // tests.
  for (CEngineAdapter* adapter : {engines_.ruk.get(), engines_.dvn.get()}) {
    if (adapter == nullptr) continue;
    rc = ReadOutputOrder(adapter);
    if (rc != kResultOk) return rc;
    rc = host.SetHostValue(kHostHtOutputOrder, ink_order_, static_cast<uint32_t>(output_ink_num_));
    // Only a parameter error stops the initialisation; other results of handing the order to the
    // host are ignored.
    if (rc == kErrParam) return rc;
  }
  // The engine lays its output lines by the buffer ink set: line 1 of a
  // line pair starts one buffer set further on, so any other ink count
  // would put it into another ink's plane.
  if (output_ink_num_ != records_.buffer_set.count) {
    char text[128];
    resfile::SafeSnprintf(text, sizeof text,
                          "HT: engine output ink count %d differs from the buffer ink count %d\n",
                          output_ink_num_, records_.buffer_set.count);
    ReportError(text);
    return kErrOutOfRange;
  }
  return kResultOk;
}

uint32_t CHalftoneFront::CompareInit(const CHostParams& host, int32_t* pNeed) {
  // The answer is in pNeed, not in the return value. It is set to 1 at once so that each early
  // return below reports a difference, and it becomes 0 only after all the comparisons have
  // passed.
  if (pNeed == nullptr) return kErrParam;
  *pNeed = 1;
  if (HalftoneSettingsDiffer(host)) return kResultOk;
  if (ImageSettingsDiffer(host)) return kResultOk;
  if (ResourceFolderDiffers(host)) return kResultOk;
  if (ColourAdjustDiffers(host)) return kResultOk;
  if (ColourControlDiffers(host)) return kResultOk;
  if (SpotTableDiffers(host)) return kResultOk;
  if (WhitePrintMode(host) != white_print_mode_) return kResultOk;
  *pNeed = 0;
  return kResultOk;
}

bool CHalftoneFront::ResourceFolderDiffers(const CHostParams& host) {
  std::string folder;
  // A folder value that can't be read counts as changed, which leads to a rebuild instead of
  // keeping resources that may not match.
  if (ReadPath(host, kHostOverrideFolder, &folder) != kResultOk) return true;
  return folder != resource_folder_;
}

uint32_t CHalftoneFront::ReadPath(const CHostParams& host, uint32_t id, std::string* path) {
  path->clear();
  HostValue v;
  const uint32_t rc = host.Read(id, &v);
  if (rc != kResultOk) return rc;
  // An absent value is no error and leaves the path empty. InitializeResource then passes a null
  // pointer to Open in place of an empty string.
  if (!v.Present()) return kResultOk;
  // A path is text: one byte per element, up to its end mark (or the whole
  // value when it has none). The text is kept whole, however long.
  if (v.element_size != 1) return kErrParam;
  const char* text = static_cast<const char*>(v.data);
  path->assign(text, strnlen(text, v.count));
  return kResultOk;
}

uint32_t CHalftoneFront::InitializeResource(const CHostParams& host) {
  LogMessage("InitializeResource()");
  HostValue id_value;
  uint32_t rc = host.Read(kHostPrintMode, &id_value);
  if (rc != kResultOk) return rc;
  int32_t id = 0;
  // The print mode has no default: the resource is opened by this number, so an absent or
  // non-integer value is refused.
  if (!id_value.Present() || !id_value.FirstInt(&id)) return kErrParam;
  rc = ReadPath(host, kHostOverrideFolder, &resource_folder_);
  if (rc != kResultOk) return rc;
  rc = ReadPath(host, kHostHalftoneResource, &resource_path_);
  if (rc != kResultOk) return rc;

  // The new manager stays in a local until Open succeeds. After a failure manager_ is still null,
  // so the next Initialize tries again and does not work with a half-opened resource.
  auto manager = platform::TryMake<CResourceBase>();
  if (manager == nullptr) return kErrMemory;
  rc = manager->Open(static_cast<uint32_t>(id),
                     resource_path_.empty() ? nullptr : resource_path_.c_str(),
                     resource_folder_.empty() ? nullptr : resource_folder_.c_str(), host);
  // The error sink is attached only after a successful Open, so a failure inside Open is reported
  // here from the manager's own fault text.
  if (rc != kResultOk) {
    if (manager->fault().empty()) {
      ReportError("HT: resource initialize error\n");
    } else {
      const std::string text = "HT: resource initialize error [" + manager->fault() + "]\n";
      ReportError(text.c_str());
    }
    return rc;
  }
  manager_ = std::move(manager);
  // The sink captures this front, which is valid because the front owns the manager and deletes it
  // before it goes itself.
  manager_->SetErrorSink([this](const char* text) { ReportError(text); });
  LogMessage(manager_->has_edit_layer() ? "CResourceEdit was created\n" : "CResourceBase was created\n");
  return kResultOk;
}

void CHalftoneFront::DeleteResource() {
  LogMessage("DeleteResource()");
  ReleaseManager();
}

// May be called repeatedly: without a manager it does nothing. The lent table goes back to the
// manager that lent it before that manager is deleted, and clearing the pointer prevents a second
// return.
void CHalftoneFront::ReleaseManager() {
  if (manager_ == nullptr) return;
  if (reduction_table_ != nullptr) manager_->ReleaseResource(reduction_table_);
  reduction_table_ = nullptr;
  reduction_table_size_ = 0;
  manager_.reset();
}

// ---- Ink sets ---------------------------------------------------------------

// ---- Engines ----------------------------------------------------------------

void CHalftoneFront::CreateAdapters() {
  // Fills only empty slots, so CreateEngineSet and CreateEngines can both call it without
  // replacing a live adapter. A failed creation leaves the slot null, which CreateEngines reports.
  const auto make = [this](std::unique_ptr<CEngineAdapter>* adapter, EngineGeneration generation) {
    *adapter = Module().NewEngineAdapter(generation);
    if (*adapter != nullptr) (*adapter)->SetLogger(&trace_);
  };
  if (ruk_on_ && engines_.ruk == nullptr) make(&engines_.ruk, EngineGeneration::kRuk);
  if (dvn_on_ && engines_.dvn == nullptr) make(&engines_.dvn, EngineGeneration::kRukDvn);
}

uint32_t CHalftoneFront::CreateInstance(const CHostParams& host) {
  const int32_t dual = manager_->DualInitializeCheck(host);
  LogMessage(message_.Format("RUK Dual Initialize Check : %d\n", dual));

  if (dvn_on_ && engines_.dvn != nullptr) {
    int32_t second_engine = 0;
    bool present = false;
    const uint32_t rc = ReadFirstInt(host, kHostSecondEngine, 0, &second_engine, &present);
    if (rc != kResultOk) return rc;
    // The result is 1 only when the second-engine value is absent or 0 and the input type is above
    // 100. Input type 101 without that value gives 1, while type 100, or a second-engine value of
    // 1, gives 2.
    engines_.dvn->SetInkElement((!present || second_engine == 0) && engines_.image.input_type > 100 ? 1 : 2);
  }

  if (dual == 1) {
    // A preparatory pass: the engines run a job once so that the editing
    // layer learns the output inks; the adapters go again, the tables stay.
    manager_->SetSelector(0);
    LogMessage("Pre-CreateInstance()\n");
    uint32_t rc = CreateEngines();
    if (rc == kResultOk) rc = engines_.StartJobs(engine_failure_);
    // Must sit between StartJobs and EndJobs, as it queries the running engine. What it stores in
    // the manager is in place when the final instances are created below.
    if (rc == kResultOk) rc = SetupOutputOrder(host);
    if (rc == kResultOk) rc = engines_.EndJobs(engine_failure_);
    if (rc != kResultOk) return rc;
    TerminateEngines();
  }

  manager_->SetSelector(255);
  LogMessage("CreateInstance()\n");
  return CreateEngines();
}

uint32_t CHalftoneFront::CreateEngines() {
  CreateAdapters();
  // The adapter pointers are plain copies, so this table has to be filled after CreateAdapters.
  // Built earlier, it would hold null for an engine that has just received its adapter.
  struct Engine {
    bool on;
    CEngineAdapter* adapter;
    const RUK_OPTION* option;
    int32_t mode;
  } engines[] = {
      {ruk_on_, engines_.ruk.get(), &engines_.ruk_option, engines_.ruk_mode},
      {dvn_on_, engines_.dvn.get(), &engines_.dvn_option, engines_.dvn_mode},
  };
  for (const Engine& engine : engines) {
    if (!engine.on) continue;
    if (engine.adapter == nullptr) {
      // Only a failed allocation leaves an enabled engine without adapter
      // (and every engine while the module has none).
      ReportError("HT: Halftone Module adapter can't be created\n");
      return kErrMemory;
    }
    const int32_t e = engine.adapter->CreateInstanceEx(&engines_.image, &engines_.halftone, engine.option,
                                                       &engines_.callbacks, engine.mode);
    if (e != 0) return EngineFailure("HT: Halftone Module Initialize Error(%d:%d)\n", e, engine.adapter);
  }
  return kResultOk;
}

void CHalftoneFront::TerminateEngines() { engines_.Terminate(engine_failure_); }

uint32_t CHalftoneFront::ReadOutputOrder(CEngineAdapter* adapter) {
  // The engine writes into this larger buffer first, since ink_order_ holds only 16 codes. A count
  // of 16 is accepted; 17 or a negative count is refused, and the previous order and count stay
  // unchanged.
  uint8_t codes[kEngineInkCodesMax] = {};
  const int32_t n = adapter->GetOutputColorOrder(codes);
  if (n < 0 || n > static_cast<int32_t>(kInkOrderBytes)) {
    char text[128];
    resfile::SafeSnprintf(text, sizeof text, "HT: output ink count %d is more than %d\n", n,
                          static_cast<int>(kInkOrderBytes));
    ReportError(text);
    return kErrOutOfRange;
  }
  // Clears codes of a longer earlier order. Going from 6 inks to 4, bytes 4 and 5 become 0 and
  // don't keep the old codes.
  std::memset(ink_order_, 0, sizeof ink_order_);
  std::memcpy(ink_order_, codes, static_cast<size_t>(n));
  output_ink_num_ = n;
  return kResultOk;
}

uint32_t CHalftoneFront::SetupOutputOrder(const CHostParams& host) {
  // The ink order comes from the ruk adapter when that engine is on, whereas GetDoubleGamma below
  // asks the dvn adapter first.
  CEngineAdapter* adapter = ruk_on_ && engines_.ruk != nullptr ? engines_.ruk.get() : engines_.dvn.get();
  if (adapter == nullptr) return kErrParam;
  uint32_t rc = ReadOutputOrder(adapter);
  if (rc != kResultOk) return rc;
  rc = host.SetHostValue(kHostHtOutputOrder, ink_order_, static_cast<uint32_t>(output_ink_num_));
  if (rc == kErrParam) return rc;
  manager_->SetOutputInkCodes(output_ink_num_, ink_order_);

  int32_t ends_255[kEngineInkCodesMax] = {};
  int32_t ends_0[kEngineInkCodesMax] = {};
  // GetDoubleGamma accepts only the current output ink count, which ReadOutputOrder has just
  // stored.
  rc = GetDoubleGamma(output_ink_num_, ends_255, ends_0);
  if (rc != kResultOk) return rc;
  const RUK_OPTION& active = dvn_on_ ? engines_.dvn_option : engines_.ruk_option;
  // Here the ends for 0 come before those for 255, the reverse of the calls to GetDoubleGamma and
  // BuildDoubleGammaTables. Both arrays have the same type, so the compiler would not notice a
  // swap.
  manager_->SetInkGammaEnds(output_ink_num_, ends_0, ends_255);
  manager_->SetDutyValues(std::min(output_ink_num_, kRukDutyInks), active.multi_duty);

  // A set built for another calibration index is built again: the editing
  // layer would otherwise limit to the old index and ask for a rebuild at
  // every later initialisation. So is a set that a layer made at this
  // initialisation finds: the layer is made anew when the calibration or the
  // duty values changed, and the set holds the duty values it was built with.
  const int32_t index = CalibrationIndex(host);
  const CResourceEdit* layer = manager_->edit_layer();
  const bool new_layer = layer != nullptr && layer->gamma_tables() == nullptr;
  // A negative index means no calibration: nothing is built and no tables are handed over.
  // Otherwise a set built for 100 is replaced when the index is now 80, and kept when it is still
  // 100 and the layer already has its tables.
  if (index >= 0 && (dg_tables_ == nullptr || dg_tables_->duty_percent() != index || new_layer)) {
    dg_tables_ = platform::TryMake<resfile::CDoubleGammaTables>();
    if (dg_tables_ == nullptr) return kErrMemory;
    uint32_t gains[kRukDutyInks] = {};
    // Negative duty values become 0 before the cast; as an unsigned number, -1 would turn into
    // 4294967295.
    for (int i = 0; i < kRukDutyInks; ++i) gains[i] = static_cast<uint32_t>(std::max(active.multi_duty[i], 0));
    // The set is built for the inks the engine reports, at most the 16 of
    // the duty values.
    rc = dg_tables_->BuildDoubleGammaTables(index, gains, ends_255, ends_0, output_ink_num_);
    if (rc != kResultOk) return rc;
  }
  // The manager receives a plain pointer while dg_tables_ stays the owner. A set that was replaced
  // above must therefore be handed over again, and a set that was kept is passed on too, for a
  // layer that has none yet.
  if (index >= 0 && dg_tables_ != nullptr) manager_->SetGammaTables(dg_tables_.get());
  return kResultOk;
}

// ---- Geometry and host records ------------------------------------------------

uint32_t CHalftoneFront::MapInks() {
  // Entries beyond out_ink_num stay 0, which is also a valid printer ink position. Only
  // out_ink_num tells how many entries count.
  std::fill_n(ink_index_map_, kInkListMax, 0);
  for (int32_t j = 0; j < records_.conversion.out_ink_num; ++j) {
    // Translates an output ink into its position among the printer inks: with printer codes 3, 1,
    // 2, output code 2 maps to position 2. A code that is not in the set ends the initialisation.
    const int32_t p = IndexOf(records_.printer_set, records_.conversion.out_ink_code[j]);
    if (p < 0) {
      char text[128];
      resfile::SafeSnprintf(text, sizeof text, "HT: output ink code %d is not a printer ink\n",
                            records_.conversion.out_ink_code[j]);
      ReportError(text);
      return kErrParam;
    }
    ink_index_map_[j] = p;
  }
  int32_t source_index[kInkListMax] = {};
  for (int32_t k = 0; k < records_.printer_set.count; ++k) {
    // Unlike above, a printer ink without a source ink is no error: the -1 of IndexOf is raised to
    // 0, so it takes the first source position.
    source_index[k] = std::max(IndexOf(records_.source_set, records_.printer_set.codes[k]), 0);
  }
  if (engines_.ruk != nullptr) engines_.ruk->SetInkTable(source_index, records_.printer_set.count);
  return kResultOk;
}

// ---- Channel conversion -------------------------------------------------------

void CHalftoneFront::ReleaseCccBuffers() {
  ccc_decision_.reset();
  ccc_decision_bytes_ = 0;
  ccc_mask_.reset();
  ccc_mask_bytes_ = 0;
}

uint32_t CHalftoneFront::SetupChannelConversion(const CHostParams& host) {
  // Buffers and state of the previous initialisation go first, so that an early return for a page
  // without records leaves the channel conversion switched off.
  ReleaseCccBuffers();
  ccc_in_use_ = false;
  ccc_count_ = 0;
  ccc_line_width_ = 0;
  if (host.ccc_num() == 0 || host.p_ccc() == nullptr) return kResultOk;
  if (host.ccc_num() > kCccRecordMax) {
    ReportError("HT: too many color convert channel records\n");
    return kErrOutOfRange;
  }
  if (ht_mode_ != 1) {
    // One value equal to the served conversion index, in any record, is enough to switch the
    // conversion on, and the search stops there. Mode 1 never gets here. If nothing matches, no
    // buffer is allocated.
    for (int32_t k = 0; k < host.ccc_num() && !ccc_in_use_; ++k) {
      const CCC& record = host.p_ccc()[k];
      if (record.p_conv_info_index == nullptr) continue;
      for (int32_t i = 0; i < record.color_conv_index_value_num; ++i) {
        if (record.p_conv_info_index[i] == records_.ht_conv_index) {
          ccc_in_use_ = true;
          break;
        }
      }
    }
  }
  if (!ccc_in_use_) return kResultOk;

  uint32_t rc = ReadFirstInt(host, kHostPrintResX, 0, &print_res_x_);
  if (rc != kResultOk) return rc;
  rc = ReadFirstInt(host, kHostPrintResY, 0, &print_res_y_);
  if (rc != kResultOk) return rc;
  if (host.ccc_image_count() == 0) {
    ReportError("HT: memory alloc error of ccc image pointer \n");
    return kErrMemory;
  }
  const IMAGE_INFO& ccc_image = *host.ccc_images()[0];
  // The image resolution is a divisor further down, so a value below 1 must be refused here.
  if (ccc_image.image_res_x < 1 || ccc_image.image_size_x < 1) {
    ReportError("HT: color convert channel image error\n");
    return kErrOutOfRange;
  }
  ccc_line_width_ = ccc_image.image_size_x;
  // When the printer resolution is below the image's, an odd width is rounded up to an even one:
  // 4961 becomes 4962, and 4960 stays.
  if (print_res_x_ < ccc_image.image_res_x) ccc_line_width_ = (ccc_line_width_ + 1) / 2 * 2;
  rc = CheckPageSizes(host.ccc_num());
  if (rc != kResultOk) return rc;

  // The mask holds the two output lines of one ink that the masking writes,
  // also for ink sets too small for the size below to cover them.
  ByteCount mask = ht_mode_ == 0x10000001 ? InkBufferBytes(2, 0)
                                          : geometry_.output_line_bytes_all.Times(2).Over(4);
  // Raises the mask to two lines of one ink if needed. With 1000 bytes per ink and 3000 for all
  // inks, the size above is 3000 * 2 / 4 = 1500, so the mask grows to 2000.
  const ByteCount mask_lines = geometry_.output_line_bytes_per_ink.Times(2);
  if (mask.ok() && mask_lines.ok() && mask_lines.value() > mask.value()) mask = mask_lines;
  if (!mask.Fits()) return kErrMemory;

  // The decision row of one line is sized for the masking's longest row: at
  // a channel resolution below the image's the row still spans the whole
  // line width, above it the width scaled by the printer resolution's percent.
  int64_t percent = int64_t{print_res_x_} * 100 / ccc_image.image_res_x;
  // A printer resolution of 0, the default when the host gives none, would make the row empty; it
  // counts as 100 percent.
  if (percent < 1) percent = 100;
  // For width 4960, printer resolution 1200, image resolution 600 and 2 records, percent is 200
  // and the size is 9920 * 2 * 2 * 4 = 158720 bytes. The closing factor 4 makes the division by
  // sizeof(int32_t) below exact.
  const ByteCount decision = ByteCount(ccc_line_width_)
                                 .Times(std::max<int64_t>(percent, 100))
                                 .Over(100)
                                 .Times(host.ccc_num())
                                 .Times(2)
                                 .Times(4);
  // A size that doesn't fit or is 0 skips the allocation, so it ends in the same null check as a
  // failed one.
  if (decision.Fits() && decision.value() > 0) {
    ccc_decision_.reset(static_cast<int32_t*>(resfile::SafeCalloc(
        static_cast<size_t>(decision.value()) / sizeof(int32_t), sizeof(int32_t))));
  }
  if (ccc_decision_ == nullptr) {
    ReportError("HT: color convert channel memory alloc error\n");
    return kErrMemoryHalftone;
  }
  ccc_decision_bytes_ = static_cast<size_t>(decision.value());

  for (int32_t k = 0; k < host.ccc_num(); ++k) {
    const CCC& record = host.p_ccc()[k];
    const int32_t n = record.color_conv_index_value_num;
    // A record without values may have null arrays; the pointers are required only when there is
    // something to read from them.
    if (n < 0 || (n > 0 && (record.p_conv_info_index == nullptr ||
                            record.p_color_conv_ch_value == nullptr))) {
      return kErrParam;
    }
    if (n > kCccValueMax) {
      ReportError("HT: color convert channel record has more than 10 values\n");
      return kErrOutOfRange;
    }
    CccCopy& copy = ccc_copies_[k];
    // Resets the whole slot, so values of a longer earlier record don't remain behind the new
    // count.
    copy = CccCopy();
    copy.image_index = record.image_index;
    copy.value_num = n;
    for (int32_t i = 0; i < n; ++i) {
      copy.conv_index[i] = record.p_conv_info_index[i] & 0xFF;
      copy.ch_value[i] = record.p_color_conv_ch_value[i] & 0xFF;
    }
  }
  // Set only after every record has been checked and copied. If one is refused, the count stays 0
  // although some slots are already filled.
  ccc_count_ = host.ccc_num();

  try {
    if (mask.value() > 0) {
      ccc_mask_.reset(static_cast<uint8_t*>(resfile::SafeCalloc(static_cast<size_t>(mask.value()), 1)));
    }
    // Turns a null buffer into an exception, so that this case and one thrown during the
    // allocation share a handler. A mask size of 0 also ends here.
    if (ccc_mask_ == nullptr) throw resfile::VornException(kErrMemoryHalftone, "VORN_ERR_MEMORY");
  } catch (const resfile::VornException& e) {
    ReportError("HT: color convert channel memory alloc error\n");
    return e.code();
  }
  ccc_mask_bytes_ = static_cast<size_t>(mask.value());
  return kResultOk;
}

// ---- Sizes and engine queries -------------------------------------------------

ByteCount CHalftoneFront::RoundedLines(int32_t line) const {
  // Guards the division below. With 2 process lines, 5 lines become 6 and 0 lines become 2; the
  // 64-bit sum keeps a line count near the int32_t limit from overflowing.
  if (process_lines_ < 1) return ByteCount::Invalid();
  if (line <= 0) return ByteCount(process_lines_);
  return ByteCount((int64_t{line} + process_lines_ - 1) / process_lines_ * process_lines_);
}

uint32_t CHalftoneFront::PageBufferSizes(int32_t ccc_records, PageBuffers* sizes) {
  uint32_t input = 0, intent = 0, ccc = 0;
  // These are virtual calls, so the variant decides the sizes of its planes. The sizes are stored
  // even on failure, and whichever query fails, the caller gets the memory error.
  uint32_t rc = GetInputBufferSize(&input, process_lines_);
  if (rc == kResultOk) rc = GetIntentBufferSize(&intent, process_lines_);
  if (rc == kResultOk && ccc_records > 0) rc = GetCccBufferSize(&ccc, process_lines_);
  sizes->input = ByteCount(input).Times(geometry_.h_expansion);
  sizes->intent = ByteCount(intent).Times(geometry_.h_expansion);
  sizes->ccc = ByteCount(ccc).Times(ccc_records);
  if (rc != kResultOk || !sizes->input.Fits() || !sizes->intent.Fits() || !sizes->ccc.Fits()) {
    ReportError("HT: memory alloc error\n");
    return kErrMemory;
  }
  return kResultOk;
}

ByteCount CHalftoneFront::InkBufferBytes(int32_t line, int32_t use_ink_num) const {
  // Rounds up to whole line pairs, at least one pair. For width 1000, 3 lines and 4 inks the size
  // is 1000 * 4 * 4 = 16000 bytes. An ink count of 0 or below means the buffer ink set.
  const int64_t lines = line > 0 ? (int64_t{line} + 1) / 2 * 2 : 2;
  const int64_t inks = use_ink_num > 0 ? use_ink_num : records_.buffer_set.count;
  return ByteCount(geometry_.width).Times(lines).Times(inks);
}

uint32_t CHalftoneFront::GetInkBufferSize(uint32_t* pSize, int32_t line,
                                          int32_t use_ink_num) const {
  if (pSize == nullptr) return kErrParam;
  return StoreSize(InkBufferBytes(line, use_ink_num), pSize);
}

uint32_t CHalftoneFront::GetOutputBufferSize(uint32_t* pSize, int32_t line,
                                             int32_t use_ink_num) const {
  if (pSize == nullptr) return kErrParam;
  // Only counts below 1 are replaced, by 2. Odd counts are kept as given, unlike in
  // InkBufferBytes: 3 lines stay 3.
  const int64_t lines = line < 1 ? 2 : line;
  const int64_t inks = use_ink_num > 0 ? use_ink_num : records_.buffer_set.count;
  return StoreSize(geometry_.output_line_bytes_per_ink.Times(lines).Times(inks), pSize);
}

uint32_t CHalftoneFront::GetOutBufSizeInHtBuf(int32_t* pSize, int32_t* pLineNum) const {
  // A process line count of 0 is the state before Initialize has run, when no geometry is
  // available yet.
  if (pSize == nullptr || pLineNum == nullptr || process_lines_ == 0) return kErrParam;
  const uint32_t rc = StoreSize(geometry_.output_line_bytes_all.Times(2), pSize);
  if (rc != kResultOk) return rc;
  *pLineNum = 2;
  return kResultOk;
}

uint32_t CHalftoneFront::QueryDoubleGamma(int32_t* a, int32_t* b, int32_t* pDblg255,
                                          int32_t* pDblg0, int32_t n) {
  CEngineAdapter* adapter = engines_.dvn != nullptr ? engines_.dvn.get() : engines_.ruk.get();
  if (adapter == nullptr) return kErrParam;
  // The engine writes every ink it has (up to 32); the caller holds n.
  int32_t first = 0, second = 0;
  int32_t ends_a[kEngineInkCodesMax] = {};
  int32_t ends_b[kEngineInkCodesMax] = {};
  const int32_t e = adapter->GetDoubleGamma(&first, &second, ends_a, ends_b, records_.buffer_set.count);
  if (a != nullptr) *a = first;
  if (b != nullptr) *b = second;
  bool all_positive = true;
  // Copies only the caller's n entries. Both public callers require n to equal output_ink_num_,
  // which ReadOutputOrder limits to 16, so the local arrays are not overrun.
  for (int32_t i = 0; i < n; ++i) {
    pDblg255[i] = ends_a[i];
    pDblg0[i] = ends_b[i];
    if (pDblg255[i] <= 0 || pDblg0[i] <= 0) all_positive = false;
  }
  // The engine's result counts only if one of the first n ends is 0 or negative. When they are all
  // positive, or n is 0, the call succeeds whatever e says.
  return all_positive ? kResultOk : MapEngineResult(static_cast<uint32_t>(e));
}

uint32_t CHalftoneFront::GetDoubleGamma(int32_t n, int32_t* pDblg255, int32_t* pDblg0) {
  if (n != output_ink_num_) return kErrOutOfRange;
  if (pDblg255 == nullptr || pDblg0 == nullptr) return kErrParam;
  return QueryDoubleGamma(nullptr, nullptr, pDblg255, pDblg0, n);
}

uint32_t CHalftoneFront::GetDoubleGammaOrg(int32_t* a, int32_t* b, int32_t* pDblg255,
                                           int32_t* pDblg0, int32_t n) {
  if (n != output_ink_num_) return kErrOutOfRange;
  if (a == nullptr || b == nullptr || pDblg255 == nullptr || pDblg0 == nullptr) return kErrParam;
  return QueryDoubleGamma(a, b, pDblg255, pDblg0, n);
}

uint32_t CHalftoneFront::GetSlut(uint32_t* size, void** slut) {
  CEngineAdapter* adapter = engines_.dvn != nullptr ? engines_.dvn.get() : engines_.ruk.get();
  // No engine, no table image: nothing is written.
  if (adapter == nullptr) return kResultOk;
  return MapEngineResult(static_cast<uint32_t>(adapter->GetSlut(slut, size)));
}

uint32_t CHalftoneFront::GetColorConvertData(void* a, void* b) {
  CEngineAdapter* adapter = engines_.dvn != nullptr ? engines_.dvn.get() : engines_.ruk.get();
  // Succeeds without writing to a or b, for instance after a page whose data type runs without
  // engines.
  if (adapter == nullptr) return kResultOk;
  return MapEngineResult(static_cast<uint32_t>(adapter->GetColorConvertData(a, b, &engines_.image)));
}

}  // namespace vorn::ht
