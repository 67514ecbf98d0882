/*
 * Loads the dewarping library once the lens library has proved loadable, and chooses between the
 * panoramic and the pass-through dewarper. LoadDewarpLibrary fills the caller's library object,
 * and MakeDewarper later tests whether that object is loaded, so loading has to come first. A
 * library that fails to load or to give an object costs one warning in the log, and the picture is
 * then shown undewarped.
 */
#include "player/app/DewarpLibrary.h"

#include "core/api/ObvCoreApiTrace.h"
#include "core/runtime/LogRouter.h"
#include "expand/QlvExpand.h"
#include "platform/lens/LensLibrary.h"
#include "platform/os/DynamicLibrary.h"
#include "player/app/DewarpPreset.h"
#include "player/app/NullDewarper.h"
#include "player/app/QLVPanomorphDewarper.h"

namespace {

void LogWarning(const std::string& text) {
  // Without a router the warning is dropped.
  if (CLogRouter* router = CLogRouter::GetInstance()) router->Log(CObvCoreApiTrace::GetLogCallerKey(), text.c_str(), eLogWarning);
}

}  // namespace

bool LoadDewarpLibrary(os::CDynamicLibrary& library, const std::string& folder) {
  const auto path = [&folder](const char* name) { return folder.empty() ? std::string(name) : folder + "/" + name; };
  os::CDynamicLibrary lens;
  if (!lens.Load(path(lens::kLensLibraryFileName))) {
    LogWarning(std::string("LoadDewarpLibraries: Failed to load ") + lens::kLensLibraryFileName + " (" + lens.GetErrorText() +
               "): pictures are shown undewarped.");
    return false;
  }
  // Loaded only to learn that it is there; the dewarping library brings it in itself.
  lens.Free();
  if (!library.Load(path(kQlvExpandLibraryFileName))) {
    LogWarning(std::string("LoadDewarpLibraries: Failed to load ") + kQlvExpandLibraryFileName + " (" + library.GetErrorText() +
               "): pictures are shown undewarped.");
    return false;
  }
  // Both exports are checked here, so a library that stays loaded has them; one that lacks either
  // is freed and the caller's object goes back unloaded.
  if (library.GetSymbol("LoadQlvExpand") == nullptr || library.GetSymbol("FreeQlvExpand") == nullptr) {
    LogWarning(std::string("LoadDewarpLibraries: ") + kQlvExpandLibraryFileName +
               " lacks LoadQlvExpand or FreeQlvExpand: pictures are shown undewarped.");
    library.Free();
    return false;
  }
  return true;
}

std::unique_ptr<Dewarper> MakeDewarper(const SDewarpPresetList& presets, os::CDynamicLibrary* module, bool presetsFound) {
  if (presetsFound && module != nullptr && module->IsLoaded()) {
    auto panoramic = std::make_unique<QLVPanomorphDewarper>(module, 3);
    // A loaded module can still yield no object; the panoramic dewarper is then dropped for the
    // pass-through one.
    if (panoramic->HasLibraryObject()) {
      panoramic->Initialize(presets.Presets.empty() ? SDewarpPreset{} : presets.Presets.front(), presets.Mount);
      return panoramic;
    }
    LogWarning("SelectDewarper: the dewarping library gave no dewarping object: the picture is shown undewarped.");
  }
  return std::make_unique<NullDewarper>();
}

// A null dewarper counts as not panoramic, because dynamic_cast of a null pointer gives null.
bool IsPanoramic(const Dewarper* dewarper) { return dynamic_cast<const QLVPanomorphDewarper*>(dewarper) != nullptr; }
