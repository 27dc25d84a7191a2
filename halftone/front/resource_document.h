// A halftone resource file as the readers see it: a tagged resource
// document opened from a path, its items addressed by {kind, id}, and the
// directory of one kind listing its items. This class is the only place the
// readers touch the tagged-file library.
//
// The library's reader is not part of the shared code yet: until it is, a
// document does not open (every Open answers kDocFileOpen), so every read of
// a resource finds nothing and an override file counts as missing.
#ifndef VORN_HALFTONE_FRONT_RESOURCE_DOCUMENT_H
#define VORN_HALFTONE_FRONT_RESOURCE_DOCUMENT_H

#include <cstdint>

namespace vorn::ht {

// Codes of the tagged-file library that the readers tell apart.
inline constexpr uint32_t kDocFileOpen = 0x1100;          // the file cannot be opened
inline constexpr uint32_t kDocInsufficientBuffer = 0x3100;  // answer of a size query
inline constexpr uint32_t kDocNotSupport = 0x3200;         // no such item or directory

class CResourceDocument {
 public:
  CResourceDocument() = default;
  ~CResourceDocument() { Close(); }
  CResourceDocument(const CResourceDocument&) = delete;
  CResourceDocument& operator=(const CResourceDocument&) = delete;

  // Closes what the document held and opens the file at path: 0 or a code.
  uint32_t Open(const char* path);
  void Close();
  // Element type and count of item {kind, id}: kDocInsufficientBuffer with
  // the count for a value with elements, 0 for an empty one, another code
  // when there is no such item.
  uint32_t ItemSize(uint32_t kind, uint32_t id, uint32_t* type, uint32_t* count);
  // Reads item {kind, id} into buffer of capacity elements.
  uint32_t ReadItem(uint32_t kind, uint32_t id, void* buffer, uint32_t capacity);
  // Items in the directory {kind}; kDocNotSupport when there is none.
  uint32_t ChildCount(uint32_t kind, uint32_t* count);
  // Id of the index-th item of the directory {kind}.
  uint32_t ChildId(uint32_t kind, uint32_t index, uint32_t* id);
  // Bytes of one element of a value type; 0 for a type that does not exist.
  static uint32_t ElementSize(uint32_t type);
};

}  // namespace vorn::ht

#endif
