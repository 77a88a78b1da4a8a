/*
 * Tests SetDiskAttributes and BringDiskOnline, which open a named device and send a 40-byte
 * attribute request. It also tests IsDeviceNotReady and GetStorageDeviceNumber, which send one
 * request on a given handle. Most tests swap a scripted fake into the process-wide WinApiInstance.
 * Requests are then recorded and answered from script, while the attribute calls still open the
 * device through Windows itself, with a temporary file standing in for it. Errors are told apart
 * by exception type and message through Thrown, and each path that opens a handle is checked to
 * close it by comparing process handle counts.
 */
#include "disk/disk_utilities.h"

#include "disk/ioctl_codes.h"
#include "tests/support/fake_win_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing_support::FakeWinApi;
using testing_support::OpenHandleCount;
using testing_support::ScopedFakeWinApi;
using testing_support::ScriptedReply;

// Lowercase hex, two digits per byte in buffer order, so little-endian fields read low byte first,
// as in the expected request strings.
std::string ToHex(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += Digits[byte >> 4];
        text += Digits[byte & 0xF];
    }
    return text;
}

// A real file that SetDiskAttributes can open, since it opens with Windows
// itself; only its request goes through the facade.
class TemporaryFile {
public:
    TemporaryFile()
    {
        std::array<char, MAX_PATH> directory{};
        std::array<char, MAX_PATH> path{};
        ::GetTempPathA(MAX_PATH, directory.data());
        // With 0 as the unique number, GetTempFileNameA creates an empty file under a fresh name;
        // on failure path_ stays empty, which the tests check before use.
        if (::GetTempFileNameA(directory.data(), "dsk", 0, path.data()) != 0) {
            path_ = path.data();
        }
    }
    ~TemporaryFile()
    {
        // Only a file that was created is deleted.
        if (!path_.empty()) {
            ::DeleteFileA(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The scripted fake, also noting the access granted on each device handle
// while the request is under way.
class AccessNotingFake : public FakeWinApi {
public:
    BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                         LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                         LPOVERLAPPED lpOverlapped) override
    {
        // The access rights come from NtQueryObject before the scripted reply is given; it returns
        // 0 on success, and a failed query adds no entry.
        PUBLIC_OBJECT_BASIC_INFORMATION information{};
        if (::NtQueryObject(hDevice, ObjectBasicInformation, &information, sizeof information, nullptr) == 0) {
            grantedAccess.push_back(information.GrantedAccess);
        }
        return FakeWinApi::DeviceIoControl(hDevice, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
                                           nOutBufferSize, lpBytesReturned, lpOverlapped);
    }

    std::vector<ACCESS_MASK> grantedAccess;
};

class ScopedAccessNotingFake {
public:
    // fake_ is declared before previous_, so it already exists when the exchange installs it; the
    // destructor puts the old instance back even when an assertion ends the test early.
    ScopedAccessNotingFake()
        : fake_(std::make_shared<AccessNotingFake>()), previous_(std::exchange(WinApiInstance, fake_))
    {
    }
    ~ScopedAccessNotingFake() { WinApiInstance = std::move(previous_); }
    ScopedAccessNotingFake(const ScopedAccessNotingFake&) = delete;
    ScopedAccessNotingFake& operator=(const ScopedAccessNotingFake&) = delete;

    AccessNotingFake& fake() { return *fake_; }

private:
    std::shared_ptr<AccessNotingFake> fake_;
    std::shared_ptr<os::WinApi> previous_;
};

struct Outcome {
    bool runtimeError = false;
    std::string message;
};

// Which handler catches what the call throws: a runtime-error handler first,
// then one for the standard base type.
std::optional<Outcome> Thrown(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return Outcome{true, error.what()};
    } catch (const std::exception& error) {
        return Outcome{false, error.what()};
    }
    // Exceptions of other types escape; nullopt means nothing was thrown.
    return std::nullopt;
}

// The runtime opens handles of its own for the first exception thrown in the
// process; throw one before taking the count that a test compares with.
DWORD HandlesBefore()
{
    try {
        throw std::runtime_error("warm-up");
    } catch (const std::runtime_error&) {
    }
    return OpenHandleCount();
}

struct Caller {
    const char* name;
    std::function<void(const std::string&)> call;
};

// Both entry points share the name checks, so each test runs both; SetDiskAttributes gets mask 1
// with set true.
const Caller Callers[] = {
    {"SetDiskAttributes", [](const std::string& name) { SetDiskAttributes(1, true, name); }},
    {"BringDiskOnline", [](const std::string& name) { BringDiskOnline(name); }},
};

TEST(SetDiskAttributes, EmptyNameIsNotARuntimeErrorAndOpensNothing)
{
    for (const Caller& caller : Callers) {
        SCOPED_TRACE(caller.name);
        ScopedFakeWinApi api;
        const DWORD handlesBefore = HandlesBefore();

        const auto outcome = Thrown([&] { caller.call(""); });

        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->runtimeError);
        // An empty name is refused with a non-runtime exception before any open or request.
        EXPECT_EQ(outcome->message, "Empty volume name.");
        EXPECT_TRUE(api.fake().Ioctls().empty());
        EXPECT_EQ(OpenHandleCount(), handlesBefore);
    }
}

TEST(SetDiskAttributes, NameThatCannotBeOpenedIsACreateFileRuntimeError)
{
    // A path under a directory that does not exist, so the open fails.
    const std::string missing = "C:\\no such directory\\no such device";
    for (const Caller& caller : Callers) {
        SCOPED_TRACE(caller.name);
        ScopedFakeWinApi api;
        const DWORD handlesBefore = HandlesBefore();

        const auto outcome = Thrown([&] { caller.call(missing); });

        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->runtimeError);
        // The message is a fixed prefix followed by the name as given.
        EXPECT_EQ(outcome->message, "CreateFile failed for " + missing);
        EXPECT_TRUE(api.fake().Ioctls().empty());
        EXPECT_EQ(OpenHandleCount(), handlesBefore);
    }
}

// Wine opens the physical drive for reading and writing but does not support
// the request on it.
TEST(SetDiskAttributes, UnsupportedRequestIsADeviceIoControlRuntimeErrorAfterTheHandleIsClosed)
{
    const std::string drive = "\\\\.\\PhysicalDrive0";
    for (const Caller& caller : Callers) {
        SCOPED_TRACE(caller.name);
        // No fake is installed here, so both the open and the request are real.
        const DWORD handlesBefore = HandlesBefore();

        const auto outcome = Thrown([&] { caller.call(drive); });

        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->runtimeError);
        EXPECT_EQ(outcome->message, "DeviceIoControl failed for " + drive);
        EXPECT_EQ(OpenHandleCount(), handlesBefore);
    }
}

TEST(SetDiskAttributes, FailedScriptedRequestClosesTheDevice)
{
    const TemporaryFile device;
    ASSERT_FALSE(device.path().empty());
    ScopedFakeWinApi api;
    // The scripted failure comes after the temporary file was opened, so the equal handle count
    // shows the handle was closed by the time the exception got out.
    api.fake().Reply(IOCTL_DISK_SET_DISK_ATTRIBUTES, ScriptedReply{ERROR_WRITE_PROTECT, {}, {}});
    const DWORD handlesBefore = HandlesBefore();

    const auto outcome = Thrown([&] { SetDiskAttributes(1, true, device.path()); });

    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->runtimeError);
    EXPECT_EQ(outcome->message, "DeviceIoControl failed for " + device.path());
    EXPECT_EQ(api.fake().Ioctls().size(), 1u);
    EXPECT_EQ(OpenHandleCount(), handlesBefore);
}

struct AttributeRow {
    std::int32_t mask;
    bool set;
    const char* request;  // the 40 bytes, hexadecimal
};

// Makes gtest print a parameter as its mask and set or clear, instead of raw bytes.
void PrintTo(const AttributeRow& row, std::ostream* out)
{
    *out << "mask " << row.mask << (row.set ? ", set" : ", clear");
}

class AttributeRequest : public testing::TestWithParam<AttributeRow> {};

// Attributes hold the mask when set and zero when clear, while AttributesMask holds it in every
// row. Both are 64 bits wide with the 32-bit mask sign-extended: -2 gives feffffffffffffff and
// INT32_MIN gives 00000080ffffffff, low byte first.
TEST_P(AttributeRequest, CarriesTheMaskSignExtended)
{
    const TemporaryFile device;
    ASSERT_FALSE(device.path().empty());
    // The access-noting fake shows which access the device was opened with.
    ScopedAccessNotingFake api;
    api.fake().Reply(IOCTL_DISK_SET_DISK_ATTRIBUTES, ScriptedReply{});
    const DWORD handlesBefore = HandlesBefore();

    EXPECT_NO_THROW(SetDiskAttributes(GetParam().mask, GetParam().set, device.path()));

    EXPECT_EQ(OpenHandleCount(), handlesBefore);
    EXPECT_TRUE(api.fake().Opens().empty());  // opened by Windows itself, not the facade
    // Exactly one request, on a handle with this granted access.
    EXPECT_THAT(api.fake().grantedAccess, testing::ElementsAre(ACCESS_MASK{0x12019F}));
    ASSERT_EQ(api.fake().Ioctls().size(), 1u);
    const auto& ioctl = api.fake().Ioctls()[0];
    EXPECT_EQ(ioctl.controlCode, 0x7C0F4u);
    // The request travels as input with no output buffer, but a bytes-returned pointer is still
    // passed.
    EXPECT_FALSE(ioctl.inputWasNull);
    EXPECT_EQ(ToHex(ioctl.input), GetParam().request);
    EXPECT_TRUE(ioctl.outputWasNull);
    EXPECT_EQ(ioctl.outputSize, 0u);
    EXPECT_FALSE(ioctl.bytesReturnedWasNull);
}

//              Version  Persist+reserved  Attributes        AttributesMask    Reserved2
INSTANTIATE_TEST_SUITE_P(
    Masks, AttributeRequest,
    testing::Values(AttributeRow{1, true,
                                 "28000000" "00000000" "0100000000000000" "0100000000000000"
                                 "00000000000000000000000000000000"},
                    AttributeRow{1, false,
                                 "28000000" "00000000" "0000000000000000" "0100000000000000"
                                 "00000000000000000000000000000000"},
                    AttributeRow{-2, true,
                                 "28000000" "00000000" "feffffffffffffff" "feffffffffffffff"
                                 "00000000000000000000000000000000"},
                    AttributeRow{INT32_MIN, false,
                                 "28000000" "00000000" "0000000000000000" "00000080ffffffff"
                                 "00000000000000000000000000000000"}));

TEST(BringDiskOnline, ClearsTheOfflineAttributeNotPersistently)
{
    const TemporaryFile device;
    ASSERT_FALSE(device.path().empty());
    ScopedFakeWinApi api;
    api.fake().Reply(IOCTL_DISK_SET_DISK_ATTRIBUTES, ScriptedReply{});

    EXPECT_NO_THROW(BringDiskOnline(device.path()));

    ASSERT_EQ(api.fake().Ioctls().size(), 1u);
    EXPECT_EQ(api.fake().Ioctls()[0].controlCode, 0x7C0F4u);
    // These are the same bytes as SetDiskAttributes(1, false, ...) in the table above: persist
    // zero, bit 1 in the mask, cleared in the attributes.
    EXPECT_EQ(ToHex(api.fake().Ioctls()[0].input), "28000000" "00000000" "0000000000000000" "0100000000000000"
                                                   "00000000000000000000000000000000");
    EXPECT_TRUE(api.fake().Ioctls()[0].outputWasNull);
}

TEST(IsDeviceNotReady, IsFalseOnlyWhenTheCheckSucceeds)
{
    const struct {
        DWORD error;
        bool notReady;
    } rows[] = {{0, false}, {ERROR_NOT_READY, true}, {ERROR_INVALID_FUNCTION, true}, {ERROR_MORE_DATA, true}};
    // A made-up handle is enough, since the fake answers without using it.
    const HANDLE device = reinterpret_cast<HANDLE>(std::uintptr_t{0x44});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        ScopedFakeWinApi api;
        api.fake().Reply(IOCTL_STORAGE_CHECK_VERIFY2, ScriptedReply{row.error, {}, {}});

        EXPECT_EQ(IsDeviceNotReady(device), row.notReady);

        ASSERT_EQ(api.fake().Ioctls().size(), 1u);
        const auto& ioctl = api.fake().Ioctls()[0];
        EXPECT_EQ(ioctl.device, device);
        EXPECT_EQ(ioctl.controlCode, 0x2D0800u);
        EXPECT_TRUE(ioctl.inputWasNull);
        EXPECT_TRUE(ioctl.outputWasNull);
        EXPECT_EQ(ioctl.outputSize, 0u);
    }
}

TEST(GetStorageDeviceNumber, ReadsDeviceNumberOrReportsTheError)
{
    const struct {
        const char* what;
        ScriptedReply reply;
        std::uint32_t value;
        int error;
    } rows[] = {
        {"full reply", {0, {7, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0}, {}}, 2, 0},
        {"reply ending after DeviceNumber", {0, {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}, {}}, 3, 0},
        {"failed request", {ERROR_INVALID_FUNCTION, {}, {}}, 0, ERROR_INVALID_FUNCTION},
        {"device not ready", {ERROR_NOT_READY, {}, {}}, 0, ERROR_NOT_READY},
        {"reply shorter than DeviceNumber", {0, {7, 0, 0, 0, 2, 0, 0}, {}}, 0, ERROR_INVALID_DATA},
        {"count above the output area", {0, {7, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0}, DWORD{8192}}, 0,
         ERROR_INVALID_DATA},
    };
    const HANDLE device = reinterpret_cast<HANDLE>(std::uintptr_t{0x48});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedFakeWinApi api;
        api.fake().Reply(IOCTL_STORAGE_GET_DEVICE_NUMBER, row.reply);

        const QueryResult result = GetStorageDeviceNumber(device);

        EXPECT_EQ(result.value, row.value);
        EXPECT_EQ(result.error.value(), row.error);
        // Every outcome, success included, is in the system category.
        EXPECT_EQ(result.error.category(), std::system_category());
        ASSERT_EQ(api.fake().Ioctls().size(), 1u);
        EXPECT_EQ(api.fake().Ioctls()[0].device, device);
        // The control code is checked as a literal, with no input buffer.
        EXPECT_EQ(api.fake().Ioctls()[0].controlCode, 0x2D1080u);
        EXPECT_TRUE(api.fake().Ioctls()[0].inputWasNull);
    }
}

}  // namespace
