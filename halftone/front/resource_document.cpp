#include "halftone/front/resource_document.h"

namespace vorn::ht {

// Until the tagged-file reader of the shared library is available no
// document opens; every query answers as for a document that is not open.

uint32_t CResourceDocument::Open(const char* path) {
  (void)path;
  return kDocFileOpen;
}

void CResourceDocument::Close() {}

uint32_t CResourceDocument::ItemSize(uint32_t kind, uint32_t id, uint32_t* type, uint32_t* count) {
  (void)kind;
  (void)id;
  (void)type;
  (void)count;
  return kDocNotSupport;
}

uint32_t CResourceDocument::ReadItem(uint32_t kind, uint32_t id, void* buffer, uint32_t capacity) {
  (void)kind;
  (void)id;
  (void)buffer;
  (void)capacity;
  return kDocNotSupport;
}

uint32_t CResourceDocument::ChildCount(uint32_t kind, uint32_t* count) {
  (void)kind;
  (void)count;
  return kDocNotSupport;
}

uint32_t CResourceDocument::ChildId(uint32_t kind, uint32_t index, uint32_t* id) {
  (void)kind;
  (void)index;
  (void)id;
  return kDocNotSupport;
}

uint32_t CResourceDocument::ElementSize(uint32_t type) {
  (void)type;
  return 0;
}

}  // namespace vorn::ht
