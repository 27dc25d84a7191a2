// The test build of the halftone module: the real module with scripted
// engines behind its adapters.
#include "tests/htif/scripted_engine.h"
#include "vorn_export.h"

namespace {

struct Install {
  Install() { vorn::testing::InstallScriptedEngines(); }
} g_install;

}  // namespace

extern "C" {

VORN_EXPORT vorn::testing::ScriptedEngines* VornhtScripted_Engines(void) {
  return &vorn::testing::Engines();
}

VORN_EXPORT void VornhtScripted_Reset(void) { vorn::testing::ResetEngines(); }

}  // extern "C"
