/*
 * Drives a PrinterModel with raw command bytes and checks what can be seen of it afterwards: reply
 * chunks, log lines, mode, stored values and counters. Small helpers build the frames, Join packs
 * several into one write, Feed cuts one into pieces, and Replies empties the reply queue so that
 * it can be compared as a whole. Each test makes its own model, so no mode, value or fault carries
 * over. Within a test the order matters: faults must be set before the writes they shape, and
 * set-values commands take effect only between mode-enter and mode-exit.
 */
#include "dorvel_sim/printer_model.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using dorvel::sim::Bytes;
using dorvel::sim::Faults;
using dorvel::sim::Mode;
using dorvel::sim::PrinterModel;

// The model takes these 11 bytes as one command: one log line and one count in
// PrinterControlCommands, although 1B 21 with an argument is also a command when it is sent alone.
const Bytes kPrinterControl20 = {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00};
// The two bytes after 1D 28 45 are a length, low byte first, that counts what follows them: here
// 3, for the function byte 01 and then 49 4E. With a larger length the model would go on waiting
// for the rest of the frame.
const Bytes kModeEnter = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
// Length 4: the function byte 02 and three more. Unlike mode-enter, this command gets no reply.
const Bytes kModeExit = {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54};
// The complete answer to mode-enter. Like a value reply it ends in 00, the byte that the
// garbledReply fault turns into 0D.
const Bytes kAck = {0x37, 0x20, 0x00};

Bytes RingCommand(uint8_t first, uint8_t second) { return {0x1B, 0x28, 0x41, 0x03, 0x00, 0x61, first, second}; }
Bytes Request(uint8_t setting) { return {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, setting}; }
// Builds one set-values frame from (setting, value) pairs, keeping their order and any repeated
// setting. It takes at most 21844 records: one more makes the length 65536, which no longer fits
// the two length bytes.
Bytes SetValues(const std::vector<std::pair<uint8_t, uint16_t>> &records) {
    // Three bytes a record (setting, value low, value high) plus the function byte 05: two records
    // give 7, sent as 07 00.
    const size_t length = 3 * records.size() + 1;
    Bytes bytes = {0x1D, 0x28, 0x45, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8), 0x05};
    for (const auto &record : records) {
        bytes.push_back(record.first);
        bytes.push_back(static_cast<uint8_t>(record.second & 0xFF));
        bytes.push_back(static_cast<uint8_t>(record.second >> 8));
    }
    return bytes;
}
Bytes Join(const std::vector<Bytes> &parts) {
    Bytes all;
    for (const Bytes &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Every queued reply chunk, in order.
std::vector<Bytes> Replies(PrinterModel &model) {
    // This empties the queue, so a second call returns only what was queued in between. Chunk
    // borders are kept, which is how the tests tell a split reply from a whole one.
    std::vector<Bytes> replies;
    Bytes chunk;
    while (model.TakeReply(chunk)) {
        replies.push_back(chunk);
    }
    return replies;
}

// Feeds bytes in pieces of `piece` bytes (0: all in one write).
void Feed(PrinterModel &model, const Bytes &bytes, size_t piece) {
    if (piece == 0) {
        model.Write(bytes);
        return;
    }
    for (size_t at = 0; at < bytes.size(); at += piece) {
        // The last piece may be shorter: 8 bytes in pieces of 3 go out as 3, 3 and 2.
        const size_t n = std::min(piece, bytes.size() - at);
        model.Write(bytes.data() + at, n);
    }
}

// --- each command alone, whole or split over several writes ------------------

struct CommandCase {
    // Becomes part of the generated test name, so it may hold only letters, digits and underscores
    // and must differ from the other cases.
    const char *name;
    Bytes bytes;
    std::vector<Bytes> replies;
    std::string log;
    // The mode once the command has been handled by a new model, which starts in Mode::Normal. The
    // ModeExit case therefore shows that leaving a mode never entered is harmless and still
    // logged.
    Mode modeAfter;
};

std::vector<CommandCase> CommandCases() {
    return {
        {"PrinterControl20", kPrinterControl20, {}, "printer-control 20 (standard mode, reset layout and font)",
         Mode::Normal},
        {"Ring", RingCommand(0x05, 0xFA), {}, "ring 05 FA", Mode::Normal},
        {"ModeEnter", kModeEnter, {kAck}, "mode-enter (setting mode)", Mode::Setting},
        {"ModeExit", kModeExit, {}, "mode-exit (normal mode)", Mode::Normal},
        {"ValueRequest", Request(119), {{0x37, 0x27, 0x31, 0x31, 0x39, 0x1F, 0x31, 0x00}}, "value request 119 -> 1",
         Mode::Normal},
        {"SetValuesOutsideSettingMode", SetValues({{119, 0x0102}}), {},
         "set-values ignored outside setting mode: 119=258", Mode::Normal},
    };
}

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of CommandCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.name; }

class EachCommand : public ::testing::TestWithParam<std::tuple<CommandCase, size_t>> {};

// Runs each command for each piece size. The results must not depend on where the writes were cut,
// so a command that arrives byte by byte still gives exactly one log line and the same replies.
TEST_P(EachCommand, IsRecognisedAndAnswered) {
    const CommandCase &command = std::get<0>(GetParam());
    PrinterModel model;
    Feed(model, command.bytes, std::get<1>(GetParam()));
    EXPECT_EQ(Replies(model), command.replies);
    EXPECT_EQ(model.Log(), std::vector<std::string>{command.log});
    EXPECT_EQ(model.mode(), command.modeAfter);
    // Both counts at zero mean that the command used up its bytes exactly: none was dropped as
    // unknown and none is left waiting for more.
    EXPECT_EQ(model.UnrecognisedBytes(), 0U);
    EXPECT_EQ(model.PendingInputBytes(), 0U);
}

// Six commands times three piece sizes make 18 tests. Size 1 cuts between all bytes, the two
// length bytes included; size 3 cuts at other places and leaves a shorter last piece.
INSTANTIATE_TEST_SUITE_P(Commands, EachCommand,
                         ::testing::Combine(::testing::ValuesIn(CommandCases()), ::testing::Values(0, 1, 3)),
                         [](const ::testing::TestParamInfo<EachCommand::ParamType> &param_info) {
                             // The piece size has to be in the name, or the three runs of one
                             // command would clash: ModeEnter_OneWrite, ModeEnter_Pieces1,
                             // ModeEnter_Pieces3.
                             const size_t piece = std::get<1>(param_info.param);
                             return std::string(std::get<0>(param_info.param).name) +
                                    (piece == 0 ? "_OneWrite" : "_Pieces" + std::to_string(piece));
                         });

TEST(PrinterModel, IncompleteCommandWaitsAndDoesNothing) {
    PrinterModel model;
    const Bytes enter = kModeEnter;
    model.Write(enter.data(), enter.size() - 1);
    EXPECT_EQ(model.PendingInputBytes(), enter.size() - 1);
    EXPECT_EQ(model.mode(), Mode::Normal);
    EXPECT_EQ(model.QueuedReplyChunks(), 0U);
    // The one missing byte completes the frame, and only now do the mode change and the reply
    // happen.
    model.Write(&enter.back(), 1);
    EXPECT_EQ(model.mode(), Mode::Setting);
    EXPECT_EQ(Replies(model), std::vector<Bytes>{kAck});
}

// The two length bytes may announce up to 65535 bytes: the model keeps them
// all, and no more, until the frame is whole, then drops an unknown one whole.
TEST(PrinterModel, LongestFrameIsBufferedWholeThenDroppedWhole) {
    PrinterModel model;
    // Length FF FF is 65535 and function 07 is one the model does not know. Resizing keeps these
    // six bytes and fills up with 41, for a frame of 5 + 65535 = 65540 bytes.
    Bytes frame = {0x1D, 0x28, 0x45, 0xFF, 0xFF, 0x07};
    frame.resize(5 + 65535, 0x41);
    model.Write(frame.data(), frame.size() - 1);
    EXPECT_EQ(model.PendingInputBytes(), 65539U);
    // An unknown function is not rejected early: nothing counts as unrecognised until the last
    // byte is in.
    EXPECT_EQ(model.UnrecognisedBytes(), 0U);
    // The end of the frame and a good command share one write, so this also checks that dropping
    // the frame stops exactly at its end and leaves the mode-enter intact.
    model.Write(Join({Bytes{frame.back()}, kModeEnter}));
    EXPECT_EQ(model.PendingInputBytes(), 0U);
    EXPECT_EQ(model.UnrecognisedBytes(), 65540U);
    EXPECT_EQ(model.mode(), Mode::Setting);
    EXPECT_EQ(Replies(model), std::vector<Bytes>{kAck});
}

// The most records one set-values command can hold (length 65533): every one
// is applied, in order, so the last record for a setting wins.
TEST(PrinterModel, LongestSetValuesAppliesEveryRecord) {
    PrinterModel model;
    std::vector<std::pair<uint8_t, uint16_t>> records;
    for (size_t i = 0; i < 21844; ++i) {
        records.emplace_back(static_cast<uint8_t>(i % 256), static_cast<uint16_t>(i));
    }
    const Bytes command = SetValues(records);
    // 3 * 21844 + 1 = 65533 = 0xFFFD, low byte first. This guards the test's own input, since a
    // length that wrapped would test something else.
    ASSERT_EQ(command[3], 0xFD);
    ASSERT_EQ(command[4], 0xFF);
    model.Write(Join({kModeEnter, command}));
    EXPECT_EQ(model.UnrecognisedBytes(), 0U);
    EXPECT_EQ(model.PendingInputBytes(), 0U);
    for (unsigned s = 0; s < 256; ++s) {
        // The indexes end at 21843, so settings 0 to 83 get one round more than the others:
        // setting 83 ends at 85 * 256 + 83 = 21843, setting 84 at 84 * 256 + 84 = 21588.
        const unsigned last = s < 84 ? 85 * 256 + s : 84 * 256 + s;  // 21844 = 85 * 256 + 84
        EXPECT_EQ(model.Value(static_cast<uint8_t>(s)), last) << s;
    }
}

TEST(PrinterModel, SeveralCommandsInOneWriteActInOrder) {
    PrinterModel model;
    // The second request comes after mode-exit and still reads 7, so values set in setting mode
    // outlive it. Of these eight commands only the mode-enter and the two requests are answered.
    model.Write(Join({kPrinterControl20, kModeEnter, SetValues({{119, 300}, {126, 7}}), Request(119), kModeExit,
                      Request(126), RingCommand(1, 2), kPrinterControl20}));
    const std::vector<Bytes> expected = {kAck,
                                         {0x37, 0x27, 0x31, 0x31, 0x39, 0x1F, 0x33, 0x30, 0x30, 0x00},
                                         {0x37, 0x27, 0x31, 0x32, 0x36, 0x1F, 0x37, 0x00}};
    EXPECT_EQ(Replies(model), expected);
    EXPECT_EQ(model.mode(), Mode::Normal);
    EXPECT_EQ(model.Rings(), std::vector<dorvel::sim::Ring>{(dorvel::sim::Ring{1, 2})});
    EXPECT_EQ(model.PrinterControlCommands(), 2U);
    const std::vector<std::string> log = {
        "printer-control 20 (standard mode, reset layout and font)",
        "mode-enter (setting mode)",
        "set-values 119=300 126=7",
        "value request 119 -> 300",
        "mode-exit (normal mode)",
        "value request 126 -> 7",
        "ring 01 02",
        "printer-control 20 (standard mode, reset layout and font)",
    };
    EXPECT_EQ(model.Log(), log);
}

// --- setting mode --------------------------------------------------------------

TEST(PrinterModel, SetValuesApplyOnlyInsideSettingMode) {
    PrinterModel model;
    model.Write(SetValues({{119, 500}, {120, 600}}));
    EXPECT_EQ(model.Value(119), 1);
    EXPECT_EQ(model.Value(120), 3);
    // Counts commands, not records: the two records above were refused as one command.
    EXPECT_EQ(model.IgnoredSetValues(), 1U);

    model.Write(kModeEnter);
    model.Write(SetValues({{119, 500}, {120, 600}}));
    EXPECT_EQ(model.Value(119), 500);
    EXPECT_EQ(model.Value(120), 600);
    model.Write(SetValues({{119, 501}}));  // setting mode lasts until mode-exit
    EXPECT_EQ(model.Value(119), 501);

    model.Write(kModeExit);
    model.Write(SetValues({{119, 9}}));
    EXPECT_EQ(model.Value(119), 501);
    EXPECT_EQ(model.IgnoredSetValues(), 2U);
    // A refused set-values command is still a known one, so its bytes do not count as
    // unrecognised.
    EXPECT_EQ(model.UnrecognisedBytes(), 0U);
}

TEST(PrinterModel, ValueRequestsAreAnsweredInBothModes) {
    PrinterModel model;
    model.Write(kModeEnter);
    // Removes the mode-enter's acknowledgement, so that the comparison below sees the value reply
    // alone.
    model.DiscardReplies();
    model.Write(Request(121));
    EXPECT_EQ(Replies(model), std::vector<Bytes>{(Bytes{0x37, 0x27, 0x31, 0x32, 0x31, 0x1F, 0x32, 0x00})});
    EXPECT_EQ(model.mode(), Mode::Setting);
}

TEST(PrinterModel, DefaultsAndReset) {
    PrinterModel model;
    const uint16_t buzzer[8] = {1, 3, 2, 5, 1, 0, 4, 10};
    for (int s = 0; s < 256; ++s) {
        // Settings 119 to 126 have defaults of their own, for example 121 gives buzzer[2] = 2; the
        // other settings start at 0.
        const uint16_t expected = (s >= 119 && s <= 126) ? buzzer[s - 119] : 0;
        EXPECT_EQ(model.Value(static_cast<uint8_t>(s)), expected) << "setting " << s;
        EXPECT_EQ(PrinterModel::DefaultValue(static_cast<uint8_t>(s)), expected);
    }
    // Unlike the set-values command, SetValue works in normal mode as well.
    model.SetValue(119, 77);
    model.SetValue(3, 4);
    dorvel::sim::Values all = model.AllValues();
    EXPECT_EQ(all[119], 77);
    EXPECT_EQ(all[3], 4);
    all[200] = 65535;
    model.SetAllValues(all);
    EXPECT_EQ(model.Value(200), 65535);
    // Goes back to the defaults rather than to zero: 119 returns to 1, while 200 returns to 0
    // because that is its default.
    model.ResetValues();
    EXPECT_EQ(model.Value(119), 1);
    EXPECT_EQ(model.Value(200), 0);
}

// --- value replies, byte by byte ---------------------------------------------------

struct ReplyCase {
    uint8_t setting;
    uint16_t value;
    // Layout: 37 27, the setting in decimal digits, 1F, the value in decimal digits, 00. There is
    // no padding, so the length varies: setting 8 with value 1234 gives 38, 1F, 31 32 33 34
    // between the prefix and the 00.
    Bytes reply;
};

void PrintTo(const ReplyCase &c, std::ostream *os) { *os << "setting " << int(c.setting) << " value " << c.value; }

class ValueReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ValueReply, IsByteExact) {
    PrinterModel model;
    model.SetValue(GetParam().setting, GetParam().value);
    model.Write(Request(GetParam().setting));
    EXPECT_EQ(Replies(model), std::vector<Bytes>{GetParam().reply});
}

// The cases cover one to three digits for the setting and one to five for the value, with both
// ends of each range. Zero is sent as the single digit 30, not as an empty field.
INSTANTIATE_TEST_SUITE_P(
    Replies, ValueReply,
    ::testing::Values(ReplyCase{119, 3, {0x37, 0x27, 0x31, 0x31, 0x39, 0x1F, 0x33, 0x00}},
                      ReplyCase{126, 10, {0x37, 0x27, 0x31, 0x32, 0x36, 0x1F, 0x31, 0x30, 0x00}},
                      ReplyCase{0, 0, {0x37, 0x27, 0x30, 0x1F, 0x30, 0x00}},
                      ReplyCase{8, 1234, {0x37, 0x27, 0x38, 0x1F, 0x31, 0x32, 0x33, 0x34, 0x00}},
                      ReplyCase{255, 65535, {0x37, 0x27, 0x32, 0x35, 0x35, 0x1F, 0x36, 0x35, 0x35, 0x33, 0x35, 0x00}}));

// --- bytes the printer does not know -------------------------------------------------

struct GarbageCase {
    const char *name;
    Bytes bytes;
    // Equals the size of `bytes` in each case: a frame with a wrong content is dropped whole, with
    // its header and length bytes.
    uint64_t unrecognised;
};

void PrintTo(const GarbageCase &c, std::ostream *os) { *os << c.name; }

class Garbage : public ::testing::TestWithParam<GarbageCase> {};

// The garbage and a good mode-enter go in as one write. If the model dropped too many bytes the
// mode would not change, and if it dropped too few the count would be short.
TEST_P(Garbage, IsCountedAndTheNextCommandStillUnderstood) {
    PrinterModel model;
    model.Write(Join({GetParam().bytes, kModeEnter}));
    EXPECT_EQ(model.UnrecognisedBytes(), GetParam().unrecognised);
    EXPECT_EQ(model.mode(), Mode::Setting);
    EXPECT_EQ(Replies(model), std::vector<Bytes>{kAck});
    // The dropped bytes are one run: one line, logged when the command ends it.
    EXPECT_EQ(model.Log(), (std::vector<std::string>{"unrecognised " + std::to_string(GetParam().unrecognised) +
                                                         " byte(s): " + dorvel::sim::HexBytes(GetParam().bytes),
                                                     "mode-enter (setting mode)"}));
}

// The framed cases have a valid length but a content that does not fit. SetValuesWithBrokenRecord
// has length 3, the function byte and two more, where a record needs three; EmptyFrame has length
// 0 and so not even a function byte.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Garbage,
    ::testing::Values(GarbageCase{"Letters", {0x41, 0x42, 0x43}, 3},
                      GarbageCase{"BrokenPrinterControl", {0x1B, 0x53, 0x41}, 3},
                      GarbageCase{"UnknownFunction", {0x1D, 0x28, 0x45, 0x02, 0x00, 0x07, 0x77}, 7},
                      GarbageCase{"ModeEnterWithWrongLetters", {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4F}, 8},
                      GarbageCase{"SetValuesWithBrokenRecord", {0x1D, 0x28, 0x45, 0x03, 0x00, 0x05, 0x77, 0x01}, 8},
                      GarbageCase{"EmptyFrame", {0x1D, 0x28, 0x45, 0x00, 0x00}, 5},
                      GarbageCase{"RingWithOtherFunction", {0x1B, 0x28, 0x41, 0x03, 0x00, 0x62, 0x01, 0x02}, 8},
                      GarbageCase{"StrayTerminators", {0x00, 0x00}, 2}),
    [](const ::testing::TestParamInfo<GarbageCase> &param_info) { return std::string(param_info.param.name); });

TEST(PrinterModel, ARunOfUnrecognisedBytesSpansWritesAndShowsItsFirstBytes) {
    PrinterModel model;
    for (int i = 0; i < 1000; ++i) {
        // The byte changes from write to write (30 to 39, then again), so the sixteen 30s in the
        // log line below must come from the first write. The line shows only these and then "...",
        // however long the run is.
        model.Write(Bytes(1000, static_cast<uint8_t>(0x30 + i % 10)));
    }
    EXPECT_TRUE(model.Log().empty());  // the run is still open
    model.Write(Join({Bytes{0x1B}, Request(119)}));  // a lone 1B ends the run too: it cannot start a request
    EXPECT_EQ(model.UnrecognisedBytes(), 1000001U);
    EXPECT_EQ(model.Log(), (std::vector<std::string>{"unrecognised 1000001 byte(s): 30 30 30 30 30 30 30 30 30 30 30 "
                                                     "30 30 30 30 30 ...",
                                                     "value request 119 -> 1"}));
}

TEST(PrinterModel, EndConnectionDropsWhatWasMeantForTheHostAndKeepsTheState) {
    PrinterModel model;
    std::vector<std::string> lines;
    model.SetLogSink([&](const std::string &line) { lines.push_back(line); });
    // Leaves all three kinds of leftover behind: three queued replies (the acknowledgement and two
    // values), a run of two unknown bytes, and a frame that announces 65535 bytes but has brought
    // only one of them.
    model.Write(Join({kModeEnter, SetValues({{120, 9}}), Request(120), Request(121), Bytes{0x41, 0x42},
                      Bytes{0x1D, 0x28, 0x45, 0xFF, 0xFF, 0x06}}));
    ASSERT_EQ(model.QueuedReplyChunks(), 3U);
    // The result is the number of reply chunks thrown away.
    EXPECT_EQ(model.EndConnection(), 3U);
    EXPECT_EQ(model.QueuedReplyChunks(), 0U);
    EXPECT_EQ(model.PendingInputBytes(), 0U);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"unrecognised 2 byte(s): 41 42",
                                        "unfinished command dropped: 6 byte(s): 1D 28 45 FF FF 06"}));
    EXPECT_EQ(model.mode(), Mode::Setting);
    EXPECT_EQ(model.Value(120), 9);
    EXPECT_EQ(model.EndConnection(), 0U);  // nothing left: no more lines
    // Four commands were logged, then the two lines for the leftovers; the second EndConnection
    // added none.
    EXPECT_EQ(lines.size(), 6U);
    // Had the unfinished frame stayed in the buffer, these bytes would have been taken as part of
    // its content and never answered.
    model.Write(Request(120));
    EXPECT_EQ(Replies(model), (std::vector<Bytes>{{0x37, 0x27, 0x31, 0x32, 0x30, 0x1F, 0x39, 0x00}}));
}

TEST(PrinterModel, ShortPrinterControlCommandsAreKnown) {
    PrinterModel model;
    // Three commands back to back, of 3, 3 and 2 bytes, each counted on its own.
    model.Write(Bytes{0x1B, 0x4D, 0x30, 0x1B, 0x21, 0x01, 0x1C, 0x2E});
    EXPECT_EQ(model.PrinterControlCommands(), 3U);
    EXPECT_EQ(model.UnrecognisedBytes(), 0U);
}

// --- faults that act on replies ------------------------------------------------------

struct ReplyFaultCase {
    const char *name;
    Faults faults;
    Bytes command;
    std::vector<Bytes> replies;
};

// Starts from default faults and lets `set` change some, so that a case can be written as one
// expression. The parameter is a plain function pointer: a lambda passed here must not capture
// anything.
Faults With(void (*set)(Faults &)) {
    Faults faults;
    set(faults);
    return faults;
}

void PrintTo(const ReplyFaultCase &c, std::ostream *os) { *os << c.name; }

class ReplyFault : public ::testing::TestWithParam<ReplyFaultCase> {};

TEST_P(ReplyFault, ShapesTheReply) {
    PrinterModel model;
    // Differs from the default 3, so a reply about the neighbouring setting can be seen to carry
    // that setting's stored value: a request for 119 comes back as 120 with 42.
    model.SetValue(120, 42);
    model.SetFaults(GetParam().faults);
    model.Write(GetParam().command);
    EXPECT_EQ(Replies(model), GetParam().replies);
}

// A split needs bytes on both sides: cutting the 3-byte acknowledgement at 1 gives two chunks, at
// 3 it stays whole with no empty chunk after it. The other setting is the next one up, and 255
// goes round to 0.
INSTANTIATE_TEST_SUITE_P(
    Faults, ReplyFault,
    ::testing::Values(
        ReplyFaultCase{"NoReplyToRequest", With([](Faults &f) { f.noReply = true; }), Request(119), {}},
        ReplyFaultCase{"NoReplyToModeEnter", With([](Faults &f) { f.noReply = true; }), kModeEnter, {}},
        ReplyFaultCase{"SplitRequestReply",
                       With([](Faults &f) { f.splitReplyAt = 2; }),
                       Request(119),
                       {{0x37, 0x27}, {0x31, 0x31, 0x39, 0x1F, 0x31, 0x00}}},
        ReplyFaultCase{"SplitAck", With([](Faults &f) { f.splitReplyAt = 1; }), kModeEnter, {{0x37}, {0x20, 0x00}}},
        ReplyFaultCase{"SplitBeyondTheReplyLeavesItWhole", With([](Faults &f) { f.splitReplyAt = 3; }), kModeEnter,
                       {kAck}},
        ReplyFaultCase{"OtherSetting",
                       With([](Faults &f) { f.replyOtherSetting = true; }),
                       Request(119),
                       {{0x37, 0x27, 0x31, 0x32, 0x30, 0x1F, 0x34, 0x32, 0x00}}},
        ReplyFaultCase{"OtherSettingWrapsAt255",
                       With([](Faults &f) { f.replyOtherSetting = true; }),
                       Request(255),
                       {{0x37, 0x27, 0x30, 0x1F, 0x30, 0x00}}},
        ReplyFaultCase{"GarbledRequestReply",
                       With([](Faults &f) { f.garbledReply = true; }),
                       Request(119),
                       {{0x37, 0x27, 0x31, 0x31, 0x39, 0x1F, 0x31, 0x0D}}},
        ReplyFaultCase{"GarbledAck", With([](Faults &f) { f.garbledReply = true; }), kModeEnter,
                       {{0x37, 0x20, 0x0D}}},
        // faultySetting: only the value replies for that setting are faulty.
        ReplyFaultCase{"NoReplyForOneSettingOnly",
                       With([](Faults &f) {
                           f.noReply = true;
                           // Only the reply for 121 is missing; 119, 120 and 122 are answered as
                           // usual and in order.
                           f.faultySetting = 121;
                       }),
                       Join({Request(119), Request(120), Request(121), Request(122)}),
                       {{0x37, 0x27, 0x31, 0x31, 0x39, 0x1F, 0x31, 0x00},
                        {0x37, 0x27, 0x31, 0x32, 0x30, 0x1F, 0x34, 0x32, 0x00},
                        {0x37, 0x27, 0x31, 0x32, 0x32, 0x1F, 0x35, 0x00}}},
        ReplyFaultCase{"OtherSettingForOneSettingOnly",
                       With([](Faults &f) {
                           f.replyOtherSetting = true;
                           // The fault goes by the setting asked for, not the one in the reply:
                           // the request for 120 is answered as 121 with its default 2.
                           f.faultySetting = 120;
                       }),
                       Join({Request(119), Request(120), Request(126)}),
                       {{0x37, 0x27, 0x31, 0x31, 0x39, 0x1F, 0x31, 0x00},
                        {0x37, 0x27, 0x31, 0x32, 0x31, 0x1F, 0x32, 0x00},
                        {0x37, 0x27, 0x31, 0x32, 0x36, 0x1F, 0x31, 0x30, 0x00}}},
        ReplyFaultCase{"GarbledForOneSettingOnly",
                       With([](Faults &f) {
                           f.garbledReply = true;
                           // Naming a setting also spares the acknowledgement, which belongs to no
                           // setting and so still ends in 00.
                           f.faultySetting = 119;
                       }),
                       Join({kModeEnter, Request(119), Request(120)}),
                       {kAck,
                        {0x37, 0x27, 0x31, 0x31, 0x39, 0x1F, 0x31, 0x0D},
                        {0x37, 0x27, 0x31, 0x32, 0x30, 0x1F, 0x34, 0x32, 0x00}}},
        ReplyFaultCase{"NoReplyForOneSettingLeavesTheModeEnterAnswered",
                       With([](Faults &f) {
                           f.noReply = true;
                           // 0 stands for setting 0 here, not for "no restriction": otherwise the
                           // acknowledgement would be missing, as it is in NoReplyToModeEnter.
                           f.faultySetting = 0;
                       }),
                       kModeEnter,
                       {kAck}}),
    [](const ::testing::TestParamInfo<ReplyFaultCase> &param_info) { return std::string(param_info.param.name); });

// The fault silences the answer but not the effect, so a host that hears nothing cannot conclude
// that the mode is unchanged.
TEST(PrinterModel, NoReplyStillActsOnTheCommand) {
    PrinterModel model;
    Faults faults;
    faults.noReply = true;
    model.SetFaults(faults);
    model.Write(kModeEnter);
    EXPECT_EQ(model.mode(), Mode::Setting);
}

TEST(PrinterModel, TakeReplyHonoursTheLimitAndKeepsTheRest) {
    PrinterModel model;
    model.Write(Join({Request(119), kModeEnter}));
    Bytes chunk;
    // The reply for 119 has 8 bytes: 3 are taken here and the other 5 stay at the front of the
    // queue for the next call.
    ASSERT_TRUE(model.TakeReply(chunk, 3));
    EXPECT_EQ(chunk, (Bytes{0x37, 0x27, 0x31}));
    ASSERT_TRUE(model.TakeReply(chunk, 128));
    EXPECT_EQ(chunk, (Bytes{0x31, 0x39, 0x1F, 0x31, 0x00}));  // the rest of that reply only
    ASSERT_TRUE(model.TakeReply(chunk, 128));
    EXPECT_EQ(chunk, kAck);
    EXPECT_FALSE(model.TakeReply(chunk, 128));
    // An empty queue also clears the caller's chunk, which held the acknowledgement until then.
    EXPECT_TRUE(chunk.empty());
}

TEST(PrinterModel, LogAndRingsKeepTheMostRecentEntries) {
    PrinterModel model;
    const size_t kept = PrinterModel::kKeptEntries;
    std::vector<std::string> lines;
    model.SetLogSink([&](const std::string &line) { lines.push_back(line); });
    for (size_t i = 0; i < kept + 3; ++i) {
        // The index is spread over the two ring bytes, low byte first, so that each entry can be
        // told apart. The literals below rely on kKeptEntries being 10000: the first three entries
        // are gone and the last index is 10002.
        model.Write(RingCommand(static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)));
    }
    EXPECT_EQ(lines.size(), kept + 3);  // the sink still sees every line
    const std::vector<std::string> log = model.Log();
    ASSERT_EQ(log.size(), kept);
    EXPECT_EQ(log.front(), "ring 03 00");
    EXPECT_EQ(log.back(), "ring 12 27");  // 10002 = 0x2712
    const std::vector<dorvel::sim::Ring> rings = model.Rings();
    ASSERT_EQ(rings.size(), kept);
    EXPECT_EQ(rings.front(), (dorvel::sim::Ring{0x03, 0x00}));
    EXPECT_EQ(rings.back(), (dorvel::sim::Ring{0x12, 0x27}));
}

TEST(PrinterModel, KeptEntriesBoundTheLogAndTheRingsAndZeroKeepsNone) {
    PrinterModel model;
    std::vector<std::string> lines;
    model.SetLogSink([&](const std::string &line) { lines.push_back(line); });
    model.Write(Join({RingCommand(1, 2), Request(119), RingCommand(3, 4)}));
    model.SetKeptEntries(2);  // the oldest go
    EXPECT_EQ(model.Log(), (std::vector<std::string>{"value request 119 -> 1", "ring 03 04"}));
    // The log and the rings are bounded separately: the first ring's log line has gone, but the
    // ring stays because only two rings exist.
    EXPECT_EQ(model.Rings(), (std::vector<dorvel::sim::Ring>{{1, 2}, {3, 4}}));
    // Two new log lines push both older ones out, while the single new ring pushes out only the
    // oldest ring.
    model.Write(Join({RingCommand(5, 6), kModeEnter}));
    EXPECT_EQ(model.Log(), (std::vector<std::string>{"ring 05 06", "mode-enter (setting mode)"}));
    EXPECT_EQ(model.Rings(), (std::vector<dorvel::sim::Ring>{{3, 4}, {5, 6}}));

    model.SetKeptEntries(0);
    model.Write(Join({RingCommand(7, 8), Bytes{0x41}, Request(120)}));
    EXPECT_TRUE(model.Log().empty());
    EXPECT_TRUE(model.Rings().empty());
    // The sink sees every line all the same, and the counts and replies are
    // the model's as ever.
    EXPECT_EQ(lines, (std::vector<std::string>{"ring 01 02", "value request 119 -> 1", "ring 03 04", "ring 05 06",
                                               "mode-enter (setting mode)", "ring 07 08", "unrecognised 1 byte(s): 41",
                                               "value request 120 -> 3"}));
    EXPECT_EQ(model.UnrecognisedBytes(), 1U);
    // Replies are not kept entries, so neither the limit of 2 nor that of 0 has removed any of
    // those queued since the start.
    EXPECT_EQ(Replies(model), (std::vector<Bytes>{{0x37, 0x27, 0x31, 0x31, 0x39, 0x1F, 0x31, 0x00},
                                                  kAck,
                                                  {0x37, 0x27, 0x31, 0x32, 0x30, 0x1F, 0x33, 0x00}}));
}

// A queue that is taken from while it grows, never empty between: the
// replies still come one each, in order, and a leaving host drops the rest.
TEST(PrinterModel, RepliesComeInOrderWhileTheQueueNeverEmpties) {
    PrinterModel model;
    auto requests = [](unsigned from, unsigned count) {
        Bytes bytes;
        for (unsigned i = from; i < from + count; ++i) {
            // The setting goes round at 256, so request 299 asks for setting 43.
            const Bytes request = Request(static_cast<uint8_t>(i % 256));
            bytes.insert(bytes.end(), request.begin(), request.end());
        }
        return bytes;
    };
    auto reply = [](unsigned i) {
        const uint8_t setting = static_cast<uint8_t>(i % 256);
        const std::string text = "\x37\x27" + std::to_string(setting) + "\x1F" +
                                 std::to_string(PrinterModel::DefaultValue(setting));
        Bytes bytes(text.begin(), text.end());
        // Added by hand because a 00 inside a string literal would end it when it is joined to a
        // std::string.
        bytes.push_back(0x00);
        return bytes;
    };
    unsigned taken = 0;
    Bytes chunk;
    model.Write(requests(0, 200));
    for (; taken < 150; ++taken) {
        ASSERT_TRUE(model.TakeReply(chunk));
        ASSERT_EQ(chunk, reply(taken)) << "reply " << taken;
    }
    model.Write(requests(200, 100));
    // 200 queued, 150 taken, 100 more queued: 150 are left. After the next loop has taken 100 of
    // them, EndConnection finds 50.
    EXPECT_EQ(model.QueuedReplyChunks(), 150U);
    for (; taken < 250; ++taken) {
        ASSERT_TRUE(model.TakeReply(chunk));
        ASSERT_EQ(chunk, reply(taken)) << "reply " << taken;
    }
    EXPECT_EQ(model.EndConnection(), 50U);
    EXPECT_FALSE(model.TakeReply(chunk));
}

TEST(PrinterModel, LogSinkGetsEachLineAndMayCallTheModel) {
    PrinterModel model;
    std::vector<std::string> lines;
    model.SetLogSink([&](const std::string &line) {
        // Reading the mode from inside the sink shows when it runs: even the mode-enter line
        // reports normal, because the lines are handed over after the whole write, mode-exit
        // included, has been acted on.
        lines.push_back(line + " / mode " + (model.mode() == Mode::Setting ? "setting" : "normal"));
    });
    model.Write(Join({kModeEnter, Bytes{0x41}, kModeExit}));
    const std::vector<std::string> expected = {"mode-enter (setting mode) / mode normal",
                                               "unrecognised 1 byte(s): 41 / mode normal",
                                               "mode-exit (normal mode) / mode normal"};
    EXPECT_EQ(lines, expected);
}

}  // namespace

// Both faults act on set-values commands sent in setting mode, and each gets its own model so that
// they cannot mix.
TEST(PrinterModel, WriteFaultsKeepOrClampTheValues) {
    PrinterModel ignoring;
    ignoring.SetFaults(With([](Faults &f) { f.ignoreWrites = true; }));
    ignoring.Write(kModeEnter);
    ignoring.Write(SetValues({{119, 500}, {120, 600}}));
    EXPECT_EQ(ignoring.Value(119), 1);
    EXPECT_EQ(ignoring.Value(120), 3);
    EXPECT_EQ(ignoring.IgnoredSetValues(), 0U);  // understood in setting mode, just not applied

    PrinterModel clamping;
    clamping.SetFaults(With([](Faults &f) { f.clampWritesMax = 550; }));
    clamping.Write(kModeEnter);
    // One value below the limit, one above and one equal to it: 500 and 550 are stored as sent,
    // 600 is lowered to 550 rather than refused.
    clamping.Write(SetValues({{119, 500}, {120, 600}, {121, 550}}));
    EXPECT_EQ(clamping.Value(119), 500);
    EXPECT_EQ(clamping.Value(120), 550);
    EXPECT_EQ(clamping.Value(121), 550);
}

