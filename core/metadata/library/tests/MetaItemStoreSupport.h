#pragma once
// A metadata item store over a fresh database of the test binary's PostgreSQL server, whose
// storage location 1 is a folder of the caller's.

#include <string>

#include "core/metadata/library/SaveMeta.h"
#include "core/runtime/SimpleLock.h"
#include "core/storage/BaseDatabase.h"
#include "core/storage/StorageLocationRecordSet.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/tests/support/PostgresServer.h"

class CTestMetaItemStore {
 public:
  // The item table and location 1 made; false (CPostgresServer::Get().Failure() tells why
  // when there is no server) when the database cannot be had.
  bool Connect(const std::string& storageFolder) {
    const std::string connectionString = CPostgresServer::Get().CreateDatabase();
    if (connectionString.empty()) return false;
    m_Database.SetConnection(OpenPostgresConnection(connectionString.c_str()));
    if (!m_Database.HasConnection() || !m_Items.CreateTable()) return false;
    m_Locations.CreateTable();
    CUseRecordSet use(m_Locations, 0);
    return m_Locations.Insert({CStorageLocationRecordSet::ColumnName, CStorageLocationRecordSet::ColumnFullPath},
                              {"Meta", storageFolder.c_str()});
  }
  CSaveMeta& Store() { return m_Store; }

 private:
  CBaseDatabase m_Database;
  CMetaItemRecordSet m_Items{&m_Database};
  CStorageLocationRecordSet m_Locations{&m_Database};
  CSimpleLock m_Lock;
  CSaveMeta m_Store{&m_Items, &m_Locations, &m_Lock};
};
