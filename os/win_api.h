// The seam to Windows: each virtual method forwards the Windows function it is
// named after, with the same arguments, and returns its result untouched (the
// thread's last error included). Tests replace WinApiInstance with a fake.
#pragma once

#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <winnetwk.h>

#include <memory>
#include <string>

namespace os {

// SETUPAPI, with the configuration-manager functions it exports.
struct SetupApi {
    // Virtual, so deleting through a SetupApi pointer runs the destructor of the whole object.
    virtual ~SetupApi();
    // The W and A forms differ only in the character type of Enumerator.
    virtual HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent, DWORD Flags);
    virtual HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent, DWORD Flags);
    // Each method is declared virtual on its own, so a fake overrides only the calls its test
    // needs while the rest still reach Windows.
    virtual BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData);
    virtual BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                             const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                             PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData);
    // DeviceInfoData may be null; when it is given, it receives the device that the interface
    // belongs to.
    virtual BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                                  PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                                  DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                                  PSP_DEVINFO_DATA DeviceInfoData);
    virtual BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                                  PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                                  DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                                  PSP_DEVINFO_DATA DeviceInfoData);
    virtual BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                   DWORD Property, PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                                   DWORD PropertyBufferSize, PDWORD RequiredSize);
    virtual BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                   DWORD Property, PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                                   DWORD PropertyBufferSize, PDWORD RequiredSize);
    virtual BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
    // DeviceInstanceIdSize counts characters, not bytes.
    virtual BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                             PWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize, PDWORD RequiredSize);
    // The CM_ functions report through CONFIGRET codes, not through the thread's last error.
    virtual CONFIGRET CM_Get_Device_ID_Size(PULONG pulLen, DEVINST dnDevInst, ULONG ulFlags);
    virtual CONFIGRET CM_Get_Device_IDA(DEVINST dnDevInst, PSTR Buffer, ULONG BufferLen, ULONG ulFlags);
    virtual CONFIGRET CM_Get_Device_IDW(DEVINST dnDevInst, PWSTR Buffer, ULONG BufferLen, ULONG ulFlags);
    // pdnDevInst receives the node that was found only on CR_SUCCESS.
    virtual CONFIGRET CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags);
    virtual CONFIGRET CM_Get_Child(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags);
    virtual CONFIGRET CM_Get_Sibling(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags);
};

// KERNEL32.
struct Kernel32 {
    virtual ~Kernel32();
    // lpInBuffer is non-const here as it is in Windows, which is why callers holding const input
    // cast the const away before the call.
    virtual BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                 LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                                 LPOVERLAPPED lpOverlapped);
    virtual BOOL CancelIo(HANDLE hFile);
    // bManualReset FALSE makes the event reset itself when it releases one waiting thread.
    virtual HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                                LPCSTR lpName);
    // Reads the last error of the calling thread, so it must be called on the thread that made the
    // failing call, before any other call can overwrite it.
    virtual DWORD GetLastError();
    virtual BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS lpSystemPowerStatus);
    virtual HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                               LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                               DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
    virtual HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                               LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                               DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
    virtual DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
    virtual BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                                     BOOL bWait);
    // LoadLibraryA and GetProcAddress take std::string in place of the raw pointers that Windows
    // uses, so a fake receives a name it can compare directly.
    virtual HMODULE LoadLibraryA(const std::string& lpLibFileName);
    virtual BOOL FreeLibrary(HMODULE hLibModule);
    virtual BOOL FreeLibraryModule(HMODULE hLibModule);  // FreeLibrary as well
    virtual FARPROC GetProcAddress(HMODULE hModule, const std::string& lpProcName);
    virtual BOOL CloseHandle(HANDLE hObject);
    virtual BOOL FindVolumeMountPointClose(HANDLE hFindVolumeMountPoint);
    // The A forms below work on narrow strings in the current code page, and cchBufferLength
    // counts characters.
    virtual HANDLE FindFirstVolumeA(LPSTR lpszVolumeName, DWORD cchBufferLength);
    virtual BOOL FindNextVolumeA(HANDLE hFindVolume, LPSTR lpszVolumeName, DWORD cchBufferLength);
    virtual BOOL FindVolumeClose(HANDLE hFindVolume);
    // uSize and the result count characters; a result larger than uSize is the size needed, null
    // included.
    virtual UINT GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
    virtual HANDLE FindFirstVolumeMountPointA(LPCSTR lpszRootPathName, LPSTR lpszVolumeMountPoint,
                                              DWORD cchBufferLength);
    virtual BOOL FindNextVolumeMountPointA(HANDLE hFindVolumeMountPoint, LPSTR lpszVolumeMountPoint,
                                           DWORD cchBufferLength);
    virtual BOOL SetDllDirectoryA(LPCSTR lpPathName);
    virtual DWORD QueryDosDeviceA(LPCSTR lpDeviceName, LPSTR lpTargetPath, DWORD ucchMax);
    virtual DWORD GetLogicalDriveStringsA(DWORD nBufferLength, LPSTR lpBuffer);
    virtual BOOL GetVolumeNameForVolumeMountPointA(LPCSTR lpszVolumeMountPoint, LPSTR lpszVolumeName,
                                                   DWORD cchBufferLength);
    // Any of the out pointers may be null when that part is not wanted.
    virtual BOOL GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                                       LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                                       LPDWORD lpFileSystemFlags, LPWSTR lpFileSystemNameBuffer,
                                       DWORD nFileSystemNameSize);
    // Any of the three counts may be null; the caller's quota limits the first.
    virtual BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                     PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);
    virtual UINT GetDriveTypeA(LPCSTR lpRootPathName);
    // lpOverlapped must be non-null for a handle opened with FILE_FLAG_OVERLAPPED.
    virtual BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                          LPOVERLAPPED lpOverlapped);
};

// MPR.
struct WNetApi {
    virtual ~WNetApi();
    virtual DWORD WNetOpenEnumW(DWORD dwScope, DWORD dwType, DWORD dwUsage, LPNETRESOURCEW lpNetResource,
                                LPHANDLE lphEnum);
    // Ends an enumeration begun by WNetOpenEnumW; this handle is not closed with CloseHandle.
    virtual DWORD WNetCloseEnum(HANDLE hEnum);
    virtual DWORD WNetGetResourceParentW(LPNETRESOURCEW lpNetResource, LPVOID lpBuffer, LPDWORD lpcbBuffer);
    // lpcCount is both in and out: the number of entries wanted, then the number returned;
    // 0xFFFFFFFF asks for as many as fit.
    virtual DWORD WNetEnumResourceW(HANDLE hEnum, LPDWORD lpcCount, LPVOID lpBuffer, LPDWORD lpBufferSize);
};

// The three bases share no member names, so a call through WinApiInstance resolves by name without
// qualification.
struct WinApi : SetupApi, Kernel32, WNetApi {
    // Each base destructor is virtual, so this override also runs through a pointer to any one of
    // the bases.
    ~WinApi() override;
};

}  // namespace os

// The process-wide facade, made before the window entry runs and released at
// exit. Callers read it for each call and never test it for null.
extern std::shared_ptr<os::WinApi> WinApiInstance;
