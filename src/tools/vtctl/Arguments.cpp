/*
 * Splits a command line into options and words in one pass and checks it against the command's
 * Syntax. ParseArguments stores options in the order given, repeats included, and the accessors of
 * Arguments search that list, so whether the last value or every value counts is decided at the
 * query.
 */
#include "Arguments.h"

#include <algorithm>

namespace vantrel::vtctl {

bool Arguments::Has(std::string_view option) const {
    return std::any_of(options_.begin(), options_.end(), [&](const auto& given) { return given.first == option; });
}

std::optional<std::string> Arguments::Value(std::string_view option) const {
    // Searches from the end, so "--keep 2 --keep 5" gives "5".
    for (auto given = options_.rbegin(); given != options_.rend(); ++given)
        if (given->first == option) return given->second;
    return std::nullopt;
}

std::vector<std::string> Arguments::Values(std::string_view option) const {
    std::vector<std::string> values;
    for (const auto& [name, value] : options_)
        if (name == option) values.push_back(value);
    return values;
}

namespace {

// A lone "-" counts as a word. "-5" counts as an option, so it has to follow "--" to be taken as a
// word.
bool IsOption(const std::string& argument) { return argument.size() > 1 && argument.front() == '-'; }

const OptionSpec* FindOption(const Syntax& syntax, std::string_view name) {
    for (const OptionSpec& option : syntax.options)
        if (option.name == name) return &option;
    return nullptr;
}

}  // namespace

Arguments ParseArguments(std::string_view command, const Syntax& syntax, const std::vector<std::string>& line) {
    const std::string prefix = std::string(command) + ": ";
    Arguments parsed;
    bool optionsEnded = false;
    for (std::size_t index = 0; index < line.size(); ++index) {
        const std::string& argument = line[index];
        if (optionsEnded || !IsOption(argument)) {
            parsed.words_.push_back(argument);
            continue;
        }
        // Must come before the lookup, which would reject "--" as an unknown option.
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        // Without "=" the position is npos and substr returns the whole argument.
        const std::string name = argument.substr(0, equals);
        const OptionSpec* option = FindOption(syntax, name);
        if (option == nullptr) throw UsageError(prefix + "unknown option " + argument);
        std::string value;
        if (option->valueName.empty()) {
            if (equals != std::string::npos) throw UsageError(prefix + name + " takes no value");
        } else if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (index + 1 < line.size()) {
            // Takes the next argument whatever it looks like, so "--server --alias" makes
            // "--alias" the server's name; the increment keeps it from being parsed again.
            value = line[++index];
        } else {
            throw UsageError(prefix + name + " needs " + option->valueName);
        }
        parsed.options_.emplace_back(name, value);
    }
    // Checked after the loop, so a faulty option is reported before a wrong number of words.
    if (parsed.words_.size() < syntax.minWords || parsed.words_.size() > syntax.maxWords)
        throw UsageError(std::string(command) + " " + syntax.wordsText + " (see vtctl " + std::string(command) + " --help)");
    return parsed;
}

}  // namespace vantrel::vtctl
