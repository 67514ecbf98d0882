#include "core/api/ObvCoreApplicationDatabase.h"

#include "core/storage/ObvCoreObvDatabase.h"

namespace {

// Holds one reference to the database, which is current from its opening to this holder's
// end. Calls on other threads hold references of their own: the last of them ends it.
class CApplicationDatabase : public IObvCoreApplicationDatabase {
 public:
  CApplicationDatabase() : m_Database(std::make_shared<CObvCoreObvDatabase>()) {
    m_Database->OpenConfigured();
    SetCurrentRecordingDatabase(m_Database);
  }
  ~CApplicationDatabase() override {
    if (GetCurrentRecordingDatabase() == m_Database) SetCurrentRecordingDatabase(nullptr);
  }

 private:
  std::shared_ptr<CObvCoreObvDatabase> m_Database;
};

}  // namespace

std::unique_ptr<IObvCoreApplicationDatabase> CreateObvCoreApplicationDatabase() {
  return std::make_unique<CApplicationDatabase>();
}
