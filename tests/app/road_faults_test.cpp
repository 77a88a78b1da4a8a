// The identifier's road with one fault at a time: the drive open, the device
// descriptor, the sector sizes and the disk extents each fail in every way a
// driver can fail them. Each row proves what the program makes of it (the
// unfilled template, or disk 0 for a disk number it could not read), what the
// failing query itself reports, and that no handle is left open.
#include "app/machine_id.h"
#include "app/system_disk.h"
#include "disk/device_descriptor.h"
#include "disk/disk_queries.h"
#include "disk/ioctl_codes.h"
#include "tests/support/fake_win_api.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testing_support::FakeWinApi;
using testing_support::OpenHandleCount;
using testing_support::ScopedFakeWinApi;
using testing_support::ScriptedReply;

using Bytes = std::vector<std::uint8_t>;

// VOLUME_DISK_EXTENTS with one DISK_EXTENT.
constexpr std::size_t DiskExtentsSize = 32;
constexpr std::size_t DiskExtentsFirstDiskNumberOffset = 8;
// STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR
constexpr std::size_t AccessAlignmentSize = 28;
constexpr std::size_t AccessAlignmentLogicalOffset = 16;
constexpr std::size_t AccessAlignmentPhysicalOffset = 20;
// DISK_GEOMETRY
constexpr std::size_t DriveGeometrySize = 24;
constexpr std::size_t DriveGeometryBytesPerSectorOffset = 20;

constexpr std::uint32_t BusTypeAta = 3;
constexpr DWORD OverLongCount = 4097;  // one byte past the 4096-byte inline area

constexpr char SerialNumber[] = "SN123";
constexpr char ProductId[] = "Model 1";
const std::string SoundIdentity = "SN123 Model 1";
const std::string NoStrings = " ";
const std::string NoIdentity = "";
constexpr std::uint32_t ScriptedDiskNumber = 2;
const std::string ScriptedDrive = "\\\\.\\PhysicalDrive2";
const std::string FallbackDrive = "\\\\.\\PhysicalDrive0";

void PutUInt32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void PutText(Bytes& bytes, std::size_t offset, const char* text)
{
    std::memcpy(bytes.data() + offset, text, std::strlen(text) + 1);
}

Bytes DiskExtentsOn(std::uint32_t diskNumber)
{
    Bytes bytes(DiskExtentsSize);
    PutUInt32(bytes, 0, 1);  // NumberOfDiskExtents
    PutUInt32(bytes, DiskExtentsFirstDiskNumberOffset, diskNumber);
    return bytes;
}

Bytes DeviceDescriptor()
{
    constexpr std::uint32_t productOffset = 40;
    constexpr std::uint32_t serialOffset = 52;
    Bytes bytes(64);
    PutUInt32(bytes, 0, static_cast<std::uint32_t>(bytes.size()));  // Version
    PutUInt32(bytes, DescriptorSizeOffset, static_cast<std::uint32_t>(bytes.size()));
    PutUInt32(bytes, DescriptorProductIdOffset, productOffset);
    PutUInt32(bytes, DescriptorSerialNumberOffset, serialOffset);
    PutUInt32(bytes, DescriptorBusTypeOffset, BusTypeAta);
    PutText(bytes, productOffset, ProductId);
    PutText(bytes, serialOffset, SerialNumber);
    return bytes;
}

Bytes AccessAlignment()
{
    Bytes bytes(AccessAlignmentSize);
    PutUInt32(bytes, 0, AccessAlignmentSize);  // Version
    PutUInt32(bytes, 4, AccessAlignmentSize);  // Size
    PutUInt32(bytes, AccessAlignmentLogicalOffset, 512);
    PutUInt32(bytes, AccessAlignmentPhysicalOffset, 4096);
    return bytes;
}

Bytes DriveGeometry()
{
    Bytes bytes(DriveGeometrySize);
    PutUInt32(bytes, DriveGeometryBytesPerSectorOffset, 512);
    return bytes;
}

ScriptedReply Success(Bytes bytes)
{
    return ScriptedReply{0, std::move(bytes), std::nullopt};
}

ScriptedReply Failure(DWORD error)
{
    return ScriptedReply{error, {}, std::nullopt};
}

// A successful call that stores a count beyond the output area.
ScriptedReply OverLong(Bytes bytes)
{
    return ScriptedReply{0, std::move(bytes), OverLongCount};
}

// A successful reply cut to its first size bytes.
ScriptedReply Truncated(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return Success(std::move(bytes));
}

std::vector<ScriptedReply> Times(const ScriptedReply& reply, int count)
{
    return std::vector<ScriptedReply>(static_cast<std::size_t>(count), reply);
}

std::vector<ScriptedReply> Then(std::vector<ScriptedReply> first, const ScriptedReply& last)
{
    first.push_back(last);
    return first;
}

// The driver's answers along the road; every member defaults to a sound disk.
// Geometry is only asked for when the access alignment fails.
struct Road {
    std::vector<ScriptedReply> diskExtents{Success(DiskExtentsOn(ScriptedDiskNumber))};
    bool driveOpens = true;
    std::vector<ScriptedReply> descriptor{Success(DeviceDescriptor())};
    std::vector<ScriptedReply> accessAlignment{Success(AccessAlignment())};
    std::vector<ScriptedReply> driveGeometry{};
};

enum class Stage { DriveOpen, DeviceDescriptor, SectorSizes, DiskExtents };

struct FaultCase {
    std::string name;
    Road road;
    Stage stage;          // the query whose error is checked
    DWORD stageError;     // what it reports; 0 when it recovered
    std::string identity; // the identity derived from; "" shows the template
    std::string drive;    // the physical drive the road opens
};

void ScriptReplies(FakeWinApi& fake, DWORD controlCode, const std::vector<ScriptedReply>& replies)
{
    for (const ScriptedReply& reply : replies) {
        fake.Reply(controlCode, reply);
    }
}

// Both descriptor and alignment go out as IOCTL_STORAGE_QUERY_PROPERTY, in
// that order: the descriptor's replies come first in the queue.
void ScriptRoad(FakeWinApi& fake, const Road& road, const std::string& drive)
{
    ScriptReplies(fake, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, road.diskExtents);
    if (road.driveOpens) {
        fake.AddDevice(drive);
    }
    ScriptReplies(fake, IOCTL_STORAGE_QUERY_PROPERTY, road.descriptor);
    ScriptReplies(fake, IOCTL_STORAGE_QUERY_PROPERTY, road.accessAlignment);
    ScriptReplies(fake, IOCTL_DISK_GET_DRIVE_GEOMETRY, road.driveGeometry);
}

std::vector<FaultCase> FaultCases()
{
    const ScriptedReply insufficient = Failure(ERROR_INSUFFICIENT_BUFFER);
    std::vector<FaultCase> cases = {
        {"sound disk", {}, Stage::DeviceDescriptor, 0, SoundIdentity, ScriptedDrive},
        {"drive does not open", {.driveOpens = false}, Stage::DriveOpen, 0, NoIdentity, ScriptedDrive},

        {"descriptor: 122 nine times, then a reply",
         {.descriptor = Then(Times(insufficient, 9), Success(DeviceDescriptor()))}, Stage::DeviceDescriptor, 0,
         SoundIdentity, ScriptedDrive},
        {"descriptor: 122 ten times", {.descriptor = Times(insufficient, 10)}, Stage::DeviceDescriptor,
         ERROR_INSUFFICIENT_BUFFER, NoIdentity, ScriptedDrive},
        {"descriptor: count beyond the output area", {.descriptor = {OverLong(DeviceDescriptor())}},
         Stage::DeviceDescriptor, ERROR_INVALID_DATA, NoIdentity, ScriptedDrive},
        {"descriptor: 31 bytes", {.descriptor = {Truncated(DeviceDescriptor(), DescriptorMinimumSize - 1)}},
         Stage::DeviceDescriptor, ERROR_INVALID_DATA, NoIdentity, ScriptedDrive},
        {"descriptor: no bytes", {.descriptor = {Success({})}}, Stage::DeviceDescriptor, ERROR_INVALID_DATA,
         NoIdentity, ScriptedDrive},
        // Offsets below Size but beyond the reply: empty fields, no error.
        {"descriptor: 32 bytes", {.descriptor = {Truncated(DeviceDescriptor(), DescriptorMinimumSize)}},
         Stage::DeviceDescriptor, 0, NoStrings, ScriptedDrive},

        {"alignment fails, geometry answers",
         {.accessAlignment = {Failure(ERROR_NOT_SUPPORTED)}, .driveGeometry = {Success(DriveGeometry())}},
         Stage::SectorSizes, 0, SoundIdentity, ScriptedDrive},
        {"alignment 23 bytes, geometry answers",
         {.accessAlignment = {Truncated(AccessAlignment(), 23)}, .driveGeometry = {Success(DriveGeometry())}},
         Stage::SectorSizes, 0, SoundIdentity, ScriptedDrive},
        {"alignment count beyond the area, geometry answers",
         {.accessAlignment = {OverLong(AccessAlignment())}, .driveGeometry = {Success(DriveGeometry())}},
         Stage::SectorSizes, 0, SoundIdentity, ScriptedDrive},
        {"alignment 122 ten times, geometry answers",
         {.accessAlignment = Times(insufficient, 10), .driveGeometry = {Success(DriveGeometry())}},
         Stage::SectorSizes, 0, SoundIdentity, ScriptedDrive},
        {"alignment and geometry fail",
         {.accessAlignment = {Failure(ERROR_NOT_SUPPORTED)}, .driveGeometry = {Failure(ERROR_NOT_READY)}},
         Stage::SectorSizes, ERROR_NOT_READY, NoIdentity, ScriptedDrive},
        {"alignment fails, geometry 122 ten times",
         {.accessAlignment = {Failure(ERROR_NOT_SUPPORTED)}, .driveGeometry = Times(insufficient, 10)},
         Stage::SectorSizes, ERROR_INSUFFICIENT_BUFFER, NoIdentity, ScriptedDrive},
        {"alignment fails, geometry count beyond the area",
         {.accessAlignment = {Failure(ERROR_NOT_SUPPORTED)}, .driveGeometry = {OverLong(DriveGeometry())}},
         Stage::SectorSizes, ERROR_INVALID_DATA, NoIdentity, ScriptedDrive},
        {"alignment fails, geometry 23 bytes",
         {.accessAlignment = {Failure(ERROR_NOT_SUPPORTED)}, .driveGeometry = {Truncated(DriveGeometry(), 23)}},
         Stage::SectorSizes, ERROR_INVALID_DATA, NoIdentity, ScriptedDrive},

        {"extents: 122 ten times", {.diskExtents = Times(insufficient, 10)}, Stage::DiskExtents,
         ERROR_INSUFFICIENT_BUFFER, SoundIdentity, FallbackDrive},
        {"extents: count beyond the output area", {.diskExtents = {OverLong(DiskExtentsOn(ScriptedDiskNumber))}},
         Stage::DiskExtents, ERROR_INVALID_DATA, SoundIdentity, FallbackDrive},
        {"extents: 11 bytes", {.diskExtents = {Truncated(DiskExtentsOn(ScriptedDiskNumber), 11)}},
         Stage::DiskExtents, ERROR_INVALID_DATA, SoundIdentity, FallbackDrive},
        {"extents: no extent", {.diskExtents = {Success(Bytes(DiskExtentsSize))}}, Stage::DiskExtents,
         ERROR_INVALID_DATA, SoundIdentity, FallbackDrive},
        {"extents: 12 bytes", {.diskExtents = {Truncated(DiskExtentsOn(ScriptedDiskNumber), 12)}},
         Stage::DiskExtents, 0, SoundIdentity, ScriptedDrive},
    };
    // Every other error a driver may give fails its request outright.
    for (const DWORD error : {ERROR_INVALID_FUNCTION, ERROR_ACCESS_DENIED, ERROR_NOT_READY, ERROR_GEN_FAILURE,
                              ERROR_NOT_SUPPORTED, ERROR_INVALID_PARAMETER, ERROR_MORE_DATA, ERROR_IO_DEVICE}) {
        const std::string code = std::to_string(error);
        cases.push_back({"descriptor: error " + code, {.descriptor = {Failure(error)}}, Stage::DeviceDescriptor, error,
                         NoIdentity, ScriptedDrive});
        cases.push_back({"extents: error " + code, {.diskExtents = {Failure(error)}}, Stage::DiskExtents, error,
                         SoundIdentity, FallbackDrive});
    }
    return cases;
}

std::string ExpectedId(const std::string& identity)
{
    if (identity.empty()) {
        return std::string(MachineIdTemplate);
    }
    return FormatMachineId(HashIdentity(identity));
}

// The whole road, from the Windows directory to the identifier.
TEST(RoadFaults, GetMachineIdShowsTheMendedOutcomeAndLeavesNoHandleOpen)
{
    for (const FaultCase& c : FaultCases()) {
        // Counted after the trace and before any check: GoogleTest's first
        // trace or failure on a thread opens handles of its own.
        SCOPED_TRACE(c.name);
        const DWORD handlesBefore = OpenHandleCount();
        std::string id;
        std::vector<std::string> opened;
        {
            ScopedFakeWinApi scope;
            // Only the drive the road should reach exists: disk 0 when the disk
            // number could not be read.
            ScriptRoad(scope.fake(), c.road, c.drive);
            id = GetMachineId();
            for (const auto& open : scope.fake().Opens()) {
                opened.push_back(open.path);
            }
        }
        const DWORD handlesAfter = OpenHandleCount();
        EXPECT_EQ(id, ExpectedId(c.identity));
        EXPECT_EQ(opened, std::vector<std::string>{c.drive});
        EXPECT_EQ(handlesAfter, handlesBefore);
    }
}

// The failing query on its own, with the same replies: the error it reports.
TEST(RoadFaults, FailingQueryReportsItsError)
{
    for (const FaultCase& c : FaultCases()) {
        SCOPED_TRACE(c.name);
        ScopedFakeWinApi scope;
        FakeWinApi& fake = scope.fake();
        DiskInfo record;
        // A real handle stands for the device; the fake answers whatever it names.
        const UniqueHandle device(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_NE(device.get(), nullptr);
        switch (c.stage) {
        case Stage::DriveOpen:
            ScriptRoad(fake, c.road, c.drive);
            EXPECT_FALSE(QueryDiskInfo(c.drive).has_value());
            break;
        case Stage::DeviceDescriptor:
            ScriptReplies(fake, IOCTL_STORAGE_QUERY_PROPERTY, c.road.descriptor);
            EXPECT_EQ(QueryDeviceDescriptor(record, device.get()).value(), static_cast<int>(c.stageError));
            break;
        case Stage::SectorSizes: {
            ScriptReplies(fake, IOCTL_STORAGE_QUERY_PROPERTY, c.road.accessAlignment);
            ScriptReplies(fake, IOCTL_DISK_GET_DRIVE_GEOMETRY, c.road.driveGeometry);
            EXPECT_EQ(QuerySectorSizes(record, device.get()).value(), static_cast<int>(c.stageError));
            const std::uint32_t expected = c.stageError == 0 ? 512 : 0;
            EXPECT_EQ(record.logicalSectorSize, expected);
            break;
        }
        case Stage::DiskExtents: {
            ScriptReplies(fake, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, c.road.diskExtents);
            const QueryResult result = GetVolumeDiskNumber(device.get());
            EXPECT_EQ(result.error.value(), static_cast<int>(c.stageError));
            EXPECT_EQ(result.value, c.stageError == 0 ? ScriptedDiskNumber : 0u);
            break;
        }
        }
    }
}

}  // namespace
