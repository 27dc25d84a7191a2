// Registry of live objects behind the handles that cross a library boundary.
//
// A handle that a host or the core passes back is looked up here before it is
// used; a handle that was never issued or was already released is not found
// and is never dereferenced. Two kinds of key are supported by the one
// registry:
//  - issued ids: nonzero 32-bit numbers counted up from 1 and never issued
//    twice within a process (the core's instance handles);
//  - addresses: the object's own address (the modules' handles).
#ifndef VORN_PLATFORM_HANDLE_REGISTRY_H
#define VORN_PLATFORM_HANDLE_REGISTRY_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vorn::platform {

template <class T>
class HandleRegistry {
 public:
  // Registers obj under a new id and returns it; 0 when obj is null or the
  // id space is used up (ids are never reused).
  uint32_t AddWithId(T* obj) {
    if (obj == nullptr) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (next_id_ == 0) return 0;  // wrapped: every id was issued once
    const uint32_t id = next_id_++;
    live_.emplace(static_cast<uintptr_t>(id) | kIdTag, obj);
    return id;
  }

  // Registers obj under its own address. False when obj is null or already live.
  bool AddAtAddress(T* obj) {
    if (obj == nullptr) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.emplace(reinterpret_cast<uintptr_t>(obj), obj).second;
  }

  T* FindId(uint32_t id) const { return id == 0 ? nullptr : Find(static_cast<uintptr_t>(id) | kIdTag); }
  T* FindAddress(const void* handle) const {
    return handle == nullptr ? nullptr : Find(reinterpret_cast<uintptr_t>(handle));
  }

  // Runs visit(obj) under the registry's lock, obj the live object of id or
  // nullptr, and returns what visit returns: no release of the id can come
  // between the lookup and what visit does with the object.
  template <class Visit>
  decltype(auto) VisitId(uint32_t id, Visit&& visit) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = id == 0 ? live_.end() : live_.find(static_cast<uintptr_t>(id) | kIdTag);
    return visit(it == live_.end() ? nullptr : it->second);
  }

  // Removes the entry and returns its object; nullptr when it was not live.
  T* ReleaseId(uint32_t id) { return id == 0 ? nullptr : Take(static_cast<uintptr_t>(id) | kIdTag); }
  T* ReleaseAddress(const void* handle) {
    return handle == nullptr ? nullptr : Take(reinterpret_cast<uintptr_t>(handle));
  }

  // The same for owned objects: a registered object belongs to the registry
  // until it is taken back out; one that cannot be registered is destroyed.
  uint32_t AdoptWithId(std::unique_ptr<T> obj) {
    const uint32_t id = AddWithId(obj.get());
    if (id != 0) obj.release();
    return id;
  }
  bool AdoptAtAddress(std::unique_ptr<T> obj) {
    if (!AddAtAddress(obj.get())) return false;
    obj.release();
    return true;
  }
  std::unique_ptr<T> TakeId(uint32_t id) { return std::unique_ptr<T>(ReleaseId(id)); }
  std::unique_ptr<T> TakeAddress(const void* handle) { return std::unique_ptr<T>(ReleaseAddress(handle)); }

  size_t LiveCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.size();
  }

 private:
  // Ids live in a key range that no user-space address occupies on x86-64
  // (the top bit set), so ids and addresses never collide.
  static constexpr uintptr_t kIdTag = uintptr_t{1} << (sizeof(uintptr_t) * 8 - 1);

  T* Find(uintptr_t key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(key);
    return it == live_.end() ? nullptr : it->second;
  }
  T* Take(uintptr_t key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(key);
    if (it == live_.end()) return nullptr;
    T* obj = it->second;
    live_.erase(it);
    return obj;
  }

  mutable std::mutex mutex_;
  std::unordered_map<uintptr_t, T*> live_;
  uint32_t next_id_ = 1;
};

}  // namespace vorn::platform

#endif
