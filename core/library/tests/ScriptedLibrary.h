#pragma once
// The fixture of the tests over the scripted model plug-in (tests/library/ScriptedModel.cpp).

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/library/LibraryBinding.h"
#include "core/runtime/Property.h"
#include "core/runtime/PropertyManager.h"
#include "platform/os/tests/support/TempFolder.h"

inline constexpr const char* kScripted = "SCRIPTED-1";

inline IProperty* Property(CPropertyManager& owner, const char* name) { return owner.FindProperty(name, false, false); }

inline std::string ValueText(CPropertyManager& owner, const char* name) {
  IProperty* property = Property(owner, name);
  return property != nullptr ? std::string(property->GetValueText()) : "(none)";
}

inline int32_t PropertyIndex(CPropertyManager& owner, const char* name) { return owner.FindPropertyIndex(Property(owner, name)); }

// The scripted model's folder: its script and its call log. The registry keeps what it
// registered for the whole process, so the libraries are loaded once.
class LibraryDevices : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const bool loaded = [] {
      setenv("REELVANT_SCRIPTED_MODEL", Folder().Path().c_str(), 1);
      return LoadDeviceLibraryModules(SCRIPTED_MODEL_FOLDER) == 1;
    }();
    ASSERT_TRUE(loaded);
  }
  void SetUp() override {
    CTempFolder::WriteText(Folder() / "calls", "");
    Script("");
  }
  static CTempFolder& Folder() {
    static CTempFolder folder;
    return folder;
  }
  static void Script(const std::string& lines) { CTempFolder::WriteText(Folder() / "script", lines); }
  // The logged calls, "<object> <operation> <arguments>", of one operation (all when empty).
  static std::vector<std::string> Calls(const std::string& operation = "") {
    std::vector<std::string> calls;
    std::istringstream lines(CTempFolder::ReadText(Folder() / "calls"));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string object, name;
      words >> object >> name;
      if (operation.empty() || name == operation) calls.push_back(line);
    }
    return calls;
  }
  static std::string Object(const std::string& call) { return call.substr(0, call.find(' ')); }
  // The arguments of each call.
  static std::vector<std::string> Arguments(const std::vector<std::string>& calls) {
    std::vector<std::string> arguments;
    for (const std::string& call : calls) {
      const size_t operation = call.find(' ');
      const size_t end = call.find(' ', operation + 1);
      arguments.push_back(end == std::string::npos ? "" : call.substr(end + 1));
    }
    return arguments;
  }
};
