/*
 * Answers which type and how many values an item of the print-mode resource has, for the ids whose
 * type is fixed. A constant table holds one row per answer, and the lookup walks it from the front
 * without keeping any state. Ids outside the table are reported as not found.
 */
#include "core/params/print_mode_layout.h"

#include <cstddef>

namespace vorn::core::pmi {

namespace {

// One row of the schema: the stored type and the element count that belong to an item id.
struct SchemaRow {
  uint32_t type;
  uint32_t count;  // 0: any count
  uint32_t id;
};

// Shares the value 0 with the meaning "any count", so a caller must not take a returned count of 0
// for an empty item.
constexpr uint32_t kAny = 0;

// Searched from the start; the first row with the id counts (1536 stands
// twice, with the same type and count).
constexpr SchemaRow kItemSchema[] = {
    {51, kAny, 0x40000001},
    {3, 2, 0x40000002},
    {5, 1, 0x40000003}, {5, 1, 0x40000004},
    {61, 1, 0x40000005}, {61, 1, 0x40000006},
    {71, kAny, 0x40000007}, {71, kAny, 0x40000008},
    {51, kAny, 0x40000009},
    {71, kAny, 0x4000000A}, {71, kAny, 0x40000015}, {71, kAny, 0x40000016}, {71, kAny, 0x40000017},
    {71, kAny, 0x40000018}, {71, kAny, 0x40000019}, {71, kAny, 0x4000001F}, {71, kAny, 0x40000020},
    {71, kAny, 0x40000021}, {71, kAny, 0x40001001}, {71, kAny, 0x40001002}, {71, kAny, 0x40001003},
    {71, kAny, 0x40001004},
    {6, kAny, 0x4000100A}, {6, kAny, 0x4000100B}, {6, kAny, 0x4000100C},
    {71, kAny, 0x400011F4},
    {6, 1, 0x40003001},
    {5, 1, 0x40003002}, {5, 1, 768},
    {6, 1, 769}, {6, 1, 770}, {6, 1, 771}, {6, 1, 772}, {6, 1, 1536}, {6, 1, 773}, {6, 1, 774},
    {6, 1, 0x40003064}, {6, 1, 0x40003065}, {6, 1, 0x40003066},
    {61, 1, 0x40003050}, {61, 1, 0x40003051},
    {6, 1, 791}, {6, 1, 792}, {6, 1, 793}, {6, 1, 794}, {6, 1, 1046}, {6, 1, 1047}, {6, 1, 2316},
    {6, 1, 804}, {6, 1, 805}, {6, 1, 806}, {6, 1, 807}, {6, 1, 808}, {6, 1, 809}, {6, 1, 810},
    {6, kAny, 518}, {6, kAny, 786},
    {6, 1, 1559}, {6, 1, 1536}, {6, 1, 1558}, {6, 1, 1566}, {6, 1, 1567}, {6, 1, 1560}, {6, 1, 1568},
    {6, 1, 1561}, {6, 1, 1563},
    {6, kAny, 1569},
    {6, 1, 1562}, {6, 1, 1554},
    {6, kAny, 1555}, {6, kAny, 1591},
    {6, 1, 1592}, {6, 1, 1593}, {6, 1, 1594},
    {6, kAny, 1556}, {6, kAny, 1571}, {6, kAny, 1570},
    {6, 1, 1597},
    {6, kAny, 1598}, {6, kAny, 1599},
    {6, 1, 1600}, {6, 1, 1601}, {6, 1, 1602}, {6, 1, 1603},
    {6, kAny, 1604}, {6, kAny, 1605},
    {6, 1, 1606}, {6, 1, 1607},
    {1, kAny, 1608},
    {6, 1, 1796}, {6, 1, 1797}, {6, 1, 1798}, {6, 1, 1799}, {6, 1, 1800}, {6, 1, 1802}, {6, 1, 1803},
    {6, 1, 1804}, {6, 1, 1805}, {6, 1, 1806}, {6, 1, 1807}, {6, 1, 1808}, {6, 1, 1809}, {6, 1, 1810},
    {6, 1, 1792}, {6, 1, 1793}, {6, 1, 1795}, {6, 1, 775}, {6, 1, 1794}, {6, 1, 1801}, {6, 1, 1049},
    {6, 1, 1811}, {6, 1, 1812},
};

// Pins the number of rows, so a row added or dropped by accident stops the build; change the
// number together with the table.
static_assert(sizeof kItemSchema / sizeof kItemSchema[0] == 112);

}  // namespace

// Linear search by id. For example 0x40000002 gives type 3 and count 2, while 0x400011F5 has no
// row and gives false.
bool LookupItemSchema(uint32_t item, uint32_t* type, uint32_t* count) {
  for (const SchemaRow& row : kItemSchema) {
    if (row.id != item) continue;
    *type = row.type;
    *count = row.count;
    return true;
  }
  // Both outputs still hold what the caller put there, because they are written only on a match.
  return false;
}

}  // namespace vorn::core::pmi
