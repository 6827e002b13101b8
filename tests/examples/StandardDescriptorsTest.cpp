// Both programs started with standard descriptors closed (`<&-`, `>&-`, `2>&-`): they open
// /dev/null on them before anything else, so that none of their own descriptors is taken for
// standard input, output or error.

#include "tests/examples/ProgramSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <string>

namespace pondmark {

namespace exampletest {
namespace {

struct ClosedCase {
    const char* name;
    bool input;
    bool output;
    bool error;
};

class CatClosedDescriptorsTest : public testing::TestWithParam<ClosedCase> { };

TEST_P(CatClosedDescriptorsTest, AreOpenOnDevNullAndTheClientWorks)
{
    const ClosedCase& row = GetParam();
    PeerListener peer;
    ChildProcess::Setup setup;
    setup.input = row.input ? ChildProcess::Input::Closed : ChildProcess::Input::Pipe;
    setup.closeOutput = row.output;
    setup.closeError = row.error;
    ChildProcess cat(PONDMARK_CAT_PATH, { "127.0.0.1", std::to_string(peer.Port()) }, setup);
    Fd connection = peer.Accept();
    ASSERT_TRUE(connection.Valid());
    // Connected, so the program is well past its start.
    const std::array closed { row.input, row.output, row.error };
    for (int fd = 0; fd < 3; ++fd) {
        if (closed[static_cast<std::size_t>(fd)]) {
            EXPECT_EQ(cat.DescriptorTarget(fd), "/dev/null") << "descriptor " << fd;
        }
    }
    if (!row.input) {
        ASSERT_TRUE(WriteAll(cat.In().Get(), "typed"));
        cat.In().Reset();
    }
    // A closed input reads as an empty one: nothing but the end of stream reaches the peer.
    EXPECT_EQ(ReadToEnd(connection.Get()), row.input ? "" : "typed");
    ASSERT_TRUE(WriteAll(connection.Get(), "reply"));
    connection.Reset();
    EXPECT_EQ(cat.Wait(), 0);
    EXPECT_EQ(ReadToEnd(cat.Out().Get()), row.output ? "" : "reply");
}

INSTANTIATE_TEST_SUITE_P(Closed, CatClosedDescriptorsTest,
                         testing::Values(ClosedCase { "Input", true, false, false },
                                         ClosedCase { "Output", false, true, false },
                                         ClosedCase { "Error", false, false, true },
                                         ClosedCase { "All", true, true, true }),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(EchoClosedDescriptorsTest, InputAndErrorAreOpenOnDevNullAndTheServerServes)
{
    // Standard output stays a pipe: it is how the server tells its port.
    ChildProcess::Setup setup;
    setup.input = ChildProcess::Input::Closed;
    setup.closeError = true;
    ChildProcess echo(PONDMARK_ECHO_PATH, { "--bind", "127.0.0.1", "0" }, setup);
    const auto line = ReadLine(echo.Out().Get());
    constexpr std::string_view prefix = "listening on 127.0.0.1:";
    ASSERT_TRUE(line && line->starts_with(prefix));
    EXPECT_EQ(echo.DescriptorTarget(0), "/dev/null");
    EXPECT_EQ(echo.DescriptorTarget(2), "/dev/null");

    Fd client = ConnectPeer(static_cast<std::uint16_t>(std::stoul(line->substr(prefix.size()))));
    ASSERT_TRUE(client.Valid());
    ASSERT_TRUE(WriteAll(client.Get(), "echo"));
    EXPECT_EQ(ReadExactly(client.Get(), 4), "echo");
    echo.Signal(SIGTERM);
    EXPECT_EQ(echo.Wait(), 0);
}

}
}

}  // namespace pondmark
