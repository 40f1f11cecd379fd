/*
 * Checks the in-process port on its own, without the library: a test calls the functions in
 * PortApi, mostly through Driver, and compares the results with the state of the PrinterModel
 * behind them. Commands go in through the port's Send or straight into the model with Write, and
 * replies come out through Receive, piece by piece. Faults set on the model steer how the port
 * behaves. Waiting is added up in WaitedMs and really slept only when realTime is set. A port
 * occupies one of a limited number of slots until it is destroyed.
 */
#include "dorvel_sim/in_process_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

using dorvel::sim::Bytes;
using dorvel::sim::Faults;
using dorvel::sim::InProcessPort;
using dorvel::sim::PrinterModel;
using dorvel::kPortBusy;
using dorvel::kPortNothingYet;
using dorvel::kPortOk;
using dorvel::kPortUnusable;

const Bytes kModeEnter = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
const Bytes kRequest119 = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x77};
// Reads as the text 7'119, the separator 0x1F, the value 1 in decimal and a closing zero byte; 1
// is the model's initial value for 119.
const Bytes kReply119 = {0x37, 0x27, 0x31, 0x31, 0x39, 0x1F, 0x31, 0x00};

// Calls the port's functions as the library does.
struct Driver {
    PortApi *api;

    uint32_t Send(const Bytes &bytes, uint32_t *written) {
        *written = 0;
        return api->Send(bytes.data(), static_cast<uint32_t>(bytes.size()), written, -1);
    }
    // capacity may not exceed 128, the size of the local buffer. out is replaced by the count
    // bytes delivered, so it ends up empty when nothing came.
    uint32_t Receive(Bytes &out, uint32_t capacity = 128) {
        uint8_t buffer[128] = {};
        uint32_t count = 0;
        const uint32_t status = api->Receive(buffer, capacity, &count, -1);
        out.assign(buffer, buffer + count);
        return status;
    }
};

class InProcessPortTest : public ::testing::Test {
protected:
    void SetFaults(void (*set)(Faults &)) {
        Faults faults;
        set(faults);
        model.SetFaults(faults);
    }

    // The order matters: port is built on model and driver on port, and destruction runs the other
    // way round.
    PrinterModel model;
    InProcessPort port{model};
    Driver driver{port.api()};
};

TEST_F(InProcessPortTest, SendReachesTheModelAndReceiveDeliversOneReplyPerCall) {
    EXPECT_EQ(port.api()->Usable, 1U);
    EXPECT_EQ(port.api()->BeforeSend(), kPortOk);
    uint32_t written = 0;
    EXPECT_EQ(driver.Send(kRequest119, &written), kPortOk);
    EXPECT_EQ(written, kRequest119.size());
    EXPECT_EQ(driver.Send(kModeEnter, &written), kPortOk);
    Bytes reply;
    // The two replies, 8 and 3 bytes, would fit together in the 128-byte buffer; they still arrive
    // in separate calls.
    EXPECT_EQ(driver.Receive(reply), kPortOk);
    EXPECT_EQ(reply, kReply119);
    EXPECT_EQ(driver.Receive(reply), kPortOk);
    EXPECT_EQ(reply, (Bytes{0x37, 0x20, 0x00}));
    EXPECT_EQ(port.Calls(), 5U);
    EXPECT_EQ(port.SendCalls(), 2U);
    EXPECT_EQ(port.ReceiveCalls(), 2U);
    EXPECT_EQ(port.BeforeSendCalls(), 1U);
    EXPECT_EQ(port.WaitedMs(), 0U);
}

TEST_F(InProcessPortTest, ReceiveWithNothingQueuedWaitsOneStepAndSaysNothingYet) {
    Bytes reply;
    EXPECT_EQ(driver.Receive(reply), kPortNothingYet);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(port.WaitedMs(), 100U);
}

TEST_F(InProcessPortTest, ReceiveHonoursTheCapacity) {
    model.Write(kRequest119);
    Bytes reply;
    EXPECT_EQ(driver.Receive(reply, 5), kPortOk);
    EXPECT_EQ(reply, (Bytes{0x37, 0x27, 0x31, 0x31, 0x39}));
    // The three bytes that did not fit stay queued for this call.
    EXPECT_EQ(driver.Receive(reply), kPortOk);
    EXPECT_EQ(reply, (Bytes{0x1F, 0x31, 0x00}));
}

TEST_F(InProcessPortTest, SplitReplyTakesTwoReceiveCalls) {
    SetFaults([](Faults &f) { f.splitReplyAt = 3; });
    model.Write(kRequest119);
    Bytes first;
    Bytes second;
    EXPECT_EQ(driver.Receive(first), kPortOk);
    EXPECT_EQ(driver.Receive(second), kPortOk);
    EXPECT_EQ(first, (Bytes{0x37, 0x27, 0x31}));
    EXPECT_EQ(second, (Bytes{0x31, 0x39, 0x1F, 0x31, 0x00}));
}

TEST_F(InProcessPortTest, BusySendAcceptsNothingTheGivenNumberOfTimes) {
    SetFaults([](Faults &f) { f.busySends = 2; });
    uint32_t written = 99;
    EXPECT_EQ(driver.Send(kRequest119, &written), kPortBusy);
    EXPECT_EQ(written, 0U);
    EXPECT_EQ(driver.Send(kRequest119, &written), kPortBusy);
    EXPECT_EQ(written, 0U);
    // The model saw none of the refused bytes, and its busySends has counted down from 2 to 0 by
    // the end.
    EXPECT_EQ(model.Log().size(), 0U);
    EXPECT_EQ(driver.Send(kRequest119, &written), kPortOk);
    EXPECT_EQ(written, kRequest119.size());
    EXPECT_EQ(model.Log(), std::vector<std::string>{"value request 119 -> 1"});
    EXPECT_EQ(model.GetFaults().busySends, 0U);
}

TEST_F(InProcessPortTest, PartialWritesAcceptAtMostTheLimit) {
    SetFaults([](Faults &f) { f.maxWriteBytes = 3; });
    uint32_t written = 0;
    EXPECT_EQ(driver.Send(kRequest119, &written), kPortOk);
    EXPECT_EQ(written, 3U);
    EXPECT_EQ(model.PendingInputBytes(), 3U);
    // Four bytes remain of the seven, and the port again takes three of them; the single last byte
    // completes the command.
    const Bytes rest(kRequest119.begin() + 3, kRequest119.end());
    EXPECT_EQ(driver.Send(rest, &written), kPortOk);
    EXPECT_EQ(written, 3U);
    const Bytes last(kRequest119.end() - 1, kRequest119.end());
    EXPECT_EQ(driver.Send(last, &written), kPortOk);
    EXPECT_EQ(written, 1U);
    Bytes reply;
    EXPECT_EQ(driver.Receive(reply), kPortOk);
    EXPECT_EQ(reply, kReply119);
}

TEST_F(InProcessPortTest, PortStopsBeingUsableAfterTheGivenNumberOfCalls) {
    SetFaults([](Faults &f) { f.unusableAfterCalls = 2; });
    EXPECT_EQ(port.api()->BeforeSend(), kPortOk);
    EXPECT_EQ(port.api()->Usable, 1U);
    uint32_t written = 0;
    // The second call still succeeds; Usable drops to 0 once it is done.
    EXPECT_EQ(driver.Send(kRequest119, &written), kPortOk);
    EXPECT_EQ(port.api()->Usable, 0U);
    EXPECT_EQ(model.QueuedReplyChunks(), 1U);
    Bytes reply;
    EXPECT_EQ(driver.Receive(reply), kPortUnusable);  // a host that calls anyway moves nothing
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(model.QueuedReplyChunks(), 1U);
}

TEST_F(InProcessPortTest, ReplyDelayIsWaitedInStepsWithoutRealTime) {
    // Steps of 10 s against a 25 s delay: three calls that, really waited,
    // would take 25 s, a bound no loaded machine comes near without sleeping.
    dorvel::sim::InProcessPortOptions options;
    options.receiveWaitMs = 10000;
    InProcessPort slow(model, options);
    Driver slowDriver{slow.api()};
    SetFaults([](Faults &f) { f.replyDelayMs = 25000; });
    model.Write(kRequest119);
    Bytes reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(slowDriver.Receive(reply), kPortNothingYet);
    EXPECT_EQ(slowDriver.Receive(reply), kPortNothingYet);
    // Two steps of 10 s leave 5 s, and the third call waits just those, so the total is 25000 and
    // not 30000.
    EXPECT_EQ(slowDriver.Receive(reply), kPortOk);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reply, kReply119);
    EXPECT_EQ(slow.WaitedMs(), 25000U);
    EXPECT_LT(elapsed, std::chrono::milliseconds(25000));
    // The next reply waits its own delay.
    model.Write(kRequest119);
    EXPECT_EQ(slowDriver.Receive(reply), kPortNothingYet);
}

TEST_F(InProcessPortTest, ReplyDelayStartsAfreshForAReplyQueuedAfterADiscard) {
    SetFaults([](Faults &f) { f.replyDelayMs = 250; });
    model.Write(kRequest119);
    Bytes reply;
    EXPECT_EQ(driver.Receive(reply), kPortNothingYet);  // 100 of the 250 ms waited
    model.DiscardReplies();
    EXPECT_EQ(driver.Receive(reply), kPortNothingYet);  // nothing queued
    model.Write(kRequest119);
    EXPECT_EQ(driver.Receive(reply), kPortNothingYet);
    // If the 100 ms spent on the discarded reply still counted, this call would need just the
    // remaining 50 ms and deliver. With a fresh start the reply takes 100, 100 and 50.
    EXPECT_EQ(driver.Receive(reply), kPortNothingYet);
    EXPECT_EQ(driver.Receive(reply), kPortOk);
    EXPECT_EQ(reply, kReply119);
    EXPECT_EQ(port.WaitedMs(), 100U + 100U + 250U);
}

TEST(InProcessPortRealTime, ReplyDelayIsARealSleepWhenAskedFor) {
    PrinterModel model;
    Faults faults;
    // 40 ms is below the default step of 100, so one Receive call waits it out.
    faults.replyDelayMs = 40;
    model.SetFaults(faults);
    dorvel::sim::InProcessPortOptions options;
    options.realTime = true;
    InProcessPort port(model, options);
    model.Write(kRequest119);
    Driver driver{port.api()};
    Bytes reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(driver.Receive(reply), kPortOk);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    EXPECT_EQ(reply, kReply119);
}

// --- slots ------------------------------------------------------------------------

TEST(InProcessPortSlots, EveryPortHasItsOwnFunctionsAndModel) {
    const size_t freeBefore = InProcessPort::FreeSlots();
    ASSERT_GE(freeBefore, 2U);
    // Declared before ports, so the models outlive the ports built on them; unique_ptr keeps their
    // addresses fixed while the vector grows.
    std::vector<std::unique_ptr<PrinterModel>> models;
    std::vector<std::unique_ptr<InProcessPort>> ports;
    std::set<void *> sendFunctions;
    for (size_t i = 0; i < freeBefore; ++i) {
        models.push_back(std::make_unique<PrinterModel>());
        models.back()->SetValue(119, static_cast<uint16_t>(1000 + i));
        ports.push_back(std::make_unique<InProcessPort>(*models.back()));
        // BeforeSend() takes no argument, so a call to it can be tied to a port only by the
        // function's address. A set as large as the number of ports shows that no two share a
        // Send.
        sendFunctions.insert(reinterpret_cast<void *>(ports.back()->api()->Send));
    }
    EXPECT_EQ(sendFunctions.size(), freeBefore);
    EXPECT_EQ(InProcessPort::FreeSlots(), 0U);
    EXPECT_THROW(InProcessPort extra(*models.front()), std::runtime_error);

    for (size_t i = 0; i < ports.size(); ++i) {
        Driver driver{ports[i]->api()};
        uint32_t written = 0;
        ASSERT_EQ(driver.Send(kRequest119, &written), kPortOk);
        Bytes reply;
        ASSERT_EQ(driver.Receive(reply), kPortOk);
        const std::string text(reply.begin(), reply.end() - 1);
        // Port 1 must answer 1001: each model holds its own number, which would expose a call that
        // reached another port's model.
        EXPECT_EQ(text, "7'119\x1f" + std::to_string(1000 + i)) << "port " << i;
    }

    const size_t freedSlot = ports[1]->slot();
    ports[1].reset();
    EXPECT_EQ(InProcessPort::FreeSlots(), 1U);
    // Only one slot is free at this point, so the new port must get the one just given up.
    InProcessPort again(*models[1]);
    EXPECT_EQ(again.slot(), freedSlot);
    ports.clear();
    // again still holds its slot, hence one fewer than at the start.
    EXPECT_EQ(InProcessPort::FreeSlots(), freeBefore - 1);
}

}  // namespace
