/* Sample-by-sample comparison of two interleaved signals, reporting the first
 * differing sample. */
#ifndef RINGMOD_PLUGIN_TEST_COMPARE_H
#define RINGMOD_PLUGIN_TEST_COMPARE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

/* Every sample bit for bit the same (so -0.0 differs from 0.0). */
inline ::testing::AssertionResult same_samples(const std::vector<float> &got, const std::vector<float> &want,
                                               size_t first = 0)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " samples, expected " << want.size();
    for (size_t i = first; i < got.size(); ++i)
        if (std::memcmp(&got[i], &want[i], sizeof got[i]) != 0)
            return ::testing::AssertionFailure() << "sample " << i << " is " << got[i] << ", expected " << want[i]
                                                 << " (" << got.size() << " samples)";
    return ::testing::AssertionSuccess();
}

#endif
