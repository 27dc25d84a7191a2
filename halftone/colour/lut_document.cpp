/*
 * Holds a packed colour-table blob and runs it through optional passes into a separate output
 * blob. Loading records the channel counts and output ink codes, and a later replacement blob must
 * match them. Each run parses the stored blob into a fresh reader, applies the profile pass, then
 * the channel pass, and serialises the reader, so the stored blob is not changed by a run. The
 * free functions at the end are the entry points: they check the handle and turn exceptions into
 * result codes.
 */
#include "halftone/colour/lut_document.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "common/codec/blob_envelope.h"
#include "halftone/colour/channel_pass.h"
#include "halftone/colour/lut_reader.h"
#include "halftone/colour/profile_pass.h"

namespace vorn::colour {

namespace {

constexpr uint32_t kKnownFlags = kLutDocProfilePass | kLutDocChannelPass;

// Replaces `to` with a copy of n bytes; `to` is untouched when memory runs out.
void CopyBytes(std::vector<uint8_t>& to, const void* from, size_t n) {
  try {
    const auto* bytes = static_cast<const uint8_t*>(from);
    std::vector<uint8_t> copy(bytes, bytes + n);
    to.swap(copy);
  } catch (const std::bad_alloc&) {
    // Thrown rather than returned, so callers of CopyBytes need no check; Guarded turns it back
    // into its code.
    throw LutDocFailure{kLutDocErrMemory};
  }
}

// Swapping with an empty temporary gives the memory back, whereas clear() would keep the capacity.
void Release(std::vector<uint8_t>& bytes) { std::vector<uint8_t>().swap(bytes); }

// 0 when a write of `size` bytes obeys the item's size rule.
uint32_t CheckItemSize(uint32_t code, uint32_t size) {
  switch (code) {
    case LUTDOC_DATA:
      return size >= 1 ? kLutDocOk : kLutDocErrSize;
    case LUTDOC_UNPACKED_OUTPUT:
      return size == 1 ? kLutDocOk : kLutDocErrSize;
    case LUTDOC_CHANNEL_CALLBACK:
      return size == sizeof(LutChannelCallback) ? kLutDocOk : kLutDocErrSize;
    case LUTDOC_PROFILE_DATA:
    // The output item passes the size rule and is refused afterwards by the switch in SetData.
    case LUTDOC_OUTPUT:
      return kLutDocOk;
    default:
      return kLutDocErrCommand;
  }
}

// Runs a command body so that no exception leaves the command layer. A LutDocFailure keeps its own
// code; anything else becomes kLutDocErrInternal.
template <class F>
uint32_t Guarded(F&& f) {
  try {
    return f();
  } catch (const LutDocFailure& failure) {
    return failure.code;
  } catch (...) {
    return kLutDocErrInternal;
  }
}

}  // namespace

uint32_t ParseLutBlob(const uint8_t* blob, uint32_t size, CLutReader* reader) {
  codec::CByteBuffer content;
  if (codec::UnpackBlob(blob, size, &content) != codec::kBlobOk) return kLutDocErrData;
  // The reader takes a signed 32-bit length, so larger content must be refused before the cast.
  if (content.GetSize() > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return kLutDocErrData;
  if (reader->Load(static_cast<int32_t>(content.GetSize()), content.GetData()) != 1) return kLutDocErrData;
  return kLutDocOk;
}

void CLutDocument::Clear() {
  Release(blob_);
  Release(output_);
  Release(profile_);
  outputCount_ = 0;
  inputCount_ = 0;
  unpackedOutput_ = 0;
  inkTable_.clear();
  context_ = nullptr;
}

uint32_t CLutDocument::Load(const uint8_t* blob, uint32_t size, void* context) {
  // The old contents go first, so a failed load does not bring them back.
  Clear();
  CLutReader reader;
  if (const uint32_t rc = ParseLutBlob(blob, size, &reader); rc != kLutDocOk) return rc;
  CopyBytes(blob_, blob, size);
  const int32_t outputs = reader.GetOutputCount();
  const int32_t inputs = reader.GetInputCount();
  if (outputs <= 0 || inputs < 0) return kLutDocErrData;
  const uint8_t* codes = reader.GetOutputInkCodes();
  if (codes == nullptr) return kLutDocErrData;
  try {
    inkTable_.resize(static_cast<size_t>(outputs));
  } catch (const std::bad_alloc&) {
    return kLutDocErrMemory;
  }
  // The ink codes are copied by value because the reader is local to this call. Callbacks start
  // out null until SetChannelCallback sets them.
  for (size_t e = 0; e < inkTable_.size(); ++e) inkTable_[e] = {codes[e], nullptr};
  outputCount_ = static_cast<uint32_t>(outputs);
  inputCount_ = static_cast<uint32_t>(inputs);
  context_ = context;
  return kLutDocOk;
}

// Meant to be called twice: with a null buffer it stores the item's size, then with a buffer it
// copies the item. Neither call changes the document.
uint32_t CLutDocument::GetData(uint32_t code, uint32_t* size, void* buffer) const {
  if (size == nullptr) return kLutDocErrNull;
  const uint8_t* item = nullptr;
  size_t itemSize = 0;
  switch (code) {
    case LUTDOC_DATA:
      item = blob_.data(), itemSize = blob_.size();
      break;
    case LUTDOC_UNPACKED_OUTPUT:
      item = &unpackedOutput_, itemSize = 1;
      break;
    case LUTDOC_PROFILE_DATA:
      item = profile_.data(), itemSize = profile_.size();
      break;
    case LUTDOC_OUTPUT:
      item = output_.data(), itemSize = output_.size();
      break;
    default:
      return kLutDocErrCommand;
  }
  // An item without bytes counts as missing, even when just its size is asked for. The one-byte
  // output flag can't end up here.
  if (itemSize == 0) return kLutDocErrMissing;
  if (buffer == nullptr) {
    *size = static_cast<uint32_t>(itemSize);
    return kLutDocOk;
  }
  // The size must match exactly; a larger buffer is refused as well.
  if (*size != itemSize) return kLutDocErrSize;
  std::memcpy(buffer, item, itemSize);
  return kLutDocOk;
}

uint32_t CLutDocument::SetData(uint32_t code, uint32_t inkCode, uint32_t size, const void* data) {
  if (const uint32_t rc = CheckItemSize(code, size); rc != kLutDocOk) return rc;
  switch (code) {
    case LUTDOC_DATA:
      return ReplaceBlob(static_cast<const uint8_t*>(data), size);
    case LUTDOC_UNPACKED_OUTPUT: {
      // Null data resets the flag to 0, though the size must still be 1.
      const uint8_t flag = data == nullptr ? 0 : *static_cast<const uint8_t*>(data);
      if (flag > 1) return kLutDocErrFlagValue;
      unpackedOutput_ = flag;
      return kLutDocOk;
    }
    case LUTDOC_PROFILE_DATA:
      return SetProfileData(static_cast<const uint8_t*>(data), size);
    case LUTDOC_CHANNEL_CALLBACK:
      // The data argument is the callback itself, not a pointer to one.
      return SetChannelCallback(inkCode, reinterpret_cast<LutChannelCallback>(const_cast<void*>(data)));
    default:
      return kLutDocErrCommand;  // LUTDOC_OUTPUT is read-only
  }
}

uint32_t CLutDocument::ReplaceBlob(const uint8_t* blob, uint32_t size) {
  // The ink table is filled near the end of a successful load, so an empty one means there is
  // nothing to replace.
  if (inkTable_.empty()) return kLutDocErrMissing;
  CLutReader reader;
  if (const uint32_t rc = ParseLutBlob(blob, size, &reader); rc != kLutDocOk) return rc;
  const uint8_t* codes = reader.GetOutputInkCodes();
  if (reader.GetInputCount() != static_cast<int32_t>(inputCount_) ||
      reader.GetOutputCount() != static_cast<int32_t>(outputCount_) || codes == nullptr) {
    return kLutDocErrData;
  }
  // The codes must agree position by position, because the callbacks already set stay attached to
  // the existing entries. The same inks in another order are refused.
  for (size_t e = 0; e < inkTable_.size(); ++e) {
    if (codes[e] != inkTable_[e].inkCode) return kLutDocErrData;
  }
  // output_ is left alone, so it still holds the result of the earlier blob until the next
  // successful run.
  CopyBytes(blob_, blob, size);
  return kLutDocOk;
}

// Null data removes the profile whatever the size. The bytes are stored still packed and are first
// unpacked in ApplyProfile, so a malformed profile is reported by the run, not here.
uint32_t CLutDocument::SetProfileData(const uint8_t* data, uint32_t size) {
  if (data != nullptr && size == 0) return kLutDocErrSize;
  // The old profile is released before the copy, so running out of memory leaves the document
  // without one.
  Release(profile_);
  if (data != nullptr) CopyBytes(profile_, data, size);
  return kLutDocOk;
}

uint32_t CLutDocument::SetChannelCallback(uint32_t inkCode, LutChannelCallback callback) {
  if (inkTable_.empty()) return kLutDocErrMissing;
  // The search stops at the first match, so if an ink code occurs twice, the later entry keeps its
  // callback.
  for (LutInkEntry& entry : inkTable_) {
    if (entry.inkCode == inkCode) {
      entry.callback = callback;
      return kLutDocOk;
    }
  }
  return kLutDocErrInkCode;
}

uint32_t CLutDocument::Reparse(CLutReader* reader) const {
  if (blob_.empty()) return kLutDocErrMissing;
  return ParseLutBlob(blob_.data(), static_cast<uint32_t>(blob_.size()), reader);
}

uint32_t CLutDocument::ApplyProfile(CLutReader* reader) {
  // Asking for the profile pass without a stored profile is an error, not a pass that does
  // nothing.
  if (profile_.empty()) return kLutDocErrMissing;
  try {
    codec::CByteBuffer profile;
    if (codec::UnpackBlob(profile_.data(), static_cast<uint32_t>(profile_.size()), &profile) != codec::kBlobOk) {
      return kLutDocErrProfile;
    }
    CProfilePass pass;
    if (pass.SetProfile(profile.GetData(), profile.GetSize()) != 0) return kLutDocErrProfile;
    return pass.Run(reader) == 0 ? kLutDocOk : kLutDocErrProfile;
  } catch (...) {
    return kLutDocErrInternal;
  }
}

uint32_t CLutDocument::RunChannelPass(CLutReader* reader) {
  CChannelPass pass;
  // Starting from a refusal means that the result counts as success only if both Init and Run
  // return kLutDocOk.
  uint32_t rc = kChannelPassErrRefused;
  try {
    rc = pass.Init(inkTable_.data(), static_cast<uint32_t>(inkTable_.size()), context_);
    if (rc == kLutDocOk) rc = pass.Run(reader);
  } catch (...) {
    rc = kChannelPassErrRefused;
  }
  pass.Clear();
  // Every failure of the pass, exceptions included, is reported as the one code kLutDocErrMissing.
  return rc == kLutDocOk ? kLutDocOk : kLutDocErrMissing;
}

uint32_t CLutDocument::WriteOutput(CLutReader* reader) {
  uint32_t size = 0;
  if (reader->GetDocumentSize(&size) != 1 || size == 0 ||
      size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    return kLutDocErrData;
  }
  // From here on a failure leaves no output at all, while a run that fails earlier keeps the
  // previous one.
  Release(output_);
  std::vector<uint8_t> serial;
  try {
    serial.resize(size);
  } catch (const std::bad_alloc&) {
    return kLutDocErrMemory;
  }
  if (reader->Write(serial.data(), static_cast<int32_t>(size), kLutWriteAsIs) != 1) return kLutDocErrData;
  if (unpackedOutput_ == 0) {
    codec::CByteBuffer packed;
    if (codec::PackBlob(serial.data(), size, &packed) != codec::kBlobOk) return kLutDocErrData;
    CopyBytes(serial, packed.GetData(), packed.GetSize());
  }
  // The swap comes last, so output_ holds either a finished result or nothing.
  output_.swap(serial);
  return kLutDocOk;
}

uint32_t CLutDocument::Process(uint32_t flags) {
  if ((flags & ~kKnownFlags) != 0) return kLutDocErrCommand;
  CLutReader reader;
  if (const uint32_t rc = Reparse(&reader); rc != kLutDocOk) return rc;
  // Loading accepts other input counts, so a three-input document can be opened and read but is
  // refused here.
  if (reader.GetInputCount() != 4) return kLutDocErrData;
  if ((flags & kLutDocProfilePass) != 0) {
    if (const uint32_t rc = ApplyProfile(&reader); rc != kLutDocOk) return rc;
  }
  // This pass works on the reader as the profile pass left it, so the order of the two steps
  // matters.
  if ((flags & kLutDocChannelPass) != 0 && RunChannelPass(&reader) != kLutDocOk) return kLutDocErrMissing;
  return WriteOutput(&reader);
}

// ---- Command layer ----

uint32_t LutDocOpen(CLutDocument** handle, uint32_t size, const uint8_t* blob, void* context) {
  if (handle == nullptr) return kLutDocErrNull;
  *handle = nullptr;
  return Guarded([&] {
    // The unique_ptr frees the document on an error code or an exception; ownership passes to the
    // caller only after a successful load.
    std::unique_ptr<CLutDocument> document(new (std::nothrow) CLutDocument);
    if (document == nullptr) return kLutDocErrMemory;
    const uint32_t rc = document->Load(blob, size, context);
    if (rc == kLutDocOk) *handle = document.release();
    return rc;
  });
}

uint32_t LutDocClose(CLutDocument** handle) {
  if (handle == nullptr) return kLutDocErrNull;
  return Guarded([&] {
    // Deleting a null pointer does nothing, and the handle is nulled afterwards, so closing the
    // same handle twice returns kLutDocOk both times.
    delete *handle;
    *handle = nullptr;
    return kLutDocOk;
  });
}

uint32_t LutDocGetData(CLutDocument* document, uint32_t code, uint32_t* size, void* buffer) {
  if (document == nullptr) return kLutDocErrNull;
  return Guarded([&] { return document->GetData(code, size, buffer); });
}

uint32_t LutDocSetData(CLutDocument* document, uint32_t code, uint32_t inkCode, uint32_t size, const void* data) {
  if (document == nullptr) return kLutDocErrNull;
  return Guarded([&] { return document->SetData(code, inkCode, size, data); });
}

uint32_t LutDocProcess(CLutDocument* document, uint32_t flags) {
  if (document == nullptr) return kLutDocErrNull;
  return Guarded([&] { return document->Process(flags); });
}

}  // namespace vorn::colour
