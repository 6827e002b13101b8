/*
 * Checks how message boxes reach the installed service and what is answered when there is none.
 * MsgBox passes its request to whichever service SetMessageBoxService installed last, and that
 * setting is shared by the whole program, so each test restores the previous one. The recorder
 * stands in for a real box, keeping the requests and answering OK.
 */
#include "platform/runtime/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace pondmark {

namespace {

using runtime::MessageBoxRequest;
using runtime::RecordingMessageBox;

// Installs a service for one test and puts back whatever was there before.
class InstalledRecorder : public ::testing::Test {
protected:
    void SetUp() override { m_previous = runtime::SetMessageBoxService(m_recorder); }
    void TearDown() override { runtime::SetMessageBoxService(m_previous); }

    std::shared_ptr<RecordingMessageBox> m_recorder { std::make_shared<RecordingMessageBox>() };

private:
    std::shared_ptr<runtime::MessageBoxService> m_previous;
};

TEST_F(InstalledRecorder, RecordsEveryFieldAndAnswersOk)
{
    const MessageBoxRequest request { u"接続が拒否されました", 16, u"Pondmark", u"help.hlp", 42 };
    EXPECT_EQ(runtime::MsgBox(request), runtime::vbOK);
    ASSERT_EQ(m_recorder->Requests().size(), 1u);
    EXPECT_EQ(m_recorder->Requests()[0], request);
}

// Each box carries its own number in helpContext, t * 50 + i, which runs from 0 to 199. A count
// alone would not notice one request recorded twice and another lost, but the seen table does.
TEST_F(InstalledRecorder, RecordsBoxesShownFromSeveralThreads)
{
    constexpr int PerThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < PerThread; ++i)
                (void)runtime::MsgBox(MessageBoxRequest { u"x", 0, u"Pondmark", u"", t * PerThread + i });
        });
    }
    ASSERT_TRUE(m_recorder->WaitForRequests(4 * PerThread, std::chrono::seconds(30)));
    for (auto& thread : threads)
        thread.join();
    std::vector<bool> seen(4 * PerThread);
    // at() throws for a number outside the table, so a damaged value fails the test instead of
    // writing out of bounds.
    for (const auto& request : m_recorder->Requests())
        seen.at(static_cast<std::size_t>(request.helpContext)) = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
}

// A box is modal: while it is up, another thread (or the box's own code) may install another
// service. The one showing must live until it is done.
class ReplacesItselfWhileShowing final : public runtime::MessageBoxService {
public:
    std::int32_t Show(const MessageBoxRequest&, std::stop_token) override
    {
        (void)runtime::SetMessageBoxService(nullptr);  // drops the installed reference to this
        // Reads a member after the installed reference is gone, so the object must still be alive
        // here.
        return m_answer;
    }

private:
    std::int32_t m_answer { 2 };
};

// The test keeps no reference of its own to the service. Only one held by MsgBox during the call
// can keep it alive until it has answered 2.
TEST(MessageBoxService, TheServiceShowingABoxOutlivesItsReplacement)
{
    auto previous = runtime::SetMessageBoxService(std::make_shared<ReplacesItselfWhileShowing>());
    EXPECT_EQ(runtime::MsgBox(MessageBoxRequest { u"text", 0, u"", u"", 0 }), 2);
    runtime::SetMessageBoxService(previous);
}

TEST(MessageBoxService, WithNoneInstalledNothingIsShownAndTheAnswerIsOk)
{
    auto previous = runtime::SetMessageBoxService(nullptr);
    EXPECT_EQ(runtime::MsgBox(MessageBoxRequest { u"text", 0, u"", u"", 0 }), runtime::vbOK);
    // Returns null because none was installed, and puts the earlier service back in the same call.
    EXPECT_EQ(runtime::SetMessageBoxService(previous), nullptr);
}

// After the second recorder is installed, a box must reach that one alone, while the first stays
// empty.
TEST(MessageBoxService, SettingReturnsThePreviousService)
{
    auto first = std::make_shared<RecordingMessageBox>();
    auto second = std::make_shared<RecordingMessageBox>();
    auto original = runtime::SetMessageBoxService(first);
    EXPECT_EQ(runtime::SetMessageBoxService(second), first);
    (void)runtime::MsgBox(MessageBoxRequest { u"to the second", 0, u"", u"", 0 });
    EXPECT_TRUE(first->Requests().empty());
    EXPECT_EQ(second->Requests().size(), 1u);
    runtime::SetMessageBoxService(original);
}

}

}  // namespace pondmark
