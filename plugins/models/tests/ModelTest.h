#pragma once
// The fake camera with the maker's plug-in libraries loaded as the core loads them.

#include <memory>
#include <string>

#include "plugins/tests/support/CameraTest.h"
#include "plugins/tests/support/LibraryHost.h"

inline std::string ModelLibraryPath(const std::string& library) {
  return std::string(MODEL_LIBRARY_DIR) + "/lib" + library + ".so";
}

class ModelTest : public CameraTest {
 protected:
  // A new object of the library ("CorvellJqmQ21"); the test fails when it cannot be made.
  CLibraryHost::DevicePtr Load(const std::string& library) {
    m_Hosts.push_back(std::make_unique<CLibraryHost>(ModelLibraryPath(library)));
    CLibraryHost::DevicePtr device = m_Hosts.back()->Create();
    EXPECT_NE(device, nullptr) << library << ": " << m_Hosts.back()->Failure();
    return device;
  }

 private:
  std::vector<std::unique_ptr<CLibraryHost>> m_Hosts;
};
