// The code page comes from the environment's locale. Each case runs a probe program under a
// locale that it names, and for a Japanese one builds that locale first in a directory of its
// own (LOCPATH), so the test needs no locale installed on the machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace pondmark {

namespace {

struct Finished {
    int status { -1 };
    std::string output;
};

bool IsSetIn(const std::vector<std::string>& variables, std::string_view variable)
{
    const auto name = variable.substr(0, variable.find('=') + 1);
    return std::any_of(variables.begin(), variables.end(), [&](const std::string& v) { return v.starts_with(name); });
}

// Runs `argv` with the current environment minus the locale variables, plus `extra` (which
// replaces a variable of the same name), and collects its standard output until it ends.
Finished RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extra)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        if (!variable.starts_with("LC_") && !variable.starts_with("LANG=") && !variable.starts_with("LANGUAGE=")
            && !variable.starts_with("LOCPATH=") && !IsSetIn(extra, variable))
            environment.emplace_back(variable);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> args(argv);
    std::vector<char*> argp;
    for (auto& arg : args)
        argp.push_back(arg.data());
    argp.push_back(nullptr);

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    Finished finished;
    if (spawned != 0) {
        close(pipeEnds[0]);
        return finished;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0)
            finished.output.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    finished.status = status;
    return finished;
}

// A locale directory made for this test process alone, removed at the end.
class LocaleDirectory {
public:
    LocaleDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pondmark-locale-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~LocaleDirectory()
    {
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    LocaleDirectory(const LocaleDirectory&) = delete;
    LocaleDirectory& operator=(const LocaleDirectory&) = delete;

    // Builds the locale `name` from its sources; false when this machine cannot.
    bool Build(const std::string& input, const std::string& charmap, const std::string& name) const
    {
        if (m_path.empty())
            return false;
        (void)RunProgram({ "localedef", "-i", input, "-f", charmap, (m_path / name).string() }, {});
        return std::filesystem::exists(m_path / name / "LC_CTYPE");
    }
    [[nodiscard]] const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

struct LocaleCase {
    const char* name;
    const char* locale;          // LC_ALL for the probe
    const char* builtCharmap;    // for a locale that the test builds itself, else null
    const char* codePage;        // what the probe must report
    const char* captionBytes;    // the caption in that code page, in hex
};

void PrintTo(const LocaleCase& row, std::ostream* out)
{
    *out << row.name;
}

constexpr const char* Caption = "ｸﾘｯﾌﾟﾎﾞｰﾄﾞにIPをｺﾋﾟｰ(&C)";
constexpr const char* CaptionUtf8 = "efbdb8efbe98efbdafefbe8cefbe9fefbe8eefbe9eefbdb0efbe84efbe9ee381ab4950e38292efbdbaefbe8befbe9fefbdb028264329";

class LocaleCodePage : public ::testing::TestWithParam<LocaleCase> { };

TEST_P(LocaleCodePage, ComesFromTheEnvironment)
{
    const LocaleCase& row = GetParam();
    LocaleDirectory directory;
    std::vector<std::string> environment { std::string("LC_ALL=") + row.locale };
    if (row.builtCharmap) {
        if (!directory.Build("ja_JP", row.builtCharmap, row.locale))
            GTEST_SKIP() << "localedef cannot build " << row.locale << " here";
        environment.push_back("LOCPATH=" + directory.Path().string());
        // glibc's newlocale keeps a copy of LOCPATH that it never frees; that is not ours to
        // find, so the leak check is off for this probe (address sanitizer builds only).
        environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    }
    const Finished finished = RunProgram({ ANSI_TEXT_PROBE, Caption }, environment);
    ASSERT_TRUE(WIFEXITED(finished.status) && WEXITSTATUS(finished.status) == 0) << finished.status;
    EXPECT_EQ(finished.output, std::string(row.codePage) + "\n" + row.captionBytes + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocaleCodePage,
    ::testing::Values(LocaleCase { "CLocaleCountsAsUtf8", "C", nullptr, "UTF-8", CaptionUtf8 },
                      LocaleCase { "PosixLocaleCountsAsUtf8", "POSIX", nullptr, "UTF-8", CaptionUtf8 },
                      LocaleCase { "Utf8Locale", "C.UTF-8", nullptr, "UTF-8", CaptionUtf8 },
                      LocaleCase { "MissingLocaleCountsAsUtf8", "xx_NOWHERE.EUC-JP", nullptr, "UTF-8", CaptionUtf8 },
                      LocaleCase { "JapaneseEucLocale", "ja_JP.eucJP", "EUC-JP", "EUC-JP",
                                   "8eb88ed88eaf8ecc8edf8ece8ede8eb08ec48edea4cb4950a4f28eba8ecb8edf8eb028264329" },
                      LocaleCase { "JapaneseShiftJisLocale", "ja_JP.SJIS", "SHIFT_JIS", "SHIFT_JIS",
                                   "b8d8afccdfcedeb0c4de82c9495082f0bacbdfb028264329" }),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}

}  // namespace pondmark
