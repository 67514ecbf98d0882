#pragma once
// Loading the dewarping library and choosing a picture view's dewarper.

#include <memory>
#include <string>

class Dewarper;
struct SDewarpPresetList;

namespace os {
class CDynamicLibrary;
}

// Loads the dewarping library (libQlvExpand.so) from the folder (empty: beside the program,
// then where the system keeps libraries) when the lens library (libIMV1.so) loads there too,
// and keeps it only when it has both of its exports. A failure is one log line, never a
// message: pictures are then shown through the pass-through dewarper.
bool LoadDewarpLibrary(os::CDynamicLibrary& library, const std::string& folder);

// The panoramic dewarper, initialised with the list's first preset (a default one when the
// list is empty) and its mount, when presets were found and the module is loaded; otherwise,
// or when the library gives no dewarping object, the pass-through dewarper.
std::unique_ptr<Dewarper> MakeDewarper(const SDewarpPresetList& presets, os::CDynamicLibrary* module, bool presetsFound);
bool IsPanoramic(const Dewarper* dewarper);
