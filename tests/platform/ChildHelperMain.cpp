// child_helper: the other end of the ChildProcess tests. Prints each argument on a line of its
// own, then "ready"; with "--exit N" as its first two arguments ends with status N, otherwise
// waits to be killed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) std::printf("[%s]\n", argv[index]);
    std::printf("ready\n");
    std::fflush(stdout);
    if (argc > 2 && std::string(argv[1]) == "--exit") return std::atoi(argv[2]);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
