#include "../Utf8Paths.h"

namespace vantrel::platform {

// Linux hands the bytes over as they were given; UTF-8 is the system's text.
std::vector<std::string> ProgramArguments(int argc, char* argv[]) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace vantrel::platform
