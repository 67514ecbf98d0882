#pragma once
// What a plug-in library supplies to the exports of the frame (library/LibraryExports.cpp,
// built into every plug-in by reelvant_device_plugin).

class CLibraryDevice;

// A new object of the library's model class, owned by the caller; may throw.
CLibraryDevice* NewModelDevice();
