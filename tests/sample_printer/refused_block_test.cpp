// A host whose callback refuses one block, as a printer that goes offline
// for a moment does, through the exports with the four real libraries of the
// sample printer: the call that meets the refusal fails with 0x0D000000, a
// page it leaves open is cancelled with VORN_EndPage(h, 1), a job end it
// fails is called again, and the next job on the same instance prints the
// same bytes as a job after one that met no refusal. Every spool type with
// a callback, the plain and the stacked page processor, with the spool's
// ring and without it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sample_printer/printer_job.h"
#include "tools/fixtures/temp_dir.h"
#include "vornkg.h"

namespace vorn_test {
namespace refused_block {
namespace {

using namespace vorn::sample_printer;

constexpr uint32_t kPublicPrintMode = 102;
constexpr int32_t kWidth = 64, kHeight = 32, kBandLines = 16;

// What the host received, and which callback call it refuses (counted
// from 1 over every callback of the instance).
struct Received {
  int64_t calls = 0;
  int64_t refuse = -1;
  int32_t refusals = 1;  // consecutive calls refused from `refuse` on
  std::vector<uint8_t> bytes;

  bool Refused() {
    ++calls;
    return calls >= refuse && calls < refuse + refusals;
  }
  void Add(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
  }
};

uint32_t TakeBlock(void* user, const uint8_t* data, uint32_t size) {
  auto* r = static_cast<Received*>(user);
  if (r->Refused()) return 0;
  if (data != nullptr) r->Add(data, size);
  return 1;
}

uint32_t TakeTaggedBlock(void* user, const uint8_t* data, uint32_t size, uint32_t tag) {
  auto* r = static_cast<Received*>(user);
  if (r->Refused()) return 0;
  r->Add(&tag, sizeof tag);
  if (data != nullptr) r->Add(data, size);
  return 1;
}

uint32_t TakePlanes(void* user, uint8_t** planes, int32_t ink_num, const uint32_t* ink_order, const VORN_RECT* rect,
                    int32_t bits, int32_t bytes_for_next_line, int32_t layer) {
  auto* r = static_cast<Received*>(user);
  if (r->Refused()) return 0;
  r->Add(rect, sizeof *rect);
  r->Add(&bits, sizeof bits);
  r->Add(&layer, sizeof layer);
  for (int32_t i = 0; i < ink_num; ++i) {
    r->Add(&ink_order[i], sizeof ink_order[i]);
    if (planes[i] != nullptr) r->Add(planes[i], size_t(bytes_for_next_line) * size_t(rect->bottom - rect->top));
  }
  return 1;
}

SPOOL_FUNC CallbackOf(int32_t spool) {
  switch (spool) {
    case 1: return reinterpret_cast<SPOOL_FUNC>(reinterpret_cast<void (*)()>(&TakeTaggedBlock));
    case 2:
    case 3: return reinterpret_cast<SPOOL_FUNC>(reinterpret_cast<void (*)()>(&TakePlanes));
    default: return &TakeBlock;
  }
}

// One instance; steps: J start job, P start page, B the next band, N end
// the page, T end it with terminate, E end job.
class Host {
 public:
  Host(const std::string& ini, int32_t spool, int32_t mode, Received* received) {
    created_ = VORN_CreateInstance2(&handle_, ini.c_str(), spool, CallbackOf(spool), received);
    if (created_ == VORN_OK) created_ = VORN_SetValue(handle_, kPublicPrintMode, &mode, 1);
    // A picture with ink of every kind in both bands.
    for (size_t i = 0; i < band_.size(); ++i) band_[i] = static_cast<uint8_t>(i * 37 % 251);
  }
  ~Host() {
    if (created_ == VORN_OK) {
      EXPECT_EQ(VORN_DeleteInstance(handle_), VORN_OK);
    }
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  uint32_t created() const { return created_; }
  VORN_HANDLE handle() const { return handle_; }

  uint32_t Step(char step) {
    int32_t channel = 50, inks = 100;
    IMAGE_INFO image{360, 360, kWidth, kHeight, 1, 1, &channel, 4};
    CONV_INFO conv{0, 1, &inks, 0, 0, nullptr};
    BASE_INFO base{0, kWidth, kHeight, 0, nullptr, 0, nullptr};
    switch (step) {
      case 'J': return VORN_StartJob(handle_);
      case 'E': return VORN_EndJob(handle_);
      case 'P': {
        const uint32_t r = VORN_StartPage(handle_, &base, 1, &image, 1, &conv);
        if (r == VORN_OK) top_ = 0;
        return r;
      }
      case 'B': {
        AREA_INFO area{{0, top_, kWidth, top_ + kBandLines}, {-1, -1, -1, -1}};
        BANDBMP_INFO bmp{band_.data(), kWidth * 4, 0};
        top_ += kBandLines;
        return VORN_BandOut(handle_, 1, &area, 1, &bmp);
      }
      case 'N': return VORN_EndPage(handle_, 0);
      case 'T': return VORN_EndPage(handle_, 1);
    }
    ADD_FAILURE() << "no step " << step;
    return VORN_ERR_PARAM;
  }

 private:
  VORN_HANDLE handle_ = 0;
  uint32_t created_ = VORN_ERR_INTERNAL;
  int32_t top_ = 0;
  std::vector<uint8_t> band_ = std::vector<uint8_t>(size_t{kWidth} * kBandLines * 4);
};

constexpr char kJob[] = "JPBBNE";

// The printer's files, written once for the suite, with an INI file whose
// spool has no ring next to each.
struct PrinterFolder {
  PrinterFolder() {
    MakeLogFolders(dir.path());
    files = WritePrinter(dir / "printer", Models()[0], BuildTreeModules(VORN_LIB_DIR), 1);
    plain_direct = WithoutRing(files.ini, "printer_direct.ini");
    stacked_direct = WithoutRing(files.stacked_ini, "stacked_direct.ini");
  }

  std::string WithoutRing(const std::string& ini, const std::string& name) const {
    std::ifstream in(ini);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    const std::string key = "TX_SpoolBufferSize=";
    const size_t at = s.find(key);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) s.replace(at + key.size(), s.find('\n', at) - at - key.size(), "0");
    const std::string path = files.folder + "/" + name;
    std::ofstream(path) << s;
    return path;
  }

  vorn::fixtures::TempDir dir;
  vorn::fixtures::EnvOverride diag{"VORN_DIAG_ROOT", dir.path()};
  PrinterFiles files;
  std::string plain_direct, stacked_direct;
};

class RefusedBlock : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { printer_ = new PrinterFolder; }
  static void TearDownTestSuite() {
    delete printer_;
    printer_ = nullptr;
  }

  static PrinterFolder* printer_;
  const PrinterFiles& files_ = printer_->files;
  const std::string& plain_direct_ = printer_->plain_direct;
  const std::string& stacked_direct_ = printer_->stacked_direct;
};

PrinterFolder* RefusedBlock::printer_ = nullptr;

struct JobSetup {
  std::string what;
  std::string ini;
  int32_t spool;
  int32_t mode;
};

// A job that meets no refusal: its bytes; `callsAfter` gets the callback
// calls of the job by the end of each of its steps.
std::vector<uint8_t> CleanJob(Host& host, Received& received, std::vector<int64_t>* callsAfter = nullptr) {
  const size_t before = received.bytes.size();
  const int64_t calls = received.calls;
  for (const char step : std::string(kJob)) {
    EXPECT_EQ(host.Step(step), VORN_OK) << "step " << step;

    if (callsAfter != nullptr) callsAfter->push_back(received.calls - calls);
  }
  return std::vector<uint8_t>(received.bytes.begin() + static_cast<long>(before), received.bytes.end());
}

// A job whose `refuse`-th callback call (counted from the job's start) is
// refused, and the host's recovery: it cancels a page left open and ends
// the job, calling again while the printer refuses. Returns the step that
// met the refusal.
char RefusedJob(Host& host, Received& received, int64_t refuse, int32_t refusals) {
  received.refuse = received.calls + refuse;
  received.refusals = refusals;
  char phase = '-';
  bool inPage = false, inJob = false;
  for (const char step : std::string(kJob)) {
    const uint32_t r = host.Step(step);
    if (r == VORN_OK) {
      inJob = step == 'J' ? true : step == 'E' ? false : inJob;
      inPage = step == 'P' ? true : step == 'N' ? false : inPage;
      continue;
    }
    phase = step;
    // The call that met the refusal reports the spool's failure.
    EXPECT_EQ(r, VORN_ERR_SPOOL) << "step " << step;
    break;
  }
  for (int tries = 0; inPage && tries <= refusals; ++tries) {
    const uint32_t r = host.Step('T');
    if (r == VORN_OK) {
      inPage = false;
    } else {
      EXPECT_EQ(r, VORN_ERR_SPOOL) << "cancel " << tries;
    }
  }
  EXPECT_FALSE(inPage) << "the page could not be cancelled";
  for (int tries = 0; inJob && tries <= refusals; ++tries) {
    const uint32_t r = host.Step('E');
    if (r == VORN_OK) {
      inJob = false;
    } else {
      EXPECT_EQ(r, VORN_ERR_SPOOL) << "job end " << tries;
    }
  }
  EXPECT_FALSE(inJob) << "the job could not be ended";
  EXPECT_GE(received.calls, received.refuse) << "no call was refused";
  received.refuse = -1;
  return phase;
}

TEST_F(RefusedBlock, TheNextJobPrintsAfterOneRefusalInAnyStep) {
  const int32_t plain = 2, stacked = PrintModes()[4].id;  // 360 dpi 2 bits; the stacked mode
  const JobSetup setups[] = {
      {"plain, printer data", files_.ini, 0, plain},
      {"plain, printer data, no ring", plain_direct_, 0, plain},
      {"plain, tagged printer data, no ring", plain_direct_, 1, plain},
      {"plain, halftoned planes", files_.ini, 3, plain},
      {"plain, page commands, no ring", plain_direct_, 5, plain},
      {"plain, line records, no ring", plain_direct_, 6, plain},
      {"stacked, printer data, no ring", stacked_direct_, 0, stacked},
  };
  for (const JobSetup& s : setups) {
    SCOPED_TRACE(s.what);
    Received received;
    Host host(s.ini, s.spool, s.mode, &received);
    ASSERT_EQ(host.created(), VORN_OK);
    // A job after a job, and the calls of each of its steps.
    std::vector<int64_t> after;
    CleanJob(host, received, &after);
    const std::vector<uint8_t> want = CleanJob(host, received);
    ASSERT_FALSE(want.empty());
    const auto estimate = vorn::sample_host::ReadInkEstimate(host.handle());
    // The first call of the page start, of the first band, of the page end
    // and of the job end (the steps that call the host), and the page end's
    // last (its records after the page's last lines).
    std::vector<int64_t> refusals;
    int64_t pageEndRecord = -1;
    for (size_t i = 1; i < after.size(); ++i) {
      const int64_t first = after[i - 1] + 1;
      if (after[i] < first || i == 3) continue;  // no call, or the second band
      refusals.push_back(first);
      if (kJob[i] == 'N' && after[i] > first) refusals.push_back(pageEndRecord = after[i]);
    }
    for (const int64_t k : refusals) {
      SCOPED_TRACE(testing::Message() << "call " << k << " of the job refused");
      EXPECT_NE(RefusedJob(host, received, k, 1), '-');
      // Refused after every band went out, the cancelled page counts its
      // dots once, as a printed one.
      if (k == pageEndRecord) {
        EXPECT_EQ(vorn::sample_host::ReadInkEstimate(host.handle()), estimate);
      }
      EXPECT_EQ(CleanJob(host, received), want);
    }
  }
}

// The printer refuses twice, the second time the first block of the host's
// cancel (the page's eject): the cancel fails as well, and the next one
// ends the page without ending the weave module's page a second time.
TEST_F(RefusedBlock, ACancelThatMeetsTheRefusalToo) {
  for (const std::string& ini : {files_.ini, plain_direct_}) {
    SCOPED_TRACE(ini);
    Received received;
    Host host(ini, 0, 2, &received);
    ASSERT_EQ(host.created(), VORN_OK);
    std::vector<int64_t> after;
    CleanJob(host, received, &after);
    const std::vector<uint8_t> want = CleanJob(host, received);
    const auto estimate = vorn::sample_host::ReadInkEstimate(host.handle());
    ASSERT_EQ(after.size(), sizeof kJob - 1);
    const int64_t pageEndRecord = after[4];  // the last call of N
    EXPECT_EQ(RefusedJob(host, received, pageEndRecord, 2), 'N');
    EXPECT_EQ(vorn::sample_host::ReadInkEstimate(host.handle()), estimate);
    EXPECT_EQ(CleanJob(host, received), want);
  }
}

}  // namespace
}  // namespace refused_block
}  // namespace vorn_test
