/*
 * Reads a signed decimal prefix the way atoi does, clamped to a range.
 */
#include "app/textnum.h"

#include <cctype>

long text_number(const char *text, long low, long high)
{
    while (isspace(static_cast<unsigned char>(*text)))
        text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    // Digits past the range change nothing: stop before the value can overflow.
    long limit = negative ? -low : high;
    if (limit < 0)
        limit = 0;
    long value = 0;
    for (; isdigit(static_cast<unsigned char>(*text)); text++) {
        if (value <= limit)
            value = value * 10 + (*text - '0');
    }
    if (negative)
        value = -value;
    return value < low ? low : value > high ? high : value;
}
