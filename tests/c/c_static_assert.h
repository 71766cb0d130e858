/* A compile-time check for C99, which has no _Static_assert: an array of negative size does not
 * compile. name must be unique in the file. */
#ifndef WEXLOR_TESTS_C_STATIC_ASSERT_H
#define WEXLOR_TESTS_C_STATIC_ASSERT_H

#define C_STATIC_ASSERT(condition, name) typedef char static_assert_##name[(condition) ? 1 : -1]

#endif
