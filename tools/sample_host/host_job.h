// The sample host: prints one picture through the render core's exports and
// writes what the core hands back as it arrives.
//
// One job of one page: create an instance with the INI file and the spool
// type, start the job and the page (one image, one conversion into ink set
// ALL), send the picture in bands, end the page and the job, delete the
// instance. What the host receives goes to the output file (OutputFile of
// tools/common/output_file.h: opened before the job, kept only when it
// succeeds):
//
//   spool type 0, 5, 6, 7  the data blocks as they arrive, back to back
//                          (type 5 sends the picture as RGB of 4 bytes a
//                          pixel)
//   spool type 1           per block: u32 tag, u32 size, the bytes
//   spool types 2 and 3    per callback: the record below
//
// Callback record (every number a 32-bit little-endian word):
//   layer_number, ink_num, left, top, right, bottom, bit_per_pixel,
//   bytes_for_next_line, ink_num ink codes, then per ink one byte (1 = the
//   plane is given, 0 = the core gave none) followed, for a given plane, by
//   (bottom - top) lines of bytes_for_next_line bytes.
#ifndef VORN_TOOLS_SAMPLE_HOST_HOST_JOB_H
#define VORN_TOOLS_SAMPLE_HOST_HOST_JOB_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/output_file.h"
#include "tools/sample_host/image_reader.h"
#include "vornkg.h"

namespace vorn::sample_host {

struct HostOptions {
  std::string ini;
  std::string image;
  std::string output;
  int32_t spool_type = 0;    // 0 to 3, 5, 6 or 7
  int32_t band_lines = 64;   // lines per band
  // dpi of the picture, both directions; 0: the picture's own (a PNG's
  // pHYs of 1 to 9600 dpi), else the target resolution of the print mode's
  // geometric pre-pass when it runs on the page (spool type 6), else the
  // finest the print mode takes (PictureResolutions and FinestResolution of
  // picture_resolutions.h; 720 when the instance does not tell).
  int32_t resolution = 0;
  int32_t print_mode = -1;     // print mode to select (public id 102); -1 keeps the INI file's
  // --help or --version was given: print that and run nothing.
  bool help = false;
  bool version = false;
};

// Parses the command line (argv[0] is the program); false and a message
// (the usage text for a bad call) when it cannot.
bool ParseCommandLine(int argc, const char* const* argv, HostOptions* options, std::string* error);
std::string UsageText();

// What the host received.
struct HostResult {
  bool ok = false;
  std::string message;  // why not, when !ok
  int32_t bands = 0;
  uint64_t calls = 0;  // callback calls
  uint64_t bytes = 0;  // bytes of the output
  std::map<uint32_t, uint64_t> tags;  // spool type 1: blocks per tag
  std::vector<uint8_t> output;        // the output, of a job that RunJob kept in memory
  int32_t resolution_x = 0, resolution_y = 0;  // dpi the page was described with
  // Why the page is not at the picture's own resolution and whose it took,
  // when neither --resolution nor the picture gave it ("the picture gives
  // none: the print mode's finest"); "" otherwise.
  std::string resolution_note;
  // Wall time from the page start to the page end, and the part of it spent
  // reading and converting the picture's rows, in milliseconds.
  double page_ms = 0, picture_ms = 0;
  // The ink module's estimate of the job (parameter 1301, by ink of
  // parameter 786), in hundredths of a microlitre for an ink resource that
  // gives the amount per dot in femtolitres, as the sample printer's does
  // (the module sums dots times the amount per dot, divides by 10^9 and
  // keeps hundredths); empty when the job has none.
  std::vector<std::pair<int32_t, int32_t>> ink_estimate;  // {ink code, amount}
};

// Runs the job on a picture, reading its rows band by band straight into
// the band buffer it hands over (converted to four bytes a pixel for RGB
// and for spool type 5), and keeps the output in memory (at most 1 GiB).
// Writes nothing to disk. When the instance cannot be created, the message
// holds the last line the core added to the error log of its diagnostics
// folder (VORN_DIAG_ROOT), and the first INI key whose file the host cannot
// read (or the INI file itself; with spool type 5, 6 or 7 the command
// key of the type, C3, CD or CU, stands for CR when it is set); when a row
// cannot be read, the reader's
// message; when a call of the job fails and the print mode does not take
// the picture's resolution, the resolutions it takes.
HostResult RunJob(const HostOptions& options, ImageRows& rows);
// The same on an image already read.
HostResult RunJob(const HostOptions& options, const HostImage& image);

// The core keeps its error texts only while it has a diagnostics folder:
// without VORN_DIAG_ROOT, one of the host's own (a new folder under $TMPDIR
// or /tmp with a vornlog folder in it) for the life of the object, removed
// with everything in it at the end, or by a signal that ends the process
// (a PrivateFolder of tools/common/output_file.h).
class PrivateDiagnostics {
 public:
  PrivateDiagnostics();
  ~PrivateDiagnostics();
  PrivateDiagnostics(const PrivateDiagnostics&) = delete;
  PrivateDiagnostics& operator=(const PrivateDiagnostics&) = delete;
  // The folder made, or "" when VORN_DIAG_ROOT was given (or none could be made).
  const std::string& root() const { return root_; }

 private:
  tools::PrivateFolder folder_;
  std::string root_;
};

// Opens the image and the output file (a failure of either ends the run
// before the job; an output that is the same file as the INI file, the
// picture or a file the INI file names is refused), runs the job with a
// private diagnostics folder when VORN_DIAG_ROOT is not set, writing the
// output as the core delivers it (a failed write fails the job with its
// reason); prints the summary (and the ink estimate, when the job has one)
// to stdout, or to stderr when the output is standard output, or the
// message to stderr. Returns the exit code (0 success). Only a successful
// job replaces the output; a failure leaves it as it was.
int RunHost(const HostOptions& options);

// The ink module's estimate of the instance's last job as {ink code,
// amount} (parameters 786 and 1301, at most 20 inks); empty when the job
// has none.
std::vector<std::pair<int32_t, int32_t>> ReadInkEstimate(VORN_HANDLE handle);

// The one-line summary of a successful job.
std::string Summary(const HostOptions& options, const ImageRows& image, const HostResult& result);
// The colour of an ink code ("cyan" for 201), "" for a code without a name.
std::string InkName(int32_t code);
// "ink estimate: cyan (201) 13.61 µl, ..., ink 230 0.50 µl" of a job with
// an estimate, else "".
std::string InkEstimateLine(const HostResult& result);

}  // namespace vorn::sample_host

#endif
