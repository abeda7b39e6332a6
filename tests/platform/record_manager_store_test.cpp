// The texts' store is never trusted and never blocks a write of the records: a store damaged
// before the open or under it is rebuilt, rows that cannot be a field's text are dropped, one
// report line each.
#include "record_manager_fixture.h"
#include "support/other_user.h"

#include <sqlite3.h>

namespace {

// A connection of its own, as another program (or a damaged copy) would have.
void Sql(const QString& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

int64_t Compter(const QString& path, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    int64_t n = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

// The previous form of the store: its table and the triggers that kept it.
const std::string kAncienneForme =
    "CREATE TRIGGER kr_annexe_maj AFTER UPDATE OF data ON records BEGIN DELETE FROM kr_annexe WHERE id = old.id AND "
    "substr(new.data, position + 1, longueur) IS NOT substr(old.data, position + 1, longueur); END;"
    "CREATE TRIGGER kr_annexe_sup AFTER DELETE ON records BEGIN DELETE FROM kr_annexe WHERE id = old.id; END;";

class StoreTest : public RecordManagerTest {
protected:
    void SetUp() override {
        RecordManagerTest::SetUp();
        SetBtrRapport([this](const QString& l) { lignes.push_back(l.toStdString()); });
        fill({Rec("C1", "Dupont Fre"), Rec("C2", "Martin")});
        ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
        ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &nom), 0);
    }
    void TearDown() override {
        SetBtrRapport({});
        RecordManagerTest::TearDown();
    }
    // Every file released, so that the next open looks at the store afresh.
    void toutFermer() { BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0); }

    std::vector<std::string> textes(const std::string& code) { return Resume(Textes(path, code)); }
    // Update, delete and insert through a block of their own all work.
    void ecrituresMarchent() {
        Btr b;
        ASSERT_EQ(b.open(path), 0);
        EXPECT_EQ(b.insert(Rec("C3", "Nouveau")), 0);
        ASSERT_EQ(b.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
        EXPECT_EQ(b.update(Rec("C1", "Dupont Fre", "G1")), 0);
        EXPECT_EQ(b.update(Rec("C1", "Durand", "G1")), 0);
        ASSERT_EQ(b.call(BtrOp::GetEqual, 0, Pad("C2", 8)), 0);
        EXPECT_EQ(b.call(BtrOp::Delete), 0);
        b.call(BtrOp::Close);
    }

    const QString nom = QStringLiteral("Dupont Frères et Associés");
    std::vector<std::string> lignes;
};

bool Contient(const std::string& s, const char* mot) { return s.find(mot) != std::string::npos; }

// A store that is not the one the record manager keeps, found at open or met under a write.
TEST_F(StoreTest, ADamagedStoreIsRebuiltAndBlocksNoWrite) {
    struct Cas {
        const char* nom;
        std::string sql;
        const char* pourquoi;
    };
    const Cas cas[] = {
        {"table dropped, triggers left", "DROP TABLE kr_annexe;" + kAncienneForme, "table missing, triggers left"},
        {"table of another shape", "DROP TABLE kr_annexe; CREATE TABLE kr_annexe(id INTEGER, texte TEXT);",
         "table of another shape"},
        {"a view",
         "DROP TABLE kr_annexe; CREATE VIEW kr_annexe AS SELECT 1 AS id, 8 AS position, 10 AS longueur, "
         "'Faux' AS texte;",
         "a view in place of the table"},
        {"a trigger of another text",
         "CREATE TRIGGER kr_annexe_maj AFTER UPDATE ON records BEGIN SELECT RAISE(ABORT, 'refus'); END;",
         "triggers of another text"},
        {"a trigger on inserts",
         "CREATE TRIGGER kr_autre AFTER INSERT ON records BEGIN SELECT RAISE(ABORT, 'refus'); END;",
         "triggers of another text"},
        {"one trigger of the previous form",
         "CREATE TRIGGER kr_annexe_sup AFTER DELETE ON records BEGIN DELETE FROM kr_annexe WHERE id = old.id; END;",
         "triggers of another text"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        for (const bool pendant : {false, true}) {
            SCOPED_TRACE(pendant ? "damaged while the file is open" : "damaged before the open");
            TearDown();
            SetUp();
            if (!pendant) toutFermer();
            Sql(path, c.sql);
            lignes.clear();
            if (!pendant) ASSERT_EQ(a.open(path), 0);
            ecrituresMarchent();
            ASSERT_EQ(lignes.size(), 1u);
            EXPECT_TRUE(Contient(lignes[0], "store rebuilt")) << lignes[0];
            EXPECT_TRUE(Contient(lignes[0], c.pourquoi)) << lignes[0];
            EXPECT_TRUE(Contient(lignes[0], "FRAD003.bt6")) << lignes[0];
            EXPECT_TRUE(textes("C1").empty());
            // Rebuilt, it keeps texts again.
            ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
            ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &nom), 0);
            EXPECT_EQ(textes("C1"), std::vector<std::string>{"8+10:" + nom.toStdString()});
            EXPECT_EQ(lignes.size(), 1u);
            EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 0);
        }
    }
}

// Rows that cannot be a text of the record are never handed over: dropped, one line each, and
// the sound text beside them still given.
TEST_F(StoreTest, RowsThatCannotBeAFieldsTextAreDropped) {
    struct Cas {
        const char* nom;
        std::string valeurs;  // position, longueur, texte
        const char* pourquoi;
    };
    const Cas cas[] = {
        {"past the record", "55, 10, CAST('Dupont' AS BLOB)", "range outside the record"},
        {"past 65535", "65544, 10, CAST('Dupont' AS BLOB)", "range outside the record"},
        {"a wrong length", "20, 0, CAST('Dupont' AS BLOB)", "range outside the record"},
        {"a negative position", "-1, 5, CAST('Dupont' AS BLOB)", "range outside the record"},
        {"a range as a real", "20.5, 5, CAST('Dupont' AS BLOB)", "range not stored as numbers"},
        {"not UTF-8", "20, 10, X'44C3'", "not valid UTF-8"},
        {"an overlong form", "20, 10, X'C0AF'", "not valid UTF-8"},
        {"a NUL", "20, 10, X'4475004E'", "character no answer can carry"},
        {"a control", "20, 10, X'44751B4E'", "character no answer can carry"},
        {"a text of type TEXT", "20, 10, 'Dupont'", "not stored as bytes"},
        {"a huge row", "20, 10, zeroblob(64 * 1024 * 1024)", "longer than any answer"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Sql(path, "INSERT OR REPLACE INTO kr_annexe(id, position, longueur, texte) SELECT id, " + c.valeurs +
                      " FROM records WHERE substr(data, 1, 2) = CAST('C1' AS BLOB)");
        lignes.clear();
        EXPECT_EQ(textes("C1"), std::vector<std::string>{"8+10:" + nom.toStdString()});
        ASSERT_EQ(lignes.size(), 1u);
        EXPECT_TRUE(Contient(lignes[0], c.pourquoi)) << lignes[0];
        EXPECT_TRUE(Contient(lignes[0], "dropped")) << lignes[0];
        EXPECT_FALSE(Contient(lignes[0], "Dupont")) << lignes[0];
        // Gone from the store: read again, nothing more is said.
        EXPECT_EQ(Compter(path, "SELECT count(*) FROM kr_annexe"), 1);
        EXPECT_EQ(textes("C1").size(), 1u);
        EXPECT_EQ(lignes.size(), 1u);
        ecrituresMarchent();
        TearDown();
        SetUp();
    }
}

// Read-only, a damaged row is set aside, said once, and left as it is.
TEST_F(StoreTest, AReadOnlyFileIgnoresWhatItCannotMend) {
    Sql(path,
        "INSERT INTO kr_annexe(id, position, longueur, texte) SELECT id, 20, 10, X'00' FROM records "
        "WHERE substr(data, 1, 2) = CAST('C1' AS BLOB)");
    toutFermer();
    ASSERT_TRUE(ConfierAUtilisateurOrdinaire(tmp.path()));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const int rc = CommeUtilisateurOrdinaire([&] {
        Btr lecteur;
        if (lecteur.open(path, BtrOpenMode::ReadOnly) != 0 || lecteur.call(BtrOp::GetEqual, 0, Pad("C1", 8)) != 0)
            return 10;
        lignes.clear();
        std::vector<BtrAnnexe> v;
        for (int i = 0; i < 2; ++i)
            if (BtrLireAnnexes(lecteur.pos.data(), v) != 0 ||
                Resume(v) != std::vector<std::string>{"8+10:" + nom.toStdString()})
                return 11;
        if (lignes.size() != 1 || !Contient(lignes[0], "ignored")) return 12;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM kr_annexe"), 2);
}

// The store of the previous form (a table and two triggers) keeps its texts; its triggers go.
TEST_F(StoreTest, ThePreviousFormKeepsItsTexts) {
    toutFermer();
    Sql(path, kAncienneForme);
    lignes.clear();
    EXPECT_EQ(textes("C1"), std::vector<std::string>{"8+10:" + nom.toStdString()});
    EXPECT_TRUE(lignes.empty());
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 0);
    // Now the record manager's own writes keep the store.
    ecrituresMarchent();
    EXPECT_TRUE(textes("C1").empty());
}

// Whether a file keeps any text is known without a read per record, and learnt again when another
// process writes one; removing a text that is not there writes nothing.
TEST_F(StoreTest, AFileWithoutTextsCostsNoWrite) {
    bool presentes = false;
    ASSERT_EQ(BtrAnnexesPresentes(a.pos.data(), &presentes), 0);
    EXPECT_TRUE(presentes);
    ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, nullptr), 0);
    ASSERT_EQ(BtrAnnexesPresentes(a.pos.data(), &presentes), 0);
    EXPECT_FALSE(presentes);

    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C2", 8)), 0);
    const uint64_t commits = BtrNbCommits();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, nullptr), 0);
    EXPECT_EQ(BtrNbCommits(), commits);

    // Another process keeps one: seen at the next look, and the next write that changes its
    // range drops it.
    Sql(path,
        "INSERT INTO kr_annexe(id, position, longueur, texte) SELECT id, 8, 10, CAST('Martin et Fils' AS "
        "BLOB) FROM records WHERE substr(data, 1, 2) = CAST('C2' AS BLOB)");
    ASSERT_EQ(BtrAnnexesPresentes(a.pos.data(), &presentes), 0);
    EXPECT_TRUE(presentes);
    EXPECT_EQ(textes("C2"), std::vector<std::string>{"8+10:Martin et Fils"});
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C2", 8)), 0);
    ASSERT_EQ(a.update(Rec("C2", "Martinez")), 0);
    EXPECT_TRUE(textes("C2").empty());

    // A text no answer could carry is refused.
    for (const QString& t : {QStringLiteral("A\u0000B"), QStringLiteral("A\u0001"), QString(QChar(0xD800))})
        EXPECT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &t), BtrStat::DataBufferTooShort);
    const QString blancs = QStringLiteral("\tligne\r\n");
    EXPECT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &blancs), 0);
}

// A write made while a text is kept by another process in between: the text its range no longer
// stands for does not outlive the write.
TEST_F(StoreTest, ATextKeptByAnotherProcessGoesWithTheRangeItStoodFor) {
    ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, nullptr), 0);
    bool presentes = true;
    ASSERT_EQ(BtrAnnexesPresentes(a.pos.data(), &presentes), 0);
    ASSERT_FALSE(presentes);
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
    Sql(path,
        "INSERT INTO kr_annexe(id, position, longueur, texte) SELECT id, 8, 10, CAST('Dupont Frères' AS "
        "BLOB) FROM records WHERE substr(data, 1, 2) = CAST('C1' AS BLOB)");
    ASSERT_EQ(a.update(Rec("C1", "Durand")), 0);
    EXPECT_TRUE(textes("C1").empty());
}

}  // namespace
