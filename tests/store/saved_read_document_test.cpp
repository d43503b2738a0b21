#include "store/saved_read_document.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace delist {
namespace {

TEST(SavedReadDocument, ASavedReadShowsAsTheReadWroteIt) {
    test::TempDir dir;
    ReadDocument document;
    document.caption = "连衣裙 - 搜索";
    document.rows = {{"1", "雪纺裙", "小店", "3钻", "2026-12-05 10:00:00", "2026-12-12 10:00:00",
                      "1天", "129.00", "1520", "601001"}};
    document.status.pages_total = 3;
    document.status.pages_read = 2;
    document.status.ids_collected = 2;
    document.status.rows_added = 1;
    document.status.ids_left_out = 1;
    Failure timed_out;
    timed_out.kind = FailureKind::sales;
    timed_out.what = "601002";
    timed_out.source = FailureSource::item_page;
    timed_out.outcome = RequestOutcome::idle_timeout;
    document.status.failures = {timed_out};

    ReadStore store(dir / "reads.sqlite");
    const SavedRead saved =
        saved_read_of(document, "连衣裙", 3, true, {2026, 12, 5, 9, 0, 0}, {2026, 12, 5, 9, 2, 0});
    const ReadId id = store.save(saved).value();
    EXPECT_EQ(store.list()->front().failures, 1);
    EXPECT_EQ(document_json(document_of(*store.load(id))), document_json(document));
}

TEST(SavedReadDocument, AReadOfTheFirstSchemaGetsAStatusFromItsRows) {
    SavedRead old;
    old.page_count = 2;
    old.rows.resize(3);
    const ReadStatus status = document_of(old).status;
    EXPECT_EQ(status.pages_total, 2);
    EXPECT_EQ(status.rows_added, 3);
    EXPECT_EQ(status.ids_collected, 3);
    EXPECT_TRUE(read_is_complete(status));
    EXPECT_TRUE(status.failures.empty());
}

}  // namespace
}  // namespace delist
