#include "weave/engine/simple_mode.h"

namespace vorn::tx {

namespace {

constexpr uint8_t kLayerPrefix[4] = {0x00, 0x80, 0x40, 0xC0};

TX_SIMPLE_ENGINE* AsSimple(TX_ENGINE* engine) { return reinterpret_cast<TX_SIMPLE_ENGINE*>(engine); }

int32_t CheckJobRecords(const TX_IDENTIFIER* identifier, const TX_PRINTDATA_INFO* printdata,
                        const TX_OPTION* option) {
  if (identifier == nullptr || printdata == nullptr || option == nullptr || option->p_shift == nullptr) {
    return kSimpleErrJobRecord;
  }
  const bool tables = (option->instruction & kTxInstructionTables) != 0;
  if (printdata->h_size < 1 || static_cast<int32_t>(printdata->length) <= 0 || printdata->ink_num < 1 ||
      printdata->ink_num > 32 || option->correction != 0 ||
      identifier->paper_source > (tables ? 4u : 0u)) {
    return kSimpleErrJobValue;
  }
  for (uint16_t i = 0; i < printdata->ink_num; ++i) {
    if (option->p_shift[i] != 0) return kSimpleErrJobValue;
  }
  return kTxOk;
}

// Frees everything the engine owns, then the engine.
void FreeEngine(TX_SIMPLE_ENGINE* e) {
  const TX_SERVICE service = e->service;
  TX_DeleteSimpleResource(e->resource, &service);
  service.free(e->colours);
  service.free(e);
}

int32_t LayersInkCode(TX_SIMPLE_ENGINE* e, TX_LAYER_INK_REQUEST* r) {
  if (r->in_layer_num < 1 || r->in_layer_num > 4) return kSimpleErrLayerCount;
  if (r->in_base_ink_num < 1 || r->in_base_ink_num > 32 || r->in_layers_ink_num < 1 ||
      r->in_layers_ink_num > 32 || r->in_layers_ink_num != r->in_layer_num * r->in_base_ink_num) {
    return kSimpleErrLayerInkCount;
  }
  if (r->p_in_base_ink == nullptr || r->p_out_layers_ink == nullptr) return kSimpleErrLayerPointer;
  for (int32_t j = 0; j < r->in_base_ink_num; ++j) {
    if (r->p_in_base_ink[j] >= 0x20) return kSimpleErrLayerBaseCode;
  }
  for (int32_t l = 0; l < r->in_layer_num; ++l) {
    for (int32_t j = 0; j < r->in_base_ink_num; ++j) {
      const auto code = static_cast<uint8_t>(r->p_in_base_ink[j] | kLayerPrefix[l]);
      if (int32_t rc = TX_SimpleResourceHasInk(e->resource, code); rc != kTxOk) return rc;
      r->p_out_layers_ink[l * r->in_base_ink_num + j] = code;
    }
  }
  return kTxOk;
}

}  // namespace

int32_t TX_SimpleStartJob(TX_ENGINE** out, const TX_IDENTIFIER* identifier, const TX_PRINTDATA_INFO* printdata,
                          const TX_OPTION* option, TX_JOB_VALUE* job_value, const TX_SERVICE* service) {
  if (int32_t rc = CheckJobRecords(identifier, printdata, option); rc != kTxOk) return rc;
  if (out == nullptr || job_value == nullptr || service == nullptr) return kSimpleErrJobRecord;
  auto* e = static_cast<TX_SIMPLE_ENGINE*>(service->alloc(sizeof(TX_SIMPLE_ENGINE)));
  if (e == nullptr) return kSimpleErrEngineAlloc;
  service->set(e, 0, sizeof(TX_SIMPLE_ENGINE));
  e->head.mode = kTxModeSimple;
  e->state = TX_SIMPLE_JOB;
  e->identifier = *identifier;
  e->printdata = *printdata;
  e->option = *option;
  e->service = *service;

  if (int32_t rc = TX_CreateSimpleResource(&e->resource, &e->service); rc != kTxOk) {
    FreeEngine(e);
    return rc;
  }
  // The weave tables of instruction bit 0x10 and the simple command writer
  // are made here once they exist.
  job_value->offarea_top = 0;
  job_value->offarea_bottom = 0;
  e->headerForm = 1;
  e->colours = static_cast<uint8_t*>(e->service.alloc(e->printdata.ink_num));
  if (e->colours == nullptr) {
    FreeEngine(e);
    return kSimpleErrColoursAlloc;
  }
  *out = &e->head;
  return kTxOk;
}

void TX_SimpleEndJob(TX_ENGINE* engine) {
  TX_SIMPLE_ENGINE* e = AsSimple(engine);
  if (e == nullptr) return;
  if (e->state == TX_SIMPLE_JOB || e->state == TX_SIMPLE_FAILED) FreeEngine(e);
}

void TX_SimpleAbortJob(TX_ENGINE* engine) {
  if (TX_SIMPLE_ENGINE* e = AsSimple(engine)) FreeEngine(e);
}

int32_t TX_SimpleStartPage(TX_ENGINE* engine, int32_t leftoffset, const uint8_t* p_ink) {
  TX_SIMPLE_ENGINE* e = AsSimple(engine);
  if (e->state != TX_SIMPLE_JOB) {
    e->state = TX_SIMPLE_FAILED;
    return kSimpleErrPageState;
  }
  e->state = TX_SIMPLE_PAGE;
  if (leftoffset < 0 || p_ink == nullptr || e->bitLength == 0) {
    e->state = TX_SIMPLE_FAILED;
    return kSimpleErrPageArgument;
  }
  const TX_COLOUR_MAP* table = TX_SimpleResourceColourTable(e->resource);
  if (e->printdata.ink_num > table->count) {
    e->state = TX_SIMPLE_FAILED;
    return kSimpleErrPageInk;
  }
  for (uint16_t i = 0; i < e->printdata.ink_num; ++i) {
    int16_t k = 0;
    while (k < table->count && table->keys[k] != p_ink[i]) ++k;
    if (k == table->count) {
      e->state = TX_SIMPLE_FAILED;
      return kSimpleErrPageInk;
    }
    e->colours[i] = table->values[k];
  }
  // The row geometry of the left offset and the page's block buffers are
  // set up here with the block writer.
  e->rowCount = 0;
  e->blockStart = 0;
  return kTxOk;
}

int32_t TX_SimpleDrawData(TX_ENGINE* engine, const TX_RASTERDATA* data) {
  TX_SIMPLE_ENGINE* e = AsSimple(engine);
  if (e->state != TX_SIMPLE_PAGE) {
    e->state = TX_SIMPLE_PAGE_FAILED;
    return kSimpleErrDrawState;
  }
  int32_t rc = kTxOk;
  const int64_t end = data != nullptr ? int64_t{data->v_position} + data->v_size : 0;
  if (data == nullptr) {
    rc = kSimpleErrNoRecord;
  } else if (data->p_buffers == nullptr || data->next_ink_offset < 0 || data->v_size < 1 ||
             data->v_position < 0 || data->v_position < e->blockStart || end > INT32_MAX) {
    rc = kSimpleErrRecordRange;
  }
  if (rc != kTxOk) {
    e->state = TX_SIMPLE_PAGE_FAILED;
    return rc;
  }
  // Rows up to v_position are blank; each line is the next row, even when
  // v_position lies behind the rows already received. Storing the rows and
  // printing each full block come with the block writer; until then only
  // the block bookkeeping moves on.
  const int64_t rows = (e->rowCount > data->v_position ? e->rowCount : data->v_position) + int64_t{data->v_size};
  if (rows > INT32_MAX) {
    e->state = TX_SIMPLE_PAGE_FAILED;
    return kSimpleErrRecordRange;
  }
  const int64_t per_block = TX_SimpleResourceRows(e->resource);
  e->rowCount = static_cast<int32_t>(rows);
  e->blockStart = static_cast<int32_t>(rows / per_block * per_block);
  return kTxOk;
}

int32_t TX_SimpleEndPage(TX_ENGINE* engine) {
  TX_SIMPLE_ENGINE* e = AsSimple(engine);
  switch (e->state) {
    case TX_SIMPLE_PAGE:
      // The partial block is printed here with the block writer.
      e->state = TX_SIMPLE_JOB;
      return kTxOk;
    case TX_SIMPLE_PAGE_FAILED:
      e->state = TX_SIMPLE_FAILED;
      return kTxOk;
    default:
      e->state = TX_SIMPLE_FAILED;
      return kSimpleErrEndPageState;
  }
}

int32_t TX_SimpleSetValue(TX_ENGINE* engine, uint32_t kind, void* value) {
  TX_SIMPLE_ENGINE* e = AsSimple(engine);
  const uint8_t s = e->state;
  const bool v15 = TxVersion(e->identifier) >= kTxVersion15;
  switch (kind) {
    case TX_KIND_UNITRASTER: {
      if (s != TX_SIMPLE_JOB && s != TX_SIMPLE_PAGE) return kSimpleErrSetState;
      const uint32_t u = *static_cast<const uint32_t*>(value);
      if (u == 0) return kSimpleErrUnitRaster;
      e->unitRaster = u;
      return kTxOk;
    }
    case TX_KIND_PAGE_LENGTH:
      // Only the weave tables take a page length; without them it is accepted
      // and unused.
      if (s != TX_SIMPLE_PAGE || e->blockStart != 0) return kSimpleErrSetState;
      return kTxOk;
    case TX_KIND_BITLEN: {
      if (s != TX_SIMPLE_JOB) return kSimpleErrSetState;
      const int32_t bits = *static_cast<const int32_t*>(value);
      if (bits != 1 && bits != 2) return kSimpleErrBitLength;
      e->bitLength = bits;
      return kTxOk;
    }
    case TX_KIND_ESCI_FORM: {
      if (s != TX_SIMPLE_JOB) return kSimpleErrSetState;
      const uint8_t form = *static_cast<const uint8_t*>(value);
      if (form > 1) return kSimpleErrHeaderForm;
      e->headerForm = form;
      return kTxOk;
    }
    case TX_KIND_INSTANCE_NUMBER:
      if (s != TX_SIMPLE_JOB) return kSimpleErrSetState;
      if (!v15) return kTxErrSetValue;
      e->headNumber = *static_cast<const uint8_t*>(value);
      return kTxOk;
    case TX_KIND_CMD_FLAGS:
      if (s != TX_SIMPLE_JOB) return kSimpleErrSetState;
      if (!v15) return kTxErrSetValue;
      e->cmdFlags = *static_cast<const TX_CMD_FLAGS*>(value);
      return kTxOk;
    default:
      return kTxErrSetValue;
  }
}

int32_t TX_SimpleGetValue(TX_ENGINE* engine, uint32_t kind, void* value) {
  TX_SIMPLE_ENGINE* e = AsSimple(engine);
  const uint8_t s = e->state;
  const bool job_or_page = s == TX_SIMPLE_JOB || s == TX_SIMPLE_PAGE;
  switch (kind) {
    case TX_KIND_UNITRASTER:  // ZERO_STARTJOB
      return job_or_page ? kSimpleErrNoTables : kSimpleErrGetState;
    case TX_KIND_PAGE_LENGTH:  // ZERO_STARTPAGE
    case TX_KIND_MINIMUM_LENGTH:
    case TX_KIND_SWITCHING_POSITION:
      return s == TX_SIMPLE_PAGE ? kSimpleErrNoTables : kSimpleErrGetState;
    case TX_KIND_USE_HEAD:
      return job_or_page ? kSimpleErrNoHeadRecord : kSimpleErrGetState;
    case TX_KIND_ESCI_FORM:  // LAYERS_INK_CODE
      if (!job_or_page) return kSimpleErrGetState;
      return LayersInkCode(e, static_cast<TX_LAYER_INK_REQUEST*>(value));
    case TX_KIND_RESOURCE_VALUE:
      if (s != TX_SIMPLE_JOB) return kSimpleErrGetState;
      if (TxVersion(e->identifier) < kTxVersion15) return kTxErrGetValue;
      *static_cast<uint32_t*>(value) = TX_SimpleResourceRows(e->resource);
      return kTxOk;
    default:
      return kTxErrGetValue;
  }
}

}  // namespace vorn::tx
