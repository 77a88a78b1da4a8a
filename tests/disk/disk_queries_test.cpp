/*
 * Tests the disk query functions against a scripted Windows API fake. Each test installs a
 * ScopedFakeWinApi and queues replies per control code. It then calls a query with a real or
 * made-up handle. Afterwards it checks the decoded DiskInfo fields, the returned system error
 * code, and the CreateFile and DeviceIoControl calls the fake recorded. Helpers build reply
 * buffers byte by byte at fixed offsets, so each test pins the exact layout the code reads.
 * Replies queued under one control code are handed out in queue order, which is how tests script
 * retries and fallbacks. The last test uses the real facade with no fake installed.
 */
#include "disk/disk_queries.h"

#include "disk/device_descriptor.h"
#include "disk/ioctl_codes.h"
#include "tests/support/fake_win_api.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using testing_support::FakeWinApi;
using testing_support::OpenHandleCount;
using testing_support::RecordedIoctl;
using testing_support::ScopedFakeWinApi;
using testing_support::ScriptedReply;

// Every QueryDiskInfo test that scripts a device registers it under this path, so the open
// succeeds only here; PhysicalDrive7 in the open-failure test is never added.
constexpr const char* DrivePath = "\\\\.\\PhysicalDrive1";

using Bytes = std::vector<std::uint8_t>;

// Writes the value in host byte order, which on Windows is little-endian like the driver
// structures; there is no bounds check, so callers size the buffer first.
void PutUInt32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Copies the text without a terminator; the bytes after it keep what the buffer held, which is
// zero for every helper here.
void PutText(Bytes& bytes, std::size_t offset, std::string_view text)
{
    std::memcpy(bytes.data() + offset, text.data(), text.size());
}

// The 12-byte input the queries are expected to send: the property id in the first four bytes and
// every other byte zero. The tests use 0 for the device descriptor and 6 for the access alignment.
Bytes PropertyQueryInput(std::uint32_t propertyId)
{
    Bytes query(12, 0);
    PutUInt32(query, 0, propertyId);
    return query;
}

// A reply that fails with the given error and carries no bytes.
ScriptedReply Failure(DWORD error)
{
    return ScriptedReply{error, {}, std::nullopt};
}

// A successful reply; when reported is set, the fake reports that byte count instead of the length
// of bytes, so a test can claim fewer or more bytes than it supplied.
ScriptedReply Reply(Bytes bytes, std::optional<DWORD> reported = std::nullopt)
{
    return ScriptedReply{0, std::move(bytes), reported};
}

// A STORAGE_DEVICE_DESCRIPTOR of `length` bytes whose Size says the same.
Bytes Descriptor(std::size_t length = 64, std::uint32_t busType = 3)
{
    // Version 1, Size equal to length, and the bus type at offset 28; the string offsets stay
    // zero, so no text is read unless a test sets an offset.
    Bytes bytes(length, 0);
    PutUInt32(bytes, 0, 1);  // Version
    PutUInt32(bytes, 4, static_cast<std::uint32_t>(length));
    PutUInt32(bytes, 28, busType);
    return bytes;
}

// A 28-byte alignment reply whose Size is 28, with the logical sector size at offset 16 and the
// physical one at offset 20.
ScriptedReply Alignment(std::uint32_t logical, std::uint32_t physical)
{
    Bytes bytes(28, 0);
    PutUInt32(bytes, 0, 1);
    PutUInt32(bytes, 4, 28);
    PutUInt32(bytes, 16, logical);
    PutUInt32(bytes, 20, physical);
    return Reply(std::move(bytes));
}

// A 24-byte geometry reply; bytes per sector at offset 20 is its last field, so a reply cut to 20
// bytes lacks it.
ScriptedReply Geometry(std::uint32_t bytesPerSector)
{
    Bytes bytes(24, 0);
    PutUInt32(bytes, 0, 1000);  // Cylinders
    PutUInt32(bytes, 8, 12);    // MediaType: FixedMedia
    PutUInt32(bytes, 12, 255);
    PutUInt32(bytes, 16, 63);
    PutUInt32(bytes, 20, bytesPerSector);
    return Reply(std::move(bytes));
}

// Ten requests in a row asking for a bigger buffer; the outcome tables expect a query fed this to
// give up with ERROR_INSUFFICIENT_BUFFER.
std::vector<ScriptedReply> TenInsufficientBufferReports()
{
    return std::vector<ScriptedReply>(10, Failure(ERROR_INSUFFICIENT_BUFFER));
}

// GetHandleInformation fails on a closed handle, so this shows whether the code under test closed
// a handle or left it open.
bool IsOpen(HANDLE handle)
{
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) != FALSE;
}

// Compares against a default-constructed DiskInfo, so a failed query must leave the text, type and
// removable fields untouched; the sector sizes are not compared.
void ExpectFresh(const DiskInfo& record)
{
    const DiskInfo fresh;
    EXPECT_EQ(record.productId, fresh.productId);
    EXPECT_EQ(record.vendorId, fresh.vendorId);
    EXPECT_EQ(record.serialNumber, fresh.serialNumber);
    EXPECT_EQ(record.busType, fresh.busType);
    EXPECT_EQ(record.deviceType, fresh.deviceType);
    EXPECT_EQ(record.removable, fresh.removable);
}

// A real handle to hand to the queries, closed when the test ends.
class DeviceHandle {
public:
    // An unnamed manual-reset event serves as a real handle: IsOpen can check it, and queries that
    // only borrow it must leave it open.
    DeviceHandle() : owner_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    HANDLE get() const { return owner_.get(); }

private:
    // Closes the event when the test ends; the UniqueHandle tests below pin that close behaviour.
    UniqueHandle owner_;
};

// --- UniqueHandle ---

int closeCalls = 0;
HANDLE closedHandle = nullptr;

// A close function that records its calls instead of closing anything, so UniqueHandle can be
// given a handle value that is not real.
BOOL WINAPI CountingClose(HANDLE handle)
{
    ++closeCalls;
    closedHandle = handle;
    return TRUE;
}

TEST(UniqueHandle, ClosesItsHandleOnceAndNothingWhenNull)
{
    // A made-up handle value that only CountingClose ever sees.
    const HANDLE handle = reinterpret_cast<HANDLE>(std::uintptr_t{0x3F0});
    closeCalls = 0;
    {
        const UniqueHandle owner(handle, CountingClose);
        EXPECT_EQ(owner.get(), handle);
        EXPECT_EQ(closeCalls, 0);
    }
    EXPECT_EQ(closeCalls, 1);
    EXPECT_EQ(closedHandle, handle);

    // The second block checks that a null handle never reaches the close function.
    closeCalls = 0;
    { const UniqueHandle empty(nullptr, CountingClose); }
    EXPECT_EQ(closeCalls, 0);
}

TEST(UniqueHandle, ClosesWithCloseHandleByDefault)
{
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    { const UniqueHandle owner(event); }
    // With no closer given, the event is no longer open once the owner's scope ends, which shows
    // CloseHandle is the default.
    EXPECT_FALSE(IsOpen(event));
}

// --- GetVolumeDiskNumber ---

Bytes Extents(std::uint32_t count, const std::vector<std::uint32_t>& disks)
{
    // Extent list reply: the count sits at offset 0, then one 24-byte entry per disk starts at
    // offset 8. Each entry has its disk number in the first four bytes and a nonzero length at
    // offset 16. The count is passed separately from disks, so a reply can claim a count its
    // entries don't match.
    Bytes bytes(8 + 24 * disks.size(), 0);
    PutUInt32(bytes, 0, count);
    for (std::size_t i = 0; i < disks.size(); ++i) {
        PutUInt32(bytes, 8 + 24 * i, disks[i]);
        PutUInt32(bytes, 8 + 24 * i + 16, 0x100000);  // ExtentLength, low part
    }
    return bytes;
}

TEST(GetVolumeDiskNumber, ReadsTheFirstExtentsDiskOnly)
{
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::uint32_t value;
        int error;
    };
    // Only the first entry's disk is read, and a failed request passes its error through. Three
    // replies give ERROR_INVALID_DATA with value 0: a zero count, 11 of the 12 bytes needed to
    // reach the first disk number, and a count above the 4096-byte output area.
    const Case cases[] = {
        {"one extent on disk 3", Reply(Extents(1, {3})), 3, 0},
        {"two extents on disks 2 and 5", Reply(Extents(2, {2, 5})), 2, 0},
        {"request not supported", Failure(ERROR_INVALID_FUNCTION), 0, ERROR_INVALID_FUNCTION},
        {"no extents, as Wine answers", Reply(Bytes(32, 0)), 0, ERROR_INVALID_DATA},
        {"reply ends before the disk number", Reply(Extents(1, {3}), 11), 0, ERROR_INVALID_DATA},
        {"byte count beyond the output area", Reply(Extents(1, {3}), 5000), 0, ERROR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        ScopedFakeWinApi scope;
        scope.fake().Reply(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, c.reply);
        const DeviceHandle volume;

        const QueryResult result = GetVolumeDiskNumber(volume.get());

        EXPECT_EQ(result.value, c.value) << c.name;
        EXPECT_EQ(result.error.value(), c.error) << c.name;
        // Every outcome, success included, is reported in the system category.
        EXPECT_EQ(result.error.category(), std::system_category()) << c.name;
        ASSERT_EQ(scope.fake().Ioctls().size(), 1u) << c.name;
        const RecordedIoctl& call = scope.fake().Ioctls()[0];
        EXPECT_EQ(call.device, volume.get());
        // One request with no input and a fixed 4096-byte output buffer; the control code is
        // checked as a literal.
        EXPECT_EQ(call.controlCode, 0x560000u);
        EXPECT_TRUE(call.inputWasNull);
        EXPECT_EQ(call.outputSize, 4096u);
        EXPECT_TRUE(IsOpen(volume.get())) << c.name << ": the volume handle is borrowed";
    }
}

// --- QueryDeviceDescriptor ---

TEST(QueryDeviceDescriptor, SendsTheDevicePropertyQueryAndFillsTheRecord)
{
    ScopedFakeWinApi scope;
    // Size 96 and bus type 17; the three string offsets point at texts placed at 40, 50 and 70.
    Bytes descriptor = Descriptor(96, 17);
    descriptor[8] = 0;   // DeviceType: disk
    descriptor[10] = 1;  // RemovableMedia
    PutUInt32(descriptor, 12, 40);
    // The trailing spaces are trimmed, so vendorId is expected as VENDOR.
    PutText(descriptor, 40, "VENDOR  ");
    PutUInt32(descriptor, 16, 50);
    PutText(descriptor, 50, "PRODUCT-1");
    PutUInt32(descriptor, 24, 70);
    // The hex pairs 30 30 31 32 33 34 35 36 decode to 00123456, and swapping each pair of
    // characters gives 00214365, the expected serial; bus type 17 does not take the plain-text
    // path.
    PutText(descriptor, 70, "3030313233343536");  // hex, decoded and pair-swapped
    scope.fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Reply(descriptor));
    const DeviceHandle device;
    DiskInfo record;

    EXPECT_EQ(QueryDeviceDescriptor(record, device.get()).value(), 0);

    EXPECT_EQ(record.vendorId, "VENDOR");
    EXPECT_EQ(record.productId, "PRODUCT-1");
    EXPECT_EQ(record.serialNumber, "00214365");
    EXPECT_EQ(record.busType, 17);
    EXPECT_EQ(record.deviceType, 0);
    EXPECT_TRUE(record.removable);
    ASSERT_EQ(scope.fake().Ioctls().size(), 1u);
    const RecordedIoctl& call = scope.fake().Ioctls()[0];
    EXPECT_EQ(call.device, device.get());
    EXPECT_EQ(call.controlCode, 0x2D1400u);
    // The query asks for property 0, with the rest of the 12-byte input zero.
    EXPECT_EQ(call.input, PropertyQueryInput(0));
}

// Where each string's offset is stored in the descriptor and which DiskInfo member receives the
// text, so one table of cases runs against vendor, product and serial alike.
struct StringField {
    const char* name;
    std::uint32_t offsetPosition;
    std::string DiskInfo::*member;
};

const StringField stringFields[] = {
    {"vendor", 12, &DiskInfo::vendorId},
    {"product", 16, &DiskInfo::productId},
    {"serial", 24, &DiskInfo::serialNumber},
};

TEST(QueryDeviceDescriptor, ReadsAStringFieldOnlyBelowSizeAndWithinTheBytesReturned)
{
    struct Case {
        const char* name;
        std::uint32_t size;    // the descriptor's Size field
        std::uint32_t offset;  // the field's offset; its text is placed there
        DWORD returned;        // of the 100 bytes scripted
        const char* expected;
    };
    // Offset 0 means no field. An offset equal to Size gives nothing, yet offset 47 with Size 48
    // reads the whole text even past Size. An offset beyond the 64 bytes returned gives nothing
    // even when it is below Size. Text starting at 60 stops at byte 64, which leaves FIEL.
    const Case cases[] = {
        {"offset 0", 64, 0, 64, ""},
        {"inside", 64, 40, 64, "FIELD-01"},
        {"at Size", 48, 48, 64, ""},
        {"one below Size, running past it", 48, 47, 64, "FIELD-01"},
        {"below Size but beyond the bytes returned", 100, 70, 64, ""},
        {"cut at the end of the bytes returned", 64, 60, 64, "FIEL"},
    };
    for (const StringField& field : stringFields) {
        for (const Case& c : cases) {
            ScopedFakeWinApi scope;
            // 100 bytes are scripted, but c.returned caps how many the query may treat as
            // received.
            Bytes descriptor = Descriptor(100);
            PutUInt32(descriptor, 4, c.size);
            PutUInt32(descriptor, field.offsetPosition, c.offset);
            // With offset 0 the text goes to 40 instead, so it is in the buffer but nothing points
            // to it.
            PutText(descriptor, c.offset == 0 ? 40 : c.offset, "FIELD-01");
            if (c.offset == 0) {
                // Printable bytes at the descriptor's start: a field read from
                // offset 0 would not come out empty.
                PutText(descriptor, 0, "VV");
            }
            scope.fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Reply(descriptor, c.returned));
            const DeviceHandle device;
            DiskInfo record;

            EXPECT_EQ(QueryDeviceDescriptor(record, device.get()).value(), 0) << field.name << ", " << c.name;

            EXPECT_EQ(record.*field.member, c.expected) << field.name << ", " << c.name;
            // Only the field under test has an offset set, so the other two must stay empty.
            for (const StringField& other : stringFields) {
                if (other.member != field.member) {
                    EXPECT_EQ(record.*other.member, "") << field.name << ", " << c.name;
                }
            }
        }
    }
}

TEST(QueryDeviceDescriptor, SerialIsPlainTextOnlyWhenTheWholeBusTypeIsUsb)
{
    struct Case {
        std::uint32_t busType;
        const char* field;
        const char* serial;
        std::uint16_t storedBusType;
    };
    // The serial stays plain text only for a bus type of exactly 7, so 0x10007 is decoded as 3 is,
    // although its low 16 bits are 7. Otherwise hex 41424344 becomes ABCD and is pair-swapped to
    // BADC. Non-hex text is trimmed and pair-swapped, so AB12 becomes BA21, while the
    // seven-character SN-0042 comes out unchanged.
    const Case cases[] = {
        {7, "41424344", "41424344", 7},
        {3, "41424344", "BADC", 3},
        {0x10007, "41424344", "BADC", 7},
        {7, "  AB12  ", "AB12", 7},
        {3, "  AB12  ", "BA21", 3},
        {0x1FFFF, "SN-0042", "SN-0042", 0xFFFF},
    };
    for (const Case& c : cases) {
        ScopedFakeWinApi scope;
        Bytes descriptor = Descriptor(64, c.busType);
        PutUInt32(descriptor, 24, 40);
        PutText(descriptor, 40, c.field);
        scope.fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Reply(descriptor));
        const DeviceHandle device;
        DiskInfo record;

        EXPECT_EQ(QueryDeviceDescriptor(record, device.get()).value(), 0);

        EXPECT_EQ(record.serialNumber, c.serial) << std::hex << c.busType << " '" << c.field << "'";
        EXPECT_EQ(record.busType, c.storedBusType) << std::hex << c.busType;
    }
}

TEST(ToBusType, KeepsTheLow16Bits)
{
    // The same truncation that gives the stored bus types in the table above.
    EXPECT_EQ(ToBusType(0x1FFFF), 0xFFFF);
    EXPECT_EQ(ToBusType(0x10007), 7);
    EXPECT_EQ(ToBusType(7), 7);
}

// Scripted descriptor replies with the error each must give; the QueryDeviceDescriptor and
// QueryDiskInfo tests both use them, so both agree on what counts as a failed descriptor.
struct DescriptorOutcome {
    const char* name;
    std::vector<ScriptedReply> replies;
    int error;
};

std::vector<DescriptorOutcome> DescriptorOutcomes()
{
    // 32 bytes is the shortest reply accepted and is enough to reach the bus type at offset 28,
    // while 31 is refused. A count of 5000 exceeds the buffer the query passed.
    return {
        {"request fails", {Failure(ERROR_INVALID_FUNCTION)}, ERROR_INVALID_FUNCTION},
        {"reply of 31 bytes", {Reply(Descriptor(40), 31)}, ERROR_INVALID_DATA},
        {"byte count beyond the output area", {Reply(Descriptor(40), 5000)}, ERROR_INVALID_DATA},
        {"ten insufficient-buffer reports", TenInsufficientBufferReports(), ERROR_INSUFFICIENT_BUFFER},
        {"reply of 32 bytes", {Reply(Descriptor(40), 32)}, 0},
    };
}

TEST(QueryDeviceDescriptor, FailedOrShortReplyIsAnErrorAndLeavesTheRecordAlone)
{
    for (const DescriptorOutcome& outcome : DescriptorOutcomes()) {
        ScopedFakeWinApi scope;
        for (const ScriptedReply& reply : outcome.replies) {
            scope.fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, reply);
        }
        const DeviceHandle device;
        DiskInfo record;

        const std::error_code error = QueryDeviceDescriptor(record, device.get());

        EXPECT_EQ(error.value(), outcome.error) << outcome.name;
        EXPECT_EQ(error.category(), std::system_category()) << outcome.name;
        // On any error the record must keep its defaults; on success the bus type 3 that
        // Descriptor wrote must arrive, even from a 32-byte reply.
        if (outcome.error != 0) {
            ExpectFresh(record);
        } else {
            EXPECT_EQ(record.busType, 3) << outcome.name;
        }
    }
}

// --- QuerySectorSizes ---

TEST(QuerySectorSizes, UsesTheAccessAlignmentAndFallsBackToTheDriveGeometry)
{
    struct Case {
        const char* name;
        std::vector<ScriptedReply> alignment;
        std::vector<ScriptedReply> geometry;
        int error;
        std::uint32_t logical;
        std::uint32_t physical;
        DWORD geometryOutputSize;  // 0: the geometry is not asked for
    };
    // A complete alignment reply supplies both sizes. A failed, short or over-long one falls back
    // to the geometry, whose bytes per sector fill both. After one insufficient-buffer report the
    // geometry request goes out with 8192 bytes instead of 4096, so the grown buffer carries over.
    // If the geometry also fails, its error is returned and both sizes end at 0.
    const Case cases[] = {
        {"alignment", {Alignment(512, 4096)}, {Geometry(1024)}, 0, 512, 4096, 0},
        {"alignment fails, as on Wine", {Failure(ERROR_NOT_SUPPORTED)}, {Geometry(512)}, 0, 512, 512, 4096},
        {"alignment reply of 20 bytes", {Reply(Alignment(512, 4096).bytes, 20)}, {Geometry(512)}, 0, 512, 512, 4096},
        {"alignment byte count beyond the output area",
         {Reply(Alignment(512, 4096).bytes, 4097)}, {Geometry(512)}, 0, 512, 512, 4096},
        {"alignment grew the buffer, then failed",
         {Failure(ERROR_INSUFFICIENT_BUFFER), Failure(ERROR_NOT_SUPPORTED)}, {Geometry(4096)}, 0, 4096, 4096, 8192},
        {"both fail", {Failure(ERROR_NOT_SUPPORTED)}, {Failure(ERROR_NOT_READY)}, ERROR_NOT_READY, 0, 0, 4096},
        {"geometry reply of 20 bytes",
         {Failure(ERROR_NOT_SUPPORTED)}, {Reply(Geometry(512).bytes, 20)}, ERROR_INVALID_DATA, 0, 0, 4096},
        {"geometry out of retries",
         {Failure(ERROR_NOT_SUPPORTED)}, TenInsufficientBufferReports(), ERROR_INSUFFICIENT_BUFFER, 0, 0, 4096},
    };
    for (const Case& c : cases) {
        ScopedFakeWinApi scope;
        for (const ScriptedReply& reply : c.alignment) {
            scope.fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, reply);
        }
        for (const ScriptedReply& reply : c.geometry) {
            scope.fake().Reply(IOCTL_DISK_GET_DRIVE_GEOMETRY, reply);
        }
        const DeviceHandle device;
        DiskInfo record;
        // Both sizes start at 1, so the zeros expected on failure show that the query wrote them.
        record.logicalSectorSize = 1;
        record.physicalSectorSize = 1;

        EXPECT_EQ(QuerySectorSizes(record, device.get()).value(), c.error) << c.name;

        EXPECT_EQ(record.logicalSectorSize, c.logical) << c.name;
        EXPECT_EQ(record.physicalSectorSize, c.physical) << c.name;
        const auto& calls = scope.fake().Ioctls();
        ASSERT_FALSE(calls.empty());
        // The first request is always the alignment query, property 6.
        EXPECT_EQ(calls[0].controlCode, 0x2D1400u);
        EXPECT_EQ(calls[0].input, PropertyQueryInput(6)) << c.name;
        const RecordedIoctl* geometry = nullptr;
        for (const RecordedIoctl& call : calls) {
            EXPECT_EQ(call.device, device.get());
            // The first request with the geometry code is the one whose input and output size are
            // checked.
            if (call.controlCode == 0x70000u && geometry == nullptr) {
                geometry = &call;
            }
        }
        // A zero output size in the table means the alignment was enough and no geometry request
        // may appear.
        if (c.geometryOutputSize == 0) {
            EXPECT_EQ(geometry, nullptr) << c.name;
        } else {
            ASSERT_NE(geometry, nullptr) << c.name;
            EXPECT_TRUE(geometry->inputWasNull) << c.name;
            EXPECT_EQ(geometry->outputSize, c.geometryOutputSize) << c.name;
        }
    }
}

// --- QueryDiskInfo ---

class QueryDiskInfoTest : public ::testing::Test {
protected:
    // Each test gets its own fake, installed for the test's lifetime by scope_.
    FakeWinApi& fake() { return scope_.fake(); }

    // The device's handle, which the queries were sent to.
    HANDLE QueriedHandle()
    {
        // QueryDiskInfo opens its own handle, so the tests find it from the first recorded
        // request; the result is null when nothing was sent.
        return fake().Ioctls().empty() ? nullptr : fake().Ioctls()[0].device;
    }

private:
    ScopedFakeWinApi scope_;
};

TEST_F(QueryDiskInfoTest, OpensTheDriveReadsTheRecordAndClosesTheDrive)
{
    fake().AddDevice(DrivePath);
    // Bus type 17 with product and serial texts; the vendor offset stays zero, so vendorId must
    // come out empty.
    Bytes descriptor = Descriptor(64, 17);
    descriptor[8] = 0;
    PutUInt32(descriptor, 16, 40);
    PutText(descriptor, 40, "PRODUCT-1");
    PutUInt32(descriptor, 24, 52);
    PutText(descriptor, 52, "SN-0042");
    fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Reply(descriptor));
    // Queued second under the same code, so the alignment query that follows the descriptor gets
    // this reply.
    fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Alignment(512, 4096));
    const DWORD handlesBefore = OpenHandleCount();

    const std::optional<DiskInfo> record = QueryDiskInfo(DrivePath);

    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->productId, "PRODUCT-1");
    EXPECT_EQ(record->vendorId, "");
    EXPECT_EQ(record->serialNumber, "SN-0042");
    // Fields no query writes keep their defaults: empty text, -1 and false.
    EXPECT_EQ(record->spareText, "");
    EXPECT_EQ(record->busType, 17);
    EXPECT_EQ(record->deviceType, 0);
    EXPECT_EQ(record->spareNumber, -1);
    EXPECT_EQ(record->logicalSectorSize, 512u);
    EXPECT_EQ(record->physicalSectorSize, 4096u);
    EXPECT_FALSE(record->removable);
    EXPECT_FALSE(record->spareFlag);

    ASSERT_EQ(fake().Opens().size(), 1u);
    const auto& open = fake().Opens()[0];
    EXPECT_EQ(open.path, DrivePath);
    // The exact CreateFile arguments are pinned: access, share mode and disposition as numbers, no
    // security attributes, flags 0 and no template.
    EXPECT_EQ(open.access, 0x80u);
    EXPECT_EQ(open.share, 3u);
    EXPECT_TRUE(open.securityWasNull);
    EXPECT_EQ(open.disposition, 3u);
    EXPECT_EQ(open.flags, 0u);
    EXPECT_TRUE(open.templateWasNull);

    const auto& calls = fake().Ioctls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].input, PropertyQueryInput(0));
    EXPECT_EQ(calls[1].input, PropertyQueryInput(6));
    // Both requests go to the one handle opened for the drive.
    EXPECT_EQ(calls[1].device, calls[0].device);
    // The handle is closed once the queries finish, and the process handle count is back where it
    // was.
    EXPECT_FALSE(IsOpen(QueriedHandle()));
    EXPECT_EQ(OpenHandleCount(), handlesBefore);
}

TEST_F(QueryDiskInfoTest, SectorSizesFromTheDriveGeometryWhenTheAlignmentFails)
{
    // No string field at all, as Wine's drives answer, but a device type and
    // removable media to show that the rest is still filled.
    Bytes descriptor = Descriptor(40, 1);
    descriptor[8] = 7;   // DeviceType
    descriptor[10] = 1;  // RemovableMedia
    fake().AddDevice(DrivePath);
    fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Reply(descriptor));
    fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Failure(ERROR_NOT_SUPPORTED));
    // The geometry's 512 bytes per sector fill both sizes.
    fake().Reply(IOCTL_DISK_GET_DRIVE_GEOMETRY, Geometry(512));

    const std::optional<DiskInfo> record = QueryDiskInfo(DrivePath);

    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->logicalSectorSize, 512u);
    EXPECT_EQ(record->physicalSectorSize, 512u);
    EXPECT_EQ(record->busType, 1);
    EXPECT_EQ(record->deviceType, 7);
    EXPECT_TRUE(record->removable);
    EXPECT_EQ(record->productId, "");
    EXPECT_EQ(record->vendorId, "");
    EXPECT_EQ(record->serialNumber, "");
    EXPECT_FALSE(IsOpen(QueriedHandle()));
}

TEST_F(QueryDiskInfoTest, NoRecordWhenBothSectorSizeRequestsFail)
{
    fake().AddDevice(DrivePath);
    fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Reply(Descriptor(40)));
    fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Failure(ERROR_NOT_SUPPORTED));
    fake().Reply(IOCTL_DISK_GET_DRIVE_GEOMETRY, Failure(ERROR_NOT_READY));

    // Descriptor, alignment, then geometry: the geometry failure leaves no record, yet all three
    // requests were sent and the handle is still closed.
    EXPECT_FALSE(QueryDiskInfo(DrivePath).has_value());
    EXPECT_EQ(fake().Ioctls().size(), 3u);
    EXPECT_FALSE(IsOpen(QueriedHandle()));
}

TEST(QueryDiskInfo, NoRecordWhenTheDescriptorFailsButTheAlignmentIsStillAsked)
{
    for (const DescriptorOutcome& outcome : DescriptorOutcomes()) {
        ScopedFakeWinApi scope;
        scope.fake().AddDevice(DrivePath);
        for (const ScriptedReply& reply : outcome.replies) {
            scope.fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, reply);
        }
        // An alignment reply queued after each scripted sequence, so the test can see the
        // alignment query is still sent after a failed descriptor.
        scope.fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Alignment(512, 512));

        const std::optional<DiskInfo> record = QueryDiskInfo(DrivePath);

        // Only the 32-byte success case yields a record.
        EXPECT_EQ(record.has_value(), outcome.error == 0) << outcome.name;
        const auto& calls = scope.fake().Ioctls();
        ASSERT_FALSE(calls.empty());
        // Whatever the descriptor did, the last request is the alignment query.
        EXPECT_EQ(calls.back().input, PropertyQueryInput(6)) << outcome.name;
        EXPECT_FALSE(IsOpen(calls[0].device)) << outcome.name;
    }
}

TEST(QueryDiskInfo, NoRecordAndNothingClosedWhenTheDeviceCannotBeOpened)
{
    ScopedFakeWinApi scope;
    const DWORD handlesBefore = OpenHandleCount();

    // No device was added, so the open fails; no request is sent and the handle count is
    // unchanged.
    EXPECT_FALSE(QueryDiskInfo("\\\\.\\PhysicalDrive7").has_value());

    ASSERT_EQ(scope.fake().Opens().size(), 1u);
    EXPECT_EQ(scope.fake().Opens()[0].path, "\\\\.\\PhysicalDrive7");
    EXPECT_TRUE(scope.fake().Ioctls().empty());
    EXPECT_EQ(OpenHandleCount(), handlesBefore);
}

// The real facade and Wine's own storage driver, end to end.
TEST(QueryDiskInfoOnWine, ReadsPhysicalDriveZeroAndNothingForAMissingDrive)
{
    // No fake is installed: the real facade opens the drive.
    const DWORD handlesBefore = OpenHandleCount();

    const std::optional<DiskInfo> record = QueryDiskInfo("\\\\.\\PhysicalDrive0");

    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->busType, 1);
    EXPECT_EQ(record->logicalSectorSize, 512u);
    EXPECT_EQ(record->physicalSectorSize, 512u);
    // A drive number that does not exist gives no record.
    EXPECT_FALSE(QueryDiskInfo("\\\\.\\PhysicalDrive97").has_value());
    EXPECT_EQ(OpenHandleCount(), handlesBefore);
}

}  // namespace
