// Host texts that do not fit the buffers, that carry NUL characters, or that the ANSI code page
// cannot carry: each gives a clear error or the sentinel the component specifies, never a
// crash. Every text here leads only to loopback or to names the layer answers itself.

#include "socket/clsWinSock.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pondmark {

using namespace reliability;

namespace {

enum class Operation { Connect, Bind };

struct Row {
    const char* name;
    Operation operation;
    std::u16string host;
    std::int16_t error;  // 0: the operation succeeds
    const char16_t* text;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

const char16_t* const kNotFound = u"正式応答。ホストが見つかりません。";
const char16_t* const kNoBuffers = u"使用できるバッファ領域がありません。";
const char16_t* const kAddressNotAvailable = u"アドレスをローカル マシンから取得できません。";

std::u16string Long(std::size_t length, std::u16string_view domain)
{
    std::u16string name;
    // Labels of 60 characters, as a resolver would take them; the length is what matters.
    while (name.size() < length)
        name += std::u16string(60, u'a') + u".";
    return name + std::u16string(domain);
}

std::u16string WithNul(std::u16string_view before, std::u16string_view after)
{
    std::u16string text(before);
    text.push_back(u'\0');
    text += after;
    return text;
}

class BadInputTest : public testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        m_log.component = m_component.get();
        m_component->AddListener(&m_log);
        m_window.Own(*m_component);
    }
    void TearDown() override
    {
        m_component->RemoveListener(&m_log);
    }

    OwnerWindow m_window;
    PeerListener m_listener;
    runtime::Ref<clsWinSock> m_component = runtime::MakeRef<clsWinSock>();
    EventRecorder m_log;
};

TEST_P(BadInputTest, GivesAClearErrorOrItsSentinel)
{
    const Row& row = GetParam();
    if (row.operation == Operation::Connect) {
        m_component->Connect(row.host, m_listener.Port());
        ASSERT_TRUE(PumpUntil([&] {
            const auto state = m_component->State();
            return state != wskResolvingHost && state != wskConnecting;
        }));
    } else {
        m_component->Bind(0, row.host);
    }
    PumpPending();

    if (row.error == 0) {
        EXPECT_EQ(m_log.Count("Error"), 0u);
        EXPECT_NE(m_component->SocketHandle(), winsock::INVALID_SOCKET);
        return;
    }
    const auto errors = m_log.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, row.error);
    EXPECT_EQ(errors[0].description, row.text);
    EXPECT_EQ(errors[0].stateDuringEvent, wskError);
    EXPECT_EQ(m_component->State(), wskClosed);
    EXPECT_EQ(m_component->SocketHandle(), winsock::INVALID_SOCKET);
}

INSTANTIATE_TEST_SUITE_P(
    HostTexts, BadInputTest,
    testing::Values(
        // Lookups that the layer answers itself, with names far beyond any buffer.
        Row { "ConnectToAVeryLongUnknownName", Operation::Connect, Long(5000, u"invalid"), 11001, kNotFound },
        Row { "ConnectToANameWhoseEntryDoesNotFitTheBuffer", Operation::Connect, Long(1100, u"localhost"), 10055, kNoBuffers },
        Row { "ConnectToAnEntryThatJustFits", Operation::Connect, Long(700, u"localhost"), 0, nullptr },
        // The synchronous lookup has no such buffer; an unknown name is the all-ones sentinel,
        // which is no address of this computer: bind refuses it, as Winsock does.
        Row { "BindToAVeryLongUnknownName", Operation::Bind, Long(5000, u"invalid"), 10049, kAddressNotAvailable },
        Row { "BindToAVeryLongLoopbackName", Operation::Bind, Long(5000, u"localhost"), 0, nullptr },
        // A C interface sees a text up to its first NUL.
        Row { "ConnectToANameWithANul", Operation::Connect, WithNul(u"gone.invalid", u"127.0.0.1"), 11001, kNotFound },
        Row { "BindToANameWithANul", Operation::Bind, WithNul(u"gone.invalid", u"localhost"), 10049, kAddressNotAvailable },
        // Characters the code page cannot carry (a lone surrogate) become '?'.
        Row { "ConnectToANameTheCodePageCannotCarry", Operation::Connect, std::u16string(u"\xD800\xDFFF\xD83D.invalid"), 11001,
              kNotFound },
        Row { "BindToANameTheCodePageCannotCarry", Operation::Bind, std::u16string(u"\xDBFF.invalid"), 10049,
              kAddressNotAvailable }),
    [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

// Winsock's inet_addr on texts that are no addresses, however long.
TEST(InetAddrBadInput, AnythingThatIsNoAddressIsTheSentinel)
{
    for (const std::string& text : { std::string(100000, '1'), std::string(100000, '.'), "1.2.3.4." + std::string(70000, '0'),
                                     std::string("1.2.3.4") + std::string(5000, 'x'), std::string("\xFF\xFE\xFD") }) {
        EXPECT_EQ(winsock::inet_addr(text.c_str()), winsock::INADDR_NONE) << text.substr(0, 40);
    }
}

}

}  // namespace pondmark
