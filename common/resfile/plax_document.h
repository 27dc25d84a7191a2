// A PLAX resource document: the header and one root container.
//
// Mode 1 reads the whole tree into memory at open (a CPlaxDirectory root)
// and allows changing and saving it; any other mode keeps only where the
// document is (a CPlaxFileIndex root) and reads it again for every query.
// Every operation returns 0 or a PLAX_ERR_ code and never throws.
//
// Typical read of a value of unknown size:
//
//   CPlaxDocument doc;
//   if (doc.OpenPlaxDocument(path, 0) != 0) ...;
//   const uint32_t item[] = {0x40000015, 7, kPlaxPathEnd};
//   uint32_t type, count;
//   uint32_t r = doc.GetItemValue(item, &type, &count, nullptr, 0, nullptr);
//   // r is PLAX_ERR_INSUFFICENT_BUFFER for a non-empty item: allocate
//   // count * PlaxTypeSize(type) bytes and call again with capacity count.
#ifndef VORN_RESFILE_PLAX_DOCUMENT_H
#define VORN_RESFILE_PLAX_DOCUMENT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/resfile/plax_container.h"
#include "common/resfile/plax_format.h"
#include "common/resfile/plax_stream.h"

namespace vorn::resfile {

class CPlaxDocument {
 public:
  CPlaxDocument();
  ~CPlaxDocument();
  CPlaxDocument(const CPlaxDocument&) = delete;
  CPlaxDocument& operator=(const CPlaxDocument&) = delete;

  // Reading (a document whose open failed is closed by the caller). The
  // header must carry a known byte-order mark (IsKnownPlaxMark) and major
  // version kPlaxMajorVersion, else PLAX_ERR_FILE_READ.
  uint32_t OpenPlaxDocument(const char* path, uint32_t mode);
  // The block is copied (mode other than 1) or parsed (mode 1) and not
  // needed after the call. PLAX_ERR_PARAM for a block larger than a document
  // may be.
  uint32_t OpenPlaxDocumentFromMemory(const void* data, size_t size, uint32_t mode);
  void ClosePlaxDocument();
  uint32_t GetItemValue(const uint32_t* path, uint32_t* type, uint32_t* count, void* buffer, uint32_t capacity,
                        const PlaxDirHandle* start);
  uint32_t GetChildInfo(const uint32_t* path, int32_t index, uint32_t* id, uint32_t* type, uint32_t* count,
                        const PlaxDirHandle* start);
  uint32_t GetChildCount(const uint32_t* path, uint32_t* count, const PlaxDirHandle* start);
  uint32_t GetSubDirectory(const uint32_t* path, PlaxDirHandle* handle);
  // Bulk reads of whole directories (mode other than 1).
  uint32_t GetAllValues(const uint32_t* path, PlaxValueList* values, const PlaxDirHandle* start);
  uint32_t GetAllValuesAt(int32_t index, PlaxValueList* values, const PlaxDirHandle* start);
  uint32_t ParsePlaxHeader(CPlaxStream* stream);
  // Walks every directory of a document opened in a mode other than 1 and
  // checks each count against its block: the entry count of every
  // directory, the block length of every sub-directory and the elements of
  // every value must lie inside the block that holds them. 0, or
  // PLAX_ERR_FILE_READ with fault() naming the first item that does not
  // fit. A document opened in mode 1 has passed the same checks when it
  // was parsed (0). Readers of the file-backed index call it once after
  // opening, so that a damaged count is refused rather than taken for an
  // absent item.
  uint32_t CheckItemCounts();
  // What the last failed open or CheckItemCounts found, for messages:
  // "byte-order mark 0x2222 unknown", "item 0x40000007/0x4000100A: count
  // 2147483647 does not fit its block", ... Empty after a successful open.
  // Closing keeps it, so that a caller that closes a refused document can
  // still tell why.
  const std::string& fault() const { return fault_; }

  // Changing and saving (mode 1). The item from FindItem stays owned by the
  // document. Saving takes one of the two known marks; any other mark is
  // PLAX_ERR_PARAM and nothing is written.
  uint32_t FindItem(const uint32_t* path, CPlaxValue** item);
  uint32_t SetItemValue(const uint32_t* path, uint32_t type, const void* data, uint32_t count);
  uint32_t SavePlaxDocument(const char* path, uint16_t mark);
  // Writes the image into the first *needed bytes of buffer; a NULL buffer
  // or a smaller capacity is the size query (PLAX_ERR_INSUFFICENT_BUFFER
  // with *needed set).
  uint32_t SavePlaxDocumentToMemory(void* buffer, size_t capacity, uint32_t* needed, uint16_t mark);
  uint32_t WritePlaxHeader(CPlaxStream* stream);

  // The first four of `size` bytes are "PLAX".
  static bool IsPlaxMagic(const void* bytes, size_t size);
  // <folder>/kqmc_pmi.plx for kind 0 and a folder path that holds a path
  // separator ('/' or '\'); 1 on success, else 0 (out untouched for a kind
  // other than 0, the folder itself for a folder without a separator).
  static int BuildPrintModeFileName(int kind, const char* folder, std::string* out);

  const char* magic() const { return magic_; }
  uint16_t mark() const { return mark_; }
  uint8_t major() const { return major_; }
  uint8_t minor() const { return minor_; }
  uint32_t mode() const { return mode_; }
  CPlaxContainer* root() const { return root_.get(); }

 private:
  char magic_[5] = {0, 0, 0, 0, 0};
  uint16_t mark_ = 0;
  uint8_t major_ = 1;
  uint8_t minor_ = 0;
  std::unique_ptr<CPlaxContainer> root_;
  uint32_t mode_ = 0;
  std::string fault_;
};

}  // namespace vorn::resfile

#endif
