/*
 * Checks the single message slot: each post overwrites both msgType and message, text too long for
 * the slot is cut without splitting a UTF-8 character, and message_escape turns &, < and > into
 * entities.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/message.h"

#include <glib.h>

namespace {

TEST(MessageSlot, PostsReplaceEachOther)
{
    message_reset();
    EXPECT_EQ(msgType, 0);
    messageInfo("first");
    messageError("<b>second</b>");
    EXPECT_EQ(msgType, -1);
    EXPECT_STREQ(message, "<b>second</b>");
    messageInfof("%08X Setup saved.", 0x1234ABCDu);
    EXPECT_EQ(msgType, 1);
    EXPECT_STREQ(message, "1234ABCD Setup saved.");
}

TEST(MessageSlot, LongTextIsCutAtACharacterBoundary)
{
    std::string text(510, 'a');
    text += "\xC3\xA9\xC3\xA9"; // two 2-byte characters straddle the end of the slot
    messageInfo(text.c_str());
    // The expected 510 bytes shows that neither 2-byte character was kept, so the cut falls right
    // after the run of 'a's.
    EXPECT_EQ(strlen(message), 511u - 1u);
    EXPECT_TRUE(g_utf8_validate(message, -1, nullptr));
}

TEST(MessageSlot, EscapesOutsideText)
{
    char out[64];
    EXPECT_STREQ(message_escape("/tmp/a&b<c>.fwb", out, sizeof out), "/tmp/a&amp;b&lt;c&gt;.fwb");
    // Cut to fit without leaving half an entity behind.
    char small[6];
    // small holds five characters plus the terminator, so "ab&amp;" would need seven; the entity
    // is dropped whole and only "ab" is left.
    EXPECT_STREQ(message_escape("ab&cd", small, sizeof small), "ab");
}

} // namespace
