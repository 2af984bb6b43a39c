// The one parser of vtctl's command lines. A command declares its options and how many words
// (arguments that are no options) it takes; ParseArguments checks a line against that and
// raises UsageError with the command's name in the text. Plain C++, so that the commands that
// need no Qt (sample, verify, repair) can be built without it.
//
// Options begin with "-"; one that takes a value has it as "--name VALUE" or "--name=VALUE".
// "--" ends the options, so a word may begin with "-" too.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::vtctl {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    std::string name;       // "--keep"
    std::string valueName;  // "YEARS"; empty for a switch
};

struct Syntax {
    std::vector<OptionSpec> options;
    std::size_t minWords = 0;
    std::size_t maxWords = 0;
    // Said after the command's name when the number of words is wrong: "takes exactly one FOLDER".
    std::string wordsText = "takes no arguments";
};

class Arguments {
public:
    bool Has(std::string_view option) const;
    // The value of the option's last occurrence; nothing when it was not given.
    std::optional<std::string> Value(std::string_view option) const;
    // The values of every occurrence, in the order given.
    std::vector<std::string> Values(std::string_view option) const;
    const std::vector<std::string>& words() const { return words_; }

private:
    friend Arguments ParseArguments(std::string_view, const Syntax&, const std::vector<std::string>&);
    std::vector<std::pair<std::string, std::string>> options_;  // name, value ("" for a switch)
    std::vector<std::string> words_;
};

Arguments ParseArguments(std::string_view command, const Syntax& syntax, const std::vector<std::string>& line);

}  // namespace vantrel::vtctl
