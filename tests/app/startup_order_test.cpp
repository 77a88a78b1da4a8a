// The order of the program's own start-up and exit work, watched in a copy of
// the program that carries the start-up order probe (startup_order_probe.cpp).
// A stand-in volume-encryption library in the system directory makes its
// loading and freeing visible.
#include "tests/support/child_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing_support::ProgramDirectory;
using testing_support::RunChildProcess;

constexpr const wchar_t* ReportVariable = L"STARTUP_ORDER_REPORT";

std::wstring SystemLibraryPath()
{
    std::array<wchar_t, MAX_PATH> directory{};
    const UINT length = ::GetSystemDirectoryW(directory.data(), MAX_PATH);
    return std::wstring(directory.data(), length) + L"\\fveapi.dll";
}

// The full stand-in as the system's fveapi.dll for the life of the object.
class PlacedStandin {
public:
    PlacedStandin()
    {
        const std::wstring source = ProgramDirectory() + L"\\fveapi_standin.dll";
        placed_ = ::CopyFileW(source.c_str(), path_.c_str(), FALSE) != FALSE;
    }
    ~PlacedStandin()
    {
        // The prefix is shared: nothing may stay behind in its system directory.
        if (placed_) {
            ::DeleteFileW(path_.c_str());
        }
    }
    PlacedStandin(const PlacedStandin&) = delete;
    PlacedStandin& operator=(const PlacedStandin&) = delete;

    bool Placed() const { return placed_; }

private:
    std::wstring path_ = SystemLibraryPath();
    bool placed_ = false;
};

std::wstring ReportPath()
{
    std::array<wchar_t, MAX_PATH> directory{};
    const DWORD length = ::GetTempPathW(MAX_PATH, directory.data());
    return std::wstring(directory.data(), length) + L"startup_order_" + std::to_wstring(::GetCurrentProcessId()) +
           L".txt";
}

TEST(StartupOrder, ProgramStartsAndExitsInItsDesignedOrder)
{
    const PlacedStandin standin;
    ASSERT_TRUE(standin.Placed()) << ::GetLastError();
    const std::wstring report = ReportPath();
    ::DeleteFileW(report.c_str());
    ::SetEnvironmentVariableW(ReportVariable, report.c_str());

    const std::wstring program = ProgramDirectory() + L"\\startup_order_probe.exe";
    EXPECT_EQ(RunChildProcess(program, L"\"" + program + L"\""), std::optional<DWORD>(0));
    ::SetEnvironmentVariableW(ReportVariable, nullptr);

    std::vector<std::string> lines;
    {
        std::ifstream file{std::filesystem::path(report)};
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
    }
    ::DeleteFileW(report.c_str());

    // Each start-up step as its exit work is registered, with what had been
    // set up by then: how many of the six control positions, whether the
    // volume-encryption library was loaded and the facade instance made.
    EXPECT_THAT(lines, ElementsAre("start InitMachineIdText positions=6 fveapi=none facade=none",
                                   "start InitFveApi positions=6 fveapi=loaded facade=none",
                                   "start CreateWinApiInstance positions=6 fveapi=loaded facade=made",
                                   "start wWinMain positions=6 fveapi=loaded facade=made",
                                   "exit ReleaseWinApiInstance",
                                   "exit FreeFveApi",
                                   "exit DestroyMachineIdText"));
}

}  // namespace
