/*
 * Checks how the system disk's identity is found. The pure helpers are tested first: they name the
 * volume and the physical drive and join serial and product. Then the whole road runs against a
 * scripted facade that answers each device request with prepared reply bytes. A ScopedFakeWinApi
 * puts the fake in place while it lives, and drives open only after AddDevice. The fake records
 * every open and request, so the tests can check what was asked and that each handle was closed.
 * Every failure along the road ends in an empty identity, which GetMachineId turns into the
 * unfilled template.
 */
#include "app/system_disk.h"

#include "app/machine_id.h"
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
using testing_support::ScopedFakeWinApi;
using testing_support::ScriptedReply;

// ---- pure helpers ---------------------------------------------------------

TEST(RootName, FollowsDriveDeviceAndNetworkForms)
{
    struct Case {
        std::wstring directory;
        std::wstring root;
    };
    const Case cases[] = {
        {L"C:\\Windows", L"C:"},
        {L"d:\\winnt", L"d:"},
        {L"C:", L"C:"},
        {L"c:/windows", L"c:"},
        {L"1:\\Windows", L""},
        {L"Windows", L""},
        {L"\\Windows", L""},
        {L"\\\\?\\C:\\Windows", L"\\\\?"},
        {L"\\\\.\\C:\\Windows", L"\\\\."},
        {L"\\??\\C:\\Windows", L"\\??"},
        {L"\\\\?\\", L"\\\\?"},
        {L"\\\\server\\share\\Windows", L"\\\\server"},
        {L"//server/share", L"//server"},
        {L"\\\\server", L"\\\\server"},
        {L"\\\\\\server", L""},
        {L"C", L""},
        {L"\\", L""},
        {L"", L""},
    };
    for (const Case& c : cases) {
        // The wide directory is narrowed byte by byte only so it can be printed; every case is
        // plain ASCII.
        EXPECT_EQ(RootName(c.directory), c.root) << "directory '" << std::string(c.directory.begin(), c.directory.end())
                                                 << "'";
    }
}

TEST(VolumePath, PrefixesRootNameWithoutTrailingSlash)
{
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:", L"\\\\?\\C:"},
        {L"d:", L"\\\\?\\d:"},
        {L"", L"\\\\?\\"},
    };
    for (const auto& [root, path] : cases) {
        EXPECT_EQ(VolumePath(root), path);
    }
}

TEST(PhysicalDrivePath, AppendsDecimalDiskNumber)
{
    // The largest 32-bit disk number is printed in full, with no sign.
    const std::pair<std::uint32_t, std::string> cases[] = {
        {0, "\\\\.\\PhysicalDrive0"},
        {12, "\\\\.\\PhysicalDrive12"},
        {4294967295u, "\\\\.\\PhysicalDrive4294967295"},
    };
    for (const auto& [number, path] : cases) {
        EXPECT_EQ(PhysicalDrivePath(number), path);
    }
}

TEST(JoinIdentity, SerialSpaceProduct)
{
    struct Case {
        std::string serial;
        std::string product;
        std::string identity;
    };
    // The space is always put in, so empty parts still leave it; a disk with neither part gives
    // the one-space identity used further down.
    const Case cases[] = {
        {"S1", "P2", "S1 P2"},
        {"", "P2", " P2"},
        {"S1", "", "S1 "},
        {"", "", " "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinIdentity(c.serial, c.product), c.identity);
    }
}

// ---- the road through the scripted facade ----------------------------------

void PutUint32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value)
{
    // Copies the value's bytes as they lie in memory, which on Windows is little-endian, as the
    // reply structures are read. The vector is not grown, so offset plus four must lie inside
    // bytes.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// VOLUME_DISK_EXTENTS with one extent on diskNumber.
ScriptedReply ExtentsOnDisk(std::uint32_t diskNumber)
{
    // The 32 bytes hold NumberOfDiskExtents at offset 0 and one DISK_EXTENT from offset 8, whose
    // first field is DiskNumber; the extent's start and length stay zero.
    std::vector<std::uint8_t> bytes(32, 0);
    PutUint32(bytes, 0, 1);
    PutUint32(bytes, 8, diskNumber);
    // The leading 0 is the error code, as Failure shows, so the request succeeds with these bytes.
    return ScriptedReply{0, bytes, {}};
}

// STORAGE_DEVICE_DESCRIPTOR of a SATA disk; an empty field has offset 0.
ScriptedReply Descriptor(const std::string& serial, const std::string& product)
{
    // The fixed part of the descriptor ends at 40, after BusType at 28 and RawPropertiesLength at
    // 32, so the strings are appended from there.
    constexpr std::uint32_t stringsStart = 40;
    std::vector<std::uint8_t> bytes(stringsStart, 0);
    auto addField = [&bytes](std::size_t offsetField, const std::string& text) {
        if (text.empty()) {
            return;
        }
        // The offset field records where the text starts, which is the current size. For
        // Descriptor("S1", "P2"), serial lands at 40 as S1 plus NUL, and product lands at 43, for
        // 46 bytes in all.
        PutUint32(bytes, offsetField, static_cast<std::uint32_t>(bytes.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    };
    addField(24, serial);
    addField(16, product);
    // Version carries the size of the fixed part, and Size carries the whole reply with its
    // strings, 46 in the example above.
    PutUint32(bytes, 0, stringsStart);
    PutUint32(bytes, 4, static_cast<std::uint32_t>(bytes.size()));
    PutUint32(bytes, 28, 11);  // BusTypeSata
    return ScriptedReply{0, bytes, {}};
}

// STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR.
ScriptedReply Alignment(std::uint32_t logical, std::uint32_t physical)
{
    // Bytes per logical sector sits at 16 and bytes per physical sector at 20, after version, size
    // and the two cache-alignment fields.
    std::vector<std::uint8_t> bytes(28, 0);
    PutUint32(bytes, 16, logical);
    PutUint32(bytes, 20, physical);
    return ScriptedReply{0, bytes, {}};
}

// DISK_GEOMETRY.
ScriptedReply Geometry(std::uint32_t bytesPerSector)
{
    // BytesPerSector is the last field, after the 8-byte cylinder count and three DWORDs; the rest
    // stays zero.
    std::vector<std::uint8_t> bytes(24, 0);
    PutUint32(bytes, 20, bytesPerSector);
    return ScriptedReply{0, bytes, {}};
}

ScriptedReply Failure(DWORD error)
{
    // An error code with no reply bytes, so the request fails with that error.
    return ScriptedReply{error, {}, {}};
}

// The path PhysicalDrivePath(3) gives, which is the drive the scripted extents point at.
const std::string Drive3 = "\\\\.\\PhysicalDrive3";

// Every device that received a request (the real volume, the fake's drive)
// has been closed. Single-threaded, so no other open can reuse a value.
void ExpectDevicesClosed(const FakeWinApi& fake, const char* context)
{
    // GetHandleInformation fails on a handle that is no longer open, so success here means a
    // device was left open.
    for (const auto& ioctl : fake.Ioctls()) {
        DWORD flags = 0;
        EXPECT_FALSE(::GetHandleInformation(ioctl.device, &flags))
            << context << ": handle " << ioctl.device << " (request " << ioctl.controlCode << ") is still open";
    }
}

class SystemDiskRoad : public ::testing::Test {
protected:
    // TearDown runs before the fixture's members are destroyed, so the fake and its records are
    // still there to check.
    void TearDown() override { ExpectDevicesClosed(fake(), "road"); }

    FakeWinApi& fake() { return scoped_.fake(); }

private:
    ScopedFakeWinApi scoped_;
};

TEST_F(SystemDiskRoad, ScriptedDiskGivesItsIdentifier)
{
    // Replies for the same control code are scripted in the order they are asked for: the
    // descriptor query comes before the alignment query.
    fake().Reply(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, ExtentsOnDisk(3));
    fake().AddDevice(Drive3);
    fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Descriptor("S1", "P2"));
    fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Alignment(512, 4096));

    EXPECT_EQ(GetMachineId(), FormatMachineId(HashIdentity("S1 P2")));

    // The volume was opened by Windows itself; only the drive went through the facade.
    ASSERT_EQ(fake().Opens().size(), 1u);
    EXPECT_EQ(fake().Opens()[0].path, Drive3);
    ASSERT_FALSE(fake().Ioctls().empty());
    EXPECT_EQ(fake().Ioctls()[0].controlCode, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS);
    // The volume handle came from a real open, so it is neither of the values a failed open gives.
    EXPECT_NE(fake().Ioctls()[0].device, INVALID_HANDLE_VALUE);
    EXPECT_NE(fake().Ioctls()[0].device, nullptr);
}

TEST_F(SystemDiskRoad, SectorSizesFromGeometryStillGiveIdentity)
{
    fake().Reply(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, ExtentsOnDisk(3));
    fake().AddDevice(Drive3);
    fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Descriptor("S1", "P2"));
    // When the alignment query fails, the road asks for the drive geometry, and its 512-byte
    // sectors are enough to give the identity.
    fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Failure(ERROR_INVALID_FUNCTION));
    fake().Reply(IOCTL_DISK_GET_DRIVE_GEOMETRY, Geometry(512));

    EXPECT_EQ(GetSystemDiskIdentity(), "S1 P2");
}

TEST_F(SystemDiskRoad, DiskWithoutSerialOrProductHasOneSpaceIdentity)
{
    fake().Reply(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, ExtentsOnDisk(3));
    fake().AddDevice(Drive3);
    fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Descriptor("", ""));
    fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Alignment(512, 512));

    const std::string id = GetMachineId();
    // An identity of one space still hashes to an identifier, and that identifier must differ from
    // the template given on failure.
    EXPECT_EQ(id, FormatMachineId(HashIdentity(" ")));
    EXPECT_NE(id, MachineIdTemplate);
}

TEST_F(SystemDiskRoad, FailedDiskNumberRequestFallsBackToDiskZero)
{
    // When the extents request fails, the road falls back to drive 0, so only PhysicalDrive0 is
    // made openable.
    fake().Reply(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, Failure(ERROR_INVALID_FUNCTION));
    fake().AddDevice("\\\\.\\PhysicalDrive0");
    fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Descriptor("S0", "P0"));
    fake().Reply(IOCTL_STORAGE_QUERY_PROPERTY, Alignment(512, 512));

    EXPECT_EQ(GetSystemDiskIdentity(), "S0 P0");
    ASSERT_EQ(fake().Opens().size(), 1u);
    EXPECT_EQ(fake().Opens()[0].path, "\\\\.\\PhysicalDrive0");
}

// Each way the disk can fail to yield a record ends in the unfilled template.
TEST_F(SystemDiskRoad, EveryDiskFailureGivesTemplate)
{
    struct Case {
        const char* name;
        void (*script)(FakeWinApi&);
    };
    const Case cases[] = {
        {"drive does not open",
         [](FakeWinApi& fake) { fake.Reply(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, ExtentsOnDisk(3)); }},
        {"disk number fails and disk 0 does not open",
         [](FakeWinApi& fake) {
             fake.Reply(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, Failure(ERROR_INVALID_FUNCTION));
             // Only drive 3 can be opened, so the fallback to drive 0 finds nothing to open.
             fake.AddDevice(Drive3);
         }},
        {"descriptor fails",
         [](FakeWinApi& fake) {
             fake.Reply(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, ExtentsOnDisk(3));
             fake.AddDevice(Drive3);
             fake.Reply(IOCTL_STORAGE_QUERY_PROPERTY, Failure(ERROR_INVALID_FUNCTION));
             fake.Reply(IOCTL_STORAGE_QUERY_PROPERTY, Alignment(512, 512));
         }},
        {"both sector-size requests fail",
         [](FakeWinApi& fake) {
             fake.Reply(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, ExtentsOnDisk(3));
             fake.AddDevice(Drive3);
             fake.Reply(IOCTL_STORAGE_QUERY_PROPERTY, Descriptor("S1", "P2"));
             fake.Reply(IOCTL_STORAGE_QUERY_PROPERTY, Failure(ERROR_INVALID_FUNCTION));
             // The alignment query and the geometry fallback both fail, so no sector size is
             // known.
             fake.Reply(IOCTL_DISK_GET_DRIVE_GEOMETRY, Failure(ERROR_NOT_READY));
         }},
    };
    for (const Case& c : cases) {
        // A fresh fake for each case keeps one case's unused replies and records out of the next,
        // and lets each case check its own handles.
        ScopedFakeWinApi scoped;
        c.script(scoped.fake());
        EXPECT_EQ(GetSystemDiskIdentity(), "") << c.name;
        ExpectDevicesClosed(scoped.fake(), c.name);
    }

    // This runs on the fixture's fake with no drive added, so the road fails and GetMachineId
    // gives the template itself.
    fake().Reply(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, ExtentsOnDisk(3));
    EXPECT_EQ(GetMachineId(), MachineIdTemplate);
}

// A volume that does not open ends the road before any device request.
TEST_F(SystemDiskRoad, UnopenedVolumeGivesEmptyIdentity)
{
    // Q: is taken to name no volume on the test machine. The other two have an empty root, so
    // their volume path is the bare prefix, which does not open.
    const wchar_t* const directories[] = {L"Q:\\Windows", L"Windows", L"\\\\\\server"};
    for (const wchar_t* directory : directories) {
        EXPECT_EQ(GetDiskIdentityOfDirectory(directory), "");
    }
    // The volume is opened by Windows itself, and a failed open stops the road before any request
    // reaches the facade.
    EXPECT_TRUE(fake().Ioctls().empty());
    EXPECT_TRUE(fake().Opens().empty());
}

}  // namespace
