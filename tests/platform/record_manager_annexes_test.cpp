// Texts kept beside a record: they belong to one byte range of it, go with the record, and go as
// soon as a write changes that range, whoever writes; they land with the record in a transaction.
#include "record_manager_fixture.h"

namespace {

TEST_F(RecordManagerTest, TextsBesideARecordGoWithTheirRangeOrTheRecord) {
    const QString nom = QStringLiteral("Établissements Le Bihan et Fils");
    const QString tel = QStringLiteral("+33 2 98 69 00 00");
    fill({Rec("C1", "Etablissem", "", "+33 2 98 69 00"), Rec("C2", "Autre")});
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
    ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &nom), 0);
    ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 20, 15, &tel), 0);
    const std::vector<std::string> deux{"8+10:" + nom.toStdString(), "20+15:" + tel.toStdString()};
    EXPECT_EQ(Resume(Textes(path, "C1")), deux);
    EXPECT_TRUE(Textes(path, "C2").empty());

    // A write that leaves both ranges as they are keeps both; one that changes a range drops its
    // text only, even from another block (another program).
    ASSERT_EQ(a.update(Rec("C1", "Etablissem", "G1", "+33 2 98 69 00")), 0);
    EXPECT_EQ(Resume(Textes(path, "C1")), deux);
    Btr autre;
    ASSERT_EQ(autre.open(path), 0);
    ASSERT_EQ(autre.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
    ASSERT_EQ(autre.update(Rec("C1", "Etablissem", "G1", "02 98 69 00 00")), 0);
    EXPECT_EQ(Resume(Textes(path, "C1")), std::vector<std::string>{"8+10:" + nom.toStdString()});

    // Removed on demand, and with the record; a newcomer of the same code starts without any.
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
    ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &tel), 0);
    ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, nullptr), 0);
    EXPECT_TRUE(Textes(path, "C1").empty());
    ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &nom), 0);
    ASSERT_EQ(a.call(BtrOp::Delete), 0);
    ASSERT_EQ(a.insert(Rec("C1", "Etablissem")), 0);
    EXPECT_TRUE(Textes(path, "C1").empty());
}

TEST_F(RecordManagerTest, TextsBesideARecordLandWithItOrNotAtAll) {
    const QString nom = QStringLiteral("Łukasz Nowak, Menuiserie");
    fill({Rec("C1", "?ukasz Now")});
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);

    // Undone with the write of the record.
    ASSERT_EQ(a.call(BtrOp::BeginTransaction), 0);
    ASSERT_EQ(a.update(Rec("C1", "?ukasz Now", "G2")), 0);
    ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &nom), 0);
    ASSERT_EQ(a.call(BtrOp::AbortTransaction), 0);
    EXPECT_TRUE(Textes(path, "C1").empty());

    // Kept with it, past the release of every file.
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
    ASSERT_EQ(a.call(BtrOp::BeginTransaction), 0);
    ASSERT_EQ(a.update(Rec("C1", "?ukasz Now", "G2")), 0);
    ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &nom), 0);
    ASSERT_EQ(a.call(BtrOp::EndTransaction), 0);
    BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
    EXPECT_EQ(Resume(Textes(path, "C1")), std::vector<std::string>{"8+10:" + nom.toStdString()});
}

TEST_F(RecordManagerTest, TextsBesideARecordRefusedWhereTheyCannotStand) {
    const QString t = QStringLiteral("texte");
    fill({Rec("C1"), Rec("C2")});
    // No current record; a range past the record.
    Btr b;
    ASSERT_EQ(b.open(path), 0);
    EXPECT_EQ(BtrEcrireAnnexe(b.pos.data(), 8, 10, &t), BtrStat::InvalidPositioning);
    ASSERT_EQ(b.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
    EXPECT_EQ(BtrEcrireAnnexe(b.pos.data(), 55, 10, &t), BtrStat::DataBufferTooShort);
    // The record was written since this block read it: its range may hold other bytes now.
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
    ASSERT_EQ(a.update(Rec("C1", "Nouveau")), 0);
    EXPECT_EQ(BtrEcrireAnnexe(b.pos.data(), 8, 10, &t), BtrStat::Conflict);
    // A read-only open writes none and reads a file that never had any as having none.
    Btr lecteur;
    ASSERT_EQ(lecteur.open(path, BtrOpenMode::ReadOnly), 0);
    ASSERT_EQ(lecteur.call(BtrOp::GetEqual, 0, Pad("C2", 8)), 0);
    std::vector<BtrAnnexe> v{BtrAnnexe{}};
    EXPECT_EQ(BtrLireAnnexes(lecteur.pos.data(), v), 0);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(BtrEcrireAnnexe(lecteur.pos.data(), 8, 10, &t), BtrStat::AccessDenied);
}

}  // namespace
