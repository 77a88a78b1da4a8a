/*
 * Tests the os::WinApi facade against the real system. A failing wrapper leaves the last error
 * that its call set, names are passed to the system whole, FreeLibrary and FreeLibraryModule each
 * drop one module reference, and deleting the object through any of its bases destroys and frees
 * it once. WinApiInstance is checked to be a solely owned plain WinApi and to reach the first
 * physical drive. A separate exit-probe program, run as a child, reports how often the instance is
 * freed at process exit.
 */
#include "os/win_api.h"

#include "disk/ioctl_codes.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

namespace {

// DISK_GEOMETRY
constexpr DWORD DiskGeometrySize = 24;
// BytesPerSector follows the 8-byte cylinder count and three 4-byte fields; the whole structure is
// 24 bytes.
constexpr std::size_t DiskGeometryBytesPerSectorOffset = 20;

// STORAGE_PROPERTY_QUERY
constexpr std::size_t PropertyQueryPropertyIdOffset = 0;
// PropertyId comes first, then QueryType, each a 4-byte enumeration.
constexpr std::size_t PropertyQueryQueryTypeOffset = 4;

// Not a Windows error code, so a failed call visibly replaced it.
constexpr DWORD UnsetError = 0xDEAD;

// The device path of the first physical disk.
constexpr char PhysicalDrive0[] = "\\\\.\\PhysicalDrive0";
// A system library that this test program does not import.
constexpr char UnimportedLibrary[] = "msimg32.dll";

// Lets unique_ptr close a raw HANDLE on every way out of a test.
struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// UNCHANGED_REFCOUNT lets the test look without adding a reference that would keep the library
// loaded and spoil the reference count.
bool IsLoaded(const char* library)
{
    HMODULE module = nullptr;
    return ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, library, &module) != FALSE;
}

// kernel32 is loaded in every Win32 process, so this handle stays valid for the whole run.
HMODULE Kernel32Module()
{
    return ::GetModuleHandleA("kernel32.dll");
}

// Each wrapper is made to fail. The last error, read through the facade and directly, must be that
// call's own error rather than UnsetError, so no wrapper clears it or changes it afterwards.
TEST(Kernel32, FailedCallLeavesItsLastError)
{
    struct Case {
        const char* call;
        std::function<bool(os::Kernel32&)> failed;
        DWORD error;
    };
    const Case cases[] = {
        {"CreateFileA",
         [](os::Kernel32& k) {
             return k.CreateFileA("C:\\no-such-file.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) ==
                    INVALID_HANDLE_VALUE;
         },
         ERROR_FILE_NOT_FOUND},
        {"DeviceIoControl",
         [](os::Kernel32& k) {
             DWORD returned = 0;
             // A null handle makes the call fail with ERROR_INVALID_HANDLE before any driver is
             // involved.
             return k.DeviceIoControl(nullptr, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, nullptr, 0, &returned,
                                      nullptr) == FALSE;
         },
         ERROR_INVALID_HANDLE},
        {"LoadLibraryA", [](os::Kernel32& k) { return k.LoadLibraryA("no-such-library.dll") == nullptr; },
         ERROR_MOD_NOT_FOUND},
        {"GetProcAddress",
         [](os::Kernel32& k) { return k.GetProcAddress(Kernel32Module(), "NoSuchEntryPoint") == nullptr; },
         ERROR_PROC_NOT_FOUND},
        {"FreeLibrary", [](os::Kernel32& k) { return k.FreeLibrary(nullptr) == FALSE; }, ERROR_INVALID_HANDLE},
        {"FreeLibraryModule", [](os::Kernel32& k) { return k.FreeLibraryModule(nullptr) == FALSE; },
         ERROR_INVALID_HANDLE},
    };
    // A local WinApi is used, so the shared instance is left untouched.
    os::WinApi api;
    for (const Case& c : cases) {
        ::SetLastError(UnsetError);
        EXPECT_TRUE(c.failed(api)) << c.call;
        EXPECT_EQ(api.GetLastError(), c.error) << c.call;
        EXPECT_EQ(::GetLastError(), c.error) << c.call;
    }
}

// A missing directory gives ERROR_PATH_NOT_FOUND, and the wrapper passes the raw
// INVALID_HANDLE_VALUE through instead of converting it to null.
TEST(Kernel32, CreateFileAFailsWithInvalidHandleValueNotNull)
{
    os::WinApi api;
    const HANDLE handle =
        api.CreateFileA("C:\\no-such-dir\\file.bin", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// Loading twice gives two references. After one free of either kind the library stays loaded, and
// after the second it is gone, in both orders.
TEST(Kernel32, FreeLibraryAndFreeLibraryModuleEachDropOneReference)
{
    using Free = BOOL (os::Kernel32::*)(HMODULE);
    struct Case {
        const char* order;
        Free first;
        Free second;
    };
    const Case cases[] = {
        {"FreeLibrary, then FreeLibraryModule", &os::Kernel32::FreeLibrary, &os::Kernel32::FreeLibraryModule},
        {"FreeLibraryModule, then FreeLibrary", &os::Kernel32::FreeLibraryModule, &os::Kernel32::FreeLibrary},
    };
    os::WinApi api;
    os::Kernel32& kernel = api;
    // The library must not be loaded beforehand, or the references would never reach zero.
    ASSERT_FALSE(IsLoaded(UnimportedLibrary));
    for (const Case& c : cases) {
        const HMODULE module = kernel.LoadLibraryA(UnimportedLibrary);
        ASSERT_NE(module, nullptr) << c.order;
        ASSERT_EQ(kernel.LoadLibraryA(UnimportedLibrary), module) << c.order;

        EXPECT_TRUE((kernel.*c.first)(module)) << c.order;
        EXPECT_TRUE(IsLoaded(UnimportedLibrary)) << c.order;
        EXPECT_TRUE((kernel.*c.second)(module)) << c.order;
        EXPECT_FALSE(IsLoaded(UnimportedLibrary)) << c.order;
    }
}

// Padding with ".\" grows the path while it still names kernel32: 20 characters plus pairs reach
// 240, and the 12 of kernel32.dll make 252, under MAX_PATH.
TEST(Kernel32, LoadLibraryAPassesTheWholeName)
{
    std::string padded = "C:\\windows\\system32\\";
    while (padded.size() < 240) {
        padded += ".\\";
    }
    padded += "kernel32.dll";
    ASSERT_LT(padded.size(), std::size_t{MAX_PATH});

    struct Case {
        const char* what;
        std::string name;
        HMODULE module;
        DWORD error;
    };
    // Windows drops trailing blanks of a name that fits MAX_PATH; a longer
    // one fails, where any shortened copy of it would load kernel32.
    const Case cases[] = {
        {"empty", "", nullptr, ERROR_MOD_NOT_FOUND},
        {"long path", padded, Kernel32Module(), UnsetError},
        {"blanks within MAX_PATH", "kernel32.dll" + std::string(200, ' '), Kernel32Module(), UnsetError},
        {"blanks past MAX_PATH", "kernel32.dll" + std::string(300, ' '), nullptr, ERROR_FILENAME_EXCED_RANGE},
    };
    os::WinApi api;
    for (const Case& c : cases) {
        ::SetLastError(UnsetError);
        // The std::string overload; a copy cut short at a fixed length would load kernel32 in the
        // last case.
        const HMODULE module = api.LoadLibraryA(c.name);
        EXPECT_EQ(module, c.module) << c.what;
        EXPECT_EQ(::GetLastError(), c.error) << c.what;
        if (module != nullptr) {
            ::FreeLibrary(module);
        }
    }
}

// A name that starts with a real export but goes on must fail, so the wrapper never shortens it.
TEST(Kernel32, GetProcAddressPassesTheWholeName)
{
    const HMODULE kernel32 = Kernel32Module();
    const FARPROC getLastError = ::GetProcAddress(kernel32, "GetLastError");
    ASSERT_NE(getLastError, nullptr);

    struct Case {
        const char* what;
        std::string name;
        FARPROC entry;
        DWORD error;
    };
    const Case cases[] = {
        {"empty", "", nullptr, ERROR_PROC_NOT_FOUND},
        {"exact", "GetLastError", getLastError, UnsetError},
        {"long, starting with an entry point", "GetLastError" + std::string(1000, 'x'), nullptr,
         ERROR_PROC_NOT_FOUND},
    };
    os::WinApi api;
    for (const Case& c : cases) {
        ::SetLastError(UnsetError);
        EXPECT_EQ(api.GetProcAddress(kernel32, c.name), c.entry) << c.what;
        EXPECT_EQ(::GetLastError(), c.error) << c.what;
    }
}

// Counts its destruction and frees, and sees the pointer its memory is freed
// with, which must be the one it was allocated at.
struct CountedWinApi : os::WinApi {
    // Counts destruction, so a delete through a base must reach this destructor exactly once.
    ~CountedWinApi() override { ++destroyed; }

    // Records the address of the whole object, so the free can be checked against it.
    static void* operator new(std::size_t size)
    {
        allocated = ::operator new(size);
        return allocated;
    }

    // Because the destructor is virtual, deleting through any base picks this sized delete with
    // the most-derived size and the original address.
    static void operator delete(void* memory, std::size_t size)
    {
        ++freed;
        freedAt = memory;
        freedSize = size;
        ::operator delete(memory, size);
    }

    static inline int destroyed = 0;
    static inline int freed = 0;
    static inline void* allocated = nullptr;
    static inline void* freedAt = nullptr;
    static inline std::size_t freedSize = 0;
};

// Deletes the object through a pointer to Base; returns where Base lay.
template <typename Base>
const void* DeleteAs(std::unique_ptr<CountedWinApi> object)
{
    // The conversion moves the pointer to the Base subobject, which may lie at an offset inside
    // the object.
    std::unique_ptr<Base> base = std::move(object);
    const void* at = base.get();
    base.reset();
    return at;
}

TEST(WinApi, DeletingThroughAnyBaseDestroysAndFreesTheWholeObjectOnce)
{
    struct Case {
        const char* base;
        const void* (*deleteAs)(std::unique_ptr<CountedWinApi>);
        bool baseAtOffset;
    };
    // baseAtOffset states which bases the test expects at a nonzero offset from the object's
    // start.
    const Case cases[] = {
        {"os::Kernel32", &DeleteAs<os::Kernel32>, true},
        {"os::WNetApi", &DeleteAs<os::WNetApi>, true},
        {"os::SetupApi", &DeleteAs<os::SetupApi>, false},
        {"os::WinApi", &DeleteAs<os::WinApi>, false},
    };
    for (const Case& c : cases) {
        CountedWinApi::destroyed = 0;
        CountedWinApi::freed = 0;
        CountedWinApi::freedAt = nullptr;
        CountedWinApi::freedSize = 0;

        const void* baseAt = c.deleteAs(std::make_unique<CountedWinApi>());

        // Wherever the base lies, the object is destroyed once and freed once, at its original
        // address and with its full size.
        EXPECT_EQ(baseAt != CountedWinApi::allocated, c.baseAtOffset) << c.base;
        EXPECT_EQ(CountedWinApi::destroyed, 1) << c.base;
        EXPECT_EQ(CountedWinApi::freed, 1) << c.base;
        EXPECT_EQ(CountedWinApi::freedAt, CountedWinApi::allocated) << c.base;
        EXPECT_EQ(CountedWinApi::freedSize, sizeof(CountedWinApi)) << c.base;
    }
}

// A use count of 1 shows that no other code holds its own copy. typeid on the dereferenced pointer
// gives the dynamic type, so a derived class would fail the check.
TEST(WinApiInstance, IsTheOnlyOwnerOfAPlainWinApiBeforeAnyTestRuns)
{
    ASSERT_NE(WinApiInstance, nullptr);
    EXPECT_EQ(WinApiInstance.use_count(), 1);
    EXPECT_EQ(typeid(*WinApiInstance), typeid(os::WinApi));
}

// Needs a real first physical drive with 512-byte sectors, opened with FILE_READ_ATTRIBUTES only.
TEST(WinApiInstance, OpensAndQueriesThePhysicalDrive)
{
    os::Kernel32& kernel = *WinApiInstance;
    const HANDLE opened = kernel.CreateFileA(PhysicalDrive0, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE) << ::GetLastError();
    // Owned only after the check, so INVALID_HANDLE_VALUE is never passed to CloseHandle.
    const OwnedHandle drive(opened);

    std::array<std::uint8_t, 64> output{};
    DWORD returned = 0;
    ASSERT_TRUE(kernel.DeviceIoControl(drive.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, output.data(),
                                       static_cast<DWORD>(output.size()), &returned, nullptr))
        << ::GetLastError();
    // The driver fills exactly one DISK_GEOMETRY, even though the area offered is 64 bytes.
    ASSERT_EQ(returned, DiskGeometrySize);
    std::uint32_t bytesPerSector = 0;
    std::memcpy(&bytesPerSector, output.data() + DiskGeometryBytesPerSectorOffset, sizeof bytesPerSector);
    EXPECT_EQ(bytesPerSector, 512u);

    // The driver refuses this query; its error must reach the caller intact.
    std::array<std::uint8_t, StoragePropertyQuerySize> query{};
    std::memcpy(query.data() + PropertyQueryPropertyIdOffset, &StorageAccessAlignmentProperty,
                sizeof StorageAccessAlignmentProperty);
    std::memcpy(query.data() + PropertyQueryQueryTypeOffset, &PropertyStandardQuery, sizeof PropertyStandardQuery);
    ::SetLastError(UnsetError);
    EXPECT_FALSE(kernel.DeviceIoControl(drive.get(), IOCTL_STORAGE_QUERY_PROPERTY, query.data(),
                                        static_cast<DWORD>(query.size()), output.data(),
                                        static_cast<DWORD>(output.size()), &returned, nullptr));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(kernel.GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

// The probe program beside this test reports how often its shared instance
// was freed once the process had run all its exit-time destructors.
std::optional<int> InstanceFreesAtExit(const wchar_t* mode)
{
    // Returns nullopt when the probe exits with anything but 0 or leaves no readable number. The
    // report is deleted first, so a stale one cannot pass.
    const std::wstring directory = testing_support::ProgramDirectory() + L"\\";
    const std::wstring probe = directory + L"win_api_exit_probe.exe";
    const std::wstring report = directory + L"win_api_exit_probe.txt";
    ::DeleteFileW(report.c_str());

    const std::wstring commandLine = L"\"" + probe + L"\" \"" + report + L"\" " + mode;
    if (testing_support::RunChildProcess(probe, commandLine) != std::optional<DWORD>(0)) {
        return std::nullopt;
    }
    std::ifstream file{std::filesystem::path(report)};
    // Stays -1 only if the read fails, and that case returns nullopt before the value is used.
    int frees = -1;
    if (!(file >> frees)) {
        return std::nullopt;
    }
    file.close();
    ::DeleteFileW(report.c_str());
    return frees;
}

// idle covers an instance that is never used, and call one used through its Kernel32 base. Each
// must be freed exactly once, neither leaked nor freed twice.
TEST(WinApiInstance, IsFreedExactlyOnceAtExitWhetherUsedOrNot)
{
    for (const wchar_t* mode : {L"idle", L"call"}) {
        const std::optional<int> frees = InstanceFreesAtExit(mode);
        ASSERT_TRUE(frees.has_value()) << "probe did not report";
        EXPECT_EQ(*frees, 1);
    }
}

}  // namespace
