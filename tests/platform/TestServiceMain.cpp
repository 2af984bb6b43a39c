// test_service: a service program for the service-control tests, run through the real service
// host. Options (also when registered as part of the service's command line):
//   --name NAME      the service's name (default VantrelTestService)
//   --journal FILE   appends the name of every handler that runs, one per line
//   --hang-on-stop   SvcStop never returns: the service stays "stop pending"
//   --refuse-start   SvcStart returns false, saying why on standard error
#include "platform/ServiceHost.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace vantrel::platform;

struct Options {
    std::string name = "VantrelTestService";
    std::string journal;
    bool hangOnStop = false;
    bool refuseStart = false;
};

Options ParseOptions(const std::vector<std::string>& arguments) {
    Options options;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        const bool hasValue = index + 1 < arguments.size();
        if (argument == "--name" && hasValue) options.name = arguments[++index];
        else if (argument == "--journal" && hasValue) options.journal = arguments[++index];
        else if (argument == "--hang-on-stop") options.hangOnStop = true;
        else if (argument == "--refuse-start") options.refuseStart = true;
    }
    return options;
}

class TestService : public HostedService {
public:
    explicit TestService(Options options) : options_(std::move(options)) {}

    bool SvcStart(ServiceThread&) override {
        Note("SvcStart");
        if (options_.refuseStart) std::fprintf(stderr, "test_service: refused to start, as asked\n");
        return !options_.refuseStart;
    }
    bool SvcStop() override {
        Note("SvcStop");
        while (options_.hangOnStop) std::this_thread::sleep_for(std::chrono::hours(1));
        return true;
    }
    bool SvcPause() override { return Note("SvcPause"); }
    bool SvcContinue() override { return Note("SvcContinue"); }
    void SvcShutdown() override { Note("SvcShutdown"); }
    void SvcAfterInstall() override { Note("SvcAfterInstall"); }

private:
    bool Note(const char* handler) {
        if (!options_.journal.empty()) std::ofstream(options_.journal, std::ios::app) << handler << '\n';
        return true;
    }

    Options options_;
};

}  // namespace

int main(int argc, char* argv[]) {
    const ServiceCommandLine commandLine = ParseServiceCommandLine(argc, argv);
    const Options options = ParseOptions(commandLine.otherArguments);
    ServiceDefinition definition;
    definition.name = options.name;
    definition.displayName = "Vantrel Test Service";
    TestService service(options);
    return RunServiceProgram(definition, service, commandLine);
}
