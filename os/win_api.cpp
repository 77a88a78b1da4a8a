/*
 * Gives each facade method of SetupApi, Kernel32 and WNetApi a body that calls the Windows
 * function of the same name and returns its result, and makes the single process-wide WinApi
 * object. Every call is qualified with ::, because an unqualified name inside a member would find
 * the member itself and recurse without end. Other code reaches Windows through WinApiInstance, so
 * a derived fake put in its place intercepts these calls. The instance is made during static
 * initialisation at CreateWinApiInstanceStep, after the volume-encryption library has been loaded.
 */
#include "os/win_api.h"

#include "os/startup_order.h"

namespace os {

// Empty: the facade holds no state of its own.
SetupApi::~SetupApi()
{
}

// Returns INVALID_HANDLE_VALUE on failure, not null; a set obtained here is released with
// SetupDiDestroyDeviceInfoList.
HDEVINFO SetupApi::SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent, DWORD Flags)
{
    return ::SetupDiGetClassDevsW(ClassGuid, Enumerator, hwndParent, Flags);
}

HDEVINFO SetupApi::SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent, DWORD Flags)
{
    return ::SetupDiGetClassDevsA(ClassGuid, Enumerator, hwndParent, Flags);
}

// Fails with ERROR_NO_MORE_ITEMS once MemberIndex passes the last device, which ends an
// enumeration; the caller must set the cbSize of DeviceInfoData first.
BOOL SetupApi::SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData)
{
    return ::SetupDiEnumDeviceInfo(DeviceInfoSet, MemberIndex, DeviceInfoData);
}

BOOL SetupApi::SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                           const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                           PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData)
{
    return ::SetupDiEnumDeviceInterfaces(DeviceInfoSet, DeviceInfoData, InterfaceClassGuid, MemberIndex,
                                         DeviceInterfaceData);
}

// Called first with a null detail buffer to learn RequiredSize, a call that fails with
// ERROR_INSUFFICIENT_BUFFER. The second call needs the size of the fixed part in the detail
// record's cbSize.
BOOL SetupApi::SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                                PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                                DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                                PSP_DEVINFO_DATA DeviceInfoData)
{
    return ::SetupDiGetDeviceInterfaceDetailW(DeviceInfoSet, DeviceInterfaceData, DeviceInterfaceDetailData,
                                              DeviceInterfaceDetailDataSize, RequiredSize, DeviceInfoData);
}

BOOL SetupApi::SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                                PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                                DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                                PSP_DEVINFO_DATA DeviceInfoData)
{
    return ::SetupDiGetDeviceInterfaceDetailA(DeviceInfoSet, DeviceInterfaceData, DeviceInterfaceDetailData,
                                              DeviceInterfaceDetailDataSize, RequiredSize, DeviceInfoData);
}

// Same two-call pattern: a PropertyBuffer that is too small fails with ERROR_INSUFFICIENT_BUFFER,
// and RequiredSize gives the bytes needed.
BOOL SetupApi::SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                 DWORD Property, PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                                 DWORD PropertyBufferSize, PDWORD RequiredSize)
{
    return ::SetupDiGetDeviceRegistryPropertyW(DeviceInfoSet, DeviceInfoData, Property, PropertyRegDataType,
                                               PropertyBuffer, PropertyBufferSize, RequiredSize);
}

BOOL SetupApi::SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                 DWORD Property, PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                                 DWORD PropertyBufferSize, PDWORD RequiredSize)
{
    return ::SetupDiGetDeviceRegistryPropertyA(DeviceInfoSet, DeviceInfoData, Property, PropertyRegDataType,
                                               PropertyBuffer, PropertyBufferSize, RequiredSize);
}

BOOL SetupApi::SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet)
{
    return ::SetupDiDestroyDeviceInfoList(DeviceInfoSet);
}

BOOL SetupApi::SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                           PWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize, PDWORD RequiredSize)
{
    return ::SetupDiGetDeviceInstanceIdW(DeviceInfoSet, DeviceInfoData, DeviceInstanceId, DeviceInstanceIdSize,
                                         RequiredSize);
}

// The length it reports leaves out the terminating null, so a buffer for CM_Get_Device_IDW needs
// one more unit.
CONFIGRET SetupApi::CM_Get_Device_ID_Size(PULONG pulLen, DEVINST dnDevInst, ULONG ulFlags)
{
    return ::CM_Get_Device_ID_Size(pulLen, dnDevInst, ulFlags);
}

CONFIGRET SetupApi::CM_Get_Device_IDA(DEVINST dnDevInst, PSTR Buffer, ULONG BufferLen, ULONG ulFlags)
{
    return ::CM_Get_Device_IDA(dnDevInst, Buffer, BufferLen, ulFlags);
}

CONFIGRET SetupApi::CM_Get_Device_IDW(DEVINST dnDevInst, PWSTR Buffer, ULONG BufferLen, ULONG ulFlags)
{
    return ::CM_Get_Device_IDW(dnDevInst, Buffer, BufferLen, ulFlags);
}

// Returns CR_SUCCESS (0) on success; a walk ends when CM_Get_Child or CM_Get_Sibling reports
// CR_NO_SUCH_DEVNODE.
CONFIGRET SetupApi::CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags)
{
    return ::CM_Get_Parent(pdnDevInst, dnDevInst, ulFlags);
}

CONFIGRET SetupApi::CM_Get_Child(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags)
{
    return ::CM_Get_Child(pdnDevInst, dnDevInst, ulFlags);
}

CONFIGRET SetupApi::CM_Get_Sibling(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags)
{
    return ::CM_Get_Sibling(pdnDevInst, dnDevInst, ulFlags);
}

Kernel32::~Kernel32()
{
}

// With lpOverlapped null, the call completes before it returns on a handle opened without
// FILE_FLAG_OVERLAPPED; CallDeviceIoControl always passes null here.
BOOL Kernel32::DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                               LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                               LPOVERLAPPED lpOverlapped)
{
    return ::DeviceIoControl(hDevice, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize,
                             lpBytesReturned, lpOverlapped);
}

// Cancels only the I/O that the calling thread started on hFile.
BOOL Kernel32::CancelIo(HANDLE hFile)
{
    return ::CancelIo(hFile);
}

HANDLE Kernel32::CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                              LPCSTR lpName)
{
    return ::CreateEventA(lpEventAttributes, bManualReset, bInitialState, lpName);
}

// A fake that overrides a failing call can override this too, so that it reports that failure's
// error.
DWORD Kernel32::GetLastError()
{
    return ::GetLastError();
}

BOOL Kernel32::GetSystemPowerStatus(LPSYSTEM_POWER_STATUS lpSystemPowerStatus)
{
    return ::GetSystemPowerStatus(lpSystemPowerStatus);
}

// Failure is INVALID_HANDLE_VALUE, never null, which is why UniqueHandle may only receive a handle
// that passed that test.
HANDLE Kernel32::CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                             LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                             DWORD dwFlagsAndAttributes, HANDLE hTemplateFile)
{
    return ::CreateFileA(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                         dwFlagsAndAttributes, hTemplateFile);
}

HANDLE Kernel32::CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                             LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                             DWORD dwFlagsAndAttributes, HANDLE hTemplateFile)
{
    return ::CreateFileW(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                         dwFlagsAndAttributes, hTemplateFile);
}

// Returns WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED among others; only WAIT_FAILED sets the last
// error.
DWORD Kernel32::WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    return ::WaitForSingleObject(hHandle, dwMilliseconds);
}

// With bWait TRUE it blocks until the overlapped operation finishes; with FALSE, an unfinished
// operation fails with ERROR_IO_INCOMPLETE.
BOOL Kernel32::GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                                   BOOL bWait)
{
    return ::GetOverlappedResult(hFile, lpOverlapped, lpNumberOfBytesTransferred, bWait);
}

// The name is borrowed through c_str() only for the length of the call.
HMODULE Kernel32::LoadLibraryA(const std::string& lpLibFileName)
{
    return ::LoadLibraryA(lpLibFileName.c_str());
}

BOOL Kernel32::FreeLibrary(HMODULE hLibModule)
{
    return ::FreeLibrary(hLibModule);
}

// Forwards exactly as FreeLibrary does; a fake may override either one alone.
BOOL Kernel32::FreeLibraryModule(HMODULE hLibModule)
{
    return ::FreeLibrary(hLibModule);
}

// Returns null when the export is missing; the result must be cast to the function's real type
// before use.
FARPROC Kernel32::GetProcAddress(HMODULE hModule, const std::string& lpProcName)
{
    return ::GetProcAddress(hModule, lpProcName.c_str());
}

BOOL Kernel32::CloseHandle(HANDLE hObject)
{
    return ::CloseHandle(hObject);
}

BOOL Kernel32::FindVolumeMountPointClose(HANDLE hFindVolumeMountPoint)
{
    return ::FindVolumeMountPointClose(hFindVolumeMountPoint);
}

// A search begun here returns INVALID_HANDLE_VALUE on failure and is ended with FindVolumeClose,
// not CloseHandle; FindNextVolumeA fails with ERROR_NO_MORE_FILES after the last volume.
HANDLE Kernel32::FindFirstVolumeA(LPSTR lpszVolumeName, DWORD cchBufferLength)
{
    return ::FindFirstVolumeA(lpszVolumeName, cchBufferLength);
}

BOOL Kernel32::FindNextVolumeA(HANDLE hFindVolume, LPSTR lpszVolumeName, DWORD cchBufferLength)
{
    return ::FindNextVolumeA(hFindVolume, lpszVolumeName, cchBufferLength);
}

BOOL Kernel32::FindVolumeClose(HANDLE hFindVolume)
{
    return ::FindVolumeClose(hFindVolume);
}

UINT Kernel32::GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize)
{
    return ::GetSystemWindowsDirectoryW(lpBuffer, uSize);
}

// Its search handle is ended with FindVolumeMountPointClose, and the root path must end with a
// backslash.
HANDLE Kernel32::FindFirstVolumeMountPointA(LPCSTR lpszRootPathName, LPSTR lpszVolumeMountPoint,
                                            DWORD cchBufferLength)
{
    return ::FindFirstVolumeMountPointA(lpszRootPathName, lpszVolumeMountPoint, cchBufferLength);
}

BOOL Kernel32::FindNextVolumeMountPointA(HANDLE hFindVolumeMountPoint, LPSTR lpszVolumeMountPoint,
                                         DWORD cchBufferLength)
{
    return ::FindNextVolumeMountPointA(hFindVolumeMountPoint, lpszVolumeMountPoint, cchBufferLength);
}

// A null path restores the default DLL search order, and an empty string removes the current
// directory from it.
BOOL Kernel32::SetDllDirectoryA(LPCSTR lpPathName)
{
    return ::SetDllDirectoryA(lpPathName);
}

// Returns the characters stored, terminating nulls included, or 0 on failure.
DWORD Kernel32::QueryDosDeviceA(LPCSTR lpDeviceName, LPSTR lpTargetPath, DWORD ucchMax)
{
    return ::QueryDosDeviceA(lpDeviceName, lpTargetPath, ucchMax);
}

// Returns the length written without the final null or, when nBufferLength is too small, the size
// needed.
DWORD Kernel32::GetLogicalDriveStringsA(DWORD nBufferLength, LPSTR lpBuffer)
{
    return ::GetLogicalDriveStringsA(nBufferLength, lpBuffer);
}

// The mount point must end with a backslash, as in C:\.
BOOL Kernel32::GetVolumeNameForVolumeMountPointA(LPCSTR lpszVolumeMountPoint, LPSTR lpszVolumeName,
                                                 DWORD cchBufferLength)
{
    return ::GetVolumeNameForVolumeMountPointA(lpszVolumeMountPoint, lpszVolumeName, cchBufferLength);
}

BOOL Kernel32::GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                                     LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                                     LPDWORD lpFileSystemFlags, LPWSTR lpFileSystemNameBuffer,
                                     DWORD nFileSystemNameSize)
{
    return ::GetVolumeInformationW(lpRootPathName, lpVolumeNameBuffer, nVolumeNameSize, lpVolumeSerialNumber,
                                   lpMaximumComponentLength, lpFileSystemFlags, lpFileSystemNameBuffer,
                                   nFileSystemNameSize);
}

BOOL Kernel32::GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                   PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes)
{
    return ::GetDiskFreeSpaceExW(lpDirectoryName, lpFreeBytesAvailableToCaller, lpTotalNumberOfBytes,
                                 lpTotalNumberOfFreeBytes);
}

// Returns one of the DRIVE_ codes, with DRIVE_NO_ROOT_DIR for a path that is not a root.
UINT Kernel32::GetDriveTypeA(LPCSTR lpRootPathName)
{
    return ::GetDriveTypeA(lpRootPathName);
}

BOOL Kernel32::ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                        LPOVERLAPPED lpOverlapped)
{
    return ::ReadFile(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
}

WNetApi::~WNetApi()
{
}

// The WNet functions return their error code directly, NO_ERROR on success, rather than through
// the last error.
DWORD WNetApi::WNetOpenEnumW(DWORD dwScope, DWORD dwType, DWORD dwUsage, LPNETRESOURCEW lpNetResource,
                             LPHANDLE lphEnum)
{
    return ::WNetOpenEnumW(dwScope, dwType, dwUsage, lpNetResource, lphEnum);
}

DWORD WNetApi::WNetCloseEnum(HANDLE hEnum)
{
    return ::WNetCloseEnum(hEnum);
}

DWORD WNetApi::WNetGetResourceParentW(LPNETRESOURCEW lpNetResource, LPVOID lpBuffer, LPDWORD lpcbBuffer)
{
    return ::WNetGetResourceParentW(lpNetResource, lpBuffer, lpcbBuffer);
}

DWORD WNetApi::WNetEnumResourceW(HANDLE hEnum, LPDWORD lpcCount, LPVOID lpBuffer, LPDWORD lpBufferSize)
{
    return ::WNetEnumResourceW(hEnum, lpcCount, lpBuffer, lpBufferSize);
}

// Empty, like the base destructors; it runs when the last shared_ptr that owns the instance lets
// go.
WinApi::~WinApi()
{
}

}  // namespace os

namespace {

// The object and its reference count are allocated apart: should the count's
// allocation fail, shared_ptr deletes the object before the failure goes on.
std::shared_ptr<os::WinApi> CreateWinApiInstance()
{
    // A test may assign its own fake to WinApiInstance; that assignment then releases the object
    // made here, unless another shared_ptr still holds it.
    return std::shared_ptr<os::WinApi>(new os::WinApi);
}

}  // namespace

// Made last of the program's own static objects, so released first at exit.
[[gnu::init_priority(startup::CreateWinApiInstanceStep)]] std::shared_ptr<os::WinApi> WinApiInstance =
    CreateWinApiInstance();
