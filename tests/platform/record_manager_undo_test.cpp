// What a caller's transaction that SQLite undoes on its own is told as, and what a commit whose log
// cannot be folded for want of room is told as: a lack of room is a full disk (18) at the write that
// met it, at every later write and at the end, whichever write met it; another fault (an I/O error)
// is told as itself; nothing of it is in the file, and the log's room goes back to the disk.
#include "record_manager_fixture.h"

#include <QFileInfo>

#include <cerrno>

namespace {

class UndoTest : public RecordManagerTest {
protected:
    void SetUp() override {
        RecordManagerTest::SetUp();
        SetBtrRapport([this](const QString& l) { lignes.push_back(l.toStdString()); });
        alerte = SetBtrAlerte([this](const QString& l) { lignes.push_back(l.toStdString()); });
        fill({Rec("C1", "Dupont"), Rec("C2", "Martin")});
    }
    void TearDown() override {
        BtrFautesDisque({});
        SetBtrRapport({});
        SetBtrAlerte(std::move(alerte));
        RecordManagerTest::TearDown();
    }
    int64_t enregistrements() {
        Btr b;
        EXPECT_EQ(b.open(path), 0);
        BtrFileDescription d;
        EXPECT_EQ(BtrDescribeFile(b.pos.data(), &d), 0);
        return d.recordCount;
    }
    int64_t journal() const { return QFileInfo(path + QStringLiteral("-wal")).size(); }
    std::vector<std::string> lignes;
    std::function<void(const QString&)> alerte;
};

int16_t Fin() { return BTRCALL(BtrOp::EndTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0); }

// Inside a transaction, the log refused past half a mebibyte (the pages SQLite spills there as its cache
// fills), so that SQLite undoes the transaction on its own: met by a kept text's write or by records'
// inserts, for want of room or by an I/O error. The write that met it, every later write (a record, a
// text, an update) and the end answer the same status, nothing of the transaction is in the file, and
// after a lack of room the log's room is back on the disk; once the disk writes again, a write goes in.
TEST_F(UndoTest, SQLitesOwnUndoIsToldAsWhatMetItWhicheverWrite) {
    struct Cas {
        const char* nom;
        int err;
        bool texte;  // met by a text's write, else by inserts
        int16_t statut;
    };
    const QString texte(3 << 20, QLatin1Char('t'));
    const QString petit = QStringLiteral("Dupont et Fils");
    for (const Cas& c : {Cas{"a text, no space", ENOSPC, true, BtrStat::DiskFull},
                         Cas{"a text, the file-size limit", EFBIG, true, BtrStat::DiskFull},
                         Cas{"inserts, no space", ENOSPC, false, BtrStat::DiskFull},
                         Cas{"a text, an I/O error", EIO, true, BtrStat::IoError},
                         Cas{"inserts, an I/O error", EIO, false, BtrStat::IoError}}) {
        SCOPED_TRACE(c.nom);
        TearDown();
        SetUp();
        ASSERT_EQ(a.call(BtrOp::BeginTransaction), 0);
        ASSERT_EQ(a.insert(Rec("N0", "Nouveau")), 0);
        bool vu = false;
        BtrFautesDisque([&](const char* fichier, char quoi, int64_t position) {
            if (quoi != 'w' || !std::string(fichier).ends_with("-wal") || position < (1 << 19)) return 0;
            vu = true;
            return c.err;
        });
        int16_t st = 0;
        if (c.texte) {
            st = BtrEcrireAnnexe(a.pos.data(), 8, 10, &texte);
        } else {
            for (int i = 1; i < 200000 && st == 0; ++i)
                st = a.insert(Rec("N" + std::to_string(i), "Nom", "G1", std::string(40, 'x')));
        }
        EXPECT_TRUE(vu);
        EXPECT_EQ(st, c.statut) << "the write that met it";
        EXPECT_EQ(a.insert(Rec("M1", "Apres")), c.statut) << "a later record";
        EXPECT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &petit), c.statut) << "a later text";
        ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
        EXPECT_EQ(a.update(Rec("C1", "Durand")), c.statut) << "a later update";
        EXPECT_EQ(Fin(), c.statut) << "the end";
        if (c.statut == BtrStat::DiskFull) {
            EXPECT_EQ(journal(), 0) << "the log's room given back";
        }
        BtrFautesDisque({});
        EXPECT_EQ(enregistrements(), 2);
        EXPECT_TRUE(Textes(path, "C1").empty());
        EXPECT_EQ(a.insert(Rec("N1", "Ensuite")), 0);
        EXPECT_EQ(enregistrements(), 3);
    }
}

// A commit whose log cannot be folded into the file for want of room (the file refused its growth) is
// done: the write answers 0 and what it wrote is read; but the file is listed with what the fold needs
// (the file's growth, the log's size), with one line that says the disk is full and how much to free,
// once while it lasts. The next commit that can fold it does, gives the log's room back and ends it.
TEST_F(UndoTest, ACommitWhoseLogCannotBeFoldedSaysTheDiskIsFull) {
    const QString texte(2 << 20, QLatin1Char('t'));
    const int64_t taille = QFileInfo(path).size();
    const std::string fichier = QFile::encodeName(path).toStdString();
    BtrFautesDisque([&](const char* f, char quoi, int64_t position) {
        return quoi == 'w' && fichier == f && position >= taille ? ENOSPC : 0;
    });
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
    lignes.clear();
    EXPECT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &texte), 0);
    std::vector<BtrJournalNonReplie> v = BtrJournauxNonReplies();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(QFileInfo(v[0].path).fileName(), QStringLiteral("FRAD003.bt6"));
    EXPECT_GT(v[0].journal, int64_t(texte.size()));
    EXPECT_EQ(v[0].journal, journal());
    EXPECT_GT(v[0].tailleFichier, taille + int64_t(texte.size()));
    // The disk has the room: a quota or the like refuses it, the file's whole growth is to free.
    EXPECT_GE(v[0].aLiberer, v[0].tailleFichier - QFileInfo(path).size());
    EXPECT_EQ(v[0].limite, 0);
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_NE(lignes[0].find("FRAD003.bt6: its log (2."), std::string::npos) << lignes[0];
    EXPECT_NE(lignes[0].find(") could not be folded into the file, the disk is full (status 18); the commit holds"),
              std::string::npos)
        << lignes[0];
    EXPECT_NE(lignes[0].find(": free at least 2."), std::string::npos) << lignes[0];
    EXPECT_EQ(Textes(path, "C1").at(0).texte, texte);
    // Still refused: said once.
    EXPECT_EQ(a.insert(Rec("C3", "Suivant")), 0);
    EXPECT_EQ(BtrJournauxNonReplies().size(), 1u);
    EXPECT_EQ(lignes.size(), 1u);

    BtrFautesDisque({});
    EXPECT_EQ(a.insert(Rec("C4", "Ensuite")), 0);
    EXPECT_TRUE(BtrJournauxNonReplies().empty());
    EXPECT_EQ(journal(), 0);
    EXPECT_EQ(lignes.size(), 1u);
    EXPECT_EQ(Textes(path, "C1").at(0).texte, texte);
}

}  // namespace
