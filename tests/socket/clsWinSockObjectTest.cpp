/*
 * Covers what the component does without a peer: its starting values, when its properties take a
 * write, the text for each error code, and how an error is reported. The report tests need a real
 * failure, so m_holder occupies a port and m_component tries to bind to it. The error goes to the
 * listeners first, with arguments they may change, and what they leave there decides whether a
 * message box is asked for and what it says. A recording service takes the place of the real box,
 * so that the requests can be read back.
 */
#include "socket/clsWinSock.h"

#include "platform/runtime/MessageBox.h"
#include "socket/ErrorText_p.h"
#include "tests/socket/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <string>

namespace pondmark {

using namespace sockettest;

namespace {

TEST(clsWinSockObject, StartsClosedWithEmptyFields)
{
    const auto component = runtime::MakeRef<clsWinSock>();
    EXPECT_EQ(component->State(), wskClosed);
    EXPECT_EQ(component->SocketHandle(), -1);
    EXPECT_EQ(component->Protocol(), 0);
    EXPECT_EQ(component->NonBlokingMode(), 0);
    EXPECT_EQ(component->LocalPort(), 0);
    EXPECT_EQ(component->RemotePort(), 0);
    EXPECT_EQ(component->RemoteHost(), u"");
    EXPECT_EQ(component->RemoteHostIP(), u"");
    EXPECT_EQ(component->BytesReceived(), 0);
}

TEST(clsWinSockObject, PortsAndRemoteHostTakeAnyValue)
{
    const auto component = runtime::MakeRef<clsWinSock>();
    // Ports are stored as given, without a range check or a cut to 16 bits. A cut would turn 65616
    // (65536 + 80) into 80, 65536 into 0 and -1 into 65535.
    for (const std::int32_t port : { 0, -1, 65535, 65536, 65616, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max() }) {
        component->LocalPort(port);
        component->RemotePort(port);
        EXPECT_EQ(component->LocalPort(), port);
        EXPECT_EQ(component->RemotePort(), port);
    }
    component->RemoteHost(u"example.invalid");
    EXPECT_EQ(component->RemoteHost(), u"example.invalid");
}

TEST(clsWinSockObject, ProtocolAndModeChangeOnlyBetweenSockets)
{
    const auto component = runtime::MakeRef<clsWinSock>();
    // Port 0 lets the system pick a free port; what matters here is that the component now holds a
    // socket.
    component->Bind(0, u"127.0.0.1");
    ASSERT_NE(component->SocketHandle(), -1);

    // While the socket is there both writes are dropped, and the old values are read back.
    component->Protocol(5);
    component->NonBlokingMode(1);
    EXPECT_EQ(component->Protocol(), 0);
    EXPECT_EQ(component->NonBlokingMode(), 0);

    // DisConnect gives up the socket, after which the same two writes take effect.
    component->DisConnect();
    component->Protocol(5);
    component->NonBlokingMode(1);
    EXPECT_EQ(component->Protocol(), 5);
    EXPECT_EQ(component->NonBlokingMode(), 1);
}

// The texts are the component's own, character for character; 10004 and 10060 end in the
// half-width stop.
struct ErrorTextRow {
    std::int32_t code;
    std::u16string_view text;
};

class ErrorTextTable : public testing::TestWithParam<ErrorTextRow> { };

TEST_P(ErrorTextTable, GivesTheTextOfTheCode)
{
    EXPECT_EQ(detail::WinSockErrorText(GetParam().code), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Listed, ErrorTextTable,
    testing::Values(
        ErrorTextRow { 10004, u"処理がキャンセルされました｡" },
        ErrorTextRow { 10014, u"要求されたアドレスはブロードキャスト アドレスですが、フラグが設定されていません。" },
        ErrorTextRow { 10035, u"ソケットはブロック化処理を行いませんが、指定された処理はブロック化を行います。" },
        ErrorTextRow { 10043, u"指定したポートがサポートされていませ。" },
        ErrorTextRow { 10048, u"アドレスが使用中です。" },
        ErrorTextRow { 10053, u"タイムアウトその他の不具合で接続処理が中止されました。" },
        ErrorTextRow { 10058, u"ソケットは終了しています。" },
        ErrorTextRow { 10060, u"ソケットは終了しました｡" },
        ErrorTextRow { 10061, u"接続が強制的に拒絶されました。" },
        ErrorTextRow { 10093, u"まず WinsockInit を呼び出す必要があります。" },
        ErrorTextRow { 11001, u"正式応答。ホストが見つかりません。" },
        ErrorTextRow { 11004, u"名前は有効ですが、要求された型のデータ レコードがありません。" }));

// A code outside the table gives a general text with the number in decimal, sign included. 10044
// and 10059 lie in gaps between listed codes and 11005 just past the last one, so a lookup by
// range instead of by exact code would fail here.
INSTANTIATE_TEST_SUITE_P(Unlisted, ErrorTextTable,
    testing::Values(
        ErrorTextRow { 10044, u"未知のエラー: (10044)" },
        ErrorTextRow { 10059, u"未知のエラー: (10059)" },
        ErrorTextRow { 0, u"未知のエラー: (0)" },
        ErrorTextRow { -1, u"未知のエラー: (-1)" },
        ErrorTextRow { -32768, u"未知のエラー: (-32768)" },
        ErrorTextRow { 11005, u"未知のエラー: (11005)" }));

TEST(ErrorTextTable, EveryListedCodeHasItsOwnText)
{
    // Every code of the table is known, and no two share a text.
    constexpr std::array codes { 10004, 10014, 10035, 10036, 10037, 10038, 10040, 10043, 10048,
                                 10049, 10050, 10051, 10052, 10053, 10054, 10055, 10056, 10057,
                                 10058, 10060, 10061, 10093, 11001, 11002, 11003, 11004 };
    std::vector<std::u16string> texts;
    for (const auto code : codes) {
        const std::u16string text = detail::WinSockErrorText(code);
        // This beginning belongs to the general text, so finding it would mean that the code is
        // missing from the table.
        EXPECT_FALSE(text.starts_with(u"未知のエラー")) << code;
        EXPECT_TRUE(text.ends_with(u"。") || text.ends_with(u"｡")) << code;
        // The search comes before the push_back, so a text is compared with those of the earlier
        // codes and not with itself.
        EXPECT_EQ(std::find(texts.begin(), texts.end(), text), texts.end()) << code;
        texts.push_back(text);
    }
}

// The error report, shown through a real failure: binding a second socket to a port in use.
class ErrorReportTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The service is shared by the whole process, so the previous one is kept and put back in
        // TearDown.
        m_previous = runtime::SetMessageBoxService(m_boxes);
        m_holder->Bind(0, u"127.0.0.1");
        ASSERT_NE(m_holder->SocketHandle(), -1);
        // The holder was bound to port 0, so the number the system chose has to be asked from its
        // socket.
        m_port = BoundAddressOf(m_holder->SocketHandle()).port;
        // The recorder needs the component to note its State() while an event is being raised.
        m_recorder.component = m_component.get();
    }
    void TearDown() override
    {
        // This also runs after the test that never added the recorder, so RemoveListener has to
        // accept a listener it does not know.
        m_component->RemoveListener(&m_recorder);
        (void)runtime::SetMessageBoxService(m_previous);
    }
    // Fails with WSAEADDRINUSE, because m_holder keeps its socket on m_port for the whole test.
    void FailBind() { m_component->Bind(m_port, u"127.0.0.1"); }

    std::shared_ptr<runtime::RecordingMessageBox> m_boxes = std::make_shared<runtime::RecordingMessageBox>();
    std::shared_ptr<runtime::MessageBoxService> m_previous;
    runtime::Ref<clsWinSock> m_holder = runtime::MakeRef<clsWinSock>();
    runtime::Ref<clsWinSock> m_component = runtime::MakeRef<clsWinSock>();
    EventRecorder m_recorder;
    std::uint16_t m_port { 0 };
};

TEST_F(ErrorReportTest, WithoutAListenerShowsNothing)
{
    // With no listener nobody can set CancelDisplay to False, so the failure shows no box and can
    // be seen only from the missing socket.
    FailBind();
    EXPECT_TRUE(m_boxes->Requests().empty());
    EXPECT_EQ(m_component->SocketHandle(), -1);
    EXPECT_EQ(m_component->State(), wskClosed);
}

TEST_F(ErrorReportTest, RaisesErrorWithTheCodeAndItsTextWhileStateIsError)
{
    m_component->AddListener(&m_recorder);
    FailBind();
    const auto errors = m_recorder.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, winsock::WSAEADDRINUSE);
    EXPECT_EQ(errors[0].description, u"アドレスが使用中です。");
    // wskError is visible only while the event runs; once Bind has returned the state is wskClosed
    // again, as checked below.
    EXPECT_EQ(errors[0].stateDuringEvent, wskError);
    EXPECT_TRUE(m_boxes->Requests().empty()) << "CancelDisplay starts True";
    EXPECT_EQ(m_component->State(), wskClosed);
}

struct BoxRow {
    const char* name;
    std::u16string description;  // empty: leave as raised
    std::u16string source;
    // Becomes the style of the box: 48 here is 48 in the expected request.
    std::int32_t scode;
    runtime::MessageBoxRequest expected;
};

class ErrorReportBox : public ErrorReportTest, public testing::WithParamInterface<BoxRow> { };

TEST_P(ErrorReportBox, ShowsWhatTheListenersLeft)
{
    const BoxRow& row = GetParam();
    m_recorder.onError = [&row](std::int16_t, runtime::Boolean& CancelDisplay, std::u16string& Description, std::u16string& Source,
                                std::int32_t& Scode) {
        // Without this no box would be asked for, whatever the other arguments say.
        CancelDisplay = runtime::False;
        if (!row.description.empty())
            Description = row.description;
        if (!row.source.empty())
            Source = row.source;
        // Set in every row, unlike the two texts, so a row that wants no style of its own has to
        // carry 0.
        Scode = row.scode;
    };
    m_component->AddListener(&m_recorder);
    FailBind();
    const auto requests = m_boxes->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], row.expected);
}

// In the third row the empty description keeps the raised text, while "Server" becomes the caption
// and 48 the style. Where a row gives no source, the caption is "Pondmark".
INSTANTIATE_TEST_SUITE_P(Rows, ErrorReportBox,
    testing::Values(
        BoxRow { "Unchanged", u"", u"", 0, { u"アドレスが使用中です。", 0, u"Pondmark", u"", 0 } },
        BoxRow { "OwnText", u"port taken", u"", 0, { u"port taken", 0, u"Pondmark", u"", 0 } },
        BoxRow { "OwnCaptionAndStyle", u"", u"Server", 48, { u"アドレスが使用中です。", 48, u"Server", u"", 0 } }),
    [](const testing::TestParamInfo<BoxRow>& row) { return std::string(row.param.name); });

TEST_F(ErrorReportTest, SeveralListenersAllHearTheErrorAndAnyOneMayAskForTheBox)
{
    EventRecorder second;
    // Only this listener clears CancelDisplay; m_recorder leaves it as it is. The listeners share
    // one report, so two of them still lead to one box.
    second.onError = [](std::int16_t, runtime::Boolean& CancelDisplay, std::u16string&, std::u16string&, std::int32_t&) {
        CancelDisplay = runtime::False;
    };
    m_component->AddListener(&m_recorder);
    m_component->AddListener(&second);
    FailBind();
    // This recorder is local to the test and has to be taken off before it goes out of scope; its
    // log can still be read afterwards.
    m_component->RemoveListener(&second);
    EXPECT_EQ(m_recorder.Errors().size(), 1u);
    EXPECT_EQ(second.Errors().size(), 1u);
    EXPECT_EQ(m_boxes->Requests().size(), 1u);
}

}

}  // namespace pondmark
