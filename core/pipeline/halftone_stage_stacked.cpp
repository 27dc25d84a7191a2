/*
 * Prepares a page for halftoning in L stacked layers and ends the engines afterwards. StartPage
 * drives the work: it checks the layer count, makes the engines, asks each one for its buffer
 * sizes, allocates those buffers and hands their addresses to the work records. It then loads the
 * ink limit, resets the vertical positions and opens the dumps. The records in items_ only borrow
 * memory owned by buffers_, so a buffer has to be freed through Release or together with its
 * records. Engines are terminated after the workers stop and while the module still exists.
 */
#include "core/pipeline/halftone_stage_stacked.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>

#include "common/platform/try_make.h"
#include "common/resfile/base.h"
#include "core/diag/core_trace_log.h"
#include "core/params/param_ids.h"
#include "core/params/param_manager.h"
#include "core/params/prt_info_set.h"
#include "core/pipeline/spool.h"
#include "core/pipeline/size_limits.h"
#include "core/pipeline/stage_result.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

// Engines of the stacked stage run on the front that holds both engine
// generations.
constexpr int32_t kDualFront = 1;
// The converter's buffers hold two lines: the engines take two lines a call.
constexpr int32_t kBufferLines = 2;

// Counts down by one per NewBuffer call while it is not 0. It is shared by every stacked stage of
// the process.
std::atomic<uint32_t> g_failAllocation{0};

// A zeroed buffer of size bytes; NULL when memory runs out (or the seam
// says so).
std::unique_ptr<uint8_t[]> NewBuffer(uint32_t size) {
  // A failed exchange reloads n, so the loop retries with the current value and ends once it reads
  // 0. With 3 stored, the first two calls take it to 2 and 1 and still allocate; the third takes
  // it to 0 and returns NULL, after which the seam is off again.
  for (uint32_t n = g_failAllocation.load(); n != 0;) {
    if (g_failAllocation.compare_exchange_weak(n, n - 1)) {
      if (n == 1) return nullptr;
      break;
    }
  }
  // The closing parentheses zero the bytes and nothrow turns exhaustion into NULL. A size of 0
  // still gives a non-null pointer, so an empty buffer is not mistaken for a failed one.
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]());
}

// Each text serves two failures of its buffer: a size beyond 32 bits and memory running out. The
// input text covers layer 0's input buffer as well.
constexpr const char* kInputAllocError = "StartPage: input memory alloc error\n";
constexpr const char* kIntentAllocError = "StartPage: intent memory alloc error\n";
constexpr const char* kCccAllocError = "StartPage: CCC memory alloc error\n";

// count x unit in 64 bits; false when it does not fit a 32-bit size.
bool BufferSize(uint64_t count, uint64_t unit, uint32_t* size) {
  // The callers pass factors of at most 32 bits each, so the 64-bit product cannot wrap before it
  // is compared.
  const uint64_t bytes = count * unit;
  if (bytes > std::numeric_limits<uint32_t>::max()) return false;
  *size = static_cast<uint32_t>(bytes);
  return true;
}

// a / b x s (integer division first) as a dump size; -1 when it does not
// fit 32 bits or b is not positive.
int32_t DumpSize(int32_t a, int32_t b, int32_t s) {
  if (b < 1) return -1;
  // Dividing first drops the fraction of the resolution ratio: 1200 / 600 x 100 gives 200, but
  // 1000 / 600 x 100 gives 100, not 166. The product is taken in 64 bits so that the range test
  // sees its true value.
  const int64_t v = int64_t{a} / b * s;
  return v < 0 || v > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(v);
}

}  // namespace

void FailStackedBufferAllocation(uint32_t n) { g_failAllocation.store(n); }

std::unique_ptr<CHalftoneStage> CreateHalftoneStageStacked(bool rukOn, bool dvnOn) {
  return platform::TryMake<CHalftoneStageStacked>(rukOn, dvnOn);
}

// ---- Dumps --------------------------------------------------------------------

CImageDump* CHalftoneStageStacked::DumpTable::At(size_t i) {
  // An index past the table gives NULL just as a failed creation does, so callers need only one
  // test.
  if (i >= dumps_.size()) return nullptr;
  if (dumps_[i] == nullptr) {
    dumps_[i] = platform::TryMake<CImageDump>();
    if (dumps_[i] == nullptr) return nullptr;
    // Enable reaches only the dumps that exist when it runs; one made later has to take the
    // table's switch here.
    dumps_[i]->Enable(on_ ? 1 : 0);
  }
  return dumps_[i].get();
}

void CHalftoneStageStacked::DumpTable::Enable(bool on) {
  on_ = on;
  for (auto& d : dumps_) {
    if (d != nullptr) d->Enable(on ? 1 : 0);
  }
}

uint32_t CHalftoneStageStacked::EnableDumps() {
  // An empty prefix means no dumps. OpenPageDumps reads the prefix through trace_ without testing
  // it, because dumpsOn_ can only be set here when trace_ is present.
  dumpsOn_ = trace_ != nullptr && trace_->GetDumpPrefix()[0] != '\0';
  for (DumpTable* t : {&inputDumps_, &convDumps_, &layerInputDumps_, &layerDumps_, &outputLayerDumps_}) {
    t->Enable(dumpsOn_);
  }
  return VORN_OK;
}

// Opens the dumps in two walks: per conversion the input, converted, layer input and layer output
// dumps, then per output group its layers. Missing parameters or an unusable image just leave
// dumps out, but a dump that should open and does not ends the page start with VORN_ERR_SPOOL.
uint32_t CHalftoneStageStacked::OpenPageDumps() {
  if (page_ == nullptr) return VORN_ERR_PARAM;
  if (!dumpsOn_) return VORN_OK;
  int32_t p770 = 0, p771 = 0, p1568 = 0;
  // Without the print resolutions and the head's bits the page has none of
  // these dumps; diagnostics never refuse a page.
  if (!ReadParam(manager_, kParamPrintResX).First(&p770) || !ReadParam(manager_, kParamPrintResY).First(&p771) ||
      !ReadParam(manager_, kParamHeadBits).First(&p1568) || p770 < 1 || p771 < 1 || p1568 < 1) {
    return VORN_OK;
  }
  const char* prefix = trace_->GetDumpPrefix();
  const int32_t inks = std::clamp(printModeInkNum_, 0, kMaxInks);
  const int32_t* codes = printModeInkCodes_;
  char name[64];
  // A dump that could not be made and one that could not be started count as the same failure,
  // with the same message.
  auto started = [&](CImageDump* dump, auto start) {
    if (dump != nullptr && start(dump) == VORN_OK) return true;
    Error("Fail [Debug] file open()\n");
    return false;
  };
  // The image of conversion c, when it has a usable resolution.
  auto imageOf = [&](int32_t c) -> const IMAGE_INFO* {
    // Conversion, image index and both resolutions are all checked here, because the resolutions
    // divide the print resolution further down.
    if (c < 0 || c >= ConvNum()) return nullptr;
    const int32_t i = page_->conv_info[c].image_index;
    if (i < 0 || i >= images_.count) return nullptr;
    const IMAGE_INFO& image = images_.images[i];
    return image.image_res_x >= 1 && image.image_res_y >= 1 ? &image : nullptr;
  };
  for (int32_t c = 0; c < ConvNum(); ++c) {
    const IMAGE_INFO* image = imageOf(c);
    if (image == nullptr) continue;
    const int32_t rx = image->image_res_x, ry = image->image_res_y, sx = image->image_size_x;
    // Turns image lines into print lines: 5000 lines at 600 with a print resolution of 1200 give
    // 10000. A size that does not fit comes back as -1 and the conversion goes without dumps.
    const int32_t lines = DumpSize(p771, ry, image->image_size_y);
    const int32_t dots = DumpSize(p770, rx, sx);
    if (lines < 0 || dots < 0) continue;
    // Each conversion owns kMaxInks neighbouring entries, so channel ch of conversion c is entry c
    // * kMaxInks + ch.
    const size_t at = static_cast<size_t>(c) * kMaxInks;
    // Slot L is the converter's. Without a converter there is neither input nor converted data to
    // dump; thread 0 stands for all threads, since they share the dumps.
    if (engines_[c][0][layers_] != nullptr) {
      const int32_t channels = std::clamp(image->data_ch_num, 0, kMaxInks);
      for (int32_t ch = 0; ch < channels; ++ch) {
        resfile::SafeSnprintf(name, sizeof name, "Indata_Conv%d_ch%d", c, ch);
        if (!started(inputDumps_.At(at + ch), [&](CImageDump* d) {
              return d->StartConvPageEx(prefix, name, rx, ry, sx, lines, 2, image->bytes_for_next_pixel, channels,
                                        image->p_data_ch_code, c);
            })) {
          return VORN_ERR_SPOOL;
        }
      }
      // The converted planes are described by the print mode's ink list and a pixel step of 1, no
      // longer by the image's own channels and step.
      for (int32_t ch = 0; ch < inks; ++ch) {
        resfile::SafeSnprintf(name, sizeof name, "convert_Conv%d_ch%d", c, ch);
        if (!started(convDumps_.At(at + ch), [&](CImageDump* d) {
              return d->StartConvPageEx(prefix, name, rx, ry, sx, lines, 2, 1, inks, codes, c);
            })) {
          return VORN_ERR_SPOOL;
        }
      }
    }
    for (int32_t s = 0; s < layers_; ++s) {
      if (engines_[c][0][s] == nullptr) continue;
      // Layers nest inside conversions: with 18 slots, conversion 1 and layer 2 start at entry (1
      // * 18 + 2) * kMaxInks, that is 20 * kMaxInks.
      const size_t layerAt = (static_cast<size_t>(c) * kMaxSlots + s) * kMaxInks;
      for (int32_t ch = 0; ch < inks; ++ch) {
        resfile::SafeSnprintf(name, sizeof name, "Stackedin_Conv%d_s%d_ch%d", c, s, ch);
        // A layer's input is described at the image's resolution across and the print resolution
        // down, while its halftoned output below has the print resolution both ways and a width in
        // dots.
        if (!started(layerInputDumps_.At(layerAt + ch), [&](CImageDump* d) {
              return d->StartConvPageEx(prefix, name, rx, p771, sx, lines, 2, 1, inks, codes, c);
            })) {
          return VORN_ERR_SPOOL;
        }
        resfile::SafeSnprintf(name, sizeof name, "StackedHT_Conv%d_s%d_ch%d", c, s, ch);
        if (!started(layerDumps_.At(layerAt + ch), [&](CImageDump* d) {
              return d->StartHeadPageInkLine(prefix, name, p770, p771, dots, lines, inks, codes, 1, p1568);
            })) {
          return VORN_ERR_SPOOL;
        }
      }
    }
  }
  // Output group g takes its size from the image of conversion g.
  for (int32_t g = 0; g < GroupNum(); ++g) {
    // A group number beyond the last conversion finds no image here, so such a group gets no
    // dumps.
    const IMAGE_INFO* image = imageOf(g);
    if (image == nullptr) continue;
    const int32_t lines = DumpSize(p771, image->image_res_y, image->image_size_y);
    const int32_t dots = DumpSize(p770, image->image_res_x, image->image_size_x);
    if (lines < 0 || dots < 0) continue;
    for (int32_t s = 0; s < layers_; ++s) {
      const size_t layerAt = (static_cast<size_t>(g) * kMaxSlots + s) * kMaxInks;
      for (int32_t ch = 0; ch < inks; ++ch) {
        resfile::SafeSnprintf(name, sizeof name, "OutLayer_g%d_s%d_ch%d", g, s, ch);
        if (!started(outputLayerDumps_.At(layerAt + ch), [&](CImageDump* d) {
              return d->StartHeadPage(prefix, name, p770, p771, dots, lines, inks, codes, 1, p1568);
            })) {
          return VORN_ERR_SPOOL;
        }
      }
    }
  }
  return VORN_OK;
}

// ---- Set-up -------------------------------------------------------------------

CHalftoneStageStacked::CHalftoneStageStacked(bool rukOn, bool dvnOn) : rukOn_(rukOn), dvnOn_(dvnOn) {}

// Runs while all members still exist, so the workers are stopped before the engines and buffers
// they use disappear.
CHalftoneStageStacked::~CHalftoneStageStacked() { TerminateHalftoneEngine(); }

int32_t CHalftoneStageStacked::GetLayerCount() const {
  int32_t layers = -1;
  ReadParam(manager_, kParamLayerCount).First(&layers);
  return layers;
}

// The bounds are those of the engine table, not of the page, so a conversion the page does not use
// gives whatever its slot holds.
HTIF_HANDLE CHalftoneStageStacked::GetEngineHandle(int32_t conversion, int32_t thread) const {
  if (conversion < 0 || conversion >= kMaxConvs || thread < 0 || thread >= kMaxThreads) return nullptr;
  return engines_[conversion][thread][0];
}

// The converter stands right after the layers, so layers_ is its slot number. The clamp keeps the
// index within 0 to 17 whatever layers_ holds.
HTIF_HANDLE CHalftoneStageStacked::IdfEngine() const { return engines_[0][0][std::clamp(layers_, 0, kMaxLayers)]; }

// Searches all 18 records of the conversion and thread, because one buffer may be named by
// several: layers 1 and up copy layer 0's record, and layer 0 borrows the converter's intent and
// ccc buffers. Resetting the buffer without this walk would leave those records with dangling
// addresses.
void CHalftoneStageStacked::Release(std::unique_ptr<uint8_t[]>& buffer, int32_t c, int32_t t) {
  if (buffer == nullptr) return;
  const uint8_t* gone = buffer.get();
  for (HT_DO_PARAM& item : items_[c][t]) {
    if (item.inputBuffer == gone) {
      item.inputBuffer = nullptr;
      item.inputBufferSize = 0;
    }
    if (item.intentBuffer == gone) {
      item.intentBuffer = nullptr;
      item.intentBufferSize = 0;
    }
    if (item.cccBuffer == gone) {
      item.cccBuffer = nullptr;
      item.cccBufferSize = 0;
    }
  }
  buffer.reset();
}

uint32_t CHalftoneStageStacked::QueryBufferSize(SizeQuery query, HTIF_HANDLE engine, uint32_t* size) {
  *size = 0;
  // The query arrives as a member pointer so that the input, intent and ccc sizes share one error
  // path. Each is asked for kBufferLines lines.
  if (const uint32_t r = (module_.get()->*query)(engine, size, kBufferLines); r != VORN_OK) {
    Error("HT Getfunc wrong\n");
    return StageFailure(r, VORN_LAYER_HALFTONE);
  }
  return VORN_OK;
}

uint32_t CHalftoneStageStacked::SizeBuffer(uint64_t count, uint64_t unit, const char* text, uint32_t* size) {
  if (!BufferSize(count, unit, size)) {
    Error("%s", text);
    return VORN_ERR_MEMORY;
  }
  return VORN_OK;
}

uint32_t CHalftoneStageStacked::MakeBuffer(uint32_t bytes, const char* text, std::unique_ptr<uint8_t[]>* buffer,
                                           uint8_t** at, uint32_t* size) {
  // On failure *at and *size keep their values. The callers release the old buffer first, which
  // has already cleared any record that named it.
  if ((*buffer = NewBuffer(bytes)) == nullptr) {
    Error("%s", text);
    return VORN_ERR_MEMORY;
  }
  *at = buffer->get();
  *size = bytes;
  return VORN_OK;
}

uint32_t CHalftoneStageStacked::SizeInputBuffer(HTIF_HANDLE engine, int32_t* factor, uint32_t* size) {
  uint32_t n = 0;
  if (const uint32_t r = QueryBufferSize(&CHtModule::GetInputBufferSize, engine, &n); r != VORN_OK) return r;
  // A front that has no factor leaves it as it is: 1.
  int32_t x = 1;
  if (const uint32_t r = module_->GetInputBufferExpansion(engine, &x); r != VORN_OK) {
    Error("HT Getfunc wrong\n");
    return StageFailure(r, VORN_LAYER_HALFTONE);
  }
  *factor = std::max(x, 1);
  // An input size of 4000 with a factor of 2 gives 8000 bytes. The factor is also handed back,
  // since the intent buffer grows by the same amount.
  return SizeBuffer(n, static_cast<uint64_t>(*factor), kInputAllocError, size);
}

int64_t CHalftoneStageStacked::ConversionBufferBytes(int32_t c) const {
  int64_t total = 0;
  // Threads that this page start has not reached yet count with the buffers they still hold from
  // the page before.
  for (int32_t t = 0; t < std::clamp(pageThreadNum_, 0, kMaxThreads); ++t) {
    total += buffers_[c][t].converterBytes + buffers_[c][t].layerInputBytes;
  }
  return total;
}

// The caller sets its own byte count to 0 beforehand, so that more replaces the old size instead
// of being added to it.
uint32_t CHalftoneStageStacked::CheckConversionBuffers(int32_t c, int64_t more) {
  // The page-start buffers of one conversion, all threads together, are
  // one band buffer of that conversion.
  const int64_t total = ConversionBufferBytes(c) + more;
  if (total > kMaxBandBytes) {
    Error("StartPage: buffers of conversion %d (%lld bytes) are beyond %lld bytes\n", c,
          static_cast<long long>(total), static_cast<long long>(kMaxBandBytes));
    return VORN_ERR_PARAM_OUTRANGE;
  }
  return VORN_OK;
}

// Frees the thread's old converter buffers, asks the converter for the new sizes, checks the
// conversion's total against the limit and only then allocates. The converter's engine page must
// have been started; StartLayerPages sees to that.
uint32_t CHalftoneStageStacked::AllocConverterBuffers(int32_t c, int32_t t) {
  ThreadBuffers& b = buffers_[c][t];
  Release(b.input, c, t);
  Release(b.intent, c, t);
  Release(b.ccc, c, t);
  b.converterBytes = 0;
  HTIF_HANDLE engine = engines_[c][t][layers_];
  HT_DO_PARAM& item = items_[c][t][layers_];
  // Every size is known and checked before anything is allocated.
  int32_t x = 1;
  uint32_t input = 0, intent = 0, ccc = 0, n = 0;
  if (const uint32_t r = SizeInputBuffer(engine, &x, &input); r != VORN_OK) return r;
  if (const uint32_t r = QueryBufferSize(&CHtModule::GetIntentBufferSize, engine, &n); r != VORN_OK) return r;
  if (const uint32_t r = SizeBuffer(n, static_cast<uint64_t>(x), kIntentAllocError, &intent); r != VORN_OK) return r;
  if (const uint32_t r = QueryBufferSize(&CHtModule::GetCCCBufferSize, engine, &n); r != VORN_OK) return r;
  // A negative record count is taken as none, which gives an empty but non-null ccc buffer.
  const uint64_t records = static_cast<uint64_t>(std::max(page_->ccc_num, 0));
  if (const uint32_t r = SizeBuffer(records, n, kCccAllocError, &ccc); r != VORN_OK) return r;
  const int64_t bytes = int64_t{input} + intent + ccc;
  if (const uint32_t r = CheckConversionBuffers(c, bytes); r != VORN_OK) return r;
  b.converterBytes = bytes;
  if (const uint32_t r = MakeBuffer(input, kInputAllocError, &b.input, &item.inputBuffer, &item.inputBufferSize);
      r != VORN_OK) {
    return r;
  }
  if (const uint32_t r = MakeBuffer(intent, kIntentAllocError, &b.intent, &item.intentBuffer, &item.intentBufferSize);
      r != VORN_OK) {
    return r;
  }
  return MakeBuffer(ccc, kCccAllocError, &b.ccc, &item.cccBuffer, &item.cccBufferSize);
}

// Fills only slot 0's record; StartLayerPages copies it to the other layers afterwards. The
// converter's bytes of this thread are already counted when the limit is checked.
uint32_t CHalftoneStageStacked::AllocLayerInput(int32_t c, int32_t t) {
  ThreadBuffers& b = buffers_[c][t];
  Release(b.layerInput, c, t);
  b.layerInputBytes = 0;
  HT_DO_PARAM& item = items_[c][t][0];
  int32_t x = 1;
  uint32_t input = 0;
  if (const uint32_t r = SizeInputBuffer(engines_[c][t][0], &x, &input); r != VORN_OK) return r;
  if (const uint32_t r = CheckConversionBuffers(c, input); r != VORN_OK) return r;
  b.layerInputBytes = input;
  return MakeBuffer(input, kInputAllocError, &b.layerInput, &item.inputBuffer, &item.inputBufferSize);
}

// Builds one block of settings per conversion, then copies and adapts it for each thread and slot.
// On a failure the engines made so far stay in the table, to be ended by a later termination.
uint32_t CHalftoneStageStacked::InitLayerEngines() {
  if (page_ == nullptr || page_->conv_info_num < 1 || manager_ == nullptr) return VORN_ERR_PARAM;
  if (images_.count < 1) return VORN_ERR_PARAM_NOT_SUPPORT;
  int32_t subtypes[kMaxConvs] = {};
  if (BuildSubtypes(subtypes) != VORN_OK) return VORN_ERR_PARAM_OUTRANGE;
  if (module_ == nullptr) return VORN_ERR_CALL_ORDER;

  // The converters read the page's images (copy A); the layer engines read
  // the converter's ink planes in place of their conversion's image (copy
  // B).
  CImageTable converterImages;
  if (const uint32_t r = converterImages.Copy(images_.images, images_.count); r != VORN_OK) return r;
  if (dvnOn_) {
    for (int32_t i = 0; i < converterImages.count; ++i) {
      IMAGE_INFO& image = converterImages.images[i];
      // The step to the next pixel equals the channel count, so a four-channel image is read as
      // four bytes per pixel.
      image.bytes_for_next_pixel = image.data_ch_num;
      // Only an image of type 3 with exactly as many channels as the print mode has inks takes
      // over the print mode's ink codes; others keep their own.
      if (image.data_type == 3 && image.data_ch_num == printModeInkNum_) {
        std::copy_n(printModeInkCodes_, printModeInkNum_, converterImages.channelCodes[i]);
      }
    }
  }
  const InkCodeSet& planes = page_->inkset_all_src;
  const int32_t planeNum = std::clamp(planes.count, 0, kMaxInks);
  CImageTable layerImages;
  // With an ink-amount spool the layer engines run in convert mode too, instead of halftoning.
  const int32_t layerMode = SpoolType() == kSpoolInkAmount ? kHtModeConvert : kHtModeHalftone;
  for (int32_t c = 0; c < ConvNum(); ++c) {
    HT_INIT_PARAM block;
    FillInitParam(c, subtypes, kDualFront, 0, rukOn_ ? 1 : 0, &block);
    // The table is copied anew for each conversion, so that only this conversion's image is
    // rewritten as ink planes and the change made for the one before does not carry over.
    if (const uint32_t r = layerImages.Copy(images_.images, images_.count); r != VORN_OK) return r;
    const int32_t i = page_->conv_info[c].image_index;
    if (i >= 0 && i < layerImages.count) {
      IMAGE_INFO& image = layerImages.images[i];
      // Describes the converter's output as the layers read it: one plane per ink of
      // inkset_all_src, each with a pixel step of 1. Codes after the last plane are cleared so
      // that none of the image's own remain.
      image.data_type = 3;
      image.data_ch_num = planeNum;
      std::fill(std::begin(layerImages.channelCodes[i]), std::end(layerImages.channelCodes[i]), 0);
      std::copy_n(planes.codes, planeNum, layerImages.channelCodes[i]);
      image.bytes_for_next_pixel = 1;
    }
    for (int32_t t = 0; t < pageThreadNum_; ++t) {
      // The upper bound is inclusive because the converter is the last slot: with 4 layers, 0 to 3
      // are layers and 4 is the converter.
      for (int32_t k = 0; k <= layers_; ++k) {
        HT_INIT_PARAM record = block;
        record.message_buffer = threadTools_[t].message;
        if (k == layers_) {
          record.ht_mode = kHtModeConvert;
          record.slot_index = layers_;
          record.p_image_info = converterImages.images;
        } else {
          record.ht_mode = layerMode;
          record.slot_index = k;
          // Consecutive layers take consecutive subtypes: from a base of 5, layers 0, 1 and 2 get
          // 5, 6 and 7. The converter keeps the value from the shared block.
          record.cmm_subtype_proper = subtypes[c] + k;
          record.p_image_info = layerImages.images;
        }
        if (const uint32_t r = module_->Initialize(&engines_[c][t][k], &record); r != VORN_OK) {
          return StageFailure(r, 0);
        }
      }
    }
  }
  return VORN_OK;
}

// ---- Page ---------------------------------------------------------------------

uint32_t CHalftoneStageStacked::StartLayerPages(int32_t c, int32_t t) {
  if (const uint32_t r = module_->StartPage(engines_[c][t][layers_], nullptr); r != VORN_OK) {
    return StageFailure(r, VORN_LAYER_HALFTONE);
  }
  if (const uint32_t r = AllocConverterBuffers(c, t); r != VORN_OK) return r;
  if (const uint32_t r = module_->StartPage(engines_[c][t][0], nullptr); r != VORN_OK) {
    return StageFailure(r, VORN_LAYER_HALFTONE);
  }
  if (const uint32_t r = AllocLayerInput(c, t); r != VORN_OK) return r;
  HT_DO_PARAM& first = items_[c][t][0];
  const HT_DO_PARAM& converter = items_[c][t][layers_];
  // These addresses are borrowed, not owned. Layer 0 keeps the input buffer of its own that
  // AllocLayerInput has just set.
  first.intentBuffer = converter.intentBuffer;
  first.intentBufferSize = converter.intentBufferSize;
  first.cccBuffer = converter.cccBuffer;
  first.cccBufferSize = converter.cccBufferSize;
  for (int32_t s = 1; s < layers_; ++s) {
    // Copies the whole record, so layer 0's input, intent and ccc fields must all be set by now.
    items_[c][t][s] = first;
    if (const uint32_t r = module_->StartPage(engines_[c][t][s], nullptr); r != VORN_OK) {
      return StageFailure(r, VORN_LAYER_HALFTONE);
    }
  }
  return VORN_OK;
}

// Without a usable limit or any ink it returns after the maxima are reset, before the tables are
// touched.
void CHalftoneStageStacked::SetupDutyLimit(const int32_t* dblg255, const int32_t* dblg0, int32_t n) {
  dutyLimiter_.ResetDutyMaxima();
  int32_t limit = -1;
  if (!ReadParam(manager_, kParamInkDutyLimit).First(&limit) || limit < 0 || n < 1) return;
  // Inks that get no gain below keep 1024, which is 1.0 in the parameter's Q10 form.
  std::vector<uint32_t> gains(static_cast<size_t>(n), 1024);
  const ParamValue gainValues = ReadParam(manager_, kParamInkDensityQ10);
  if (!gainValues.empty()) {
    // Gain j of the page's ink set goes to the position of its code among
    // the halftone output inks; inks without a gain or a position are left.
    const InkCodeSet& all = page_->inkset_all;
    const InkCodeSet& out = page_->inkset_ht_out;
    const int32_t outNum = std::clamp(out.count, 0, kMaxInks);
    for (int32_t j = 0; j < std::clamp(all.count, 0, kMaxInks) && j < gainValues.count; ++j) {
      // With page codes 1, 2, 3 and output codes 3, 1, gain 0 goes to position 1, gain 2 to
      // position 0, and gain 1 nowhere. A code that is not found gives p equal to outNum; the test
      // against n keeps p inside gains when n is the smaller.
      const int32_t* at = std::find(out.codes, out.codes + outNum, all.codes[j]);
      const int32_t p = static_cast<int32_t>(at - out.codes);
      if (p >= outNum || p >= n) continue;
      // A negative gain becomes 0, since the cast to unsigned would otherwise make it huge.
      gains[static_cast<size_t>(p)] = static_cast<uint32_t>(std::max(gainValues.At(j), 0));
    }
  }
  dutyLimiter_.BuildDoubleGammaTables(limit, gains.data(), dblg255, dblg0, n);
}

uint32_t CHalftoneStageStacked::ConvertInputPixels(BANDBMP_INFO* bandBitmap, const IMAGE_INFO* image,
                                                   int32_t bytesPerLine, int32_t lines) {
  // A negative percentage means that no limit is set, and the band is not even looked at.
  if (dutyLimiter_.duty_percent() < 0) return VORN_OK;
  if (bandBitmap == nullptr || image == nullptr) return VORN_ERR_PARAM;
  const int32_t type = image->data_type;
  // These types return before the pointer checks, so such a band passes even without pixel data.
  if (type == 1 || type == 2 || type == -1 || type == -2) return VORN_OK;
  const int32_t n = image->data_ch_num;
  if (n < 1) return VORN_ERR_PARAM;
  void* const* channels = static_cast<void* const*>(bandBitmap->p_bits);
  if (channels == nullptr || channels[0] == nullptr || bytesPerLine < 0 || lines < 0) return VORN_ERR_PARAM;
  // The inks the limiter was built for; a pixel's channels beyond them are
  // not limited.
  const auto known = static_cast<int32_t>(std::min<size_t>(dutyLimiter_.ink_count(), kMaxInks));
  const int32_t m = std::min(n, known);
  // All of a pixel's inks are read side by side from the first channel pointer; the other pointers
  // are not used.
  uint8_t* line = static_cast<uint8_t*>(channels[0]);
  uint32_t in[kMaxInks], out[kMaxInks];
  for (int32_t l = 0; l < lines; ++l, line += bytesPerLine) {
    // Only whole pixels are visited: with 10 bytes a line and 4 channels, pixels start at 0 and 4,
    // and bytes 8 and 9 stay as they are. The 64-bit x keeps x + n from overflowing on very long
    // lines.
    for (int64_t x = 0; x + n <= bytesPerLine; x += n) {
      uint8_t* pixel = line + x;
      for (int32_t i = 0; i < m; ++i) in[i] = pixel[i];
      uint32_t changed = 0;
      // The band is changed in place, so a failure here leaves the pixels before this one already
      // limited.
      if (const uint32_t r = dutyLimiter_.LimitInkDuty(m, in, out, &changed); r != VORN_OK) return r;
      if (changed == 0) continue;
      for (int32_t i = 0; i < m; ++i) pixel[i] = static_cast<uint8_t>(out[i]);
    }
  }
  return VORN_OK;
}

// Checks the layer count, makes and starts the engines, then sets up what depends on them: ink
// tables, line count, positions and dumps. An error returns at once and leaves what was made so
// far in place for a later termination.
uint32_t CHalftoneStageStacked::StartPage(CPRTInfoSet* page, int32_t endMode) {
  if (manager_ == nullptr || page == nullptr) return VORN_ERR_PARAM;
  page_ = page;
  if (dvnOn_) {
    int32_t dotCount = 0;
    // With dvnOn_ the choice of layer engines is made afresh for each page, and an unreadable or
    // zero dot count switches them off.
    rukOn_ = ReadParam(manager_, kParamDotCount).First(&dotCount) && dotCount != 0;
  }
  const int32_t layers = GetLayerCount();
  if (layers < 1) {
    Error("stacked halftone layer count (%d) < 1\n", layers);
    return VORN_ERR_PARAM_NOT_SUPPORT;
  }
  if (layers > kMaxLayers) {
    // Each conversion and thread has 18 engine slots: L layers and the
    // converter.
    Error("stacked halftone layer count (%d) > %d\n", layers, kMaxLayers);
    return VORN_ERR_PARAM_OUTRANGE;
  }
  if (module_ == nullptr) return VORN_ERR_CALL_ORDER;
  if (dvnOn_) {
    // The table-image engines stand in the slots after the layers.
    dvnEngines_ = DvnEngineCount();
    // Sixteen layers and two table engines just fill the 18 slots; seventeen layers leave room for
    // only one.
    if (layers + dvnEngines_ > kMaxSlots) {
      Error("stacked halftone layer count (%d) + %d table engines > %d\n", layers, dvnEngines_, kMaxSlots);
      return VORN_ERR_PARAM_OUTRANGE;
    }
  }
  // Stored only after every test of the count, because layers_ also serves as the converter's slot
  // number and a refused page must not change it.
  layers_ = layers;
  if (const uint32_t r = BeginPage(page, endMode); r != VORN_OK) return r;
  // Comes before the layer engines are made, so a page refused for its resolution costs no engine
  // set-up.
  if (const uint32_t r = CheckLineFactor(); r != VORN_OK) return r;

  if (dvnOn_) {
    // A front keeps the engine kinds it was made with: the layer engines of
    // the page before, fronts without the second-generation engine, cannot
    // be initialised again as table-image engines, so they end first.
    if (layerEnginesLive_) {
      bool early = false;
      if (const uint32_t r = TerminateAllEngines(&early); r != VORN_OK) return r;
    }
    if (const uint32_t r = StartDvnPage(); r != VORN_OK) return r;
    // The table-image engines occupy slots that InitLayerEngines is about to fill, so they are
    // ended before the layer engines are made.
    if (rukOn_) {
      bool early = false;
      if (const uint32_t r = TerminateAllEngines(&early); r != VORN_OK) return r;
    }
  }
  if (rukOn_) {
    // Set before the call, because a failure halfway through can already leave live layer engines
    // in the table.
    layerEnginesLive_ = true;
    if (const uint32_t r = InitLayerEngines(); r != VORN_OK) return r;
    for (int32_t c = 0; c < ConvNum(); ++c) {
      for (int32_t t = 0; t < pageThreadNum_; ++t) {
        if (const uint32_t r = StartLayerPages(c, t); r != VORN_OK) return r;
      }
    }
  }
  previousLayers_ = layers_;

  // The double-gamma end points of the page's output inks; a failed query
  // leaves them 0.
  const ParamValue outInks = ReadParam(manager_, kParamHtInkSetOut);
  // The ink count comes from the output ink set when it has entries, otherwise from the print
  // mode, and never exceeds the arrays below.
  const int32_t n = std::clamp(outInks.count > 0 ? outInks.count : printModeInkNum_, 0, kMaxInks);
  int32_t dblg255[kMaxInks] = {};
  int32_t dblg0[kMaxInks] = {};
  module_->GetDoubleGamma(IdfEngine(), n, dblg255, dblg0);
  BuildDerivedInkTables(dblg255, dblg0, n);
  SetupDutyLimit(dblg255, dblg0, n);

  if (const uint32_t r = ReadLinesPerCall(engines_[0][0][0]); r != VORN_OK) return r;
  // In continuous mode the line offset and the engines' vertical positions carry over from the
  // page before.
  if (continuous_ == 0) {
    pageLineOffset_ = 0;
    bandBottomMark_ = 0;
    if (const uint32_t r = ResetVPositions(ConvNum()); r != VORN_OK) return r;
  }
  if (const uint32_t r = StartPageTools(*page); r != VORN_OK) return r;
  engineIndex_ = 0;
  specialImage_ = 0;
  // Comes last because the engine table decides which dumps exist. With dumps on, one that fails
  // to open fails the whole page start.
  return OpenPageDumps();
}

uint32_t CHalftoneStageStacked::ResetVPositions(int32_t convNum) {
  for (int32_t c = 0; c < std::clamp(convNum, 0, kMaxConvs); ++c) {
    for (int32_t t = 0; t < kMaxThreads; ++t) {
      for (int32_t k = 0; k <= layers_; ++k) {
        if (const uint32_t r = ResetVPosition(engines_[c][t][k]); r != VORN_OK) return r;
      }
    }
  }
  return VORN_OK;
}

uint32_t CHalftoneStageStacked::EndPage(int32_t) { return VORN_OK; }

uint32_t CHalftoneStageStacked::CheckLineFactor() {
  // The layer engines take yExpand as a whole number of print lines per
  // image line: a print resolution that is no multiple of an image's would
  // leave lines of every band unfilled.
  int32_t r_y = 0;
  // Without a print resolution the band's own checks refuse the bands.
  if (SpoolType() == kSpoolInkAmount || !ReadParam(manager_, kParamPrintResY).First(&r_y) || r_y < 1) {
    return VORN_OK;
  }
  for (int32_t c = 0; c < ConvNum(); ++c) {
    const int32_t i = page_->conv_info[c].image_index;
    if (i < 0 || i >= images_.count) continue;
    const int32_t res = images_.images[i].image_res_y;
    // A print resolution of 1200 passes with an image at 600 (remainder 0) and is refused with one
    // at 500 (remainder 200).
    if (res >= 1 && r_y % res != 0) {
      Error("print resolution %d is not a whole multiple of image resolution %d\n", r_y, res);
      return VORN_ERR_PARAM_OUTRANGE;
    }
  }
  return VORN_OK;
}

// ---- Job end ------------------------------------------------------------------

uint32_t CHalftoneStageStacked::TerminateAllEngines(bool* early) {
  *early = false;
  uint32_t result = VORN_OK;
  if (module_ == nullptr) return result;
  // Walks the whole table by reference, including slots, threads and conversions the current page
  // does not use, so engines from larger pages end as well.
  for (auto& conversion : engines_) {
    for (auto& thread : conversion) {
      for (HTIF_HANDLE& e : thread) {
        // When the walk stops here, the remaining engines are still in the table, so
        // layerEnginesLive_ is left as it was.
        if (!EndJobEngine(e, true, &result)) {
          *early = true;
          return result;
        }
      }
    }
  }
  layerEnginesLive_ = false;
  return result;
}

uint32_t CHalftoneStageStacked::EndJob() {
  // The workers run on these engines, so they have to stop before the first one is terminated.
  StopWorkers();
  bool early = false;
  const uint32_t r = TerminateAllEngines(&early);
  // A walk that stopped early leaves repeat_ alone, since the job's engines have not all ended.
  if (!early) repeat_ = 0;
  return r;
}

// Unlike the job-end walk, it ignores what Terminate returns and clears each handle regardless, so
// it always reaches the last slot.
void CHalftoneStageStacked::EndEnginesFrom(int32_t thread) {
  if (module_ == nullptr) return;
  for (auto& conversion : engines_) {
    for (int32_t t = std::max(thread, 0); t < kMaxThreads; ++t) {
      for (HTIF_HANDLE& e : conversion[t]) {
        if (e != nullptr) module_->Terminate(e, 0);
        e = nullptr;
      }
    }
  }
  // Only a walk from thread 0 has emptied the whole table; after a partial one the lower threads
  // may still hold layer engines.
  if (thread <= 0) layerEnginesLive_ = false;
}

// Takes everything down in order of dependence: workers, engines, module, then memory. A second
// call, as from the destructor after an explicit one, finds no module and only clears what is
// already empty.
uint32_t CHalftoneStageStacked::TerminateHalftoneEngine() {
  StopWorkers();
  if (module_ != nullptr) {
    EndEnginesFrom(0);
    module_.reset();
  }
  for (int32_t c = 0; c < kMaxConvs; ++c) {
    for (int32_t t = 0; t < kMaxThreads; ++t) {
      // The buffers can be dropped without Release here because every record that could name them
      // is reset in the next step.
      buffers_[c][t] = ThreadBuffers{};
      for (HT_DO_PARAM& item : items_[c][t]) item = HT_DO_PARAM{};
    }
  }
  FreeBandBuffers();
  // Clears the addresses and buffer descriptions in the output set, so that no layer still refers
  // to band memory from before the termination.
  for (CLayerOutput& layer : output_.layers) {
    std::fill(layer.groupPlanes.begin(), layer.groupPlanes.end(), nullptr);
    std::fill(layer.groupBuffers.begin(), layer.groupBuffers.end(), CBandBuffer{});
  }
  layers_ = 0;
  return VORN_OK;
}

}  // namespace vorn::core
