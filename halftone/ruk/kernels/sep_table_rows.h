// The generator of the separation-kernel tables of both engine generations.
// A generation lists its tables once, one line a table:
//   T(gen, table, prefix, infix, layout, policy, inks, emptyInks)
//     gen        the generation's token: its kernel parameter list is
//                gen##_SEP_KERNEL_PARAMS, its kernel type SEP_KERNEL of the
//                namespace the line is expanded in;
//     table      the KERNEL_ROW array;
//     prefix, infix  member names prefix##N##infix##Role;
//     layout     the cells of a row:
//                  RBH  replicate, block, halve of policy<N>;
//                  RBS  replicate, block, SkipSepKernel;
//                  AAS  the attribute member (block of policy<N>) in A and
//                       B, SkipSepKernel in C;
//                  NUL  no members, every cell NULL;
//     policy     the role templates' policy alias (namespace sep), <N>;
//     inks       the ink list of the rows with members;
//     emptyInks  the ink list of the rows before them that hold no kernels.
// From the same lines come the members' extern template declarations
// (VORN_SEP_EXTERN_TABLE, expanded in namespace vorn::ht, which encloses the
// role templates), their names (VORN_SEP_NAME_TABLE, in the generation's
// namespace; VORN_SEP_DECLARE_TABLE does both where that is vorn::ht), the
// one explicit instantiation of each (VORN_SEP_INSTANTIATE_TABLE, in
// vorn::ht) and the table arrays (VORN_SEP_DEFINE_TABLE). Only the rows a
// table names are instantiated. The parameter list is looked up in
// namespace sep: it names the generation's types by qualified names.
#ifndef VORN_HALFTONE_RUK_KERNELS_SEP_TABLE_ROWS_H
#define VORN_HALFTONE_RUK_KERNELS_SEP_TABLE_ROWS_H

// ---- Ink lists: L(X, args...) expands X(n, args...) for every n -----------

#define VORN_SEP_INKS_NONE(X, ...)
#define VORN_SEP_INKS_1(X, ...) X(1, __VA_ARGS__)
#define VORN_SEP_INKS_4_12(X, ...)                                                          \
  X(4, __VA_ARGS__) X(5, __VA_ARGS__) X(6, __VA_ARGS__) X(7, __VA_ARGS__) X(8, __VA_ARGS__) \
  X(9, __VA_ARGS__) X(10, __VA_ARGS__) X(11, __VA_ARGS__) X(12, __VA_ARGS__)
#define VORN_SEP_INKS_1_12(X, ...) X(1, __VA_ARGS__) VORN_SEP_INKS_4_12(X, __VA_ARGS__)
#define VORN_SEP_INKS_4_16(X, ...) VORN_SEP_INKS_4_12(X, __VA_ARGS__) X(16, __VA_ARGS__)
#define VORN_SEP_INKS_1_16(X, ...) X(1, __VA_ARGS__) VORN_SEP_INKS_4_16(X, __VA_ARGS__)

// ---- One member -----------------------------------------------------------

#define VORN_SEP_MEMBER_EXTERN(gen, name, role, policy, N) \
  extern template uint32_t sep::role<sep::policy<N>>(gen##_SEP_KERNEL_PARAMS);
#define VORN_SEP_MEMBER_NAME(gen, name, role, policy, N) \
  inline constexpr SEP_KERNEL name = &sep::role<sep::policy<N>>;
#define VORN_SEP_MEMBER_INSTANTIATE(gen, name, role, policy, N) \
  template uint32_t sep::role<sep::policy<N>>(gen##_SEP_KERNEL_PARAMS);

// ---- Layouts: the members of one row, and the row ------------------------

#define VORN_SEP_MEMBERS_RBH(M, N, gen, prefix, infix, policy) \
  M(gen, prefix##N##infix##Replicate, Replicate, policy, N)    \
  M(gen, prefix##N##infix##Block, Block, policy, N)            \
  M(gen, prefix##N##infix##Halve, Halve, policy, N)
#define VORN_SEP_MEMBERS_RBS(M, N, gen, prefix, infix, policy) \
  M(gen, prefix##N##infix##Replicate, Replicate, policy, N)    \
  M(gen, prefix##N##infix##Block, Block, policy, N)
#define VORN_SEP_MEMBERS_AAS(M, N, gen, prefix, infix, policy) \
  M(gen, prefix##N##infix##Attribute, Block, policy, N)
#define VORN_SEP_MEMBERS_NUL(M, N, gen, prefix, infix, policy)

#define VORN_SEP_ROW_RBH(N, prefix, infix) \
  {N, prefix##N##infix##Replicate, prefix##N##infix##Block, prefix##N##infix##Halve},
#define VORN_SEP_ROW_RBS(N, prefix, infix) \
  {N, prefix##N##infix##Replicate, prefix##N##infix##Block, SkipSepKernel},
#define VORN_SEP_ROW_AAS(N, prefix, infix) \
  {N, prefix##N##infix##Attribute, prefix##N##infix##Attribute, SkipSepKernel},
#define VORN_SEP_ROW_NUL(N, prefix, infix) {N, nullptr, nullptr, nullptr},
#define VORN_SEP_ROW_EMPTY(N, unused) {N, nullptr, nullptr, nullptr},

// ---- A table line's three products ----------------------------------------

#define VORN_SEP_EXTERN_ROW(N, gen, prefix, infix, layout, policy) \
  VORN_SEP_MEMBERS_##layout(VORN_SEP_MEMBER_EXTERN, N, gen, prefix, infix, policy)
#define VORN_SEP_NAME_ROW(N, gen, prefix, infix, layout, policy) \
  VORN_SEP_MEMBERS_##layout(VORN_SEP_MEMBER_NAME, N, gen, prefix, infix, policy)
#define VORN_SEP_INSTANTIATE_ROW(N, gen, prefix, infix, layout, policy) \
  VORN_SEP_MEMBERS_##layout(VORN_SEP_MEMBER_INSTANTIATE, N, gen, prefix, infix, policy)
#define VORN_SEP_DEFINE_ROW(N, layout, prefix, infix) VORN_SEP_ROW_##layout(N, prefix, infix)

#define VORN_SEP_EXTERN_TABLE(gen, table, prefix, infix, layout, policy, inks, emptyInks) \
  inks(VORN_SEP_EXTERN_ROW, gen, prefix, infix, layout, policy)
#define VORN_SEP_NAME_TABLE(gen, table, prefix, infix, layout, policy, inks, emptyInks) \
  inks(VORN_SEP_NAME_ROW, gen, prefix, infix, layout, policy)
#define VORN_SEP_DECLARE_TABLE(gen, table, prefix, infix, layout, policy, inks, emptyInks)      \
  VORN_SEP_EXTERN_TABLE(gen, table, prefix, infix, layout, policy, inks, emptyInks)             \
  VORN_SEP_NAME_TABLE(gen, table, prefix, infix, layout, policy, inks, emptyInks)
#define VORN_SEP_INSTANTIATE_TABLE(gen, table, prefix, infix, layout, policy, inks, emptyInks) \
  inks(VORN_SEP_INSTANTIATE_ROW, gen, prefix, infix, layout, policy)
#define VORN_SEP_DEFINE_TABLE(gen, table, prefix, infix, layout, policy, inks, emptyInks) \
  const KERNEL_ROW table[] = {emptyInks(VORN_SEP_ROW_EMPTY, ~)                          \
                                  inks(VORN_SEP_DEFINE_ROW, layout, prefix, infix){-1, nullptr, \
                                                                                  nullptr, nullptr}};

#endif
