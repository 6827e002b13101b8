// A block that SendData cannot send says so: given without a socket (before any connection,
// after DisConnect) it is refused with Error 10057, and nothing is queued; the caller keeps
// what it handed over, and the component's state is the one it had. Inside the component's
// own Error event a refused block is not reported again.

#include "socket/clsWinSock.h"

#include "tests/socket/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace pondmark {

using namespace sockettest;

namespace {

enum class When { BeforeAnyConnection, AfterDisConnect };

struct RefusalRow {
    const char* name;
    When when;
    bool text;  // a text, else a byte array handed over (moved)
    std::int32_t mode;
};

void PrintTo(const RefusalRow& row, std::ostream* out)
{
    *out << row.name;
}

constexpr RefusalRow kRows[] {
    { "TextBeforeAnyConnection_ThreadMode", When::BeforeAnyConnection, true, kThreadMode },
    { "TextBeforeAnyConnection_TimerMode", When::BeforeAnyConnection, true, kTimerMode },
    { "BytesAfterDisConnect_ThreadMode", When::AfterDisConnect, false, kThreadMode },
    { "BytesAfterDisConnect_TimerMode", When::AfterDisConnect, false, kTimerMode },
};

class RefusedBlockTest : public testing::TestWithParam<RefusalRow> {
protected:
    void SetUp() override
    {
        recorder.component = component.get();
        component->AddListener(&recorder);
        component->NonBlokingMode(GetParam().mode);
        window.Route(component);
    }
    void TearDown() override
    {
        component->RemoveListener(&recorder);
        window.Unroute(component);
    }

    OwnerWindow window;
    PeerListener listener;
    runtime::Ref<clsWinSock> component = runtime::MakeRef<clsWinSock>();
    EventRecorder recorder;
};

TEST_P(RefusedBlockTest, IsReportedAsNotConnectedAndNothingIsQueued)
{
    const RefusalRow& row = GetParam();
    Fd peer;
    if (row.when == When::AfterDisConnect) {
        component->Connect(u"127.0.0.1", listener.Port());
        ASSERT_TRUE(PumpUntil([&] { return recorder.Count("Connect") == 1; }));
        peer = listener.Accept();
        component->DisConnect();
    }
    const std::int32_t stateBefore = component->State();
    runtime::Variant block = row.text ? runtime::Variant::FromText(u"went nowhere") : BytesOf("went nowhere");
    if (row.text)
        component->SendData(block);
    else
        component->SendData(std::move(block));

    const auto errors = recorder.Errors();
    ASSERT_EQ(errors.size(), 1u) << "the block was dropped without a word";
    EXPECT_EQ(errors[0].number, 10057);
    EXPECT_EQ(errors[0].description, u"ソケットは接続されていません。");
    EXPECT_EQ(errors[0].stateDuringEvent, wskError);
    EXPECT_EQ(component->State(), stateBefore) << "a refused block changes nothing of the component";
    EXPECT_EQ(component->BytesQueued(), 0);
    // What was handed over is still the caller's.
    if (row.text) {
        EXPECT_NE(block.Text(), nullptr);
    } else {
        ASSERT_NE(block.Bytes(), nullptr);
        EXPECT_EQ(block.Bytes()->size(), 12u);
    }
    if (peer.Valid()) {
        const auto rest = ReadUntilTheEnd(peer.Get());
        EXPECT_TRUE(rest.ended);
        EXPECT_EQ(rest.bytes, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Situations, RefusedBlockTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<RefusalRow>& row) { return std::string(row.param.name); });

TEST(RefusedBlockInsideError, IsNotReportedAgainToTheHandlerThatGaveIt)
{
    OwnerWindow window;
    EventRecorder recorder;
    auto component = runtime::MakeRef<clsWinSock>();
    recorder.component = component.get();
    component->AddListener(&recorder);
    window.Own(*component);
    // A handler that answers every Error by sending: told of each refusal, it would be called
    // for ever.
    int calls = 0;
    recorder.onError = [&](std::int16_t, runtime::Boolean&, std::u16string&, std::u16string&, std::int32_t&) {
        ++calls;
        component->SendData(runtime::Variant::FromText(u"again"));
    };
    component->SendData(runtime::Variant::FromText(u"first"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(recorder.ErrorNumbers(), std::vector<std::int16_t> { 10057 });
    // Outside the event the next refusal is reported as the first was.
    recorder.onError = nullptr;
    component->SendData(runtime::Variant::FromText(u"later"));
    EXPECT_EQ(recorder.ErrorNumbers(), (std::vector<std::int16_t> { 10057, 10057 }));
    EXPECT_EQ(component->State(), wskClosed);
    component->RemoveListener(&recorder);
}

}

}  // namespace pondmark
