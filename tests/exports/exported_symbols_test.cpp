// The dynamic symbol table of each shared library holds exactly the functions
// built so far, every one with the library's prefix. Nothing of the static
// common libraries, the C++ runtime or the implementation leaks out.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Compares the symbols that nm lists for each shared library with a fixed set. Each table entry
// ties a file name to its prefix and its full list of functions; DefinedDynamicSymbols reads the
// real names from the file in VORN_LIB_DIR. The test then checks every name's prefix and finally
// the whole set, so a missing function fails just as an extra one does. The libraries must be
// built and nm must be on the path.
struct LibraryExports {
  const char* file;
  const char* prefix;
  std::set<std::string> expected;
};

// Extend these lists as exported functions are built.
const LibraryExports kLibraries[] = {
    {"libvornkg.so",
     "VORN_",
     {
      "VORN_CreateInstance", "VORN_CreateInstance2", "VORN_DeleteInstance", "VORN_StartJob",
      "VORN_EndJob", "VORN_StartPage", "VORN_EndPage", "VORN_BandOut", "VORN_BandOut2",
      "VORN_HtBandOutQB", "VORN_GetValue", "VORN_SetValue", "VORN_PrvGetValue", "VORN_PrvSetValue",
      "VORN_EnumPmIndex", "VORN_EnumPmInfoID", "VORN_GetPmInfoValue", "VORN_GetErrDetails",
      "VORN_PrvPrepareReqResource", "VORN_PrvReqResourece", "VORN_PrvGetIDFData1",
      "VORN_PrvGetIDFData2", "VORN_StartRepeatMode", "VORN_DoRepeat", "VORN_EndRepeatMode",
      "VORN_SetOutputBufferQB", "VORN_GetNozzleNoQB", "VORN_NozzleDataOutQB",
     }},
    {"libvornht.so",
     "HTIF_",
     {
      "HTIF_Initialize",
      "HTIF_GetInkBufferSize",
      "HTIF_GetOutputBufferSize",
      "HTIF_StartPage",
      "HTIF_GetVPosition",
      "HTIF_SetVPosition",
      "HTIF_GetUnprocessedLineNum",
      "HTIF_DoConvertColor",
      "HTIF_DoHalftone",
      "HTIF_RemaindNormal",
      "HTIF_EndPage",
      "HTIF_Terminate",
      "HTIF_ReInitCheck",
      "HTIF_GetOutBufSizeInHtBuf",
      "HTIF_GetDoubleGamma",
      "HTIF_GetProcessLine",
      "HTIF_GetInkOrder",
      "HTIF_GetMsshtInfo",
      "HTIF_RemaindStacked",
      "HTIF_GetInputBufferSize",
      "HTIF_GetIntentBufferSize",
      "HTIF_GetCCCBufferSize",
      "HTIF_GetInputBufferExpansion",
      "HTIF_GetSlut",
      "HTIF_GetColorConvertData",
      "HTIF_GetDoubleGammaOrg",
     }},
    {"libpeldapi.so",
     "TXIF_",
     {"TXIF_Initialize", "TXIF_DoTravex", "TXIF_MoveDown", "TXIF_Terminate", "TXIF_Flush"}},
    {"libzumod.so",
     "Zu",
     {"ZuCreateInstance", "ZuDeleteInstance", "ZuStartJob", "ZuEndJob", "ZuStartPage", "ZuEndPage",
      "ZuStartRepeatMode", "ZuEndRepeatMode", "ZuSetValue", "ZuGetValue", "ZuAddDotCount"}},
};

// Leaves out imported symbols through --defined-only. The posix format puts the name first on a
// line, so "VORN_EndJob T 1a40 5c" yields VORN_EndJob. Error output is merged into the same
// stream, so nm's complaints land in the set and show up in the failed comparison.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  const std::string cmd = "nm -D --defined-only --format=posix '" + path + "' 2>&1";
  std::set<std::string> names;
  FILE* p = popen(cmd.c_str(), "r");
  // An empty set still fails the test, because no library's expected list is empty.
  if (p == nullptr) return names;
  char line[1024];
  while (fgets(line, sizeof line, p) != nullptr) {
    std::istringstream in(line);
    std::string name, type;
    in >> name >> type;
    // A blank line leaves name empty and must not count as a symbol.
    if (!name.empty()) names.insert(name);
  }
  // A nonzero status means that nm or the shell failed. The expectation is not fatal, so the names
  // read so far are still returned and compared.
  EXPECT_EQ(pclose(p), 0) << "nm failed on " << path;
  return names;
}

TEST(ExportedSymbols, EachLibraryExportsExactlyItsBuiltFunctions) {
  for (const auto& lib : kLibraries) {
    SCOPED_TRACE(lib.file);
    const auto names = DefinedDynamicSymbols(std::string(VORN_LIB_DIR) + "/" + lib.file);
    for (const auto& n : names) {
      // Searching backwards from position 0 can match only at the start: the result is 0 when the
      // prefix is there and npos otherwise.
      EXPECT_EQ(n.rfind(lib.prefix, 0), 0u) << n << " lacks the prefix " << lib.prefix;
    }
    // Both sides are sorted sets, so neither the order in the table nor the order of nm's lines
    // matters.
    EXPECT_EQ(names, lib.expected);
  }
}

}  // namespace
