// Started by win_api_test: reports how often the shared facade instance was
// freed once every exit-time destructor has run. Arguments: the report file,
// then "call" to use the instance before exiting or "idle" not to.

#include "os/win_api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const void* watched = nullptr;
int watchedFrees = 0;
const char* reportPath = nullptr;

// Constructed before, so destroyed after, every other static object of the
// program, WinApiInstance included.
struct ExitReport {
    ~ExitReport()
    {
        if (reportPath == nullptr) {
            return;
        }
        if (std::FILE* report = std::fopen(reportPath, "w")) {
            std::fprintf(report, "%d\n", watchedFrees);
            std::fclose(report);
        }
    }
};

__attribute__((init_priority(101))) ExitReport exitReport;

}  // namespace

void* operator new(std::size_t size)
{
    if (void* block = std::malloc(size != 0 ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    if (block != nullptr && block == watched) {
        ++watchedFrees;
    }
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    operator delete(block);
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    reportPath = argv[1];
    watched = WinApiInstance.get();
    if (std::strcmp(argv[2], "call") == 0) {
        os::Kernel32& kernel32 = *WinApiInstance;
        kernel32.GetLastError();
    }
    return 0;
}
