// The command-line parser every vtctl command goes through.
#include "tools/vtctl/Arguments.h"

#include <gtest/gtest.h>

namespace vantrel::vtctl {
namespace {

// Runs made-up command lines through ParseArguments and checks the words, the option values and
// the exact error texts. In this grammar --keep names a value and so needs one, --replace has an
// empty value name and refuses one, and one or two words must remain. Parse supplies the command
// name "demo" that the expected messages start with.
const Syntax kSyntax{{{"--keep", "YEARS"}, {"--replace", ""}}, 1, 2, "takes one or two NAMEs"};

Arguments Parse(std::vector<std::string> line) { return ParseArguments("demo", kSyntax, line); }

TEST(Arguments, TakesOptionsInEitherFormAndWordsInOrder) {
    const Arguments parsed = Parse({"a", "--keep", "3", "--replace", "b"});
    EXPECT_EQ(parsed.words(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(parsed.Value("--keep"), "3");
    EXPECT_TRUE(parsed.Has("--replace"));
    EXPECT_FALSE(Parse({"a"}).Has("--replace"));
    EXPECT_EQ(Parse({"--keep=5", "a", "--keep", "7"}).Value("--keep"), "7") << "the last occurrence counts";
    EXPECT_EQ(Parse({"--keep=", "a"}).Value("--keep"), "");
}

TEST(Arguments, DoubleDashEndsTheOptions) {
    // Behind "--" even the declared --keep is a plain word, and the two words still fit the
    // maximum of 2.
    const Arguments parsed = Parse({"--", "--keep", "-"});
    EXPECT_EQ(parsed.words(), (std::vector<std::string>{"--keep", "-"}));
    EXPECT_FALSE(parsed.Has("--keep"));
}

TEST(Arguments, BadLinesRaiseWithTheCommandsName) {
    const struct {
        std::vector<std::string> line;
        const char* message;
    } cases[] = {
        {{"a", "--kept", "1"}, "demo: unknown option --kept"},
        {{"a", "-k"}, "demo: unknown option -k"},
        {{"a", "--keep"}, "demo: --keep needs YEARS"},
        {{"a", "--replace=yes"}, "demo: --replace takes no value"},
        {{}, "demo takes one or two NAMEs (see vtctl demo --help)"},
        {{"a", "b", "c"}, "demo takes one or two NAMEs (see vtctl demo --help)"},
    };
    // The last two lines break the word count: none is below 1, three are above 2. A line that
    // parses without an error is reported by ADD_FAILURE.
    for (const auto& c : cases) {
        try {
            Parse(c.line);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const UsageError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace vantrel::vtctl
