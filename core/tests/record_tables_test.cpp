#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attendance/records.h"
#include "schedule/records.h"
#include "sync/tables.h"
#include "work/activities/records.h"
#include "work/spaces/records.h"
#include "work/time/sessions.h"

using namespace pluro;
using ::testing::UnorderedElementsAreArray;

// The wire protocol names each synchronised table's columns; a record's field table says the same
// for its own columns. A column added to one and not the other is caught here.
TEST(RecordTables, EachFieldTableSendsAndReceivesTheColumnsItsSyncTableNames) {
  for (const store::TableInfo* table :
       {&work::spaceTable(), &work::blockTable(), &work::statusTable(), &work::tagTable(), &work::taskTable(),
        &work::sessionTable(), &attendance::attendanceTable(), &schedule::blockTable(), &schedule::slotTable()}) {
    const sync::SyncTable* synced = nullptr;
    for (const auto& candidate : sync::syncTables()) {
      if (candidate.name == table->table) synced = &candidate;
    }
    ASSERT_NE(synced, nullptr) << table->table;
    EXPECT_THAT(table->columnsThatTravel(store::Sync::Sent), UnorderedElementsAreArray(synced->sent)) << table->table;
    EXPECT_THAT(table->columnsThatTravel(store::Sync::Received), UnorderedElementsAreArray(synced->receivedOnly))
        << table->table;
  }
}
