// The decoder's program: its help and version, the files each kind gives,
// bad command lines and warnings, and runs that fail, which leave no file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tools/fixtures/temp_dir.h"
#include "tools/common/output_files.h"

namespace vorn::testing {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes r;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return r;
}

// Colour 5, 2 bits, one row 0 1 2 3, in a long raster command of head byte h.
Bytes Raster(uint8_t head) {
  return {0x1B, 0x69, 0x05, 0x04, 0x02, 0x01, 0x00, 0x01, 0x00, head, 0x01, 0x00, 0x00, 0x00, 0x1B, 0x0D};
}

// The sample printer's eject of a page, and the records that end its job.
const Bytes kEject = {0x1B, 0x28, 'j', 1, 0, 1};
const Bytes kJobEnd = {0x1B, 0x28, 'Z', 1, 0, 0, 0x1B, 0x28, 'T', 1, 0, 0};

// A callback record of a 4 x 1 plane of ink 201 at 8 bits, 0 128 255 7.
Bytes CallbackRecord() {
  Bytes b = Words({0, 2, 0, 0, 4, 1, 8, 4, 201, 202});
  b.insert(b.end(), {1, 0, 128, 255, 7, 0});
  return b;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// Two layers of colour 5, as a stacked page's weave instances send them.
Bytes Stacked() {
  Bytes b = Raster(1);
  const Bytes second = Raster(2);
  b.insert(b.end(), second.begin(), second.end());
  return b;
}

class DecodeProgram : public ::testing::Test {
 protected:
  struct Run {
    int exit;
    std::string out, err;
  };
  // The program with `arguments`, in the test's folder, after the shell
  // command `before`; its standard output to `out_to` when given.
  Run Decode(const std::string& arguments, const std::string& out_to = "", const std::string& before = "") {
    const std::string out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
    const int status = std::system(("cd " + dir_.path() + " && " + before + std::string(VORN_BIN_DIR) +
                                    "/vorn_stream_decode " + arguments + " >" + (out_to.empty() ? out : out_to) +
                                    " 2>" + err)
                                       .c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out_to.empty() ? fixtures::ReadFileText(out) : "",
            fixtures::ReadFileText(err)};
  }
  std::string Write(const std::string& name, const Bytes& bytes) {
    EXPECT_TRUE(fixtures::WriteFileBytes(dir_ / name, bytes));
    return dir_ / name;
  }
  // The files of the folder but the program's output.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      if (name != "stdout.txt" && name != "stderr.txt") names.insert(name);
    }
    return names;
  }
  // The files of the prefix "p", and their removal.
  std::set<std::string> Outputs() const {
    std::set<std::string> names;
    for (const std::string& f : Files()) {
      if (f.rfind("p-", 0) == 0) names.insert(f);
    }
    return names;
  }
  void RemoveOutputs() {
    for (const std::string& f : Outputs()) std::filesystem::remove(dir_ / f);
  }

  fixtures::TempDir dir_;
};

TEST_F(DecodeProgram, HelpAndVersion) {
  for (const char* help : {"--help", "-h", "--png --help"}) {
    const Run r = Decode(help);
    EXPECT_EQ(r.exit, 0) << help;
    EXPECT_EQ(r.out.rfind("usage: vorn_stream_decode", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--spool-type N"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  const Run v = Decode("--version");
  EXPECT_EQ(v.exit, 0);
  EXPECT_EQ(v.out, std::string("vorn_stream_decode ") + VORN_VERSION_STRING + "\n");
}

TEST_F(DecodeProgram, BadCommandLinesNameTheOptionAndValue) {
  Write("s.bin", Raster(0));
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"--ink 00=GGGGGG s.bin p", "bad value for --ink: 00=GGGGGG"},
      {"--max-side 15 s.bin p", "bad value for --max-side: 15"},
      {"--spool-type 4 s.bin p", "bad value for --spool-type: 4"},
      {"--layers 17 s.bin p", "bad value for --layers: 17"},
      {"--inks 0 s.bin p", "bad value for --inks: 0"},
      {"--dot-areas 40,,100 s.bin p", "bad value for --dot-areas: 40,,100"},
      {"--layers 2 --row-pitch 2 s.bin p", "--layers reads the head bytes of a stream without interleave"},
      {"--frobnicate s.bin p", "unknown option --frobnicate"},
      {"s.bin p --preview", "--preview needs a value"},
      {"s.bin", "give the STREAM and the PREFIX"},
      {"s.bin ''", "the PREFIX is empty"},
      {"s.bin out/", "the PREFIX out/ ends in /"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Run r = Decode(c.arguments);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err.rfind(std::string("vorn_stream_decode: ") + c.message, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("usage: vorn_stream_decode"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Files(), (std::set<std::string>{"s.bin"}));
}

// What each kind writes, told from the stream or named.
TEST_F(DecodeProgram, FilesOfEachKind) {
  const Bytes init = {0x1B, 0x28, 'I', 1, 0, 1};
  Write("printer.bin", Raster(0));
  Write("tagged.bin", [&] {
    Bytes b = Words({100, 6});
    b.insert(b.end(), init.begin(), init.end());
    const Bytes r = Raster(0), head = Words({221, static_cast<uint32_t>(r.size())});
    b.insert(b.end(), head.begin(), head.end());
    b.insert(b.end(), r.begin(), r.end());
    return b;
  }());
  Write("lines.bin", Words({257, 4, 0x12, 513, 1, 1, 257, 4, 0x11, 257, 4, 0x12, 257, 4, 0x11, 513, 1, 3}));
  Write("callbacks.bin", [] {
    Bytes b = Words({0, 2, 0, 0, 4, 1, 8, 4, 201, 202});
    b.insert(b.end(), {1, 0, 128, 255, 7, 0});
    return b;
  }());
  Write("stacked.bin", Stacked());
  const struct {
    const char* arguments;
    const char* kind;
    std::set<std::string> files;
  } cases[] = {
      {"printer.bin p", "printer stream (spool types 0 and 7), told from the stream", {"p-05.pgm"}},
      {"--png tagged.bin p", "tagged blocks (spool type 1), told from the stream", {"p-05.png"}},
      {"lines.bin p", "line records (spool type 6), told from the stream", {"p-11.pgm", "p-12.pgm"}},
      {"--spool-type 6 --inks 2 lines.bin p", "line records (spool type 6)\n", {"p-11.pgm", "p-12.pgm"}},
      {"callbacks.bin p", "callback records (spool types 2 and 3)", {"p-ink201.pgm"}},
      {"--layers 2 stacked.bin p", "printer stream", {"p-05-L0.pgm", "p-05-L1.pgm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    RemoveOutputs();
    const Run r = Decode(c.arguments);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("stream: ") + c.kind), std::string::npos) << r.out;
    EXPECT_EQ(Outputs(), c.files);
  }
  // The ink of header value 0x11 has dots at pixels 0 and 1 of line 1 alone.
  ASSERT_EQ(Decode("lines.bin p").exit, 0);
  Bytes pgm = {'P', '5', '\n', '3', '2', ' ', '2', '\n', '2', '5', '5', '\n'};
  pgm.resize(pgm.size() + 64, 255);
  pgm[pgm.size() - 32] = pgm[pgm.size() - 31] = 0;
  EXPECT_EQ(fixtures::ReadFileBytes(dir_ / "p-11.pgm"), pgm);
  // Named wrongly, the stream does not decode, and nothing is written.
  RemoveOutputs();
  const Run wrong = Decode("--spool-type 0 lines.bin p");
  EXPECT_EQ(wrong.exit, 1);
  EXPECT_NE(
      wrong.err.find("lines.bin (printer stream (spool types 0 and 7)): a byte that starts no command at offset 0"),
      std::string::npos)
      << wrong.err;
  EXPECT_TRUE(Outputs().empty());
}

TEST_F(DecodeProgram, WarningsLeaveTheRunAsItIs) {
  Write("stacked.bin", Stacked());
  const struct {
    const char* arguments;
    const char* warning;
  } cases[] = {
      {"--ink 05=00FFFF stacked.bin p", "--ink is ignored without --preview"},
      {"--preview v.png --dot-areas 40,100 stacked.bin p", "--dot-areas gives 2 levels, but no plane's highest level"},
      {"stacked.bin p",
       "the raster commands carry head bytes up to 2, as a stacked page's layers do: --layers 2 keeps them apart"},
      {"--spool-type 6 --layers 2 stacked.bin p", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Run r = Decode(c.arguments);
    if (c.warning == nullptr) {
      // Named as line records the stream fails; --layers is for printer streams.
      EXPECT_EQ(r.exit, 1);
      EXPECT_NE(r.err.find("warning: --layers is for printer streams"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("vorn_stream_decode: warning: ") + c.warning), std::string::npos) << r.err;
  }
}

// A run that fails leaves no file of its own, and a file it did not write
// as it was; one that succeeds replaces it. A folder named as a file is
// refused before any file is written, and a summary that standard output
// does not take fails the run too.
TEST_F(DecodeProgram, FailingRunsLeaveNoFile) {
  const Bytes good = Raster(0);
  Bytes broken = good;
  broken.push_back('A');
  Write("good.bin", good);
  Write("broken.bin", broken);
  Write("p-05.pgm", {'o', 'l', 'd'});
  std::filesystem::create_directory(dir_ / "folder.png");
  const std::set<std::string> before = Files();
  const struct {
    const char* arguments;
    std::string out_to, error;
  } cases[] = {
      {"broken.bin p", "", "a byte that starts no command"},
      {"--preview missing/v.png good.bin p", "",
       "cannot write missing/v.png: cannot make a new file in missing: No such file or directory"},
      {"--preview p-05.pgm good.bin p", "", "cannot write p-05.pgm twice in one run"},
      {"good.bin missing/p", "", "cannot write missing/p-05.pgm: cannot make a new file in missing: No such file or directory"},
      {"--png --preview v.png good.bin p --spool-type 2", "", "callback records"},
      {"--preview folder.png good.bin p", "", "cannot write folder.png: Is a directory"},
      {"good.bin p", "/dev/full", "cannot write the summary to standard output: No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Run r = Decode(c.arguments, c.out_to);
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("vorn_stream_decode: "), std::string::npos);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(fixtures::ReadFileText(dir_ / "p-05.pgm"), "old");
  }
  const Run r = Decode("--preview v.png good.bin p");
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(fixtures::ReadFileBytes(dir_ / "p-05.pgm"),
            (Bytes{'P', '5', '\n', '4', ' ', '1', '\n', '2', '5', '5', '\n', 255, 170, 85, 0}));
  EXPECT_EQ(Files().count("v.png"), 1u);
}

// No file of a run may be its stream, by any name of it: the run is
// refused before anything is written, naming both paths, and the stream
// stays as it was.
TEST_F(DecodeProgram, TheStreamIsNoOutput) {
  const Bytes stream = Raster(0);
  Write("s.bin", stream);
  Write("z-05.pgm", stream);
  std::filesystem::create_symlink("s.bin", dir_ / "s.link");
  std::filesystem::create_hard_link(dir_ / "s.bin", dir_ / "s.hard");
  const std::set<std::string> before = Files();
  const struct {
    const char* arguments;
    std::string error;
  } cases[] = {
      {"--preview s.bin s.bin p", "cannot write s.bin: it is s.bin (the stream), which the run reads"},
      {"--preview ./s.link s.bin p", "cannot write ./s.link: it is s.bin (the stream), which the run reads"},
      {"--preview s.hard s.bin p", "cannot write s.hard: it is s.bin (the stream), which the run reads"},
      {"z-05.pgm z", "cannot write z-05.pgm: it is z-05.pgm (the stream), which the run reads"},
      {"./z-05.pgm ./z", "cannot write ./z-05.pgm: it is ./z-05.pgm (the stream), which the run reads"},
      {"--preview v.png z-05.pgm z", "cannot write z-05.pgm: it is z-05.pgm (the stream), which the run reads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Run r = Decode(c.arguments);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "vorn_stream_decode: " + c.error + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Files(), before);
    for (const char* name : {"s.bin", "z-05.pgm"}) EXPECT_EQ(fixtures::ReadFileBytes(dir_ / name), stream) << name;
  }
}

// A failure is one line that says each thing once: where the stream broke
// (once), a layer count in its number, a failed PNG write with no line of
// libpng's own.
TEST_F(DecodeProgram, FailuresSayEachThingOnce) {
  Write("lines.bin", Words({257, 4, 7, 513, 1, 1, 257, 3, 7}));  // the second header is cut at offset 24
  Write("head2.bin", Raster(2));
  Write("good.bin", Raster(0));
  const struct {
    const char* arguments;
    std::string error;
  } cases[] = {
      {"--spool-type 6 lines.bin p",
       "lines.bin (line records (spool type 6)): cannot tell the inks of a line: a bad line header at offset 24"},
      {"--spool-type 6 --inks 1 lines.bin p", "lines.bin (line records (spool type 6)): a bad line header at offset 24"},
      {"--layers 1 head2.bin p", "head2.bin (printer stream (spool types 0 and 7), told from the stream): raster head "
                                 "byte 2, but the head byte of 1 layer is 1 at offset 0"},
      {"--layers 3 head2.bin p", ""},
      {"--png --preview /dev/full good.bin p", "cannot write /dev/full: No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Run r = Decode(c.arguments);
    EXPECT_EQ(r.exit, c.error.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.error.empty() ? "" : "vorn_stream_decode: " + c.error + "\n");
  }
  Write("head3.bin", [] {
    Bytes b = Raster(1);
    const Bytes third = Raster(3);
    b.insert(b.end(), third.begin(), third.end());
    return b;
  }());
  const Run layers = Decode("--layers 2 head3.bin p");
  EXPECT_NE(layers.err.find("raster head byte 3, but the head bytes of 2 layers are 1 to 2 at offset 16\n"),
            std::string::npos)
      << layers.err;
}

// A file that goes to standard output gets it alone, the summary going to
// standard error: piped, the preview is the same as written to a file.
TEST_F(DecodeProgram, StandardOutputGetsTheFileAlone) {
  Write("s.bin", Raster(0));
  const Run file = Decode("--preview v.png s.bin p");
  ASSERT_EQ(file.exit, 0) << file.err;
  EXPECT_NE(file.out.find("preview: 4 x 1 pixels, 1:1, v.png\n"), std::string::npos) << file.out;
  const Bytes preview = fixtures::ReadFileBytes(dir_ / "v.png");
  ASSERT_FALSE(preview.empty());
  for (const char* name : {"-", "/dev/stdout", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    // Standard output a pipe; what the decoder says, into err.txt.
    std::system(("cd " + dir_.path() + " && " + std::string(VORN_BIN_DIR) + "/vorn_stream_decode --preview " + name +
                 " s.bin p 2>err.txt | cat > piped.png")
                    .c_str());
    EXPECT_EQ(fixtures::ReadFileBytes(dir_ / "piped.png"), preview);
    const std::string err = fixtures::ReadFileText(dir_ / "err.txt");
    EXPECT_EQ(err.rfind("stream: printer stream", 0), 0u) << err;
    EXPECT_NE(err.find("preview: 4 x 1 pixels, 1:1, " + std::string(name) + "\n"), std::string::npos) << err;
  }
}

// Streams that give no preview: --preview is decided as given. Naming
// standard output, it sends the summary to standard error and nothing into
// the pipe (and a closed standard output is refused); naming the stream, by
// any name of it, it is refused, and so is standard output appended to the
// stream.
TEST_F(DecodeProgram, APreviewNamedWhereTheStreamGivesNone) {
  const struct {
    const char* name;
    Bytes stream;
    std::string kind;
  } streams[] = {
      {"callback records", CallbackRecord(), "stream: callback records"},
      {"no printer data (spool type 7)", {}, "stream: printer stream"},
  };
  for (const auto& c : streams) {
    SCOPED_TRACE(c.name);
    for (const std::string& f : Files()) std::filesystem::remove(dir_ / f);
    Write("s.bin", c.stream);
    for (const char* name : {"-", "/dev/stdout", "/proc/self/fd/1"}) {
      SCOPED_TRACE(name);
      // Standard output a pipe; the decoder's exit status into rc.txt.
      std::system(("cd " + dir_.path() + " && (" + std::string(VORN_BIN_DIR) + "/vorn_stream_decode --preview " +
                   name + " s.bin p 2>err.txt; echo $? >rc.txt) | cat > piped.png")
                      .c_str());
      EXPECT_EQ(fixtures::ReadFileText(dir_ / "rc.txt"), "0\n");
      EXPECT_EQ(fixtures::ReadFileText(dir_ / "piped.png"), "");
      const std::string err = fixtures::ReadFileText(dir_ / "err.txt");
      EXPECT_NE(err.find(c.kind), std::string::npos) << err;
    }
    // Closed, standard output takes no preview, whether the stream gives one or not.
    RemoveOutputs();
    const Run closed = Decode("--preview - s.bin p", "&-");
    EXPECT_EQ(closed.exit, 1);
    EXPECT_EQ(closed.err.substr(closed.err.rfind("vorn_stream_decode: ")),
              "vorn_stream_decode: cannot write -: standard output is closed\n");
    EXPECT_TRUE(Outputs().empty());
  }
  // Named as the stream, --preview is refused whatever the kind.
  Write("s.bin", CallbackRecord());
  std::filesystem::create_symlink("s.bin", dir_ / "s.link");
  std::filesystem::create_hard_link(dir_ / "s.bin", dir_ / "s.hard");
  const std::set<std::string> before = Files();
  const struct {
    std::string arguments;
    bool appended;  // standard output appended to the stream
    std::string named;
  } refused[] = {
      {"--preview s.bin s.bin p", false, "s.bin"},
      {"--preview ./s.link s.bin p", false, "./s.link"},
      {"--preview s.hard s.bin p", false, "s.hard"},
      {"--preview /proc/self/cwd/s.bin s.bin p", false, "/proc/self/cwd/s.bin"},
      {"--preview - s.bin p", true, "-"},
      {"s.bin p", true, "the summary to standard output"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.arguments + (r.appended ? " >> s.bin" : ""));
    const Run run = Decode(r.arguments, r.appended ? ">" + (dir_ / "s.bin") : "");
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("vorn_stream_decode: cannot write " + r.named + ": it is s.bin (the stream), which the "
                           "run reads\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(fixtures::ReadFileBytes(dir_ / "s.bin"), CallbackRecord());
    EXPECT_EQ(Files(), before);
  }
}

// The pages of a stream, each ending at its eject: each page's files are
// named by page and hold what the page alone gives, and so does each
// page's preview; the records after the last eject end the job and start no
// page, so a stream of one page keeps its names. Callback records carry no
// eject: a record that goes back up the page starts the next one. Previews
// of several pages cannot go to standard output.
TEST_F(DecodeProgram, PagesOfAStream) {
  const Bytes plane = {'P', '5', '\n', '4', ' ', '1', '\n', '2', '5', '5', '\n', 255, 170, 85, 0};
  Write("alone.bin", Raster(0));
  ASSERT_EQ(Decode("--preview alone.png alone.bin p").exit, 0);
  const Bytes preview = fixtures::ReadFileBytes(dir_ / "alone.png");
  ASSERT_FALSE(preview.empty());
  RemoveOutputs();
  Write("two.bin", Joined({Raster(0), kEject, Raster(0), kEject, kJobEnd}));
  Write("one.bin", Joined({Raster(0), kEject, kJobEnd}));
  Write("callbacks.bin", Joined({CallbackRecord(), CallbackRecord()}));
  const Run two = Decode("--preview v.png two.bin p");
  ASSERT_EQ(two.exit, 0) << two.err;
  EXPECT_NE(two.out.find("pages: 2\npage 1:\ncolour 05: 4 x 1 pixels, 2 bits\n"), std::string::npos) << two.out;
  EXPECT_NE(two.out.find("preview: 4 x 1 pixels, 1:1, v-p2.png\n"), std::string::npos) << two.out;
  EXPECT_EQ(Outputs(), (std::set<std::string>{"p-p1-05.pgm", "p-p2-05.pgm"}));
  for (const char* name : {"p-p1-05.pgm", "p-p2-05.pgm"}) EXPECT_EQ(fixtures::ReadFileBytes(dir_ / name), plane);
  for (const char* name : {"v-p1.png", "v-p2.png"}) EXPECT_EQ(fixtures::ReadFileBytes(dir_ / name), preview);
  RemoveOutputs();
  const Run one = Decode("one.bin p");
  ASSERT_EQ(one.exit, 0) << one.err;
  EXPECT_EQ(one.out.find("pages"), std::string::npos) << one.out;
  EXPECT_EQ(Outputs(), (std::set<std::string>{"p-05.pgm"}));
  RemoveOutputs();
  const Run callbacks = Decode("callbacks.bin p");
  ASSERT_EQ(callbacks.exit, 0) << callbacks.err;
  EXPECT_NE(callbacks.out.find("pages: 2\n"), std::string::npos) << callbacks.out;
  EXPECT_EQ(Outputs(), (std::set<std::string>{"p-p1-ink201.pgm", "p-p2-ink201.pgm"}));
  RemoveOutputs();
  // Standard output goes to a file (stdout.txt), which its links in /dev
  // and /proc lead to: no name of it is a file to name by page.
  const std::set<std::string> before = Files();
  for (const std::string name : {"-", "/dev/stdout", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    const Run piped = Decode("--preview " + name + " two.bin p");
    EXPECT_EQ(piped.exit, 1);
    EXPECT_EQ(piped.err, "vorn_stream_decode: cannot write the previews of 2 pages to " + name +
                             ": give --preview a file, which is named by page\n");
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(Files(), before);
    for (const char* page : {"-p1", "-p2"}) {
      if (name[0] != '/') break;
      const std::string made = name + page;
      EXPECT_FALSE(std::filesystem::exists(made)) << made;
      std::filesystem::remove(made);  // of a run that got it wrong (as root, /dev takes it)
    }
  }
}

// A job of many pages holds a descriptor only for the file it writes: 40
// pages of a plane and a preview each, 80 files, under a limit of 32.
TEST_F(DecodeProgram, ManyPagesUnderALowDescriptorLimit) {
  const Bytes plane = {'P', '5', '\n', '4', ' ', '1', '\n', '2', '5', '5', '\n', 255, 170, 85, 0};
  Bytes many;
  for (int k = 0; k < 40; ++k) many = Joined({many, Raster(0), kEject});
  Write("many.bin", many);
  const Run r = Decode("--preview v.png many.bin p", "", "ulimit -n 32 && ");
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("pages: 40\n"), std::string::npos);
  EXPECT_EQ(Outputs().size(), 40u);
  for (int k = 1; k <= 40; ++k) {
    EXPECT_EQ(fixtures::ReadFileBytes(dir_ / ("p-p" + std::to_string(k) + "-05.pgm")), plane) << k;
    EXPECT_TRUE(std::filesystem::exists(dir_ / ("v-p" + std::to_string(k) + ".png"))) << k;
  }
}

// With standard output closed no file of the run takes its place: a
// preview to "-" is refused, and a run whose summary has nowhere to go
// fails (a preview to /dev/null too); either way the files are as they
// were. A file the run replaces keeps its permission bits.
TEST_F(DecodeProgram, AClosedStandardOutputTakesNoFile) {
  Write("s.bin", Raster(0));
  Write("p-05.png", {'o', 'l', 'd'});
  const std::set<std::string> before = Files();
  const struct {
    const char* arguments;
    std::string error;
  } cases[] = {
      {"--png s.bin p", "cannot write the summary to standard output: Bad file descriptor"},
      {"--png --preview - s.bin p", "cannot write -: standard output is closed"},
      {"--png --preview /dev/null s.bin p", "cannot write the summary to standard output: Bad file descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Run r = Decode(c.arguments, "&-");
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "vorn_stream_decode: " + c.error + "\n");
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(fixtures::ReadFileText(dir_ / "p-05.png"), "old");
  }
  ASSERT_EQ(chmod((dir_ / "p-05.png").c_str(), 0600), 0);
  ASSERT_EQ(Decode("--png s.bin p").exit, 0);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "p-05.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << st.st_mode;
}

// A FIFO or a device named as a file is written in place and stays what it
// is: the plane file is replaced as on any success, or, when the device
// fails the write (a full one), left as it was. A final name as long as a
// file name may be is written as any other.
TEST_F(DecodeProgram, FifosDevicesAndLongNames) {
  Write("good.bin", Raster(0));
  const Bytes plane = {'P', '5', '\n', '4', ' ', '1', '\n', '2', '5', '5', '\n', 255, 170, 85, 0};
  const Bytes png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const std::string long_prefix(248, 'q');  // its plane's name: 255 characters
  int reader = -1;  // the FIFO's reading end
  const auto node = [&](const char* name, dev_t device) {
    return mknod((dir_ / name).c_str(), S_IFCHR | 0666, device) == 0;
  };
  const struct Case {
    const char* name;
    std::function<bool()> setup;  // false: the case cannot be set up here (mknod wants root)
    std::string arguments;
    int exit;
    std::string error;
    std::string node;  // the preview's path, still a FIFO or a device afterwards
    std::function<void()> check;
  } cases[] = {
      {"a FIFO",
       [&] {
         if (mkfifo((dir_ / "fifo").c_str(), 0600) != 0) return false;
         reader = open((dir_ / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         return reader >= 0;
       },
       "--preview fifo good.bin p", 0, "", "fifo",
       [&] {
         uint8_t got[64] = {};
         const ssize_t n = read(reader, got, sizeof got);
         close(reader);
         ASSERT_GT(n, 8);
         EXPECT_EQ(Bytes(got, got + 8), png_signature);
       }},
      {"a device that takes everything", [&] { return node("null", makedev(1, 3)); }, "--preview null good.bin p", 0,
       "", "null", nullptr},
      {"a device that is full", [&] { return node("full", makedev(1, 7)); }, "--preview full good.bin p", 1,
       "cannot write full: No space left on device", "full", nullptr},
      {"a final name of 255 characters", [] { return true; }, "good.bin " + long_prefix, 0, "", "",
       [&] { EXPECT_EQ(fixtures::ReadFileBytes(dir_ / (long_prefix + "-05.pgm")), plane); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("p-05.pgm", {'o', 'l', 'd'});
    if (!c.setup()) continue;
    const std::set<std::string> before = Files();
    const Run r = Decode(c.arguments);
    EXPECT_EQ(r.exit, c.exit) << r.err;
    if (c.error.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find("vorn_stream_decode: " + c.error), std::string::npos) << r.err;
    }
    if (!c.node.empty()) {
      struct stat st;
      ASSERT_EQ(lstat((dir_ / c.node).c_str(), &st), 0);
      EXPECT_TRUE(c.node == "fifo" ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode)) << std::oct << st.st_mode;
      EXPECT_EQ(fixtures::ReadFileBytes(dir_ / "p-05.pgm"), (c.exit == 0 ? plane : Bytes{'o', 'l', 'd'}));
      EXPECT_EQ(Files(), before);
    }
    if (c.check) c.check();
  }
}

// Should a rename fail after others went through, a file that replaced an
// earlier one is kept and named (the earlier content is gone either way), a
// file the run made is removed, and the rest are left as they were.
TEST(DecoderOutputFiles, AFailedCommitNamesWhatItReplaced) {
  fixtures::TempDir dir;
  const std::string a = dir / "a.pgm", made = dir / "made.pgm", b = dir / "b.pgm";
  ASSERT_TRUE(fixtures::WriteFileText(a, "old a"));
  ASSERT_TRUE(fixtures::WriteFileText(b, "old b"));
  const auto text = [](const char* t) {
    return [t](std::FILE* f, std::string*) { return std::fputs(t, f) >= 0; };
  };
  tools::OutputFiles files;
  std::string error;
  ASSERT_TRUE(files.Add(a, text("new a"), &error));
  ASSERT_TRUE(files.Add(made, text("new"), &error));
  ASSERT_TRUE(files.Add(b, text("new b"), &error));
  ASSERT_TRUE(files.Write(&error)) << error;
  // b turns into a folder between the writing and the commit.
  std::filesystem::remove(b);
  std::filesystem::create_directory(b);
  EXPECT_FALSE(files.Commit(&error));
  EXPECT_EQ(error, "cannot write " + b + ": Is a directory; already replaced by this run: " + a +
                       "; left as they were: " + made + ", " + b);
  EXPECT_EQ(fixtures::ReadFileText(a), "new a");
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"a.pgm", "b.pgm"}));
}

// A signal while a run holds new files removes every one of them, also
// beyond the first 256, and then ends the process.
TEST(DecoderOutputFiles, ASignalRemovesEveryNewFile) {
  fixtures::TempDir dir;
  constexpr int kFiles = 300;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGTERM, SIG_DFL);
    tools::OutputFiles files;
    std::string error;
    for (int k = 0; k < kFiles; ++k) {
      const auto write = [k](std::FILE* f, std::string*) {
        if (k == kFiles - 1) raise(SIGTERM);  // every other file is written
        return std::fputs("x", f) >= 0;
      };
      if (!files.Add(dir / ("f" + std::to_string(k)), write, &error)) _exit(3);
    }
    files.Write(&error);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A new file is closed between its opening and its writing; should its
// name meanwhile name another file, that file is not written nor removed.
TEST(DecoderOutputFiles, ANewFileReplacedMeanwhileIsLeftAlone) {
  fixtures::TempDir dir;
  const std::string target = dir / "a.pgm", other = dir / "other";
  tools::OutputFile out;
  std::string error;
  ASSERT_TRUE(out.Open(target, &error)) << error;
  const std::string temporary = out.temporary();
  ASSERT_TRUE(out.Close());
  ASSERT_TRUE(fixtures::WriteFileText(other, "someone else's"));
  ASSERT_EQ(std::rename(other.c_str(), temporary.c_str()), 0);
  EXPECT_FALSE(out.Reopen());
  EXPECT_EQ(out.error(), "cannot write " + target + ": its new file " + temporary +
                             " was replaced while the run wrote others");
  EXPECT_FALSE(out.Commit());
  EXPECT_EQ(fixtures::ReadFileText(temporary), "someone else's");
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace vorn::testing
