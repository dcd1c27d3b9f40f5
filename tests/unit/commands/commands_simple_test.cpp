// Identify, test relay and learn against a scripted device.
#include "tests/support/commands_fixture.h"

namespace {

// Runs the identify, relay-test and learn commands through run() against the fixture's scripted
// network. For each request, net->respond is called with the request and its sending number,
// counted from 1, and may queue an answer. Each test then checks the command's return value, the
// requests recorded in net->requests, the console text and the simulated elapsedNs. Two
// parameterised suites cover answers the commands must ignore, and learn answers whose count or
// error becomes the result.
class SimpleCommands : public CommandTest {};

TEST_F(SimpleCommands, IdentifyRequestIsTheTwentyTwoByteFrameAfterABreak)
{
    // Every sending is answered at once, so only one request should go out.
    net->respond = [this](const Bytes &, int) { net->queue(answer(UID, {0x21, 0x00})); };
    EXPECT_EQ(run([] { return app_identify(UID); }), 1);
    ASSERT_EQ(net->requests.size(), 1u);
    // The whole request is compared byte for byte, so any change to the frame layout shows up
    // here.
    EXPECT_EQ(net->requests[0], (Bytes{0x91, 0x29, 0xA9, 0xFD, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0x00, 0x00, 0x00, 0x00, 0x96, 0x07, 0x03, 0x03, 0x20, 0x00}));
    // The break goes out at 9600 baud in front of the frame.
    const std::vector<std::string> &calls = net->fake->calls;
    ASSERT_GE(calls.size(), 4u);
    // Only the last four calls on the fake port are checked: the speed drops for the one-byte
    // break and comes back for the 22-byte frame.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
              (std::vector<std::string>{"baud 9600", "write 1", "baud 250000", "write 22"}));
    EXPECT_EQ(linesWith(console, "identify"), "identify: answ 21\n");
    // Answered within the first window.
    EXPECT_EQ(elapsedNs, sendNs(22) + 10 * 55 * 1000000LL / 10);
}

TEST_F(SimpleCommands, IdentifyAnsweredOnlyOnTheThirdSending)
{
    // Only the third sending is answered, so the first two wait out their full time.
    net->respond = [this](const Bytes &, int n) {
        if (n == 3)
            net->queue(answer(UID, {0x21, 0x00}));
    };
    EXPECT_EQ(run([] { return app_identify(UID); }), 1);
    // There is one repeat line for each sending after the first, and the count goes down from 4.
    EXPECT_EQ(linesWith(console, "repeat"),
              "identify repeat = 4 (12345678)\nidentify repeat = 3 (12345678)\n");
    EXPECT_EQ(net->requests.size(), 3u);
    // The two unanswered sendings wait ten 55 ms windows each, and the third is answered in its
    // first window: (2 * 10 + 1) * 55 ms = 1155 ms, on top of three frame times.
    EXPECT_EQ(elapsedNs, 3 * sendNs(22) + (2 * 10 + 1) * 55 * 1000000LL);
}

// Answers that must not end the wait of a request to UID.
struct Ignored {
    // Used by PrintTo and as the test-name suffix, so it must be unique and made only of letters,
    // digits and underscores.
    const char *name;
    int (*command)();
    // Sender put into the answer packet; any value other than UID makes the answer come from
    // another device.
    uint32_t from;
    // Bytes placed after the leading 3 of the answer payload.
    Bytes codeAndData;
};

// Lets gtest print only the case name in failure messages instead of the raw bytes of the struct.
void PrintTo(const Ignored &c, std::ostream *os)
{
    *os << c.name;
}

// Each case differs from an accepted answer in its sender, its code byte or its data length.
const Ignored ignoredCases[] = {
    {"identifyFromAnotherDevice", [] { return app_identify(UID); }, 0x0BADBEEF, {0x21, 0x00}},
    {"identifyWrongCode", [] { return app_identify(UID); }, UID, {0x23, 0x00}},
    {"identifyWrongFamily", [] { return app_identify(UID); }, UID, {0x31, 0x00}},
    {"testReleLowNibbleZero", [] { return app_testRele(UID); }, UID, {0x30, 0x00}},
    {"testReleFromAnotherDevice", [] { return app_testRele(UID); }, 0x0BADBEEF, {0x31, 0x00}},
    {"learnWithoutCount", [] { return app_learn(UID); }, UID, {0x51, 0x00}},
    {"learnFromAnotherDevice", [] { return app_learn(UID); }, 0x0BADBEEF, {0x51, 0x01, 0x06}},
};

class IgnoredAnswer : public CommandTest, public testing::WithParamInterface<Ignored> {};

TEST_P(IgnoredAnswer, DoesNotEndTheWait)
{
    const Ignored &c = GetParam();
    // c refers to the parameter that gtest keeps for the whole test, so the reference stays valid
    // while run() calls this.
    net->respond = [this, &c](const Bytes &, int) {
        Bytes codeAndData = c.codeAndData;
        Bytes payload{3};
        payload.insert(payload.end(), codeAndData.begin(), codeAndData.end());
        // The same ignorable answer is queued after every sending, so the command has to use up
        // all its repeats.
        net->queue(linkPacket(c.from, 0xFFFFFFFFu, payload));
    };
    // A result of 0 together with a repeat = 0 line shows that the command gave up after its last
    // repeat and did not stop on the answer.
    EXPECT_EQ(run(c.command), 0);
    EXPECT_NE(linesWith(console, "repeat = 0"), "");
}

// Each case's name becomes the test suffix, as in
// Commands/IgnoredAnswer.DoesNotEndTheWait/identifyWrongCode.
INSTANTIATE_TEST_SUITE_P(Commands, IgnoredAnswer, testing::ValuesIn(ignoredCases),
                         [](const testing::TestParamInfo<Ignored> &i) { return std::string(i.param.name); });

TEST_F(SimpleCommands, TestRelayAnsweredEndsWithTwoNewLines)
{
    net->respond = [this](const Bytes &, int) { net->queue(answer(UID, {0x3A, 0x00})); };
    EXPECT_EQ(run([] { return app_testRele(UID); }), 1);
    EXPECT_EQ(payloadOf(net->requests.at(0)), (Bytes{0x03, 0x30, 0x00}));
    EXPECT_EQ(console.substr(console.size() - 2), "\n\n");
    // The answer comes in the first wait, yet the time counted is 155 ms, not the 55 ms of
    // identify.
    EXPECT_EQ(elapsedNs, sendNs(22) + 155 * 1000000LL);
}

TEST_F(SimpleCommands, TestRelayFailureAlsoEndsWithTwoNewLines)
{
    // With no answer scripted, no sending is answered and the command returns 0.
    EXPECT_EQ(run([] { return app_testRele(UID); }), 0);
    // The 22 characters are the 19 of the last repeat line plus three newlines.
    EXPECT_EQ(console.substr(console.size() - 22), "testRele repeat = 0\n\n\n");
}

struct LearnCase {
    const char *name;
    Bytes codeAndData;
    // What app_learn must return: the count byte on success, -1 on an error answer.
    int result;
    // Expected end of the console text; on error it carries the third answer byte.
    const char *line;
};

void PrintTo(const LearnCase &c, std::ostream *os)
{
    *os << c.name;
}

class LearnAnswer : public CommandTest, public testing::WithParamInterface<LearnCase> {};

TEST_P(LearnAnswer, GivesTheCountOrTheError)
{
    const LearnCase &c = GetParam();
    // Only the second sending is answered, so exactly one repeat line is printed.
    net->respond = [this, &c](const Bytes &, int n) {
        if (n == 2) {
            Bytes payload{3};
            payload.insert(payload.end(), c.codeAndData.begin(), c.codeAndData.end());
            net->queue(linkPacket(UID, 0xFFFFFFFFu, payload));
        }
    };
    EXPECT_EQ(run([] { return app_learn(UID); }), c.result);
    EXPECT_EQ(payloadOf(net->requests.at(0)), (Bytes{0x03, 0x50, 0x00}));
    // rfind from position 0 matches only at the start, so this checks that the console begins with
    // the line; the next check makes sure it appears once.
    EXPECT_EQ(console.rfind("Learn packet...\n", 0), 0u);
    EXPECT_EQ(linesWith(console, "Learn packet"), "Learn packet...\n");
    EXPECT_EQ(linesWith(console, "repeat"), "Learn repeat = 4\n");
    EXPECT_EQ(console.substr(console.size() - std::string(c.line).size()), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LearnAnswer,
    testing::Values(LearnCase{"success", {0x51, 0x01, 0x06}, 6, "\nLEARN = 6\n"},
                    LearnCase{"error", {0x52, 0x01, 0x03}, -1, "\nLEARN error = 3\n"},
                    LearnCase{"errorNibbleF", {0x5F, 0x01, 0x09}, -1, "\nLEARN error = 9\n"},
                    LearnCase{"fullCount", {0x51, 0x01, 0xFF}, 255, "\nLEARN = 255\n"}),
    [](const testing::TestParamInfo<LearnCase> &i) { return std::string(i.param.name); });

// A count from an earlier attempt does not survive into the next one.
TEST_F(SimpleCommands, LearnClearsItsSlotsBeforeEverySending)
{
    // The first sending gets a full count from another device and the second gets an answer from
    // UID with no count. Neither may end the wait, and the 6 heard first must not be reported.
    net->respond = [this](const Bytes &, int n) {
        if (n == 1)
            net->queue(answer(0x0BADBEEF, {0x51, 0x01, 0x06}));
        if (n == 2)
            net->queue(answer(UID, {0x51, 0x00}));
    };
    EXPECT_EQ(run([] { return app_learn(UID); }), 0);
    // All five sendings go out, which shows that no earlier answer was kept.
    EXPECT_EQ(net->requests.size(), 5u);
}

} // namespace
