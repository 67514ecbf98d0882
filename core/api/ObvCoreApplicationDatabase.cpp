#include "core/api/ObvCoreApplicationDatabase.h"

#include "core/storage/ObvCoreObvDatabase.h"

namespace {

class CApplicationDatabase : public IObvCoreApplicationDatabase {
 public:
  CApplicationDatabase() { m_Database.OpenConfigured(); }

 private:
  CObvCoreObvDatabase m_Database;
};

}  // namespace

std::unique_ptr<IObvCoreApplicationDatabase> CreateObvCoreApplicationDatabase() {
  return std::make_unique<CApplicationDatabase>();
}
