// Test tooling: engines played by a script. The scripted adapter answers
// the front's engine calls with the script's results and records what the
// front asked for, so that the front's initialisation can be followed
// before the real engines exist and with engine failures injected.
//
// Internal tests call InstallScriptedEngines(); the test build of the module
// (libvornht_scripted.so) installs them when it is loaded and exports the
// script as VornhtScripted_Engines.
#ifndef VORN_TESTS_HTIF_SCRIPTED_ENGINE_H
#define VORN_TESTS_HTIF_SCRIPTED_ENGINE_H

#include <cstdint>
#include <vector>

#include "halftone/engine/engine_callbacks.h"
#include "halftone/engine/extra_ink_params.h"
#include "halftone/engine/ruk_records.h"

namespace vorn::testing {

// One band call as the engine saw it.
struct BandCall {
  bool convert = false;  // ConvertColor (else Halftone)
  int32_t h_size = 0, h_offset = 0, v_size = 0, v_position = 0;
  // The first input_copy_bytes bytes of each input line table entry (empty
  // for NULL entries) and of both attribute lines.
  std::vector<std::vector<uint8_t>> input;
  std::vector<std::vector<uint8_t>> attr;
  // The bytes a first-generation engine reads of each input line table
  // entry (empty for NULL entries): one a pixel at the image record's pixel
  // step, for the pixels [h_offset, h_offset + h_size); and where the
  // entries point.
  std::vector<std::vector<uint8_t>> pixels;
  const uint8_t* lines[40] = {};
  uint8_t* output[40] = {};  // the output line table
};

// Script and record of one engine generation.
struct ScriptedEngine {
  // ---- Script ----
  bool no_adapter = false;  // the adapter cannot be made
  int32_t create_result = 0;
  int32_t start_result = 0;
  int32_t end_result = 0;
  int32_t error_detail = 0;  // what GetErrorInfo answers
  int32_t order_count = 4;   // output inks GetOutputColorOrder reports
  uint8_t order[32] = {0, 1, 2, 3};
  int32_t gamma_result = 0;
  int32_t gamma_first = 0;
  int32_t gamma_second = 0;
  int32_t gamma_ends_a[32] = {};  // third array of GetDoubleGamma
  int32_t gamma_ends_b[32] = {};  // fourth array
  int32_t default_result = 0;
  int32_t set_value_result = 0;
  int32_t band_result = 0;      // Halftone and ConvertColor
  int32_t page_result = 0;      // StartPage and EndPage
  int32_t input_copy_bytes = 0;  // bytes kept of each input line
  int32_t output_fill_bytes = 0;  // bytes written into each output line
  uint8_t output_fill = 0xFF;     // ... with this value

  // ---- Record ----
  int32_t adapters_made = 0;
  int32_t adapters_deleted = 0;
  int32_t instances_created = 0;
  int32_t instances_deleted = 0;
  int32_t jobs_started = 0;
  int32_t jobs_ended = 0;
  int32_t last_mode = 0;
  int32_t ink_element = 0;     // of the last adapter, at creation
  int32_t ink_table[20] = {};  // of the last adapter, at the last SetInkTable
  int32_t ink_table_count = -1;
  ht::RUK_IMAGE image{};       // records of the last creation
  ht::RUK_HALFTONE halftone{};
  ht::ENGINE_CALLBACKS callbacks{};  // the last table handed over
  ht::RUK_OPTION option{};           // option record of the last creation
  int32_t defaults_read = 0;
  std::vector<uint32_t> set_values;  // ids in order
  int32_t extra_ink_output = 0;      // the records of the last 1024, 1025, 1026
  ht::EXTRA_INK_AMOUNTS amounts{};
  ht::EXTRA_INK_REDUCTION reduction{};
  int32_t pages_started = 0;
  int32_t pages_ended = 0;
  std::vector<BandCall> band_calls;
};

struct ScriptedEngines {
  ScriptedEngine ruk;
  ScriptedEngine dvn;
};

// The script of this module; Reset clears it to the defaults above.
ScriptedEngines& Engines();
void ResetEngines();
// Makes the front's adapters scripted ones.
void InstallScriptedEngines();

}  // namespace vorn::testing

extern "C" {
// The test build of the module exports its script under these names.
typedef vorn::testing::ScriptedEngines* (*PFN_VornhtScripted_Engines)(void);
typedef void (*PFN_VornhtScripted_Reset)(void);
}

#endif
