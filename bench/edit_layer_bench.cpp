// HTIF_Initialize of a CMYK job of the real engine whose 9^4 or 17^4 colour
// table the editing layer rebuilds through a real device link (made by
// Little CMS 2) and limits to 200 % total ink, beside the same job whose
// colour data asks for no edit, in the same run. Each iteration times one
// initialisation of a fresh handle; its termination is left out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "halftone/front/module_state.h"
#include "halftone/front/resource_edit.h"
#include "htif.h"
#include "tests/colour/device_link_oracle.h"
#include "tests/halftone/edit_layer_job.h"
#include "tools/fixtures/temp_dir.h"

namespace {

using namespace vorn;
using namespace vorn::ht;

// The editing layer of handle h's front, if it has one.
const CResourceEdit* Layer(HTIF_HANDLE h) {
  const CHalftoneFront* front = Module().FindFront(h);
  if (front == nullptr || front->resource_manager() == nullptr) return nullptr;
  return front->resource_manager()->edit_layer();
}

void RunInitialize(benchmark::State& state, bool edit) {
  const auto grid = static_cast<uint8_t>(state.range(0));
  fixtures::TempDir dir;
  const std::string file = dir / "halftone.plx";
  editjob::SaveResources(file, editjob::GridTable(grid));
  fixtures::ParamTable params;
  editjob::JobParams(&params, file, dir.path());
  if (edit) {
    const fixtures::Bytes link = colour::testing::DefaultToPsCmykLink();
    if (link.empty()) {
      state.SkipWithError("the CMYK test profiles are not installed");
      return;
    }
    editjob::EditParams(&params, link, 200);
  }
  fixtures::HtPage page;
  editjob::SetJobPage(&page, 1024);

  // One untimed job first: the layer has rebuilt the table, or there is none.
  HTIF_HANDLE h = nullptr;
  if (editjob::Open(&params, &page, &h) != 0) {
    state.SkipWithError("HTIF_Initialize failed");
    return;
  }
  const CResourceEdit* layer = Layer(h);
  const bool edited = layer != nullptr && layer->editor_runs() == 1;
  HTIF_Terminate(h, 0);
  if (edited != edit) {
    state.SkipWithError(edit ? "the layer did not rebuild the table" : "a layer edited the plain job");
    return;
  }

  for (auto _ : state) {
    h = nullptr;
    if (editjob::Open(&params, &page, &h) != 0) {
      state.SkipWithError("HTIF_Initialize failed");
      break;
    }
    state.PauseTiming();
    HTIF_Terminate(h, 0);
    params.ClearLog();
    state.ResumeTiming();
  }
  state.counters["nodes"] = double(grid) * grid * grid * grid;
}

void BM_InitializeWithEditLayer(benchmark::State& state) { RunInitialize(state, true); }
void BM_InitializePlain(benchmark::State& state) { RunInitialize(state, false); }

BENCHMARK(BM_InitializeWithEditLayer)->Arg(9)->Arg(17)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitializePlain)->Arg(9)->Arg(17)->Unit(benchmark::kMillisecond);

}  // namespace
