/*
 * Tests DeviceIoControlBuffered and DeviceIoControlNoOutput against a scripted fake of the Windows
 * call layer, which records each DeviceIoControl call and answers each one from the replies queued
 * for its control code, in order. The buffered call first offers the 4096-byte inline area of
 * IoctlBuffer. On each ERROR_INSUFFICIENT_BUFFER it moves to a heap area of twice the last size,
 * and it checks the byte count the driver reports against the area it offered. The record keeps a
 * grown area for the next request but starts each request with lastError cleared. The replaced
 * global operator new and delete count allocations, so the last test can show that a reply which
 * fits allocates nothing.
 */
#include "disk/ioctl_buffer.h"

#include "disk/ioctl_codes.h"
#include "os/win_api.h"
#include "tests/support/fake_win_api.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Every allocation of this executable is counted, so that a test can show that
// a request allocated nothing.
namespace {
// Raised by the replaced operator new on every request, zero-size ones included. Tests read it
// only as a difference taken around a request, so allocations made elsewhere in the run do not
// matter.
std::atomic<std::size_t> allocations{0};
// Counts only non-null frees, so deleting nullptr cannot make releases outrun allocations in the
// released-equals-allocated check.
std::atomic<std::size_t> releases{0};
}  // namespace

void* operator new(std::size_t size)
{
    ++allocations;
    // A zero-size request is given one byte, so every successful new returns a distinct non-null
    // pointer, as the standard requires of operator new.
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    // Failure throws instead of returning null, as the throwing form of operator new must.
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    if (block != nullptr) {
        ++releases;
        std::free(block);
    }
}

// Forwards so that a sized delete is counted and freed exactly like an unsized one.
void operator delete(void* block, std::size_t) noexcept
{
    operator delete(block);
}

namespace {

using testing_support::FakeWinApi;
using testing_support::RecordedIoctl;
using testing_support::ScopedFakeWinApi;
using testing_support::ScriptedReply;

// The fake answers by the code it was scripted with, and the buffering does not depend on the
// code, so any code the tests script will do.
constexpr std::uint32_t AnyCode = IOCTL_STORAGE_QUERY_PROPERTY;

// A reply with this error, an empty payload and no override of the reported byte count.
ScriptedReply Failure(DWORD error)
{
    return ScriptedReply{error, {}, std::nullopt};
}

// n bytes counting up from 1, so that a misplaced byte shows.
std::vector<std::uint8_t> Pattern(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Values run from 1 to 251 and then repeat (i = 250 gives 251, i = 251 gives 1), so no
        // byte is zero and a zero tail can never pass for payload. Because 251 does not divide
        // 4096, a copy shifted by one inline area also shows.
        bytes[i] = static_cast<std::uint8_t>(i % 251 + 1);
    }
    return bytes;
}

// Error 0 with an n-byte pattern and no count override; the tests then see bytesReturned equal to
// n.
ScriptedReply Success(std::size_t n)
{
    return ScriptedReply{0, Pattern(n), std::nullopt};
}

// Each test gets its own fake through scope_, so scripted replies and recorded calls never carry
// over from one test to the next. Loops that need a clean fake on every pass open their own
// ScopedFakeWinApi instead.
class DeviceIoControlBufferedTest : public ::testing::Test {
protected:
    FakeWinApi& fake() { return scope_.fake(); }
    const std::vector<RecordedIoctl>& calls() { return scope_.fake().Ioctls(); }

    // Only compared with the handle the fake recorded, so any distinctive value serves.
    const HANDLE device_ = reinterpret_cast<HANDLE>(std::uintptr_t{0x1C4});
    const std::vector<std::uint8_t> input_ = Pattern(12);

private:
    ScopedFakeWinApi scope_;
};

// A 40-byte reply fits in the inline area. That means one call, data pointing into inlineBuffer,
// and no heap area.
TEST_F(DeviceIoControlBufferedTest, ReplyThatFitsStaysInTheInlineArea)
{
    fake().Reply(AnyCode, Success(40));
    IoctlBuffer buffer;

    ASSERT_TRUE(DeviceIoControlBuffered(buffer, device_, AnyCode, input_.data(), 12));

    EXPECT_EQ(buffer.lastError, 0u);
    EXPECT_EQ(buffer.bytesReturned, 40u);
    EXPECT_EQ(buffer.data, buffer.inlineBuffer.data());
    EXPECT_TRUE(buffer.heapBuffer.empty());
    EXPECT_TRUE(std::equal(buffer.data, buffer.data + 40, Pattern(40).begin()));
    ASSERT_EQ(calls().size(), 1u);
    const RecordedIoctl& call = calls()[0];
    EXPECT_EQ(call.device, device_);
    EXPECT_EQ(call.controlCode, AnyCode);
    EXPECT_FALSE(call.inputWasNull);
    EXPECT_EQ(call.input, input_);
    // The first attempt offers the whole inline area, not a size taken from the input or the
    // reply.
    EXPECT_EQ(call.outputSize, 4096u);
    EXPECT_FALSE(call.outputWasNull);
    EXPECT_FALSE(call.bytesReturnedWasNull);
}

// The attempt at 4096 fails with ERROR_INSUFFICIENT_BUFFER. The retry resends the same input with
// an 8192-byte heap area, and the 5000-byte reply fits there.
TEST_F(DeviceIoControlBufferedTest, InsufficientBufferMovesTheOutputToADoubledHeapArea)
{
    fake().Reply(AnyCode, Failure(ERROR_INSUFFICIENT_BUFFER));
    fake().Reply(AnyCode, Success(5000));
    IoctlBuffer buffer;

    ASSERT_TRUE(DeviceIoControlBuffered(buffer, device_, AnyCode, input_.data(), 12));

    EXPECT_EQ(buffer.lastError, 0u);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0].outputSize, 4096u);
    EXPECT_EQ(calls()[1].outputSize, 8192u);
    EXPECT_EQ(calls()[1].input, input_);
    ASSERT_EQ(buffer.heapBuffer.size(), 8192u);
    EXPECT_EQ(buffer.data, buffer.heapBuffer.data());
    EXPECT_EQ(buffer.bytesReturned, 5000u);
    EXPECT_TRUE(std::equal(buffer.data, buffer.data + 5000, Pattern(5000).begin()));
    // Bytes 5000 to 8191 stay zero, so nothing past bytesReturned was written and nothing was
    // carried over from the inline area.
    EXPECT_TRUE(std::all_of(buffer.heapBuffer.begin() + 5000, buffer.heapBuffer.end(),
                            [](std::uint8_t byte) { return byte == 0; }));
}

// Eleven failures are queued but only ten are consumed, so the request stops on its own limit and
// not because the script ran out.
TEST_F(DeviceIoControlBufferedTest, TenInsufficientBufferReportsEndInThatError)
{
    for (int i = 0; i < 11; ++i) {
        fake().Reply(AnyCode, Failure(ERROR_INSUFFICIENT_BUFFER));
    }
    IoctlBuffer buffer;

    EXPECT_FALSE(DeviceIoControlBuffered(buffer, device_, AnyCode, input_.data(), 12));

    // Running out of retries is a failure with a reason, never error 0.
    EXPECT_EQ(buffer.lastError, static_cast<std::uint32_t>(ERROR_INSUFFICIENT_BUFFER));
    // At most ten attempts, offering 4096 << 0 through 4096 << 9 bytes.
    ASSERT_EQ(calls().size(), 10u);
    for (std::size_t i = 0; i < calls().size(); ++i) {
        EXPECT_EQ(calls()[i].outputSize, DWORD{4096} << i) << "call " << i + 1;
    }
    // 4096 << 9 is 2 MiB, the largest area any attempt offers.
    EXPECT_EQ(calls().back().outputSize, 2u * 1024 * 1024);
    // The area was still doubled after the tenth failure, to 4 MiB, even though no further call
    // follows.
    EXPECT_EQ(buffer.heapBuffer.size(), 4u * 1024 * 1024);
    EXPECT_EQ(buffer.data, buffer.heapBuffer.data());
}

// Neighbouring errors, ERROR_MORE_DATA included, end the request after one call, keep the error,
// and never leave the inline area.
TEST_F(DeviceIoControlBufferedTest, OnlyInsufficientBufferIsRetried)
{
    for (const DWORD error : {DWORD{ERROR_MORE_DATA}, DWORD{ERROR_INVALID_FUNCTION}, DWORD{ERROR_ACCESS_DENIED},
                              DWORD{ERROR_NOT_SUPPORTED}}) {
        ScopedFakeWinApi scope;
        scope.fake().Reply(AnyCode, Failure(error));
        scope.fake().Reply(AnyCode, Success(40));
        IoctlBuffer buffer;

        EXPECT_FALSE(DeviceIoControlBuffered(buffer, device_, AnyCode, input_.data(), 12)) << error;

        EXPECT_EQ(buffer.lastError, error);
        EXPECT_EQ(scope.fake().Ioctls().size(), 1u) << error;
        EXPECT_TRUE(buffer.heapBuffer.empty()) << error;
        EXPECT_EQ(buffer.data, buffer.inlineBuffer.data()) << error;
    }
}

// The reported count is checked against the area that was actually offered, while the payload
// stays at 40 bytes. At 4096 bytes, 4096 passes but 4097 and 0xFFFFFFFF fail with
// ERROR_INVALID_DATA. After one growth the limit is 8192, so 8192 passes and 8193 fails.
TEST_F(DeviceIoControlBufferedTest, ByteCountBeyondTheOutputAreaIsInvalidData)
{
    struct Case {
        bool grownFirst;
        DWORD reported;
        bool succeeds;
        std::uint32_t lastError;
    };
    const Case cases[] = {
        {false, 4096, true, 0},
        {false, 4097, false, ERROR_INVALID_DATA},
        {false, 0xFFFFFFFF, false, ERROR_INVALID_DATA},
        {true, 8192, true, 0},
        {true, 8193, false, ERROR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        ScopedFakeWinApi scope;
        if (c.grownFirst) {
            scope.fake().Reply(AnyCode, Failure(ERROR_INSUFFICIENT_BUFFER));
        }
        // The third field replaces the byte count the fake reports, so only c.reported decides the
        // outcome.
        scope.fake().Reply(AnyCode, ScriptedReply{0, Pattern(40), c.reported});
        IoctlBuffer buffer;

        EXPECT_EQ(DeviceIoControlBuffered(buffer, device_, AnyCode, input_.data(), 12), c.succeeds) << c.reported;
        EXPECT_EQ(buffer.lastError, c.lastError) << c.reported;
        EXPECT_EQ(scope.fake().Ioctls().size(), c.grownFirst ? 2u : 1u) << c.reported;
    }
}

// The first request fails after one growth but keeps its 8192-byte heap area. The next request
// starts from that area with lastError back at 0, and a null input is passed on as null.
TEST_F(DeviceIoControlBufferedTest, SecondRequestStartsFromTheGrownAreaWithNoError)
{
    fake().Reply(AnyCode, Failure(ERROR_INSUFFICIENT_BUFFER));
    fake().Reply(AnyCode, Failure(ERROR_NOT_SUPPORTED));
    fake().Reply(IOCTL_DISK_GET_DRIVE_GEOMETRY, Success(24));
    IoctlBuffer buffer;
    ASSERT_FALSE(DeviceIoControlBuffered(buffer, device_, AnyCode, input_.data(), 12));
    ASSERT_EQ(buffer.lastError, static_cast<std::uint32_t>(ERROR_NOT_SUPPORTED));

    ASSERT_TRUE(DeviceIoControlBuffered(buffer, device_, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0));

    EXPECT_EQ(buffer.lastError, 0u);
    ASSERT_EQ(calls().size(), 3u);
    EXPECT_EQ(calls()[2].outputSize, 8192u);
    EXPECT_TRUE(calls()[2].inputWasNull);
    EXPECT_EQ(buffer.data, buffer.heapBuffer.data());
    EXPECT_EQ(buffer.bytesReturned, 24u);
    EXPECT_TRUE(std::equal(buffer.data, buffer.data + 24, Pattern(24).begin()));
}

// Whatever the error, even ERROR_INSUFFICIENT_BUFFER, exactly one call goes out with a null,
// zero-size output area. data and the heap area stay as they were, whether the record is fresh or
// already grown.
TEST(DeviceIoControlNoOutput, MakesOneCallWithNoOutputArea)
{
    const HANDLE device = reinterpret_cast<HANDLE>(std::uintptr_t{0x2A8});
    const std::vector<std::uint8_t> input = Pattern(16);
    for (const bool grown : {false, true}) {
        for (const DWORD error : {DWORD{0}, DWORD{ERROR_INSUFFICIENT_BUFFER}, DWORD{ERROR_MORE_DATA},
                                  DWORD{ERROR_NOT_READY}}) {
            ScopedFakeWinApi scope;
            IoctlBuffer buffer;
            if (grown) {
                scope.fake().Reply(AnyCode, Failure(ERROR_INSUFFICIENT_BUFFER));
                scope.fake().Reply(AnyCode, Success(10));
                ASSERT_TRUE(DeviceIoControlBuffered(buffer, device, AnyCode, nullptr, 0));
            }
            const std::uint8_t* const dataBefore = buffer.data;
            const std::size_t heapBefore = buffer.heapBuffer.size();
            const std::size_t callsBefore = scope.fake().Ioctls().size();
            scope.fake().Reply(IOCTL_DISK_SET_DISK_ATTRIBUTES, error == 0 ? Success(0) : Failure(error));
            // A spare success is queued so that any retry would show up as an extra recorded call.
            scope.fake().Reply(IOCTL_DISK_SET_DISK_ATTRIBUTES, Success(0));

            EXPECT_EQ(DeviceIoControlNoOutput(buffer, device, IOCTL_DISK_SET_DISK_ATTRIBUTES, input.data(), 16),
                      error == 0);

            EXPECT_EQ(buffer.lastError, error);
            ASSERT_EQ(scope.fake().Ioctls().size(), callsBefore + 1) << error;
            const RecordedIoctl& call = scope.fake().Ioctls().back();
            EXPECT_EQ(call.device, device);
            EXPECT_EQ(call.input, input);
            EXPECT_TRUE(call.outputWasNull);
            EXPECT_EQ(call.outputSize, 0u);
            // A bytes-returned pointer is still passed, because DeviceIoControl needs one when no
            // OVERLAPPED is given.
            EXPECT_FALSE(call.bytesReturnedWasNull);
            EXPECT_EQ(buffer.data, dataBefore);
            EXPECT_EQ(buffer.heapBuffer.size(), heapBefore);
        }
    }
}

// Answers like a driver whose reply has a fixed length: a smaller output area
// gets ERROR_INSUFFICIENT_BUFFER. It allocates nothing while it answers.
class FixedLengthDriver : public os::WinApi {
public:
    // replyLength_ is both the smallest area this driver accepts and the exact number of bytes it
    // writes and reports.
    explicit FixedLengthDriver(DWORD replyLength) : replyLength_(replyLength) {}

    // Fails with ERROR_INSUFFICIENT_BUFFER until it is offered at least replyLength_ bytes, then
    // fills exactly that many with 0x5A. Only the buffer's own allocations are therefore counted.
    BOOL DeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID output, DWORD outputSize, LPDWORD bytesReturned,
                         LPOVERLAPPED) override
    {
        if (outputSize < replyLength_) {
            ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memset(output, 0x5A, replyLength_);
        *bytesReturned = replyLength_;
        return TRUE;
    }

private:
    DWORD replyLength_;
};

TEST(IoctlBufferAllocations, ReplyThatFitsTheInlineAreaAllocatesNothing)
{
    struct Case {
        DWORD replyLength;
        std::size_t allocations;  // one per growth of the heap area
    };
    // For 4097 bytes, 4096 fails, the area grows once to 8192 and fits: one allocation. For 8193
    // bytes, 4096 and 8192 both fail, so the area grows to 8192 and then to 16384: two
    // allocations.
    const Case cases[] = {{1, 0}, {4096, 0}, {4097, 1}, {8193, 2}};
    for (const Case& c : cases) {
        // Swaps the process-wide facade for this driver; the previous instance is put back once
        // counting is done.
        const std::shared_ptr<os::WinApi> previous =
            std::exchange(WinApiInstance, std::make_shared<FixedLengthDriver>(c.replyLength));
        bool succeeded = false;
        std::uint32_t bytesReturned = 0;

        const std::size_t allocationsBefore = allocations;
        const std::size_t releasesBefore = releases;
        {
            // The record lives in its own block, so its destruction and the release of any heap
            // area fall inside the counted window.
            IoctlBuffer buffer;
            succeeded = DeviceIoControlBuffered(buffer, nullptr, AnyCode, nullptr, 0);
            // Copied out before the record is destroyed, so the check after the window still has
            // the count.
            bytesReturned = buffer.bytesReturned;
        }
        const std::size_t allocated = allocations - allocationsBefore;
        const std::size_t released = releases - releasesBefore;

        // Restored before any EXPECT runs, so gtest's own allocations stay outside the counted
        // window.
        WinApiInstance = previous;
        EXPECT_TRUE(succeeded) << c.replyLength;
        EXPECT_EQ(bytesReturned, c.replyLength);
        EXPECT_EQ(allocated, c.allocations) << c.replyLength;
        // Whatever was allocated is freed with the record, and nothing else.
        EXPECT_EQ(released, c.allocations) << c.replyLength;
    }
}

}  // namespace
