// A service table for engine tests: the module's own functions, with an
// allocator that counts live blocks and can be told to fail, and resources
// served from memory.
#ifndef VORN_TESTS_WEAVE_ENGINE_SERVICE_H
#define VORN_TESTS_WEAVE_ENGINE_SERVICE_H

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "tools/fixtures/weave_resource.h"
#include "weave/engine/tx_engine.h"
#include "weave/tx_services.h"

namespace vorn::testing {

class EngineService {
 public:
  EngineService() {
    Current() = this;
    table = tx::MakeServiceTable();
    table.alloc = &Alloc;
    table.free = &Free;
    table.getResource = &Get;
    table.releaseResource = &ReleaseBlock;
    table.resourceCtx = table.resource_context = this;
    table.writeOutput = &Write;
    table.outputCtx = this;
    resources[768] = fixtures::SimpleResource().Bytes();
  }
  ~EngineService() { Current() = nullptr; }

  tx::TX_SERVICE table{};
  std::map<uint32_t, std::vector<uint8_t>> resources;
  int live = 0;         // blocks allocated and not freed
  int allocations = 0;  // calls of alloc that returned a block
  int fail_at = 0;      // the nth allocation from now fails (0: none)
  int fetched = 0;      // resource blocks handed out and not given back

  // Every block of printer data, as writeOutput received it.
  struct Sent {
    std::vector<uint8_t> bytes;
    uint32_t flag;
  };
  std::vector<Sent> sent;
  int refuse_at = 0;  // the nth block from now is refused (0: none)

  std::vector<std::vector<uint8_t>> Blocks() const {
    std::vector<std::vector<uint8_t>> r;
    for (const Sent& s : sent) r.push_back(s.bytes);
    return r;
  }
  std::vector<uint8_t> Stream() const {
    std::vector<uint8_t> r;
    for (const Sent& s : sent) r.insert(r.end(), s.bytes.begin(), s.bytes.end());
    return r;
  }

 private:
  static EngineService*& Current() {
    static EngineService* current = nullptr;
    return current;
  }
  static void* Alloc(int32_t size) {
    EngineService* s = Current();
    if (s->fail_at > 0 && --s->fail_at == 0) return nullptr;
    void* p = tx::TxAlloc(size);
    if (p != nullptr) {
      ++s->live;
      ++s->allocations;
    }
    return p;
  }
  static uint32_t Free(void* p) {
    if (p != nullptr) --Current()->live;
    return tx::TxFree(p);
  }
  static const uint8_t* Get(void* ctx, uint32_t id, uint32_t* size) {
    auto* s = static_cast<EngineService*>(ctx);
    *size = 0;
    auto it = s->resources.find(id);
    if (it == s->resources.end()) return nullptr;
    ++s->fetched;
    *size = static_cast<uint32_t>(it->second.size());
    // A copy of its own, so that a read past the size is seen by the
    // sanitizers.
    auto* copy = static_cast<uint8_t*>(std::malloc(it->second.empty() ? 1 : it->second.size()));
    std::copy(it->second.begin(), it->second.end(), copy);
    return copy;
  }
  static uint32_t Write(void* ctx, const uint8_t* data, uint32_t size, uint32_t flag) {
    auto* s = static_cast<EngineService*>(ctx);
    if (s->refuse_at > 0 && --s->refuse_at == 0) return 0x100;  // low byte 0: refused
    s->sent.push_back({std::vector<uint8_t>(data, data + size), flag});
    return 1;
  }
  static void ReleaseBlock(void* ctx, const uint8_t* block) {
    --static_cast<EngineService*>(ctx)->fetched;
    std::free(const_cast<uint8_t*>(block));
  }
};

// The records the interface layer passes: version 1.5, instruction 8, four
// inks of 50 bytes, 100 lines.
struct JobRecords {
  uint8_t shift[36] = {};
  tx::TX_IDENTIFIER identifier{0, 0, 1, 5, 0};
  tx::TX_PRINTDATA_INFO printdata{50, 100, 4};
  tx::TX_OPTION option{0, shift, tx::kTxInstructionSimple};
  tx::TX_JOB_VALUE value{7, 7};

  int32_t Start(tx::TX_ENGINE** engine, const tx::TX_SERVICE* service) {
    return tx::TX_StartJob(engine, &identifier, &printdata, &option, &value, service);
  }
};

}  // namespace vorn::testing

#endif
