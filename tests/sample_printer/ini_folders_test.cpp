// The folders an INI file names, through the exports with the sample
// printer's real modules: values relative to the INI file's folder, found
// from there whatever the host's working folder and however it spells the
// INI file's path; and an image folder (IB) that names no usable folder,
// which leaves image dumps off.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/sample_printer/printer_job.h"
#include "tools/fixtures/ini_builder.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn_test {
namespace {

namespace fs = std::filesystem;
using namespace vorn::sample_printer;
using vorn::fixtures::InFolder;
using vorn::sample_host::RunJob;

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class IniFolders : public ::testing::Test {
 protected:
  IniFolders() : root_(fs::canonical(dir_.path())) { MakeLogFolders(root_); }

  // A picture of side x side at the print mode's resolution, one page on
  // spool type 0.
  static HostResult Print(const std::string& ini, const PrintMode& mode, int32_t side) {
    HostOptions o;
    o.ini = ini;
    o.spool_type = 0;
    o.band_lines = 16;
    o.resolution = mode.dpi;
    o.print_mode = mode.id;
    return RunJob(o, ChartImage(side, side));
  }

  vorn::fixtures::TempDir dir_;
  const fs::path root_;
  vorn::fixtures::EnvOverride diag_{"VORN_DIAG_ROOT", dir_.path()};
  vorn::fixtures::EnvOverride clock_{"SOURCE_DATE_EPOCH", "1736067600"};
};

// A model folder r/m1 whose INI file names the command, halftone, weave
// and ink resources in the shared folder r/common as "../common/...", and
// the halftone module by a "../" path from r/m1 and the weave module by a
// "./" path (a link in r/m1 to it): opened by a relative path, with "./"
// and through "..", from r and from r/m1, and by its absolute
// path, it prints the same stream and estimate as from anywhere else.
TEST_F(IniFolders, SharedFilesFromEveryWorkingFolderAndSpelling) {
  const fs::path r = root_ / "r";
  const Modules modules = BuildTreeModules(VORN_LIB_DIR);
  const PrinterFiles files = WritePrinter((r / "m1").string(), Models()[0], modules, 1);
  fs::create_directories(r / "common");
  for (const char* name : {"commands.res", "halftone.plx", "weave.plx", "ink.res"}) {
    fs::rename(r / "m1" / name, r / "common" / name);
  }
  const std::string halftone_module = fs::canonical(modules.halftone).lexically_relative(r / "m1").string();
  ASSERT_EQ(halftone_module.rfind("../", 0), 0u) << halftone_module;
  fs::create_symlink(fs::canonical(modules.weave), r / "m1" / "weave.so");
  ASSERT_TRUE(vorn::fixtures::IniBuilder()
                  .Key("PM", "./printmode.plx")
                  .Key("CR", "../common/commands.res")
                  .Key("HR", "../common/halftone.plx")
                  .Key("XR", "../common/weave.plx")
                  .Key("ZR", "../common/ink.res")
                  .Key("HT", halftone_module)
                  .Key("TX", "./weave.so")
                  .Key("ZM", modules.ink)
                  .Key("HT_ThreadNum", 1)
                  .Key("DefSpoolType", 0)
                  .Key("TX_SpoolBufferSize", 4)
                  .Write(files.ini));
  const PrintMode& mode = PrintModes()[2];
  const HostResult reference = Print(files.ini, mode, 32);
  ASSERT_TRUE(reference.ok) << reference.message;
  ASSERT_FALSE(reference.output.empty());
  ASSERT_FALSE(reference.ink_estimate.empty());
  const struct {
    fs::path folder;
    std::string ini;
  } runs[] = {
      {r, "m1/printer.ini"},       {r, "./m1/printer.ini"},      {r, "../r/m1/printer.ini"}, {r, files.ini},
      {r / "m1", "printer.ini"},   {r / "m1", "./printer.ini"}, {r / "m1", "../m1/printer.ini"},
      {r / "m1", files.ini},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(testing::Message() << "from " << run.folder << ": " << run.ini);
    InFolder in(run.folder);
    const HostResult got = Print(run.ini, mode, 32);
    ASSERT_TRUE(got.ok) << got.message;
    EXPECT_EQ(got.output, reference.output);
    EXPECT_EQ(got.ink_estimate, reference.ink_estimate);
  }
}

// IB naming a file, a number (a folder that does not exist in the working
// folder) and a missing folder, each print mode of both models with one of
// them in turn: it prints, and nothing is written into the working folder,
// the printer's folder or the diagnostics root; the error log says why there
// are no dumps.
TEST_F(IniFolders, ImageFolderThatIsNoFolderWritesNoDump) {
  const fs::path work = root_ / "work";
  fs::create_directory(work);
  const std::string file = (root_ / "a_file").string();
  ASSERT_TRUE(vorn::fixtures::WriteFileText(file, "not a folder"));
  const std::vector<std::string> folders = {file, "7", (root_ / "missing").string()};
  size_t turn = 0;
  for (const Model& model : Models()) {
    const PrinterFiles files = WritePrinter((root_ / model.name).string(), model, BuildTreeModules(VORN_LIB_DIR), 1);
    const std::string plain = vorn::fixtures::ReadFileText(files.ini);
    const std::string stacked = vorn::fixtures::ReadFileText(files.stacked_ini);
    const std::set<std::string> printer_files = Names(files.folder);
    for (const PrintMode& mode : PrintModes()) {
      const std::string& folder = folders[turn++ % folders.size()];
      SCOPED_TRACE(testing::Message() << model.name << ", IB=" << folder << ", print mode " << mode.id);
      ASSERT_TRUE(vorn::fixtures::WriteFileText(files.ini, plain + "IB=" + folder + "\n"));
      ASSERT_TRUE(vorn::fixtures::WriteFileText(files.stacked_ini, stacked + "IB=" + folder + "\n"));
      const std::set<std::string> root_files = Names(root_);
      InFolder in(work);
      const HostResult r = Print(mode.layers != 0 ? files.stacked_ini : files.ini, mode, 16);
      EXPECT_TRUE(r.ok) << r.message;
      EXPECT_EQ(Names(work), std::set<std::string>{});
      for (const auto& e : fs::directory_iterator(work)) fs::remove_all(e.path());  // each run on its own
      EXPECT_EQ(Names(files.folder), printer_files);
      EXPECT_EQ(Names(root_), root_files);
    }
  }
  std::string log;
  for (const auto& e : fs::directory_iterator(root_ / "vornlog")) {
    if (e.path().string().ends_with("ErrStrInfo.log")) log += vorn::fixtures::ReadFileText(e.path().string());
  }
  for (const std::string& folder : folders) {
    EXPECT_NE(log.find("image folder (IB) is no usable folder, no image dumps [" + folder + "]"), std::string::npos)
        << folder;
  }
}

}  // namespace
}  // namespace vorn_test
