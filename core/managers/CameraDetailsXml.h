#pragma once
// The device details of a camera that the core exchanges with recording servers: the
// sections "masks", "tours", "cameratours", "schedule", "motiondetection",
// "storagelocation", "metadata" and "genericinfo". The camera manager's ExportDeviceDetails,
// ParseExtraDeviceDetails and ExportIncludeSections are these operations.
//
// Threads: any thread; each camera record is read and written through the camera's own
// locked operations, and the element tree is the caller's.

#include <vector>

#include "core/runtime/DeviceId.h"
#include "core/runtime/StdStr.h"

class CDevice;
class CStructuredElement;
struct SMotionDetectionInfo;
struct SMotionDetectionParameters;
struct SWqzPackage;

// Writes the sections that the include texts ask for ("all" for all but "genericinfo") in
// the order of the list above; "genericinfo" is always added for types 60 and 61, filled
// only when asked for. Nothing for a device that is not a camera.
void ExportCameraDetails(CStructuredElement* element, CDevice* device, const std::vector<CStdStr>& include);
// Reads the sections that are present (names in any letter case) into the camera; an
// absent section leaves its part of the camera as it was. Nothing for a non-camera.
void ParseCameraDetails(CStructuredElement* element, CDevice* device);
// For each camera of a recording server (once per server, and only when the include texts
// hold "details"), asks the I/O manager for the details of the server's I/O boxes.
void ExportCameraIncludeSections(const std::vector<SObvCoreDeviceId>& keys, const std::vector<CStdStr>& include);

// Write appends a "MotionDetectionInfo" element to element; read takes the record's own
// element and keeps what is absent, except the colour (0) and the area mode (2).
void ExchangeMotionDetectionXml(SMotionDetectionInfo& record, CStructuredElement* element, bool write);
// The nine detection parameters as attributes of the element itself.
void ExchangeDetectionParametersXml(SMotionDetectionParameters& parameters, CStructuredElement* element, bool write);

// The "PackageInfo" form of the analytics packages belongs to the metadata subsystem, which
// registers it here; while none is registered the "metadata" section carries only the
// active package id and reading it changes no package.
using FWqzPackageXmlExchange = void (*)(SWqzPackage& package, CStructuredElement& element, bool write);
void SetWqzPackageXmlExchange(FWqzPackageXmlExchange exchange);
// The registered exchange; null while none is registered.
FWqzPackageXmlExchange GetWqzPackageXmlExchange();
