// Writes the print-mode builder's preset documents into a folder:
//
//   vorn_pmi_gen <folder> [--edge]
//
// minimal.plx, page.plx, modes.plx (also big-endian as modes_be.plx) and
// the override file kqmc_pmi.plx. With --edge also documents whose items
// have shapes the readers refuse or pass over (the fuzz corpus starts from
// all of them).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "common/resfile/plax_format.h"
#include "tools/fixtures/print_mode_builder.h"

using namespace vorn::fixtures;
namespace pmi = vorn::core::pmi;

namespace {

void WriteEdgeDocuments(const std::string& folder) {
  const std::vector<uint8_t> wide(8, 0x01);

  PrintModeBuilder shapes = MultiModePrintModeResource();
  shapes.mode(0)->Value(pmi::kSecondLevelLink, PmValue::Raw(vorn::resfile::kPlaxType64, 1, wide));
  shapes.mode(1)->Value(pmi::kModeGroupBits, PmValue::Raw(vorn::resfile::kPlaxType64, 1, wide));
  shapes.Param(PmParam(700, -1).DefaultBytes({1, 2, 3, 4, 5}));
  shapes.Param(PmParam(701, 1).Item(pmi::kInfoRanges, PmValue::Ints({1, 2, 3})).Item(pmi::kInfoName, PmValue::Ints({65})));
  shapes.ModeChange(2, PmParam::Change(786).DefaultBytes({9}));
  shapes.ThresholdEntry(1, 770, 3, PmValue::Ints({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  shapes.ThresholdEntry(1, 770, 4, PmValue::Ints({5}));
  shapes.Save(folder + "/edge_shapes.plx");

  PrintModeBuilder rules = PagePrintModeResource();
  rules.RuleGroupAt(1, {PmRule().When(258, {1}).Then(277, {0})});
  rules.Raw({pmi::kRuleGroups, 1, 0, pmi::kRuleSettings, 278}, PmValue::Raw(vorn::resfile::kPlaxType64, 1, wide));
  rules.Save(folder + "/edge_rules.plx");

  PrintModeBuilder links = MinimalPrintModeResource();
  links.Mode(PmMode(5).SecondLevel(9).ThirdLevel(-1));
  links.Mode(PmMode(6).Without(pmi::kThirdLevelLink));
  links.NoKind().Raw({pmi::kKindTag}, PmValue::Int(7));
  links.Save(folder + "/edge_links.plx");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--edge") != 0) || argc > 3) {
    std::fprintf(stderr, "usage: %s <folder> [--edge]\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  if (folder.find('/') == std::string::npos) folder = "./" + folder;  // the override file's name needs a separator
  try {
    MinimalPrintModeResource().Save(folder + "/minimal.plx");
    PagePrintModeResource().Save(folder + "/page.plx");
    MultiModePrintModeResource().Save(folder + "/modes.plx");
    MultiModePrintModeResource().Save(folder + "/modes_be.plx", vorn::resfile::kPlaxBigEndianMark);
    OverridePrintModeResource().SaveOverride(folder);
    if (argc == 3) WriteEdgeDocuments(folder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
