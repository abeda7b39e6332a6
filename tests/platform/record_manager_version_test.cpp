// The count of other programs' writes to a file: another connection's commit moves it, walks in
// progress included; this process's own writes, through any of its opens, leave it.
#include "record_manager_fixture.h"

#include <sqlite3.h>

namespace {

int64_t Version(const Btr& b) {
    int64_t v = -1;
    EXPECT_EQ(BtrVersionAutres(b.pos.data(), &v), 0);
    return v;
}

TEST_F(RecordManagerTest, OnlyAnotherProgramsWritesMoveTheVersion) {
    for (const char* c : {"A", "B", "C"}) ASSERT_EQ(a.insert(Rec(c)), 0);
    Btr b;
    ASSERT_EQ(b.open(path), 0);
    const int64_t v0 = Version(a);

    // Ours: an insert, an update, a delete, through either open, and a transaction.
    ASSERT_EQ(b.insert(Rec("D")), 0);
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, "A       "), 0);
    ASSERT_EQ(a.update(Rec("A", "renamed")), 0);
    ASSERT_EQ(b.call(BtrOp::GetEqual, 0, "D       "), 0);
    ASSERT_EQ(b.call(BtrOp::Delete), 0);
    ASSERT_EQ(a.call(BtrOp::BeginTransaction), 0);
    ASSERT_EQ(a.insert(Rec("E")), 0);
    ASSERT_EQ(a.call(BtrOp::EndTransaction), 0);
    EXPECT_EQ(Version(a), v0);
    EXPECT_EQ(Version(b), v0);

    // Another program's commit, while a walk of ours holds what it read.
    ASSERT_EQ(a.call(BtrOp::GetFirst, 0), 0);
    ASSERT_EQ(a.call(BtrOp::GetNext, 0), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    EXPECT_EQ(sqlite3_exec(db, "UPDATE records SET ver = ver + 1 WHERE id = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const int64_t v1 = Version(a);
    EXPECT_NE(v1, v0);
    EXPECT_EQ(a.call(BtrOp::GetNext, 0), 0);
    EXPECT_EQ(Version(a), v1);

    Btr ferme;
    int64_t v = 0;
    EXPECT_EQ(BtrVersionAutres(ferme.pos.data(), &v), BtrStat::FileNotOpen);
}

}  // namespace
