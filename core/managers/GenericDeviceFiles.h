#pragma once
// The files around generic (self-describing) devices that are not members of a manager:
// the cached description files the self-describing driver reads back, and the check of a
// camera's firmware against the firmware-support table. The managers' own operations on
// generic devices are in DeviceManager.h.

#include <cstdint>
#include <vector>

#include "core/runtime/DeviceId.h"
#include "core/runtime/StdStr.h"

class CDataArray;
class CStructuredElement;

// The folder of the cached description files; empty at start (a file name alone is then
// looked for as "/<name>").
void SetGenericFilesFolder(const char* folder);
// At the core's start-up: unless a folder was set, the folder "GenericDevice" of the
// program's data (Reelvant's folder in the user's application data), created with the
// levels above it when missing. False, logged, when it cannot be made; nothing is set then.
bool SetDefaultGenericFilesFolder();
// Reads a file of that folder whole; false, logged, when it cannot be opened or read, or
// when the name is no plain file name (a name from a device never leaves the folder).
// Callers are serialised.
bool LoadGenericDeviceFiles(const char* fileName, CDataArray& content);

// The firmware-support table: a tree whose top element has a "CameraFW" child ("version"
// 1.01) holding one child per type name with "firmwareversion" and optionally
// "secondfirmwareversion". Replaced whole; the check stays silent while there is none.
void SetFirmwareSupportTable(const CStructuredElement& table);
// At the core's start-up: the table from "FirmwareSupport.xml" of the generic-files folder.
// A missing or unreadable file is logged here, once, and leaves no table. True when read.
bool LoadFirmwareSupportTable();
// Checks a camera's firmware against the table by its type code (61, library devices,
// are not checked). Reports through the log only: an alert line when the firmware is too
// old, error lines when the check cannot be made.
void CheckSupportedFirmwareVersion(int32_t type, CStdStr firmwareVersion, CStdStr serialNumber);
// The same by type name. Versions are two numbers joined by a point, weighed as
// major * 100 + minor ("1.100" equals "2.00"). The serial number may be empty.
void CheckSupportedFirmwareVersionImpl(CStdStr typeName, CStdStr firmwareVersion, CStdStr serialNumber);

// Every manager asks the server of its first key to refresh its generic devices among the
// ids; stops at the first request that could not be sent. True when *jobId, the job of the
// last request, is not -1.
bool RequestGenericDeviceUpdateOfAllManagers(int32_t* jobId, const std::vector<STypedExtendedId>& ids);
