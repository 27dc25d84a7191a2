/*
 * Stands in for the halftone engines behind the front's adapter interface. The installed factory
 * builds an adapter per request and points it at one of two global records, chosen by engine
 * generation. That record is both input and output: the adapter reads its scripted results there
 * and writes arguments and counts back. Adapters of one generation therefore share a record, and
 * its counts add up until ResetEngines clears them. Script values must be set before the engine
 * call they are meant to steer.
 */
#include "tests/htif/scripted_engine.h"

#include <algorithm>
#include <memory>

#include "halftone/front/engine_adapter.h"
#include "halftone/front/module_state.h"

namespace vorn::testing {

namespace {

ScriptedEngines g_engines;

class CScriptedAdapter final : public ht::CEngineAdapter {
 public:
  explicit CScriptedAdapter(ScriptedEngine* s) : s_(s) { ++s_->adapters_made; }
  // Only counts: an instance still open here is not deleted, so a forgotten DeleteInstance shows
  // as instances_created above instances_deleted.
  ~CScriptedAdapter() override { ++s_->adapters_deleted; }

  int32_t GetDefaultValue(ht::RUK_OPTION* option) override {
    // The option record is filled in even when default_result reports a failure.
    ++s_->defaults_read;
    *option = ht::RUK_OPTION{};
    for (int32_t& d : option->multi_duty) d = 1024;
    option->intchg_intent_type = -1;
    option->intchg_clear_flag = -1;
    return s_->default_result;
  }
  int32_t CreateInstanceEx(const ht::RUK_IMAGE* image, const ht::RUK_HALFTONE* halftone,
                           const ht::RUK_OPTION* option, const ht::ENGINE_CALLBACKS* callbacks,
                           int32_t mode) override {
    // Arguments are recorded before the scripted failure is checked, so a refused creation can be
    // inspected too. A null pointer leaves the previous record standing.
    if (option != nullptr) s_->option = *option;
    s_->last_mode = mode;
    s_->ink_element = ink_element();
    if (image != nullptr) s_->image = *image;
    if (halftone != nullptr) s_->halftone = *halftone;
    // The adapter keeps its own copy because the shared one changes with another adapter's
    // creation or a reset, while DeleteInstance must call the table this instance was given.
    if (callbacks != nullptr) s_->callbacks = callbacks_ = *callbacks;
    if (s_->create_result != 0) return s_->create_result;
    ++s_->instances_created;
    instance_ = true;
    return 0;
  }
  void DeleteInstance() override {
    // A repeated call, or one after a failed first creation, neither calls back nor counts.
    if (!instance_) return;
    // An engine may still read and release resources while it goes, so the
    // manager behind the table must outlive it.
    const ht::ENGINE_CALLBACKS& cb = callbacks_;
    uint32_t size = 0;
    cb.EngineResourceRelease(cb.resource_context, cb.EngineResourceGet(cb.resource_context, &size, 7, 0));
    ++s_->instances_deleted;
    instance_ = false;
  }
  int32_t StartJob() override {
    if (s_->start_result != 0) return s_->start_result;
    ++s_->jobs_started;
    return 0;
  }
  int32_t EndJob() override {
    if (s_->end_result != 0) return s_->end_result;
    ++s_->jobs_ended;
    return 0;
  }
  int32_t ResetSwitchingPos(const HT_SWITCH*) override { return 0; }
  int32_t StartPage(const HT_SWITCH*) override {
    // Pages count even when page_result is a failure, whereas jobs count only on success.
    ++s_->pages_started;
    return s_->page_result;
  }
  int32_t EndPage() override {
    ++s_->pages_ended;
    return s_->page_result;
  }
  int32_t Halftone(uint8_t* const* output_buffer, int32_t*, const uint8_t* const* input_buffer,
                   const uint8_t* const* intent_data, int32_t h_size, int32_t h_offset,
                   int32_t v_size, int32_t v_position, int32_t) override {
    return Band(false, output_buffer, input_buffer, intent_data, h_size, h_offset, v_size, v_position);
  }
  int32_t ConvertColor(uint8_t* const* ink_buffer, int32_t*, int32_t*,
                       const uint8_t* const* input_buffer, const uint8_t* const* intent_data,
                       int32_t h_size, int32_t h_offset, int32_t v_size, int32_t v_position,
                       int32_t) override {
    return Band(true, ink_buffer, input_buffer, intent_data, h_size, h_offset, v_size, v_position);
  }
  int32_t GetOutputBufferSize(uint32_t*, int32_t) override { return 0; }
  int32_t GetInkBufferSize(uint32_t*) override { return 0; }
  int32_t GetDotCount(void*, int32_t, int32_t) override { return 0; }
  int32_t GetDotCount64(void*, int32_t) override { return 0; }
  int32_t SetValue(uint32_t id, const void* value) override {
    s_->set_values.push_back(id);
    // The id alone decides which type value is read as. The record is taken even if
    // set_value_result then reports a failure.
    if (id == 1024) s_->extra_ink_output = *static_cast<const int32_t*>(value);
    if (id == 1025) s_->amounts = *static_cast<const ht::EXTRA_INK_AMOUNTS*>(value);
    if (id == 1026) s_->reduction = *static_cast<const ht::EXTRA_INK_REDUCTION*>(value);
    return s_->set_value_result;
  }
  int32_t GetOutputColorOrder(uint8_t* codes) override {
    // The clamp bounds only the copy, not the answer: an order_count of 40 copies 32 codes and
    // still returns 40, so a script can report an impossible count.
    std::copy_n(s_->order, std::clamp(s_->order_count, 0, 32), codes);
    return s_->order_count;
  }
  int32_t GetDoubleGamma(int32_t* dg_lut0, int32_t* dg_lut255, int32_t* dg_sml0, int32_t* dg_sml255,
                         int32_t ink_count) override {
    (void)ink_count;
    *dg_lut0 = s_->gamma_first;
    *dg_lut255 = s_->gamma_second;
    // Copies 32 entries whatever ink_count says, so both destination arrays need room for that
    // many.
    std::copy_n(s_->gamma_ends_a, 32, dg_sml0);
    std::copy_n(s_->gamma_ends_b, 32, dg_sml255);
    return s_->gamma_result;
  }
  int32_t GetErrorInfo(const char** detail) override {
    (void)detail;
    return s_->error_detail;
  }
  int32_t GetSlut(void** data, uint32_t* size) override {
    (void)data;
    (void)size;
    return 0;
  }
  int32_t GetColorConvertData(void* a, void* b, const ht::RUK_IMAGE* image) override {
    (void)a;
    (void)b;
    (void)image;
    return 0;
  }
  void SetInkTable(const int32_t* table, int32_t count) override {
    CEngineAdapter::SetInkTable(table, count);
    // Read back through the base class after its own update, so the record shows the table the
    // adapter holds rather than the argument; the count is kept as passed.
    std::copy_n(ink_table(), 20, s_->ink_table);
    s_->ink_table_count = count;
  }

 private:
  int32_t Band(bool convert, uint8_t* const* out, const uint8_t* const* in,
               const uint8_t* const* attr, int32_t h_size, int32_t h_offset, int32_t v_size,
               int32_t v_position) {
    BandCall call;
    call.convert = convert;
    call.h_size = h_size;
    call.h_offset = h_offset;
    call.v_size = v_size;
    call.v_position = v_position;
    // With input_copy_bytes at 0 a present line also gives an empty vector; for input lines,
    // BandCall::lines still tells null from present.
    const auto keep = [&](const uint8_t* line) {
      return line == nullptr ? std::vector<uint8_t>()
                             : std::vector<uint8_t>(line, line + s_->input_copy_bytes);
    };
    for (int i = 0; i < 40; ++i) call.input.push_back(keep(in[i]));
    // The step comes from the last image recorded for this generation; 0 or less counts as 1. With
    // a step of 3, h_offset 2 and h_size 2, bytes 6 and 9 are read.
    const ptrdiff_t step = std::max(s_->image.pixel_offset, 1);
    for (int i = 0; i < 40; ++i) {
      std::vector<uint8_t> read;
      for (int32_t x = h_offset; in[i] != nullptr && x < h_offset + h_size; ++x) read.push_back(in[i][x * step]);
      call.pixels.push_back(std::move(read));
      call.lines[i] = in[i];
    }
    for (int i = 0; i < 2; ++i) call.attr.push_back(keep(attr[i]));
    std::copy_n(out, 40, call.output);
    // Stored before the result check and the fill, so failed bands are logged too and the input
    // copies predate any output written.
    s_->band_calls.push_back(call);
    if (s_->band_result != 0) return s_->band_result;
    for (int i = 0; i < 40; ++i) {
      if (out[i] != nullptr) std::fill_n(out[i], s_->output_fill_bytes, s_->output_fill);
    }
    return 0;
  }

  ScriptedEngine* s_;
  ht::ENGINE_CALLBACKS callbacks_{};
  bool instance_ = false;
};

std::unique_ptr<ht::CEngineAdapter> MakeScriptedAdapter(ht::EngineGeneration generation) {
  ScriptedEngine* s = generation == ht::EngineGeneration::kRuk ? &g_engines.ruk : &g_engines.dvn;
  // Checked before construction, so a refused adapter does not raise adapters_made.
  if (s->no_adapter) return nullptr;
  return std::make_unique<CScriptedAdapter>(s);
}

}  // namespace

ScriptedEngines& Engines() { return g_engines; }

// Assigns in place, so live adapters keep a valid pointer and go on counting in the cleared
// record: one made before a reset and destroyed after it leaves adapters_made 0 and
// adapters_deleted 1.
void ResetEngines() { g_engines = ScriptedEngines(); }

// Passes on only the factory's address and does not touch g_engines, which a static initialiser in
// another source file may call ahead of.
void InstallScriptedEngines() { ht::Module().SetEngineAdapterFactory(&MakeScriptedAdapter); }

}  // namespace vorn::testing
