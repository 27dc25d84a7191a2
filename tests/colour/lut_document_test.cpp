// The LUT document through its command layer, over builder documents: the
// channel pass rewriting channels node by node, the output serialised and
// packed (or not), and the codes of every refusal.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/codec/blob_envelope.h"
#include "common/codec/packed_blob.h"
#include "halftone/colour/lut_document.h"
#include "tests/colour/lut_table_docs.h"

namespace vorn::colour {
namespace {

using fixtures::Bytes;

using testdocs::DocOf;
using testdocs::GridClut;
using testdocs::GridOf;

// One code per output channel, in channel order. Callbacks are registered by code, so with this
// list code 1 addresses channel 0 and code 2 addresses channel 1.
const std::vector<uint8_t> kCodes = {1, 2, 3, 22};

Bytes GridDoc(uint8_t g) { return DocOf(GridClut(g, kCodes)); }

using testdocs::Packed;
using testdocs::TableOffset;
using testdocs::Unpacked;

// ---- Callbacks; the context is a Probe ----

struct Probe {
  std::vector<std::vector<uint32_t>> rows;  // what Record saw
  uint32_t calls = 0;
  // Zero-based index of the call that FailAtNode refuses. The default is far above the node counts
  // used here, so no call fails unless a test sets it.
  uint32_t failAt = ~0u;
  uint32_t value = 0;
};

// A callback gets the values of all n channels, so it has to find its own by code. The first match
// wins, which matters when two channels share a code, and a code that is not in the list yields 0.
uint32_t OwnValue(uint32_t ink, uint32_t n, const uint8_t* codes, const uint32_t* values) {
  for (uint32_t i = 0; i < n; ++i) {
    if (codes[i] == ink) return values[i];
  }
  return 0;
}

// For a byte value, 255 - v equals v ^ 0xFF (30 becomes 225 either way). The channel pass test
// relies on this when it builds its expected table with an XOR.
uint32_t Complement(uint32_t ink, uint32_t n, const uint8_t* codes, const uint32_t* values, uint32_t* result,
                    void*) {
  *result = 255 - OwnValue(ink, n, codes, values);
  return 0;
}

// Copies the row into the Probe and returns the ink's own value, so the channel it is registered
// on stays unchanged while the test still sees what the pass handed over.
uint32_t Record(uint32_t ink, uint32_t n, const uint8_t* codes, const uint32_t* values, uint32_t* result,
                void* context) {
  static_cast<Probe*>(context)->rows.emplace_back(values, values + n);
  *result = OwnValue(ink, n, codes, values);
  return 0;
}

uint32_t Constant(uint32_t, uint32_t, const uint8_t*, const uint32_t*, uint32_t* result, void* context) {
  *result = static_cast<Probe*>(context)->value;
  return 0;
}

// The counter advances before the comparison takes effect, so the refused call is counted too:
// failAt 100 leaves calls at 101. A refused call returns without writing *result.
uint32_t FailAtNode(uint32_t ink, uint32_t n, const uint8_t* codes, const uint32_t* values, uint32_t* result,
                    void* context) {
  auto* probe = static_cast<Probe*>(context);
  if (probe->calls++ == probe->failAt) return 1;
  *result = 255 - OwnValue(ink, n, codes, values);
  return 0;
}

// Lets an exception leave the callback. The command test expects the document to turn it into a
// return code instead of letting it reach the caller.
uint32_t Throws(uint32_t, uint32_t, const uint8_t*, const uint32_t*, uint32_t*, void*) {
  throw std::runtime_error("callback failed");
}

// The function pointer itself travels as the data pointer, not the address of a variable holding
// it, and the size passed is that of the pointer. A null cb becomes a null data pointer, which the
// tests expect to be accepted.
uint32_t SetCallback(CLutDocument* doc, uint32_t ink, LutChannelCallback cb) {
  return LutDocSetData(doc, LUTDOC_CHANNEL_CALLBACK, ink, sizeof(LutChannelCallback),
                       reinterpret_cast<const void*>(cb));
}

uint32_t SetUnpacked(CLutDocument* doc, uint8_t flag) { return LutDocSetData(doc, LUTDOC_UNPACKED_OUTPUT, 0, 1, &flag); }

// The item's bytes; empty when it cannot be read.
Bytes Item(CLutDocument* doc, uint32_t code) {
  // Asks for the size with a null buffer first, because the read needs a buffer of exactly the
  // item's size. An empty result does not tell a refused read from an item without bytes, so tests
  // that care check the code themselves.
  uint32_t size = 0;
  if (LutDocGetData(doc, code, &size, nullptr) != 0) return {};
  Bytes out(size);
  if (LutDocGetData(doc, code, &size, out.data()) != 0) return {};
  return out;
}

// An open document that is closed at the end of the test.
struct Doc {
  // The open code is stored for the test to assert, since a gtest ASSERT cannot be used in a
  // constructor. The probe is handed over as callback context and must outlive this object, so
  // tests declare it first.
  explicit Doc(const Bytes& blob, Probe* probe = nullptr) {
    code = LutDocOpen(&handle, static_cast<uint32_t>(blob.size()), blob.data(), probe);
  }
  // Also runs after a failed open. The handle is null then, and closing a null handle is expected
  // to return 0.
  ~Doc() { EXPECT_EQ(LutDocClose(&handle), 0u); }
  CLutDocument* handle = nullptr;
  uint32_t code = 0;
};

// ---- The channel pass ----

struct PassCase {
  uint8_t grid;
  bool packedInput;
  // Size of the aligned plain serialisation, not of the input blob. The node bytes are 2^4 * 4 =
  // 64 of the 136 and 9^4 * 4 = 26244 of the 26344.
  size_t documentSize;
};

// The int conversion makes the grid print as a number; a uint8_t would be streamed as a character.
void PrintTo(const PassCase& p, std::ostream* os) {
  *os << "grid " << int{p.grid} << (p.packedInput ? ", packed" : ", plain");
}

class ChannelPass : public ::testing::TestWithParam<PassCase> {};

TEST_P(ChannelPass, ComplementsChannelZeroAndLaterCallbacksSeeIt) {
  const PassCase& p = GetParam();
  const Bytes plain = GridDoc(p.grid);
  const Bytes serial = testdocs::Aligned(plain);
  ASSERT_EQ(serial.size(), p.documentSize);
  const Bytes blob = p.packedInput ? Packed(plain) : plain;
  if (p.packedInput) {
    // Makes sure the packed case really starts from a packed blob. Otherwise it could quietly
    // repeat the plain case.
    ASSERT_EQ(blob[7], 0xBA);
  }

  Probe probe;
  Doc doc(blob, &probe);
  ASSERT_EQ(doc.code, 0u);
  // Code 1 is channel 0 and code 2 is channel 1. The recorder therefore runs on a later channel,
  // and its rows show whether the pass hands on channel 0 already rewritten or as stored.
  ASSERT_EQ(SetCallback(doc.handle, 1, Complement), 0u);
  ASSERT_EQ(SetCallback(doc.handle, 2, Record), 0u);
  ASSERT_EQ(LutDocProcess(doc.handle, kLutDocChannelPass), 0u);

  Bytes expected = serial;
  const size_t nodes = size_t{p.grid} * p.grid * p.grid * p.grid;
  // Four bytes per node, so byte 4 * n is channel 0. The other three channels must come out as
  // they went in.
  for (size_t n = 0; n < nodes; ++n) expected[TableOffset(p.grid) + 4 * n] ^= 0xFF;
  const Bytes output = Item(doc.handle, LUTDOC_OUTPUT);
  ASSERT_GE(output.size(), 8u);
  EXPECT_EQ(codec::BlobSignatureKind(output.data(), output.size()), codec::BlobKind::kPlanar);
  // The comparison is made on the unpacked bytes, so the test does not depend on how the packer
  // encodes them.
  EXPECT_EQ(Unpacked(output), expected);
  EXPECT_EQ(Item(doc.handle, LUTDOC_DATA), blob);  // the stored blob stays

  // One call per node, in node order: node ((i0 g + i1) g + i2) g + i3.
  ASSERT_EQ(probe.rows.size(), nodes);
  const std::vector<uint8_t> grid = GridOf(p.grid);
  for (size_t n = 0; n < nodes; ++n) {
    // Takes the node number apart again, last input fastest. For g = 9 and n = 1000: 1000 / 729 =
    // 1, 12 % 9 = 3, 111 % 9 = 3 and 1000 % 9 = 1, and ((1 * 9 + 3) * 9 + 3) * 9 + 1 is 1000
    // again.
    const size_t i[4] = {n / (nodes / p.grid), n / (p.grid * p.grid) % p.grid, n / p.grid % p.grid, n % p.grid};
    const std::vector<uint32_t> row = {255u - grid[i[0]], grid[i[1]], grid[i[2]], grid[i[3]]};
    ASSERT_EQ(probe.rows[n], row) << "node " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, ChannelPass,
                         ::testing::Values(PassCase{2, false, 136}, PassCase{2, true, 136}, PassCase{9, false, 26344},
                                         PassCase{9, true, 26344}),
                         [](const ::testing::TestParamInfo<PassCase>& info) {
                           // Gives names such as grid9_packed. gtest accepts just letters, digits
                           // and underscores here, so PrintTo's text with its comma and spaces
                           // would not do.
                           return "grid" + std::to_string(info.param.grid) +
                                  (info.param.packedInput ? "_packed" : "_plain");
                         });

// The parameterised tests are registered as Tables/ChannelPass, so this plain test can use the
// same suite name without a clash.
TEST(ChannelPass, FailingCallbackKeepsThePreviousOutput) {
  Probe probe;
  probe.failAt = 100;
  Doc doc(GridDoc(9), &probe);
  ASSERT_EQ(doc.code, 0u);
  // A run without passes puts an output in place, so there is something the failing run could
  // damage. Call 100 lies well inside the 6561 nodes, after part of the table has been through the
  // callback.
  ASSERT_EQ(LutDocProcess(doc.handle, 0), 0u);
  const Bytes before = Item(doc.handle, LUTDOC_OUTPUT);
  ASSERT_FALSE(before.empty());

  ASSERT_EQ(SetCallback(doc.handle, 1, FailAtNode), 0u);
  EXPECT_EQ(LutDocProcess(doc.handle, kLutDocChannelPass), kLutDocErrMissing);
  EXPECT_EQ(probe.calls, 101u);  // the pass stops at the failing node
  EXPECT_EQ(Item(doc.handle, LUTDOC_OUTPUT), before);
}

// ---- Output writing ----

TEST(LutDocOutput, FlagsZeroSerialisesPackedOrNot) {
  const Bytes plain = GridDoc(2);
  Doc doc(plain);
  ASSERT_EQ(doc.code, 0u);
  ASSERT_EQ(LutDocProcess(doc.handle, 0), 0u);
  const Bytes packed = Item(doc.handle, LUTDOC_OUTPUT);
  ASSERT_GE(packed.size(), 16u);
  EXPECT_EQ(std::memcmp(packed.data(), codec::kPlanarBlobSignature, 8), 0);
  EXPECT_EQ(packed[7], 0xBA);
  EXPECT_EQ(Unpacked(packed), testdocs::Aligned(plain));

  // The flag belongs to the document and takes effect at the next run. The same document then
  // gives the bytes that the packed output unpacked to.
  ASSERT_EQ(SetUnpacked(doc.handle, 1), 0u);
  ASSERT_EQ(LutDocProcess(doc.handle, 0), 0u);
  const Bytes serial = Item(doc.handle, LUTDOC_OUTPUT);
  EXPECT_EQ(serial, testdocs::Aligned(plain));
  ASSERT_GE(serial.size(), 2u);
  EXPECT_EQ(serial[0], 'K');
  EXPECT_EQ(serial[1], 'Q');
}

TEST(LutDocOutput, IncompressibleTableStaysPlain) {
  fixtures::ClutChunk clut = GridClut(9, kCodes);
  // A fixed seed gives the same node bytes on every run. Random bytes leave the packer nothing to
  // gain, so although the unpacked flag is not set the output is the plain serialisation. Readers
  // of an output have to look at its signature.
  std::mt19937 random(63);
  for (uint8_t& v : clut.nodes) v = static_cast<uint8_t>(random());
  const Bytes plain = DocOf(clut);
  Doc doc(plain);
  ASSERT_EQ(doc.code, 0u);
  ASSERT_EQ(LutDocProcess(doc.handle, 0), 0u);
  EXPECT_EQ(Item(doc.handle, LUTDOC_OUTPUT), testdocs::Aligned(plain));
}

TEST(LutDocOutput, OutputThatCannotBePackedIsLeftEmpty) {
  // A 16-bit table has no "clut" for the planar packer, so only its
  // unpacked serialisation can be written.
  fixtures::WlutChunk wlut = testdocs::Wlut({2, 2, 2, 2}, 4);
  Doc doc(testdocs::DocumentOf({{"rstp", fixtures::RstpChunkBytes(1)}, {"wlut", fixtures::WlutChunkBytes(wlut)}}));
  ASSERT_EQ(doc.code, 0u);
  ASSERT_EQ(SetUnpacked(doc.handle, 1), 0u);
  // This successful run leaves an output behind on purpose. The packed run that fails next must
  // drop it, unlike a failing callback, which keeps the previous output.
  ASSERT_EQ(LutDocProcess(doc.handle, 0), 0u);
  ASSERT_FALSE(Item(doc.handle, LUTDOC_OUTPUT).empty());
  ASSERT_EQ(SetUnpacked(doc.handle, 0), 0u);
  EXPECT_EQ(LutDocProcess(doc.handle, 0), kLutDocErrData);
  uint32_t size = 7;
  EXPECT_EQ(LutDocGetData(doc.handle, LUTDOC_OUTPUT, &size, nullptr), kLutDocErrMissing);
}

// ---- Codes of the command layer ----

TEST(LutDocCommands, Codes) {
  const Bytes plain = GridDoc(2);
  const Bytes threeInputs = testdocs::DocumentOf(
      {{"rstp", fixtures::RstpChunkBytes(1)}, {"clut", fixtures::ClutChunkBytes(testdocs::Clut({2, 2, 2}, 4))}});
  const Bytes shared = DocOf(GridClut(2, {1, 1, 3, 22}));
  struct Case {
    const char* name;
    // Runs against a freshly opened document and returns the code under test. Side effects are
    // checked inside with EXPECT, because ASSERT does not compile in a lambda that returns a
    // value.
    std::function<uint32_t(CLutDocument*, Probe&)> act;
    uint32_t expected;
    const Bytes* blob = nullptr;  // the 2^4 document unless given
  };
  const std::vector<Case> cases = {
      {"output size before any run",
       [](CLutDocument* d, Probe&) {
         uint32_t size = 5;
         const uint32_t rc = LutDocGetData(d, LUTDOC_OUTPUT, &size, nullptr);
         EXPECT_EQ(size, 5u);
         return rc;
       },
       kLutDocErrMissing},
      {"flag reads with size 1",
       [](CLutDocument* d, Probe&) {
         uint32_t size = 0;
         EXPECT_EQ(LutDocGetData(d, LUTDOC_UNPACKED_OUTPUT, &size, nullptr), 0u);
         EXPECT_EQ(size, 1u);
         // Starts at a value the flag cannot have, so reading 0 shows that the byte was written
         // and that packed output is the default.
         uint8_t flag = 9;
         const uint32_t rc = LutDocGetData(d, LUTDOC_UNPACKED_OUTPUT, &size, &flag);
         EXPECT_EQ(flag, 0);
         return rc;
       },
       kLutDocOk},
      {"read buffer one byte larger",
       [&](CLutDocument* d, Probe&) {
         // A buffer that is too large is refused as well, and the 0xCC fill shows that nothing was
         // copied before the refusal.
         uint32_t size = static_cast<uint32_t>(plain.size()) + 1;
         Bytes buffer(size, 0xCC);
         const uint32_t rc = LutDocGetData(d, LUTDOC_DATA, &size, buffer.data());
         EXPECT_EQ(buffer, Bytes(plain.size() + 1, 0xCC));
         return rc;
       },
       kLutDocErrSize},
      {"null size pointer", [](CLutDocument* d, Probe&) { return LutDocGetData(d, LUTDOC_DATA, nullptr, nullptr); },
       kLutDocErrNull},
      {"flags 4", [](CLutDocument* d, Probe&) { return LutDocProcess(d, 4); }, kLutDocErrCommand},
      {"channel pass without a callback",
       [](CLutDocument* d, Probe&) { return LutDocProcess(d, kLutDocChannelPass); }, kLutDocErrMissing},
      {"a callback that throws",
       [](CLutDocument* d, Probe&) {
         EXPECT_EQ(SetCallback(d, 3, Throws), 0u);
         return LutDocProcess(d, kLutDocChannelPass);
       },
       kLutDocErrMissing},
      {"profile pass without profile data", [](CLutDocument* d, Probe&) { return LutDocProcess(d, 3); },
       kLutDocErrMissing},
      {"profile pass with profile data writes no output",
       [](CLutDocument* d, Probe&) {
         // These bytes are stored and read back without complaint; it is the run that rejects them
         // as a profile.
         const uint8_t profile[3] = {1, 2, 3};
         EXPECT_EQ(LutDocSetData(d, LUTDOC_PROFILE_DATA, 0, 3, profile), 0u);
         EXPECT_EQ(Item(d, LUTDOC_PROFILE_DATA), Bytes({1, 2, 3}));
         const uint32_t rc = LutDocProcess(d, kLutDocProfilePass);
         EXPECT_TRUE(Item(d, LUTDOC_OUTPUT).empty());
         return rc;
       },
       kLutDocErrProfile},
      {"three inputs open and read back, every run refused",
       [&](CLutDocument* d, Probe&) {
         EXPECT_EQ(Item(d, LUTDOC_DATA), threeInputs);
         EXPECT_EQ(SetCallback(d, 1, Complement), 0u);
         // Even flags 0, which would just serialise, is refused. Opening, reading and registering
         // a callback still work on such a table.
         for (uint32_t flags : {0u, 1u, 3u}) EXPECT_EQ(LutDocProcess(d, flags), kLutDocErrData);
         return LutDocProcess(d, kLutDocChannelPass);
       },
       kLutDocErrData, &threeInputs},
      {"data of another channel count",
       [&](CLutDocument* d, Probe&) {
         const Bytes other = DocOf(GridClut(2, {1, 2, 3}));
         const uint32_t rc = LutDocSetData(d, LUTDOC_DATA, 0, static_cast<uint32_t>(other.size()), other.data());
         EXPECT_EQ(Item(d, LUTDOC_DATA), plain);
         return rc;
       },
       kLutDocErrData},
      {"data of other ink codes",
       [&](CLutDocument* d, Probe&) {
         // The channel count matches and just the last code differs (4 instead of 22). That is
         // enough for a refusal, and the stored blob must survive it.
         const Bytes other = DocOf(GridClut(2, {1, 2, 3, 4}));
         const uint32_t rc = LutDocSetData(d, LUTDOC_DATA, 0, static_cast<uint32_t>(other.size()), other.data());
         EXPECT_EQ(Item(d, LUTDOC_DATA), plain);
         return rc;
       },
       kLutDocErrData},
      {"own output as data; the next run starts from it",
       [&](CLutDocument* d, Probe&) {
         EXPECT_EQ(SetCallback(d, 1, Complement), 0u);
         EXPECT_EQ(LutDocProcess(d, kLutDocChannelPass), 0u);
         const Bytes output = Item(d, LUTDOC_OUTPUT);
         const uint32_t rc = LutDocSetData(d, LUTDOC_DATA, 0, static_cast<uint32_t>(output.size()), output.data());
         EXPECT_EQ(Item(d, LUTDOC_DATA), output);
         // With the callback gone and no pass requested, the last run can show the complemented
         // table just because it is now the stored data.
         EXPECT_EQ(SetCallback(d, 1, nullptr), 0u);
         EXPECT_EQ(SetUnpacked(d, 1), 0u);
         EXPECT_EQ(LutDocProcess(d, 0), 0u);
         EXPECT_EQ(Item(d, LUTDOC_OUTPUT), Unpacked(output));
         return rc;
       },
       kLutDocOk},
      {"a callback of a shared code lands on the first channel",
       [](CLutDocument* d, Probe& probe) {
         probe.value = 7;
         EXPECT_EQ(SetCallback(d, 1, Constant), 0u);
         EXPECT_EQ(SetUnpacked(d, 1), 0u);
         EXPECT_EQ(LutDocProcess(d, kLutDocChannelPass), 0u);
         Bytes expected = testdocs::Aligned(DocOf(GridClut(2, {1, 1, 3, 22})));
         // The table has 2^4 = 16 nodes. Channel 1 carries code 1 too but keeps its values, so a
         // single channel changes per node.
         for (size_t n = 0; n < 16; ++n) expected[TableOffset(2) + 4 * n] = 7;
         EXPECT_EQ(Item(d, LUTDOC_OUTPUT), expected);
         return SetCallback(d, 1, nullptr);
       },
       kLutDocOk, &shared},
      {"a code no channel carries", [](CLutDocument* d, Probe&) { return SetCallback(d, 9, Complement); },
       kLutDocErrInkCode},
      {"callback reference of 4 bytes",
       [](CLutDocument* d, Probe&) {
         // The pointer is valid and the size alone is wrong. This relies on function pointers not
         // being 4 bytes wide on the platform.
         return LutDocSetData(d, LUTDOC_CHANNEL_CALLBACK, 1, 4, reinterpret_cast<const void*>(&Complement));
       },
       kLutDocErrSize},
      {"flag byte 2",
       [](CLutDocument* d, Probe&) {
         const uint32_t rc = SetUnpacked(d, 2);
         EXPECT_EQ(Item(d, LUTDOC_UNPACKED_OUTPUT), Bytes{0});
         return rc;
       },
       kLutDocErrFlagValue},
      {"flag of size 2",
       [](CLutDocument* d, Probe&) {
         const uint8_t flag[2] = {1, 0};
         return LutDocSetData(d, LUTDOC_UNPACKED_OUTPUT, 0, 2, flag);
       },
       kLutDocErrSize},
      {"profile data of size 0",
       [](CLutDocument* d, Probe&) {
         // The pointer is not null, so the refusal can come from the size alone.
         const uint8_t byte = 1;
         return LutDocSetData(d, LUTDOC_PROFILE_DATA, 0, 0, &byte);
       },
       kLutDocErrSize},
      {"data of size 0", [&](CLutDocument* d, Probe&) { return LutDocSetData(d, LUTDOC_DATA, 0, 0, plain.data()); },
       kLutDocErrSize},
      {"reading the callback item",
       [](CLutDocument* d, Probe&) {
         uint32_t size = 0;
         return LutDocGetData(d, LUTDOC_CHANNEL_CALLBACK, &size, nullptr);
       },
       kLutDocErrCommand},
      {"writing the output",
       [&](CLutDocument* d, Probe&) { return LutDocSetData(d, LUTDOC_OUTPUT, 0, 4, plain.data()); },
       kLutDocErrCommand},
      {"an unknown item",
       [](CLutDocument* d, Probe&) {
         uint32_t size = 0;
         return LutDocGetData(d, 0x1000005, &size, nullptr);
       },
       kLutDocErrCommand},
  };
  // Each case gets its own Probe and document, so callbacks, flags and outputs do not carry over
  // and the order of the cases does not matter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes& blob = c.blob != nullptr ? *c.blob : plain;
    Probe probe;
    Doc doc(blob, &probe);
    ASSERT_EQ(doc.code, 0u);
    EXPECT_EQ(c.act(doc.handle, probe), c.expected);
  }
}

TEST(LutDocCommands, HandlesAndBadBlobs) {
  CLutDocument* none = nullptr;
  // A null handle closes without error, while a null pointer to the handle is refused.
  EXPECT_EQ(LutDocClose(&none), 0u);
  EXPECT_EQ(LutDocClose(nullptr), kLutDocErrNull);
  const Bytes plain = GridDoc(2);
  EXPECT_EQ(LutDocOpen(nullptr, static_cast<uint32_t>(plain.size()), plain.data(), nullptr), kLutDocErrNull);
  uint32_t size = 0;
  EXPECT_EQ(LutDocGetData(nullptr, LUTDOC_DATA, &size, nullptr), kLutDocErrNull);
  EXPECT_EQ(LutDocSetData(nullptr, LUTDOC_DATA, 0, 1, plain.data()), kLutDocErrNull);
  EXPECT_EQ(LutDocProcess(nullptr, 0), kLutDocErrNull);

  // One missing byte at the end must be enough to make the packed blob unreadable. The second bad
  // blob is a document that has no table chunk at all.
  Bytes truncated = Packed(plain);
  truncated.resize(truncated.size() - 1);
  const Bytes noTable = testdocs::DocumentOf({{"rstp", fixtures::RstpChunkBytes(1)}});
  // as_const gives both list elements the type const Bytes*; without it the braced list would mix
  // two pointer types and not compile.
  for (const Bytes* bad : {&std::as_const(truncated), &noTable}) {
    // A non-null start value proves that a failed open writes null to the handle.
    CLutDocument* doc = reinterpret_cast<CLutDocument*>(1);
    EXPECT_EQ(LutDocOpen(&doc, static_cast<uint32_t>(bad->size()), bad->data(), nullptr), kLutDocErrData);
    EXPECT_EQ(doc, nullptr);
  }
  CLutDocument* doc = nullptr;
  // Size 0 and null data both count as bad data here, not as a null argument.
  EXPECT_EQ(LutDocOpen(&doc, 0, plain.data(), nullptr), kLutDocErrData);
  EXPECT_EQ(LutDocOpen(&doc, 4, nullptr, nullptr), kLutDocErrData);
}

}  // namespace
}  // namespace vorn::colour
