/*
 * Holds the texts of the export and of frame saving and registers them when the program starts.
 * LoadExportString then looks them up through the player's general string lookup.
 */
#include "player/app/ExportStrings.h"

#include "platform/os/StringResource.h"
#include "player/app/PlayerStrings.h"

namespace {

// Some texts are format strings: 2019 takes a character pointer, 2035 and 2037 an int. The callers
// pass matching arguments, so a changed placeholder needs its callers changed too.
const os::SStringResource kExportStrings[] = {
    {2019, "An error has occured while saving the image to file\n%s"},
    {2023, "AviConvert"},
    {2024, "avi"},
    {2025, "%s Files (*.%s)|*.%s|All Files (*.*)|*.*||"},
    {2026, "Save File As AVI"},
    {2027, "wav"},
    {2028, "Now Converting..."},
    {2029, "Reelvant - Wait Convert"},
    {2035, "Output file cannot be created. (Error:%06d)"},
    {2037, "AVI Convert has been terminated due to the detection of invalid data. (Error:%06d)"},
    {2040, "This CAM File Format is not supported."},
    {2041, "This AUD File Format is not supported."},
    {2045, "This file cannot be converted."},
};

// In this file so that linking LoadExportString brings the table along.
const os::CStringTableRegistration kExportStringsRegistration(nullptr, kExportStrings);

}  // namespace

CStdStr LoadExportString(uint16_t id) { return LoadPlayerString(id); }
