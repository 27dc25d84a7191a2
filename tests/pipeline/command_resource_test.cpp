// The command-resource reader: files of each version made by the builder,
// the bytes each item kind writes, and the files it refuses at load.
#include "core/pipeline/command_resource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/pipeline/spool.h"
#include "tests/support/recording_host.h"
#include "tools/fixtures/command_resource.h"
#include "tools/fixtures/param_table.h"
#include "tools/fixtures/temp_dir.h"
#include "vorn_result.h"

namespace {

using vorn::core::CCommandResource;
using vorn::core::CSpool;
using vorn::fixtures::CommandElement;
using vorn::fixtures::CommandItem;
using vorn::fixtures::CommandResourceBuilder;
using vorn::fixtures::ParamTable;
using vorn::fixtures::TempDir;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRec = 4;
// No test gives this id to params, so it stands for a parameter the table does not know. That
// differs from a parameter declared without a value: as an optional, padded number, the unknown
// one cancels its element while the declared one is sent as zeros.
constexpr uint32_t kUnknownId = 999;

// Each test gets its own folder, parameters, host and spool. The order of the members matters:
// spool is built from host and must follow it, and res, which goes back to params on each send,
// comes last so that it is destroyed first.
class CommandResourceTest : public testing::Test {
 protected:
  // Loads the builder's file through the file reader.
  bool Load(const CommandResourceBuilder& b) {
    // The same path is written again on each call, and the resource is replaced too, so a test
    // that loads in a loop sees only its latest file.
    b.WriteTo(dir / "cmd.res");
    res = std::make_unique<CCommandResource>();
    return res->LoadCommandResource((dir / "cmd.res").c_str(), &params, ParamTable::kGet) == 1;
  }
  // The blocks the host receives for a record (direct spool, type 0).
  std::vector<Bytes> Send(uint32_t id) {
    // Without this the result would also hold the blocks of earlier sends, since the host keeps
    // recording for the whole test.
    host.Clear();
    // This has to be EXPECT: the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_EQ(res->SendCommand(id, &spool), VORN_OK);
    std::vector<Bytes> out;
    for (const auto& c : host.Calls()) out.push_back(c.bytes);
    return out;
  }

  TempDir dir;
  ParamTable params;
  vorn_test::RecordingHost host;
  CSpool spool{0, host.Func(0), &host};
  std::unique_ptr<CCommandResource> res;
};

// The same record in each version: the optional word is read from 101 on,
// the byte-order word only in 110.
TEST_F(CommandResourceTest, EachVersionReadsItsItemLayout) {
  // The two bytes differ, so the expected blocks show the byte order: 68 01 is least significant
  // first, 01 68 most significant first.
  params.SetInt(1566, 0x0168);
  const struct {
    const char* version;
    std::vector<Bytes> blocks;
  } cases[] = {
      // 100: no optional word, so the empty item cancels the second block;
      // no byte-order word, so the value stays least significant byte first.
      {"100", {{0x1B, 0x40, 0x68, 0x01, 0x00, 0x00, 0x00, 0x07}}},
      {"101", {{0x1B, 0x40, 0x68, 0x01, 0x00, 0x00, 0x00, 0x07}, {0xAA}}},
      {"110", {{0x1B, 0x40, 0x01, 0x68, 0x00, 0x00, 0x00, 0x07}, {0xAA}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    CommandResourceBuilder b;
    // The last item of the first element is the total size of items 0 to 2, both ends included: 2
    // bytes, a 2-byte number and 3 repeated zeros give 7. That holds in each version, because the
    // byte order changes no length.
    b.Version(c.version)
        .Record(kRec, {{CommandItem::Bytes({0x1B, 0x40}), CommandItem::Param(1566, CommandItem::kU16).MsbFirst(),
                        CommandItem::Repeat({0x00}, 3),
                        CommandItem::Computed(CommandItem::kTotalSize, CommandItem::kU8, 0, 2)},
                       {CommandItem::Bytes({0xAA}), CommandItem::Param(kUnknownId, CommandItem::kU8).Optional()}});
    ASSERT_TRUE(Load(b));
    EXPECT_EQ(res->version(), std::stoi(c.version));
    EXPECT_EQ(Send(kRec), c.blocks);
  }
}

// One element per case; each expectation worked out from the item rules.
TEST_F(CommandResourceTest, ItemsWriteTheirBytes) {
  // Four different bytes, so that a wrong order and a cut at the wrong end both show: cut to two
  // bytes, least significant first, the value must give 04 03.
  params.SetInt(1001, 0x01020304);
  params.SetText(1002, "AB");
  params.SetText(1005, "xyz");
  params.SetBytes(1006, {0x55, 0x66});
  params.SetBool(1007, true);
  params.SetInts(1004, {7, 8});
  params.Declare(1003, VORN_VALUE_TYPE_SINT32);  // known, without a value
  using I = CommandItem;
  // The range of a computed item names the first and last item by index from 0, both included. It
  // may reach items behind the computed one, whose own bytes are left out. For the byte sum in the
  // middle of its element, 0x10 + 0x20 + 0xF0 + 0xFF = 0x21F, sent as 1F 02. For the range 0 to
  // 100, the size is 2, without the 4 bytes of the size itself.
  const struct {
    const char* what;
    CommandElement element;
    Bytes expect;  // empty: nothing sent
  } cases[] = {
      {"u32 msb first", {I::Param(1001, I::kU32).MsbFirst()}, {0x01, 0x02, 0x03, 0x04}},
      {"u32 lsb first", {I::Param(1001, I::kU32)}, {0x04, 0x03, 0x02, 0x01}},
      {"format 5 as 4", {I::Param(1001, 5)}, {0x04, 0x03, 0x02, 0x01}},
      {"format 3 cut to two bytes", {I::Param(1001, 3)}, {0x04, 0x03}},
      {"format 1 cut to one byte", {I::Param(1001, 1)}, {0x04}},
      {"array: first element", {I::Param(1004, I::kU16)}, {0x07, 0x00}},
      {"bool", {I::Param(1007, I::kU32)}, {0x01, 0x00, 0x00, 0x00}},
      {"text as a number is 0", {I::Param(1005, I::kU16)}, {0x00, 0x00}},
      {"bytes as a number are 0", {I::Param(1006, I::kU8)}, {0x00}},
      {"string padded", {I::Param(1002, I::kString, 4, 1, 0x20)}, {0x41, 0x42, 0x20, 0x20}},
      {"string not padded", {I::Param(1002, I::kString, 4, 0, 0x20)}, {0x41, 0x42}},
      {"string cut", {I::Param(1002, I::kString, 1, 0, 0x20)}, {0x41}},
      {"string without fixed length", {I::Param(1005, I::kString)}, {'x', 'y', 'z'}},
      {"byte array as a string", {I::Param(1006, I::kString)}, {0x55, 0x66}},
      {"repeated pattern", {I::Repeat({0xAB, 0xCD}, 3)}, {0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD}},
      {"total size over 3, 0 and 5 bytes",
       {I::Bytes({1, 2, 3}), I::Param(kUnknownId, I::kU8).Optional(), I::Bytes({10, 11, 12, 13, 14}),
        I::Computed(I::kTotalSize, I::kU8, 0, 2)},
       {1, 2, 3, 10, 11, 12, 13, 14, 8}},
      {"byte sum over the items around it",
       {I::Bytes({0x10, 0x20}), I::Computed(I::kByteSum, I::kU16, 0, 2), I::Bytes({0xF0, 0xFF})},
       {0x10, 0x20, 0x1F, 0x02, 0xF0, 0xFF}},
      {"byte sum cut to one byte, big endian two bytes",
       {I::Bytes({0xF0, 0xFF}), I::Computed(I::kByteSum, I::kU8, 0, 0), I::Computed(I::kByteSum, I::kU16, 0, 0).MsbFirst()},
       {0xF0, 0xFF, 0xEF, 0x01, 0xEF}},
      {"range stops at the element's end",
       {I::Computed(I::kTotalSize, I::kU32, 0, 100), I::Bytes({9, 9})},
       {2, 0, 0, 0, 9, 9}},
      {"known parameter without value, optional and padded: zero",
       {I::Param(1003, I::kU16, 0, 1).Optional()}, {0x00, 0x00}},
      {"unknown parameter, optional and padded: element cancelled",
       {I::Bytes({1}), I::Param(kUnknownId, I::kU16, 0, 1).Optional()}, {}},
      {"absent string, optional, pad flag 1: fixed length of pad bytes",
       {I::Param(1003, I::kString, 3, 1, 0x2A).Optional()}, {0x2A, 0x2A, 0x2A}},
      {"absent string, optional, pad flag 2: empty and skipped",
       {I::Bytes({1}), I::Param(1003, I::kString, 3, 2, 0x2A).Optional()}, {1}},
      {"required empty parameter cancels the element",
       {I::Bytes({1}), I::Param(1003, I::kU8)}, {}},
      {"required empty bytes cancel the element", {I::Bytes({1}), I::Bytes({})}, {}},
  };
  CommandResourceBuilder b;
  uint32_t id = 100;
  // All cases share one file, with ids given in table order from 100. The load is therefore all or
  // nothing: one element refused by the reader fails the whole test before anything is sent.
  for (const auto& c : cases) b.Record(id++, {c.element});
  ASSERT_TRUE(Load(b));
  id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The id must advance in each pass, whatever the case expects, to stay in step with the loop
    // that built the records.
    const auto blocks = Send(id++);
    // A cancelled element makes no host call at all. The comparison below would instead ask for
    // one block of zero bytes, so this case needs its own check.
    if (c.expect.empty()) {
      EXPECT_TRUE(blocks.empty());
    } else {
      EXPECT_EQ(blocks, std::vector<Bytes>{c.expect});
    }
  }
}

TEST_F(CommandResourceTest, RecordsSendEachElementAsOneBlock) {
  // Parameter 1003 is left out of the table here, so the required item that names it is empty and
  // cancels the middle element of the record below.
  params.SetInt(1001, 5);
  using I = CommandItem;
  CommandResourceBuilder b;
  b.Record(kRec, {{I::Repeat({0x11}, 10)}, {I::Param(1003, I::kU8)}, {I::Repeat({0x22}, 200)}})
      .Record(kRec, {{I::Bytes({0xEE})}})  // same id: the first wins
      .Record(7, {{I::Param(1001, I::kU8)}});
  ASSERT_TRUE(Load(b));
  // The cancelled middle element is left out, the others go.
  EXPECT_EQ(Send(kRec), (std::vector<Bytes>{Bytes(10, 0x11), Bytes(200, 0x22)}));
  EXPECT_TRUE(Send(3).empty());  // a record the file lacks: nothing, success
  // Values are read at send time.
  EXPECT_EQ(Send(7), std::vector<Bytes>{{5}});
  // The file is not loaded again: the next send must show 6, which fails if the reader had stored
  // the value at load.
  params.SetInt(1001, 6);
  EXPECT_EQ(Send(7), std::vector<Bytes>{{6}});
}

TEST_F(CommandResourceTest, HostRefusalStopsTheRecord) {
  CommandResourceBuilder b;
  b.Record(kRec, {{CommandItem::Bytes({1})}, {CommandItem::Bytes({2})}, {CommandItem::Bytes({3})}});
  ASSERT_TRUE(Load(b));
  // The first block is accepted and the second refused. The refused call is recorded as well,
  // which is why the count below is 2 and not 1.
  host.RefuseFrom(2);
  // Called directly because Send expects VORN_OK.
  EXPECT_EQ(res->SendCommand(kRec, &spool), VORN_ERR_SPOOL);
  EXPECT_EQ(host.CallCount(), 2u);  // the third block is not offered
  EXPECT_TRUE(spool.FailurePending());
}

TEST_F(CommandResourceTest, RefusedFiles) {
  using I = CommandItem;
  // Returns a new valid builder on each call, so a case can spoil one property of its own copy and
  // leave the others as they were.
  const auto good = [] {
    CommandResourceBuilder b;
    b.Record(kRec, {{I::Bytes({1, 2, 3}), I::Param(1001, I::kU8)}});
    return b;
  };
  // Records of 15 MiB each: seventeen may be sent, eighteen describe more
  // than the resource may send at all.
  const auto repeated = [](int records) {
    CommandResourceBuilder b;
    // 0x00F00000 repeats of one byte are 15 MiB when sent, yet the file holds only the pattern and
    // its count. Seventeen records make 255 MiB and eighteen 270 MiB, so the limit for a whole
    // resource lies between them. The ids run on from kRec, so no record repeats another's id.
    for (int r = 0; r < records; ++r) b.Record(kRec + static_cast<uint32_t>(r), {{I::Repeat({1}, 0x00F00000)}});
    return b;
  };
  // Each case must fail for one reason only. The element that is too large adds up to 18 MiB from
  // two items of 9 MiB, while the single 15 MiB elements of the repeated records load, so the
  // limit for an element lies between 15 and 18 MiB.
  const struct {
    const char* what;
    CommandResourceBuilder b;
    size_t cut;         // bytes cut from the end
    bool recognised;    // signature and version accepted
  } cases[] = {
      {"signature", CommandResourceBuilder(good()).Signature("COMRES-"), 0, false},
      {"version 102", CommandResourceBuilder(good()).Version("102"), 0, false},
      {"version with a minus", CommandResourceBuilder(good()).Version("1-0"), 0, false},
      {"version cut short", CommandResourceBuilder(good()).Version("11x"), 0, false},
      {"only the signature", good(), good().Build().size() - 7, false},
      {"truncated item", good(), 1, true},
      {"record count beyond the records", CommandResourceBuilder(good()).RecordCount(2), 0, true},
      {"unknown kind", CommandResourceBuilder().Record(kRec, {{I::Kind(4)}}), 0, true},
      {"unreadable kind", CommandResourceBuilder().Record(kRec, {{I::Bytes({1})}}), 19, true},
      {"unknown function", CommandResourceBuilder().Record(kRec, {{I::Computed(2, I::kU8, 0, 0)}}), 0, true},
      {"record id 0xFFFFFFFF", CommandResourceBuilder().Record(0xFFFFFFFFu, {}), 0, true},
      {"length beyond the file", CommandResourceBuilder().Record(kRec, {{I::Bytes({1, 2}).LengthWord(0x7FFFFFF0)}}), 0,
       true},
      // 4 x 0x40000001 wraps to 4 in 32 bits.
      {"repeat size product overflows",
       CommandResourceBuilder().Record(kRec, {{I::Repeat({1, 2, 3, 4}, 0x40000001)}}), 0, true},
      {"element too large",
       CommandResourceBuilder().Record(kRec, {{I::Repeat({1}, 0x00900000), I::Repeat({1}, 0x00900000)}}), 0, true},
      {"fixed length too large",
       CommandResourceBuilder().Record(kRec, {{I::Param(1001, I::kString, 0x40000000, 1, 0)}}), 0, true},
      {"records together send too much", repeated(18), 0, true},
  };
  {
    // The accepted side of the total limit: without it, a reader that refused such records for
    // another reason would still pass the case of eighteen. The file is only loaded, never sent.
    SCOPED_TRACE("seventeen records of 15 MiB");
    ASSERT_TRUE(vorn::fixtures::WriteFileBytes(dir / "big.res", repeated(17).Build()));
    CCommandResource r;
    EXPECT_NE(r.LoadCommandResource((dir / "big.res").c_str(), &params, ParamTable::kGet), 0);
    EXPECT_EQ(r.records().size(), 17u);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = c.b.Build();
    // The sizes are unsigned, so a cut longer than the file would wrap to a huge length in the
    // resize below.
    ASSERT_LE(c.cut, bytes.size());
    bytes.resize(bytes.size() - c.cut);
    ASSERT_TRUE(vorn::fixtures::WriteFileBytes(dir / "bad.res", bytes));
    // A new reader for each file, so that recognised cannot carry over from the case before.
    CCommandResource r;
    EXPECT_EQ(r.LoadCommandResource((dir / "bad.res").c_str(), &params, ParamTable::kGet), 0);
    // Tells how far the reader got: false for a refusal at the signature or version, true for one
    // in the records behind them. A zero result alone would not show that a case failed at the
    // intended place.
    EXPECT_EQ(r.recognised(), c.recognised);
  }
  // A file that cannot be opened, or a folder, keeps recognised at 1; an
  // empty file is not recognised.
  CCommandResource missing;
  EXPECT_EQ(missing.LoadCommandResource((dir / "absent.res").c_str(), &params, ParamTable::kGet), 0);
  EXPECT_TRUE(missing.recognised());
  CCommandResource folder;
  EXPECT_EQ(folder.LoadCommandResource(dir.path().c_str(), &params, ParamTable::kGet), 0);
  EXPECT_TRUE(folder.recognised());
  ASSERT_TRUE(vorn::fixtures::WriteFileBytes(dir / "empty.res", {}));
  CCommandResource empty;
  EXPECT_EQ(empty.LoadCommandResource((dir / "empty.res").c_str(), &params, ParamTable::kGet), 0);
  EXPECT_FALSE(empty.recognised());
}

TEST_F(CommandResourceTest, CountsBelowOneMeanNone) {
  // A negative record count is an empty resource; a negative repeat count
  // an empty, optional item.
  ASSERT_TRUE(Load(CommandResourceBuilder().RecordCount(0xFFFFFFFFu)));
  EXPECT_TRUE(res->records().empty());
  CCommandResource r2;
  CommandResourceBuilder b;
  // The repeat count is -1 here too. The item has to be optional: a required empty item would
  // cancel the element, and the byte 1 before it would not be sent either.
  b.Record(kRec, {{CommandItem::Bytes({1}), CommandItem::Repeat({2}, 0xFFFFFFFFu).Optional()}});
  b.WriteTo(dir / "neg.res");
  ASSERT_EQ(r2.LoadCommandResource((dir / "neg.res").c_str(), &params, ParamTable::kGet), 1);
  ASSERT_EQ(r2.SendCommand(kRec, &spool), VORN_OK);
  // The host is not cleared first, which works because this test has sent nothing before.
  EXPECT_EQ(host.Blocks().size(), 1u);
  EXPECT_EQ(host.Blocks()[0].bytes, Bytes{1});
}

}  // namespace
