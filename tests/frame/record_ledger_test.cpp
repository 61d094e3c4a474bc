// tests/frame/record_ledger_test.cpp -- the ledger of records kept while
// stops unwind: what is made and not released is deleted by
// release_ledger_records, each record once (a leak or a double delete is
// a sanitizer report), and nothing is entered outside that mode.
#include "frame/record_ledger.h"

#include <gtest/gtest.h>

#include "core/classification.h"
#include "data/database_registry.h"
#include "data/data_file.h"
#include "data/header_file.h"

using namespace vandrel;

TEST(RecordLedger, ReleasesWhatAStoppedRunLeftEachRecordOnce) {
  set_record_ledger(1);
  // A database with two attributes, each with its statistics and
  // diagnostics records, left as a stop would leave it; and a released
  // classification, struck off by its free operation.
  const database_DS d_base = create_database();
  for (int i = 0; i < 2; ++i) {
    int input_error = 0;
    d_base->att_info[static_cast<std::size_t>(i)] =
        create_att_DS(i, &input_error, 3, 0.0, 0.0, 0.0, i == 0 ? "discrete" : "real",
                      i == 0 ? "nominal" : "location", "a", nullptr, nullptr);
  }
  free_clsf_DS(create_clsf_DS());
  set_record_ledger(0);
  // The database, two attributes, one statistics and one diagnostics record each.
  EXPECT_EQ(7u, ledger_size());
  release_ledger_records();
  EXPECT_EQ(0u, ledger_size());

  // Outside the mode nothing is entered.
  const database_DS unlisted = create_database();
  EXPECT_EQ(0u, ledger_size());
  free_database_DS(unlisted);
}
