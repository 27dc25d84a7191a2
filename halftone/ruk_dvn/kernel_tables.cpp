/*
 * Holds one atomic pointer to the record of kernel tables in use, starting at the built-in record,
 * which readers load and a setter swaps whole.
 */
#include "halftone/ruk_dvn/kernel_tables.h"

#include <atomic>

namespace vorn::ht::dvn {

// Entries are matched to the struct's members by position; the first seventeen share one type, so
// a swapped pair would still compile.
const RUK_DVN_KERNEL_TABLES kRukDvnKernelTables{
    RukDvnSepRgbTable,
    RukDvnSepRgbAttributeTable,
    RukDvnSepRgbExtraInkTable,
    RukDvnSepRgbThresholdTable,
    RukDvnSepRgbThresholdAttributeTable,
    RukDvnSepRgb16Table,
    RukDvnSepRgb16AttributeTable,
    RukDvnSepCmykTable,
    RukDvnSepCmykAttributeTable,
    RukDvnSepCmykBlankTable,
    RukDvnSepCmykBlankAttributeTable,
    RukDvnSepCmykThresholdTable,
    RukDvnSepCmykThresholdAttributeTable,
    RukDvnSepCmykBlankThresholdTable,
    RukDvnSepCmykBlankThresholdAttributeTable,
    RukDvnSepCmyk16Table,
    RukDvnSepCmyk16AttributeTable,
    RukDvnDitherTable,
    RukDvnDitherTableKind46,
};

namespace {

// Job starts of several instances may read the record on their own threads.
std::atomic<const RUK_DVN_KERNEL_TABLES*> current{&kRukDvnKernelTables};

}  // namespace

// A reference already taken keeps naming its record after a later swap.
const RUK_DVN_KERNEL_TABLES& KernelTables() { return *current.load(std::memory_order_acquire); }

void SetKernelTables(const RUK_DVN_KERNEL_TABLES* tables) {
  // Release pairs with the acquire load, so a record filled before this call is seen filled.
  current.store(tables != nullptr ? tables : &kRukDvnKernelTables, std::memory_order_release);
}

}  // namespace vorn::ht::dvn
