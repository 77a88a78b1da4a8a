// Linked into a copy of the program, built and linked as the program is, with
// atexit and wWinMain wrapped by the linker (--wrap). It watches the program's
// own start-up and exit work and, after every other exit function has run,
// writes what it saw to the file named by STARTUP_ORDER_REPORT:
//   start <step> <state>   a start-up step, in the order the steps ran
//   exit <step>            an exit function, in the order they ran
// An exit function is known by what it does when it runs:
//   ReleaseWinApiInstance  frees the facade instance
//   FreeFveApi             unloads fveapi.dll
//   DestroyMachineIdText   frees the shown text and leaves it empty
//   ~MachineIdText         frees the shown text but leaves it set
// A start-up step shows as the registration of its exit work, under the name
// of the step that registers it; functions that do none of these are left
// out. The entry posts WM_QUIT first, so the program shows its window and
// ends at once.
#include "app/main_window.h"
#include "os/win_api.h"

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

extern "C" {
int __real_atexit(void (*function)());
int __wrap_atexit(void (*function)());
int WINAPI __real_wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int showMode);
int WINAPI __wrap_wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int showMode);
}

namespace {

constexpr const wchar_t* ReportVariable = L"STARTUP_ORDER_REPORT";
constexpr const wchar_t* VolumeEncryptionLibrary = L"fveapi.dll";

struct State {
    int positionsSet;
    bool libraryLoaded;
    bool facadeMade;
};

State CurrentState()
{
    int positionsSet = 0;
    for (const int position : {EditX, EditY, CopyX, CopyY, ExitX, ExitY}) {
        positionsSet += position != 0 ? 1 : 0;
    }
    return {positionsSet, ::GetModuleHandleW(VolumeEncryptionLibrary) != nullptr, WinApiInstance != nullptr};
}

// Blocks freed while an exit function runs, among the two being watched.
const void* watchedFacade = nullptr;
const void* watchedText = nullptr;
bool facadeFreed = false;
bool textFreed = false;

constexpr std::size_t MaxRegistrations = 64;

struct Registration {
    void (*function)();
    const char* exitName;  // what the function turned out to be, if anything we watch
};

std::array<Registration, MaxRegistrations> registrations{};
std::size_t registrationCount = 0;

enum class EventKind { Registered, Entered, Exited };

struct Event {
    EventKind kind;
    std::size_t slot;
    State state;
};

std::array<Event, 2 * MaxRegistrations + 1> events{};
std::size_t eventCount = 0;
bool overflow = false;

void Record(EventKind kind, std::size_t slot, State state = {})
{
    if (eventCount == events.size()) {
        overflow = true;
        return;
    }
    events[eventCount++] = {kind, slot, state};
}

const char* StartName(const char* exitName)
{
    const std::pair<const char*, const char*> names[] = {
        {"ReleaseWinApiInstance", "CreateWinApiInstance"},
        {"FreeFveApi", "InitFveApi"},
        {"DestroyMachineIdText", "InitMachineIdText"},
    };
    for (const auto& [exit, start] : names) {
        if (std::string(exit) == exitName) {
            return start;
        }
    }
    return exitName;
}

void RunRegistered(std::size_t slot)
{
    Registration& registration = registrations[slot];
    const bool textHeld = !MachineIdText.empty();
    const bool libraryHeld = ::GetModuleHandleW(VolumeEncryptionLibrary) != nullptr;
    watchedText = textHeld ? MachineIdText.data() : nullptr;
    facadeFreed = false;
    textFreed = false;

    registration.function();

    if (facadeFreed) {
        registration.exitName = "ReleaseWinApiInstance";
    } else if (libraryHeld && ::GetModuleHandleW(VolumeEncryptionLibrary) == nullptr) {
        registration.exitName = "FreeFveApi";
    } else if (textFreed) {
        registration.exitName = MachineIdText.empty() ? "DestroyMachineIdText" : "~MachineIdText";
    }
    watchedText = nullptr;
    if (registration.exitName != nullptr) {
        Record(EventKind::Exited, slot);
    }
}

template <std::size_t... Slots>
constexpr std::array<void (*)(), sizeof...(Slots)> MakeTrampolines(std::index_sequence<Slots...>)
{
    return {[] { RunRegistered(Slots); }...};
}

// Registered in place of each exit function, so that the runtime still runs
// them in its own order and the probe sees each one run.
constexpr auto trampolines = MakeTrampolines(std::make_index_sequence<MaxRegistrations>());

void AppendState(std::string& line, const State& state)
{
    line += " positions=" + std::to_string(state.positionsSet);
    line += state.libraryLoaded ? " fveapi=loaded" : " fveapi=none";
    line += state.facadeMade ? " facade=made" : " facade=none";
}

void WriteReport()
{
    std::array<wchar_t, MAX_PATH> path{};
    const DWORD length = ::GetEnvironmentVariableW(ReportVariable, path.data(), MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    std::FILE* report = ::_wfopen(path.data(), L"w");
    if (report == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < eventCount; ++i) {
        const Event& event = events[i];
        std::string line;
        switch (event.kind) {
        case EventKind::Registered:
            if (registrations[event.slot].exitName == nullptr) {
                continue;
            }
            line = std::string("start ") + StartName(registrations[event.slot].exitName);
            AppendState(line, event.state);
            break;
        case EventKind::Entered:
            line = "start wWinMain";
            AppendState(line, event.state);
            break;
        case EventKind::Exited:
            line = std::string("exit ") + registrations[event.slot].exitName;
            break;
        }
        std::fprintf(report, "%s\n", line.c_str());
    }
    if (overflow) {
        std::fprintf(report, "too many exit functions to watch\n");
    }
    std::fclose(report);
}

// Made before, so destroyed after, every other static object of the program.
struct Report {
    ~Report() { WriteReport(); }
};

[[gnu::init_priority(101)]] Report report;

}  // namespace

int __wrap_atexit(void (*function)())
{
    if (registrationCount == MaxRegistrations) {
        overflow = true;
        return __real_atexit(function);
    }
    const std::size_t slot = registrationCount++;
    registrations[slot] = {function, nullptr};
    Record(EventKind::Registered, slot, CurrentState());
    return __real_atexit(trampolines[slot]);
}

int WINAPI __wrap_wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int showMode)
{
    Record(EventKind::Entered, 0, CurrentState());  // no slot of its own
    watchedFacade = WinApiInstance.get();
    ::PostQuitMessage(0);
    return __real_wWinMain(instance, previous, commandLine, showMode);
}

void operator delete(void* block) noexcept
{
    if (block != nullptr) {
        facadeFreed = facadeFreed || block == watchedFacade;
        textFreed = textFreed || block == watchedText;
    }
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    operator delete(block);
}
