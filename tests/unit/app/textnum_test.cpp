/*
 * Checks text_number against a table of cases. Leading spaces and a sign are accepted, and the
 * digits are read until the first non-digit. Text without digits gives 0. The result is clamped
 * into [low, high], even past the range of long.
 */
#include <gtest/gtest.h>

#include "app/textnum.h"

TEST(TextNumber, ReadsLikeAtoiButHoldsTheRange)
{
    struct Case {
        const char *text;
        long low, high, value;
    } cases[] = {
        {"42", 0, 255, 42},          {"  7x", 0, 255, 7},      {"+9", 0, 255, 9},
        {"", 0, 255, 0},             {"abc", 0, 255, 0},       {"300", 0, 255, 255},
        {"-5", 0, 255, 0},           {"-5", -10, 10, -5},      {"-50", -10, 10, -10},
        {"999", 0, 65535, 999},      {"5", 10, 20, 10},        {"-", 0, 255, 0},
        {"99999999999999999999999", -2147483648L, 2147483647L, 2147483647L},
        {"-99999999999999999999999", -2147483648L, 2147483647L, -2147483648L},
    };
    // Each failure reports its input text, so a failing row can be identified.
    for (const Case &c : cases)
        EXPECT_EQ(text_number(c.text, c.low, c.high), c.value) << c.text;
}
