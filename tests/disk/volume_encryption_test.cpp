// The library is loaded by a start-up initialiser, so every scenario runs in a
// fresh copy of this program (--fveapi-probe=<hex name>): the test places a
// stand-in library, sets its script, starts the probe and reads the log that
// the stand-in and the probe wrote.
#include "disk/volume_encryption.h"
#include "tests/support/child_process.h"
#include "tests/support/fveapi_standin/standin_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing_support::AppendStandinLog;
using testing_support::Hex;
using testing_support::ProgramDirectory;
using testing_support::ProgramPath;
using testing_support::RunChildProcess;
using testing_support::StandinLogVariable;

// main recognises a probe child by this prefix; the rest of the argument is the volume name as hex
// text.
constexpr std::string_view ProbeOption = "--fveapi-probe=";
constexpr const wchar_t* FullStandin = L"fveapi_standin.dll";
constexpr const wchar_t* StandinWithoutClose = L"fveapi_standin_partial.dll";
constexpr const wchar_t* LibraryName = L"fveapi.dll";

// Built from GetSystemDirectoryW. The probe reports "system" only for a module whose full path
// matches this one.
std::wstring SystemLibraryPath()
{
    std::array<wchar_t, MAX_PATH> directory{};
    const UINT length = ::GetSystemDirectoryW(directory.data(), MAX_PATH);
    return std::wstring(directory.data(), length) + L"\\" + LibraryName;
}

bool FileExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Two hex digits per byte ("ab" becomes "6162"), so NUL and non-ASCII bytes cross the command line
// unchanged. FromHex reverses it.
std::string ToHex(std::string_view bytes)
{
    std::string text;
    for (const char byte : bytes) {
        text += Hex(static_cast<unsigned char>(byte), 2);
    }
    return text;
}

// Reads the text in pairs of digits; a trailing odd digit is dropped.
std::string FromHex(std::string_view text)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Where this process has fveapi.dll loaded from: "system", "none", or the path.
std::string LoadedLibraryPlace()
{
    // GetModuleHandleW finds the library only if it is already loaded in this process, and it adds
    // no reference.
    const HMODULE module = ::GetModuleHandleW(LibraryName);
    if (module == nullptr) {
        return "none";
    }
    std::array<wchar_t, MAX_PATH> path{};
    const DWORD length = ::GetModuleFileNameW(module, path.data(), MAX_PATH);
    const std::wstring expected = SystemLibraryPath();
    // An ordinal, case-insensitive comparison (last argument TRUE) of the loaded module's whole
    // path with the system path.
    if (::CompareStringOrdinal(path.data(), static_cast<int>(length), expected.c_str(),
                               static_cast<int>(expected.size()), TRUE) == CSTR_EQUAL) {
        return "system";
    }
    return "other";
}

int RunProbe(std::string_view hexName)
{
    const std::optional<bool> flag = GetVolumeEncryptionFlag(FromHex(hexName));
    const std::string result = flag ? (*flag ? "true" : "false") : "absent";
    AppendStandinLog("probe result=" + result + " module=" + LoadedLibraryPlace());
    return 0;
}

const std::string InputRecord = "20000000" "02000000" + std::string(48, '0');

// Each test gets a log path that is unique to this process in the temp directory. Every variable
// it sets and every file it places is recorded so that it can be undone.
class VolumeEncryptionScenario : public testing::Test {
protected:
    VolumeEncryptionScenario()
    {
        std::array<wchar_t, MAX_PATH> directory{};
        const DWORD length = ::GetTempPathW(MAX_PATH, directory.data());
        logPath_ = std::wstring(directory.data(), length) + L"fveapi_standin_" +
                   std::to_wstring(::GetCurrentProcessId()) + L".log";
        ::DeleteFileW(logPath_.c_str());
        SetVariable(StandinLogVariable, logPath_);
    }

    // Deletes whatever placed_ still holds, clears every variable that was set, and removes the
    // log.
    ~VolumeEncryptionScenario() override
    {
        for (const std::wstring& path : placed_) {
            ::DeleteFileW(path.c_str());
        }
        for (const std::wstring& name : variables_) {
            ::SetEnvironmentVariableW(name.c_str(), nullptr);
        }
        ::DeleteFileW(logPath_.c_str());
    }

    void TearDown() override
    {
        // The prefix is shared: nothing may stay behind in its system directory.
        for (const std::wstring& path : placed_) {
            ::DeleteFileW(path.c_str());
            EXPECT_FALSE(FileExists(path));
        }
        // Cleared so the destructor does not delete these files a second time.
        placed_.clear();
    }

    void Place(const wchar_t* standin, const std::wstring& destination)
    {
        const std::wstring source = ProgramDirectory() + L"\\" + standin;
        ASSERT_TRUE(::CopyFileW(source.c_str(), destination.c_str(), FALSE)) << ::GetLastError();
        placed_.push_back(destination);
    }

    void Script(const wchar_t* name, std::uint32_t value) { SetVariable(name, std::to_wstring(value)); }

    // Starts a fresh probe on the name; the log lines that the run left.
    std::vector<std::string> Probe(const std::string& volumeName = "C:")
    {
        ::DeleteFileW(logPath_.c_str());
        // Passed as hex so that embedded NULs and high bytes reach the child exactly.
        const std::string hex = ToHex(volumeName);
        const std::wstring program = ProgramPath();
        const std::wstring commandLine = L"\"" + program + L"\" " +
                                         std::wstring(ProbeOption.begin(), ProbeOption.end()) +
                                         std::wstring(hex.begin(), hex.end());
        // RunProbe always returns 0, so any other result means the child never reached the probe
        // or did not finish it.
        EXPECT_EQ(RunChildProcess(program, commandLine), std::optional<DWORD>(0));

        // The log was deleted just before the run, so these lines come from this run only.
        std::vector<std::string> lines;
        std::ifstream log{std::filesystem::path(logPath_)};
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    // The name is recorded even on repeats; clearing the same variable twice is harmless.
    void SetVariable(const std::wstring& name, const std::wstring& value)
    {
        ::SetEnvironmentVariableW(name.c_str(), value.c_str());
        variables_.push_back(name);
    }

    std::wstring logPath_;
    std::vector<std::wstring> placed_;
    std::vector<std::wstring> variables_;
};

// The open line expected for the default name "C:", with flags zero.
const std::string OpenOfC = "open name=0043003a flags=00000000 handle=ffffffffffffffff";

// Each byte becomes the wide character of the same value (0xE9 gives 0x00E9, with no code-page
// conversion). The text stops at the first NUL, even when more bytes follow it.
TEST(NarrowToWide, WidensEachByteToTheSameValueUpToTheFirstNul)
{
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::wstring wide;
    } rows[] = {
        {"", L""},
        {"\\\\?\\C:", L"\\\\?\\C:"},
        {"ab\0cd"s, L"ab"},
        {"\0ab"s, L""},
        {"\x80\xE9\xFF", std::wstring{wchar_t{0x80}, wchar_t{0xE9}, wchar_t{0xFF}}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(NarrowToWide(row.text), row.wide) << ToHex(row.text);
    }
}

// With no copy in the system directory, the query gives no answer and nothing stays loaded.
TEST_F(VolumeEncryptionScenario, WithoutTheLibraryTheQueryIsAbsent)
{
    EXPECT_THAT(Probe(), ElementsAre("probe result=absent module=none"));
}

// The order of the lines shows the library attached and freed before the probe ran, so the probe
// finds no module.
TEST_F(VolumeEncryptionScenario, LibraryMissingAnEntryPointIsFreedDuringStartUp)
{
    Place(StandinWithoutClose, SystemLibraryPath());
    EXPECT_THAT(Probe(), ElementsAre("attach", "detach free", "probe result=absent module=none"));
}

// A copy beside the program is ignored by the query, even though a load by bare name would have
// found it.
TEST_F(VolumeEncryptionScenario, CopyBesideTheProgramIsNotLoaded)
{
    const std::wstring besideProgram = ProgramDirectory() + L"\\" + LibraryName;
    Place(FullStandin, besideProgram);
    EXPECT_THAT(Probe(), ElementsAre("probe result=absent module=none"));

    // The copy is one that a load by bare name would have picked up.
    const HMODULE bare = ::LoadLibraryW(LibraryName);
    ASSERT_NE(bare, nullptr);
    std::array<wchar_t, MAX_PATH> path{};
    const DWORD length = ::GetModuleFileNameW(bare, path.data(), MAX_PATH);
    ::FreeLibrary(bare);
    EXPECT_EQ(std::wstring(path.data(), length), besideProgram);
}

// A failing open status ends the query with no status or close call. Because "detach free" follows
// the probe line, the library stays loaded until exit.
TEST_F(VolumeEncryptionScenario, FailedOpenCallsNothingElse)
{
    Place(FullStandin, SystemLibraryPath());
    for (const std::uint32_t status : {0x1u, 0x80070005u}) {
        SCOPED_TRACE(status);
        Script(L"FVEAPI_STANDIN_OPEN", status);
        EXPECT_THAT(Probe(), ElementsAre("attach", OpenOfC, "probe result=absent module=system", "detach free"));
    }
}

// A failing status call still closes the handle that open returned, exactly once, and the query
// gives no answer.
TEST_F(VolumeEncryptionScenario, FailedStatusClosesTheOpenedHandleOnce)
{
    Place(FullStandin, SystemLibraryPath());
    Script(L"FVEAPI_STANDIN_HANDLE", 0x1234);
    for (const std::uint32_t status : {0x1u, 0x80310000u}) {
        SCOPED_TRACE(status);
        Script(L"FVEAPI_STANDIN_STATUS", status);
        EXPECT_THAT(Probe(), ElementsAre("attach", OpenOfC, "status handle=0000000000001234 record=" + InputRecord,
                                         "close handle=0000000000001234", "probe result=absent module=system",
                                         "detach free"));
    }
}

// otherBytes, when set, fills every record byte except statusFlags; nullopt leaves those bytes as
// the query passed them.
struct FlagRow {
    std::uint32_t statusFlags;
    std::optional<std::uint32_t> otherBytes;
    const char* result;
};

// Lets gtest name a failing row readably instead of printing its raw bytes.
void PrintTo(const FlagRow& row, std::ostream* out)
{
    *out << "statusFlags " << Hex(row.statusFlags, 8) << ", other bytes "
         << (row.otherBytes ? Hex(*row.otherBytes, 2) : std::string("as passed in"));
}

class EncryptionFlag : public VolumeEncryptionScenario, public testing::WithParamInterface<FlagRow> {};

// Loaded from the system directory, kept until exit and freed there once.
TEST_P(EncryptionFlag, IsBitThreeOfTheStatusFlags)
{
    Place(FullStandin, SystemLibraryPath());
    Script(L"FVEAPI_STANDIN_FLAGS", GetParam().statusFlags);
    if (GetParam().otherBytes) {
        Script(L"FVEAPI_STANDIN_FILL", *GetParam().otherBytes);
    }
    EXPECT_THAT(Probe(), ElementsAre("attach", OpenOfC, "status handle=0000000000005eed record=" + InputRecord,
                                     "close handle=0000000000005eed",
                                     std::string("probe result=") + GetParam().result + " module=system",
                                     "detach free"));
}

// 8 and 12 have bit 3 (value 8) set, so they give true; 0, 4 and ~8u lack it and give false. A
// 0xFF fill with flags 0 stays false, and a zero fill with flags 8 stays true, so only the flags
// word decides.
INSTANTIATE_TEST_SUITE_P(Flags, EncryptionFlag,
                         testing::Values(FlagRow{8, std::nullopt, "true"}, FlagRow{12, std::nullopt, "true"},
                                         FlagRow{0, std::nullopt, "false"}, FlagRow{4, std::nullopt, "false"},
                                         FlagRow{~8u, std::nullopt, "false"}, FlagRow{0, 0xFF, "false"},
                                         FlagRow{8, 0x00, "true"}));

struct NameRow {
    std::string volumeName;
    const char* unitsReceived;
};

void PrintTo(const NameRow& row, std::ostream* out)
{
    *out << "name bytes " << ToHex(row.volumeName);
}

class VolumeName : public VolumeEncryptionScenario, public testing::WithParamInterface<NameRow> {};

TEST_P(VolumeName, ReachesTheLibraryWidenedByteByByte)
{
    Place(FullStandin, SystemLibraryPath());
    EXPECT_THAT(Probe(GetParam().volumeName),
                ElementsAreArray({std::string("attach"),
                                  std::string("open name=") + GetParam().unitsReceived +
                                      " flags=00000000 handle=ffffffffffffffff",
                                  "status handle=0000000000005eed record=" + InputRecord,
                                  std::string("close handle=0000000000005eed"),
                                  std::string("probe result=false module=system"), std::string("detach free")}));
}

// An empty name arrives empty, "ab\0cd" stops at the NUL and arrives as 00610062, and 0xE9 arrives
// as the unit 00e9.
INSTANTIATE_TEST_SUITE_P(Names, VolumeName,
                         testing::Values(NameRow{"", ""}, NameRow{std::string("ab\0cd", 5), "00610062"},
                                         NameRow{"\xE9t\xE9", "00e9007400e9"}));

}  // namespace

int main(int argc, char** argv)
{
    // A probe child is recognised before gtest parses the arguments, so it runs only RunProbe and
    // none of the tests.
    if (argc == 2 && std::string_view(argv[1]).starts_with(ProbeOption)) {
        return RunProbe(std::string_view(argv[1]).substr(ProbeOption.size()));
    }
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
