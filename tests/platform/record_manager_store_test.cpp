// The texts' store is never trusted and never blocks a write of the records: a store damaged
// before the open or under it is rebuilt, rows that cannot be a field's text are dropped, one
// report line each.
#include "record_manager_fixture.h"
#include "support/other_user.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <exception>
#include <functional>
#include <iostream>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The schema changed behind SQLite's back (writable_schema): other connections told so.
void SqlSchema(const QString& path, const std::string& sql) {
    Sql(path, "PRAGMA writable_schema=ON;" + sql + "PRAGMA writable_schema=OFF;");
}

int64_t Compter(const QString& path, const std::string& sql);
// What a child found wrong, each check that failed named in turn ("" when all held).
struct Constats {
    std::string faux;
    void operator()(bool ok, const std::string& quoi) {
        if (!ok) faux += quoi + "; ";
    }
};

void NouveauSchema(const QString& path) {
    Sql(path, "PRAGMA schema_version=" + std::to_string(Compter(path, "PRAGMA schema_version") + 1));
}

QByteArray Octets(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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

// The store as the previous build keeps it: a table keyed by record id and position, the same rows.
const std::string kFormePrecedente =
    "ALTER TABLE kr_annexe RENAME TO kr_annexe_t;"
    "CREATE TABLE kr_annexe(id INTEGER NOT NULL, position INTEGER NOT NULL, longueur INTEGER NOT NULL, "
    "texte BLOB NOT NULL, PRIMARY KEY(id, position)) WITHOUT ROWID;"
    "INSERT INTO kr_annexe SELECT cle >> 16, cle & 65535, longueur, texte FROM kr_annexe_t;"
    "DROP TABLE kr_annexe_t;";

// The store's form now, as SQLite keeps it.
const std::string kFormeActuelle =
    "CREATE TABLE kr_annexe(cle INTEGER PRIMARY KEY, longueur INTEGER NOT NULL, texte BLOB NOT NULL)";

// The oldest form of the store: that table and the triggers that kept it.
const std::string kAncienneForme =
    "CREATE TRIGGER kr_annexe_maj AFTER UPDATE OF data ON records BEGIN DELETE FROM kr_annexe WHERE id = old.id AND "
    "substr(new.data, position + 1, longueur) IS NOT substr(old.data, position + 1, longueur); END;"
    "CREATE TRIGGER kr_annexe_sup AFTER DELETE ON records BEGIN DELETE FROM kr_annexe WHERE id = old.id; END;";

bool Contient(const std::string& s, const char* mot) { return s.find(mot) != std::string::npos; }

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
    // Every record through a dump's walk, with the texts it gives (position+length:text).
    std::vector<std::string> vidage(Btr& b) {
        std::vector<std::string> v;
        const int16_t st = BtrForEachRecordAnnexes(
            b.pos.data(), [&](const uint8_t* data, uint32_t, const std::vector<BtrAnnexe>& annexes) {
                v.push_back(Trim(std::string(reinterpret_cast<const char*>(data), 8)));
                for (const std::string& t : Resume(annexes)) v.push_back(t);
                return true;
            });
        EXPECT_EQ(st, 0);
        return v;
    }
    std::string c1() const { return "WHERE substr(data, 1, 2) = CAST('C1' AS BLOB)"; }

    // When another program's SQL runs: before the open, while the file is open, or before an open
    // that only reads.
    enum Quand { kAvant, kPendant, kLecture };
    static const char* Moment(Quand q) {
        return q == kPendant ? "written while the file is open"
                             : (q == kAvant ? "written before the open" : "opened only to read");
    }
    // The fixture made again and sql run by another connection at that moment (fermer: every file
    // released all the same).
    void autreProgramme(Quand quand, const std::string& sql, bool fermer = false) {
        TearDown();
        SetUp();
        if (quand != kPendant || fermer) toutFermer();
        Sql(path, sql);
        lignes.clear();
    }
    // Through an open that only reads, the records and C1's text as they are: no byte changed, and
    // that many lines said (each saying what is ignored).
    void lectureIntacte(size_t dites = 0) {
        const QByteArray avant = Octets(path);
        {
            Btr r;
            ASSERT_EQ(r.open(path, BtrOpenMode::ReadOnly), 0);
            EXPECT_EQ(vidage(r), (std::vector<std::string>{"C1", "8+10:" + nom.toStdString(), "C2"}));
        }
        toutFermer();
        EXPECT_EQ(Octets(path), avant);
        ASSERT_EQ(lignes.size(), dites) << lignes[0];
        for (const std::string& l : lignes) EXPECT_TRUE(Contient(l, "ignored")) << l;
    }

    void grandMagasinPrecedent() { grandMagasinPrecedent(8, long_); }
    void grandMagasinPrecedent(int nombre, const QString& texte);
    // Two texts of 4 MiB (grand), each larger than a batch of the move, in a store of the previous form,
    // the file without free pages: the file's size.
    int64_t grandsTextes();
    // What carrying over a copy of path came to, in a child process on a disk of its own of that many
    // bytes, under a file-size limit (0: none), SIGXFSZ at the system's default: "carried over" (no
    // line, the present form, the log's room given back, the disk keeping all but about a batch),
    // "kept" (one line that has ligne, the previous form), else what went wrong; both with the texts
    // read whole. "skip" where no disk can be mounted.
    std::string reporterUneCopie(int64_t octets, int64_t limite, const char* ligne);
    // What fn says in a child process on a file system of its own of that size at dossier
    // (SurUnPetitDisque), the child having ended well; "skip" where none can be mounted.
    std::string surUnPetitDisque(const QString& dossier, int64_t octets, const std::function<std::string()>& fn);

    const QString nom = QStringLiteral("Dupont Frères et Associés");
    const QString long_ = QString(500000, QLatin1Char('x'));
    const QString grand = QString(4 << 20, QLatin1Char('t'));
    std::vector<std::string> lignes;
};

// A store that is not the one the record manager keeps, or anything on the records or the store it
// did not make, in any letter case, found at open or met under a write: rebuilt, or where even that
// fails the file goes on without texts. Writes and a dump work; an open that only reads ignores it
// and leaves the file as it is, byte for byte.
TEST_F(StoreTest, ADamagedStoreIsRebuiltAndBlocksNoWrite) {
    struct Cas {
        const char* nom;
        std::string sql;
        const char* pourquoi;
        bool reconstruit = true;  // else it cannot be, and no text is kept any more
        bool schema = false;      // made behind SQLite's back
    };
    const std::string racineRecords = "(SELECT rootpage FROM sqlite_master WHERE name = 'records')";
    const Cas cas[] = {
        {"table dropped, triggers left", "DROP TABLE kr_annexe;" + kAncienneForme, "table missing, triggers left"},
        {"table of another shape", "DROP TABLE kr_annexe; CREATE TABLE kr_annexe(id INTEGER, texte TEXT);",
         "table of another shape"},
        {"a view",
         "DROP TABLE kr_annexe; CREATE VIEW kr_annexe AS SELECT 1 AS id, 8 AS position, 10 AS longueur, "
         "'Faux' AS texte;",
         "a view in place of the table"},
        {"a view in capitals",
         "DROP TABLE kr_annexe; CREATE VIEW KR_ANNEXE AS SELECT 1 AS id, 8 AS position, 10 AS longueur, "
         "CAST('Faux' AS BLOB) AS texte;",
         "a view in place of the table"},
        {"a table of the previous form in capitals",
         "DROP TABLE kr_annexe; CREATE TABLE KR_ANNEXE(id INTEGER NOT NULL, position INTEGER NOT NULL, longueur "
         "INTEGER NOT NULL, texte BLOB NOT NULL, PRIMARY KEY(id, position)) WITHOUT ROWID;",
         "table of another shape"},
        {"a table in capitals",
         "DROP TABLE kr_annexe; CREATE TABLE KR_ANNEXE(cle INTEGER PRIMARY KEY, longueur INTEGER NOT NULL, texte "
         "BLOB NOT NULL);",
         "table of another shape"},
        {"a table with one more column",
         "DROP TABLE kr_annexe; CREATE TABLE kr_annexe(cle INTEGER PRIMARY KEY, longueur INTEGER NOT NULL, texte "
         "BLOB NOT NULL, autre);",
         "table of another shape"},
        {"a table keyed by rowid alone",
         "DROP TABLE kr_annexe; CREATE TABLE kr_annexe(cle INTEGER, longueur INTEGER NOT NULL, texte BLOB NOT "
         "NULL);",
         "table of another shape"},
        {"a trigger of another text",
         "CREATE TRIGGER kr_annexe_maj AFTER UPDATE ON records BEGIN SELECT RAISE(ABORT, 'refus'); END;",
         "triggers of another text"},
        {"a trigger on inserts",
         "CREATE TRIGGER kr_autre AFTER INSERT ON records BEGIN SELECT RAISE(ABORT, 'refus'); END;",
         "triggers of another text"},
        {"a trigger on RECORDS",
         "CREATE TRIGGER autre BEFORE INSERT ON RECORDS BEGIN SELECT RAISE(ABORT, 'refus'); END;"
         "CREATE TRIGGER autre2 BEFORE DELETE ON Records BEGIN SELECT RAISE(FAIL, 'refus'); END;",
         "triggers of another text"},
        {"a trigger on KR_ANNEXE",
         "CREATE TRIGGER autre BEFORE INSERT ON KR_ANNEXE BEGIN SELECT RAISE(ABORT, 'refus'); END;"
         "CREATE TRIGGER autre2 BEFORE DELETE ON kr_Annexe BEGIN SELECT RAISE(ABORT, 'refus'); END;",
         "triggers of another text"},
        {"one trigger of the previous form",
         "CREATE TRIGGER kr_annexe_sup AFTER DELETE ON records BEGIN DELETE FROM kr_annexe WHERE id = old.id; END;",
         "triggers of another text"},
        {"a trigger on the previous form",
         kFormePrecedente + "CREATE TRIGGER autre BEFORE INSERT ON kr_annexe BEGIN SELECT RAISE(ABORT, 'refus'); END;",
         "triggers of another text"},
        {"a module SQLite does not have",
         "UPDATE sqlite_master SET sql = 'CREATE VIRTUAL TABLE kr_annexe USING inconnu(a, b)', rootpage = 0 "
         "WHERE name = 'kr_annexe';",
         "table of another shape", false, true},
        {"a tree that is not its schema's",
         "UPDATE sqlite_master SET rootpage = " + racineRecords + " WHERE name = 'kr_annexe';",
         "a store SQLite cannot read", false, true},
        {"a tree that is not its schema's, in the previous form",
         kFormePrecedente + "UPDATE sqlite_master SET rootpage = " + racineRecords + " WHERE name = 'kr_annexe';",
         "a store SQLite cannot read", false, true},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        for (const Quand quand : {kAvant, kPendant, kLecture}) {
            SCOPED_TRACE(quand == kPendant ? "damaged while the file is open"
                                           : (quand == kAvant ? "damaged before the open" : "opened only to read"));
            TearDown();
            SetUp();
            if (quand != kPendant) toutFermer();
            if (c.schema) {
                SqlSchema(path, c.sql);
                NouveauSchema(path);
            } else {
                Sql(path, c.sql);
            }
            lignes.clear();
            if (quand == kLecture) {
                const QByteArray avant = Octets(path);
                Btr r;
                ASSERT_EQ(r.open(path, BtrOpenMode::ReadOnly), 0);
                EXPECT_EQ(vidage(r), (std::vector<std::string>{"C1", "C2"}));
                ASSERT_EQ(r.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
                std::vector<BtrAnnexe> v;
                EXPECT_EQ(BtrLireAnnexes(r.pos.data(), v), 0);
                EXPECT_TRUE(v.empty());
                r.call(BtrOp::Close);
                toutFermer();
                EXPECT_EQ(Octets(path), avant);
                ASSERT_EQ(lignes.size(), 1u);
                EXPECT_TRUE(Contient(lignes[0], "ignored")) << lignes[0];
                EXPECT_TRUE(Contient(lignes[0], c.pourquoi)) << lignes[0];
                continue;
            }
            if (quand == kAvant) {
                ASSERT_EQ(a.open(path), 0);
            }
            ecrituresMarchent();
            {
                Btr b;
                ASSERT_EQ(b.open(path, BtrOpenMode::ReadOnly), 0);
                EXPECT_EQ(vidage(b), (std::vector<std::string>{"C1", "C3"}));
            }
            ASSERT_EQ(lignes.size(), 1u);
            EXPECT_TRUE(Contient(lignes[0], c.reconstruit ? "store rebuilt" : "cannot be rebuilt")) << lignes[0];
            EXPECT_TRUE(Contient(lignes[0], c.pourquoi)) << lignes[0];
            EXPECT_TRUE(Contient(lignes[0], "FRAD003.bt6")) << lignes[0];
            EXPECT_TRUE(textes("C1").empty());
            // Rebuilt, it keeps texts again; else a text is taken and not kept.
            ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
            ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &nom), 0);
            EXPECT_EQ(textes("C1"), c.reconstruit ? std::vector<std::string>{"8+10:" + nom.toStdString()}
                                                  : std::vector<std::string>{});
            EXPECT_EQ(lignes.size(), 1u);
            EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' OR name = 'autre'"), 0);
            EXPECT_EQ(Compter(path,
                              "SELECT count(*) FROM sqlite_master WHERE name = 'key0' AND sql = 'CREATE "
                              "UNIQUE INDEX key0 ON records(k0)'"),
                      1);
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
        {"the last position", "65535, 1, CAST('Dupont' AS BLOB)", "range outside the record"},
        {"a wrong length", "20, 0, CAST('Dupont' AS BLOB)", "range outside the record"},
        {"not UTF-8", "20, 10, X'44C3'", "not valid UTF-8"},
        {"an overlong form", "20, 10, X'C0AF'", "not valid UTF-8"},
        {"a NUL", "20, 10, X'4475004E'", "character no answer can carry"},
        {"a control", "20, 10, X'44751B4E'", "character no answer can carry"},
        // Position plus length past the largest 64-bit number: wrapped, they would name bytes 12-16.
        {"a range that wraps", "12, 9223372036854775803, CAST('Dupont' AS BLOB)", "range outside the record"},
        {"the largest length", "20, 9223372036854775807, CAST('Dupont' AS BLOB)", "range outside the record"},
        {"a negative length", "20, -9223372036854775808, CAST('Dupont' AS BLOB)", "range outside the record"},
        {"a length as a real", "20, 10.5, CAST('Dupont' AS BLOB)", "range not stored as numbers"},
        {"a length as text", "20, 'dix', CAST('Dupont' AS BLOB)", "range not stored as numbers"},
        {"a length as bytes", "20, X'0A', CAST('Dupont' AS BLOB)", "range not stored as numbers"},
        {"a length of 64 MiB", "20, zeroblob(64 * 1024 * 1024), CAST('Dupont' AS BLOB)", "range not stored as numbers"},
        // As the sqlite3 shell stores a hand-corrected text.
        {"a text stored as characters", "20, 10, 'Dupont'", "text not stored as bytes"},
        {"a text stored as a number", "20, 10, 42", "text not stored as bytes"},
        {"a row longer than any answer", "20, 10, zeroblob(64 * 1024 * 1024)", "longer than any answer"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const std::string position = c.valeurs.substr(0, c.valeurs.find(','));
        Sql(path, "INSERT OR REPLACE INTO kr_annexe(cle, longueur, texte) SELECT id * 65536 + " + position +
                      c.valeurs.substr(position.size()) + " FROM records " + c1());
        lignes.clear();
        // Read only first: set aside, the file left as it is.
        toutFermer();
        lectureIntacte(1);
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

// An index on the records cannot change a text, whatever its shape: the texts stay beside it, and it
// stays too, unless it is in the way of the program's own objects (a key index's name: made again;
// one that refuses a write: dropped, the write made). Whether looked at before the open, while the
// file is open or through an open that only reads (which changes no byte and says nothing).
TEST_F(StoreTest, AnIndexOnTheRecordsCostsNoText) {
    struct Cas {
        const char* nom;
        std::string sql;
        const char* ligne = nullptr;  // the one line said, if any
        bool reste = true;            // the index is still there, as written, after the writes
    };
    const Cas cas[] = {
        {"a report tool's", "CREATE INDEX rapport ON records(ver)"},
        {"a unique one", "CREATE UNIQUE INDEX rapport ON RECORDS(ver, k1)"},
        {"a partial one", "CREATE INDEX Rapport ON records(k1) WHERE ver > 1"},
        {"on an expression", "CREATE INDEX rapport ON records(substr(data, 9, 10) COLLATE NOCASE DESC)"},
        {"another build's look-up index", "CREATE INDEX kr_plage_8_4 ON records(substr(data,9,4))"},
        {"an older build's look-up index", "CREATE INDEX kr_plage_20_4 ON records(substr(data, 21, 4))"},
        {"a key index of another text", "DROP INDEX key1; CREATE UNIQUE INDEX key1 ON records(k1)",
         "key index key1 of another text made again", false},
        {"a key index in capitals", "DROP INDEX key2; CREATE INDEX KEY2 ON records(k2)",
         "key index KEY2 of another text made again", false},
        {"a unique one that refuses an insert",
         "CREATE UNIQUE INDEX refus ON records(ver) WHERE substr(data, 1, 2) <> CAST('C2' AS BLOB)",
         "an index of another program refused a write and was dropped", false},
        {"one whose expression fails on an update", "CREATE INDEX refus ON records(json(data)) WHERE ver > 1",
         "an index of another program refused a write and was dropped", false},
    };
    const auto sqlIndex = [&](const std::string& nom) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        std::string sql;
        if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = ?1", -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, nom.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(s) == SQLITE_ROW) sql = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        return sql;
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const std::string nomIndex =
            c.sql.substr(c.sql.rfind(" INDEX ") + 7, c.sql.find(" ON ") - c.sql.rfind(" INDEX ") - 7);
        const std::string cree = c.sql.substr(c.sql.rfind("CREATE "));
        for (const Quand quand : {kAvant, kPendant, kLecture}) {
            SCOPED_TRACE(Moment(quand));
            autreProgramme(quand, c.sql);
            if (quand == kLecture) {
                lectureIntacte();
                continue;
            }
            if (quand == kAvant) {
                ASSERT_EQ(a.open(path), 0);
            }
            EXPECT_EQ(textes("C1"), std::vector<std::string>{"8+10:" + nom.toStdString()});
            ecrituresMarchent();
            // The update changed the name: its text went with it, and only with it.
            EXPECT_TRUE(textes("C1").empty());
            if (c.ligne) {
                ASSERT_EQ(lignes.size(), 1u);
                EXPECT_TRUE(Contient(lignes[0], c.ligne)) << lignes[0];
            } else {
                EXPECT_TRUE(lignes.empty()) << lignes[0];
            }
            EXPECT_EQ(sqlIndex(nomIndex) == cree, c.reste) << sqlIndex(nomIndex);
            ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
            ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &nom), 0);
            EXPECT_EQ(textes("C1"), std::vector<std::string>{"8+10:" + nom.toStdString()});
        }
    }
}

// A key index of another text that cannot be made again (its keys are no longer unique): the
// foreign trigger beside it is dropped all the same, and the file goes on without texts.
TEST_F(StoreTest, WhatCannotBeRebuiltBlocksNoWriteAllTheSame) {
    toutFermer();
    Sql(path,
        "DROP INDEX key0; CREATE INDEX key0 ON records(k0);"
        "INSERT INTO records(ver, data, k0, k1, s1, k2, s2) SELECT 1, data, k0, k1, s1 + 1, k2, s2 + 1 FROM records "
        "WHERE substr(data, 1, 2) = CAST('C2' AS BLOB);"
        "CREATE TRIGGER autre BEFORE UPDATE ON Records BEGIN SELECT RAISE(ABORT, 'refus'); END;");
    lignes.clear();
    ASSERT_EQ(a.open(path), 0);
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
    EXPECT_EQ(a.update(Rec("C1", "Durand")), 0);
    EXPECT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &nom), 0);
    EXPECT_TRUE(textes("C1").empty());
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_TRUE(Contient(lignes[0], "and cannot be rebuilt")) << lignes[0];
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 0);
}

// The index the look-up by range makes on the records is the program's own: the store keeps its
// texts beside it, whoever looks next.
TEST_F(StoreTest, TheLookUpsIndexIsNoDamage) {
    std::vector<std::string> vus;
    ASSERT_EQ(BtrForEachRecordPlage(a.pos.data(), 0, 8, {QByteArray("C2      ")},
                                    [&](const uint8_t* d, uint32_t) {
                                        vus.push_back(Trim(std::string(reinterpret_cast<const char*>(d), 8)));
                                        return true;
                                    }),
              0);
    EXPECT_EQ(vus, std::vector<std::string>{"C2"});
    ASSERT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'kr_plage%'"), 1);
    toutFermer();
    lignes.clear();
    EXPECT_EQ(textes("C1"), std::vector<std::string>{"8+10:" + nom.toStdString()});
    ecrituresMarchent();
    EXPECT_TRUE(lignes.empty());
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'kr_plage%'"), 1);
}

// A record's texts together are no longer than an answer: what lies beyond is not read.
TEST_F(StoreTest, ARecordsTextsTogetherFitAnAnswer) {
    // Two texts of 40 MB: each could be one, not both.
    const std::string quarante = "CAST(substr(hex(zeroblob(20000000)), 1, 40000000) AS BLOB)";
    Sql(path, "INSERT INTO kr_annexe SELECT id * 65536 + 20, 10, " + quarante + " FROM records " + c1() +
                  "; INSERT INTO kr_annexe SELECT id * 65536 + 30, 10, " + quarante + " FROM records " + c1());
    lignes.clear();
    const std::vector<BtrAnnexe> v = Textes(path, "C1");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].position, 8);
    EXPECT_EQ(v[1].position, 20);
    EXPECT_EQ(v[1].texte.size(), 40000000);
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_TRUE(Contient(lignes[0], "bytes 30+10: texts of the record together longer than any answer")) << lignes[0];
}

// Many rows that cannot be texts: one line for the record naming how many, removed in one commit.
TEST_F(StoreTest, ManyBadRowsCostOneCommitAndOneLine) {
    Sql(path,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
        "INSERT INTO kr_annexe SELECT r.id * 65536 + 100 + n.i, 10, CAST('x' AS BLOB) FROM records r, n " +
            c1());
    lignes.clear();
    const uint64_t commits = BtrNbCommits();
    EXPECT_EQ(textes("C1"), std::vector<std::string>{"8+10:" + nom.toStdString()});
    EXPECT_EQ(BtrNbCommits(), commits + 1);
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_TRUE(Contient(lignes[0], "1000 rows that cannot be texts (first bytes 101+10: range outside")) << lignes[0];
    EXPECT_TRUE(Contient(lignes[0], "dropped")) << lignes[0];
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM kr_annexe"), 1);
}

// Read-only, a damaged row is set aside, said once, and left as it is.
TEST_F(StoreTest, AReadOnlyFileIgnoresWhatItCannotMend) {
    Sql(path,
        "INSERT INTO kr_annexe(cle, longueur, texte) SELECT id * 65536 + 20, 10, X'00' FROM records "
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

// The store of the oldest form (the previous table and two triggers) keeps its texts; its triggers go.
TEST_F(StoreTest, TheOldestFormKeepsItsTexts) {
    toutFermer();
    Sql(path, kFormePrecedente + kAncienneForme);
    lignes.clear();
    EXPECT_EQ(textes("C1"), std::vector<std::string>{"8+10:" + nom.toStdString()});
    EXPECT_TRUE(lignes.empty());
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 0);
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE sql = '" + kFormeActuelle + "'"), 1);
    // Now the record manager's own writes keep the store.
    ecrituresMarchent();
    EXPECT_TRUE(textes("C1").empty());
}

// The store's keys at their limits: a record whose id cannot key a text (2^47 and past: no id the
// program gives ever gets there) keeps none and writes as ever; rows whose key names no record are
// never read.
TEST_F(StoreTest, KeysAtTheirLimitsCostNothing) {
    Sql(path,
        "INSERT INTO kr_annexe VALUES(9223372036854775807, 10, CAST('x' AS BLOB)), (-9223372036854775808, 10, "
        "CAST('x' AS BLOB)), (-1, 10, CAST('x' AS BLOB)), (65535, 10, CAST('x' AS BLOB));"
        "UPDATE sqlite_sequence SET seq = 140737488355326 WHERE name = 'records';");
    lignes.clear();
    ASSERT_EQ(a.insert(Rec("C3", "Dernier")), 0);  // id 2^47 - 1: the last that keeps a text
    const QString texte = QStringLiteral("Dernier client admis");
    EXPECT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &texte), 0);
    ASSERT_EQ(a.insert(Rec("C4", "Au-dela")), 0);  // id 2^47
    EXPECT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &texte), 0);
    EXPECT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, nullptr), 0);
    EXPECT_EQ(Compter(path, "SELECT max(id) FROM records"), int64_t(1) << 47);
    EXPECT_EQ(textes("C3"), std::vector<std::string>{"8+10:" + texte.toStdString()});
    EXPECT_TRUE(textes("C4").empty());
    Btr b;
    ASSERT_EQ(b.open(path, BtrOpenMode::ReadOnly), 0);
    EXPECT_EQ(vidage(b), (std::vector<std::string>{"C1", "8+10:" + nom.toStdString(), "C2", "C3",
                                                   "8+10:" + texte.toStdString(), "C4"}));
    b.call(BtrOp::Close);
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C4", 8)), 0);
    EXPECT_EQ(a.update(Rec("C4", "Autre")), 0);
    EXPECT_EQ(a.call(BtrOp::Delete), 0);
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C3", 8)), 0);
    EXPECT_EQ(a.update(Rec("C3", "Autre")), 0);
    EXPECT_TRUE(textes("C3").empty());
    EXPECT_EQ(textes("C1"), std::vector<std::string>{"8+10:" + nom.toStdString()});
    // The largest key is the last keyable record's last position: a row of that record, dropped.
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_TRUE(Contient(lignes[0],
                         "record 140737488355327 of FRAD003.bt6: 1 row that cannot be a text (bytes "
                         "65535+10: range outside the record of 60 bytes), dropped"))
        << lignes[0];
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM kr_annexe"), 4);
}

// A file of the previous form (the store keyed by record id and position, as the previous build
// makes it): an open that only reads gives its texts and changes no byte of the file or of the
// write-ahead log another connection left; the first writable open carries every text into the
// present form in one transaction, and leaves out, with one line, the rows that could never be a
// text of a record.
TEST_F(StoreTest, ThePreviousFormIsCarriedOverWithItsTexts) {
    const QString martin = QStringLiteral("Martin et Fils, Quimper");
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C2", 8)), 0);
    ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &martin), 0);
    toutFermer();
    Sql(path, kFormePrecedente + "INSERT INTO kr_annexe SELECT id, 20.5, 10, CAST('x' AS BLOB) FROM records " + c1() +
                  "; INSERT INTO kr_annexe SELECT id, 'vingt', 10, CAST('x' AS BLOB) FROM records " + c1() +
                  "; INSERT INTO kr_annexe SELECT id, 65544, 10, CAST('x' AS BLOB) FROM records " + c1() +
                  "; INSERT INTO kr_annexe VALUES('C1', 8, 10, CAST('x' AS BLOB)), (-1, 8, 10, CAST('x' AS BLOB));");
    const std::vector<std::string> attendu{"C1", "8+10:" + nom.toStdString(), "C2", "8+10:" + martin.toStdString()};
    // Read only, at rest and with another connection's log beside the file.
    for (const bool journal : {false, true}) {
        SCOPED_TRACE(journal ? "a log left beside it" : "at rest");
        sqlite3* autre = nullptr;
        if (journal) {
            ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &autre), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(autre, "PRAGMA wal_autocheckpoint=0; UPDATE records SET ver = ver + 1", nullptr,
                                   nullptr, nullptr),
                      SQLITE_OK);
            ASSERT_GT(Octets(path + "-wal").size(), 0);
        }
        const QByteArray avant = Octets(path), journalAvant = Octets(path + "-wal");
        lignes.clear();
        {
            Btr r;
            ASSERT_EQ(r.open(path, BtrOpenMode::ReadOnly), 0);
            EXPECT_EQ(vidage(r), attendu);
        }
        toutFermer();
        EXPECT_EQ(Octets(path), avant);
        EXPECT_EQ(Octets(path + "-wal"), journalAvant);
        // The previous form's rows of C1 that cannot be a text are set aside, said once.
        ASSERT_EQ(lignes.size(), 1u);
        EXPECT_TRUE(Contient(lignes[0], "ignored")) << lignes[0];
        sqlite3_close(autre);
    }
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM kr_annexe"), 7);

    lignes.clear();
    const uint64_t commits = BtrNbCommits();
    Btr b;
    ASSERT_EQ(b.open(path), 0);
    EXPECT_EQ(BtrNbCommits(), commits + 1);
    EXPECT_EQ(vidage(b), attendu);
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_TRUE(Contient(lignes[0], "FRAD003.bt6: 5 rows that cannot be texts left out")) << lignes[0];
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE sql = '" + kFormeActuelle + "'"), 1);
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'kr_annexe%'"), 1);
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM kr_annexe"), 2);
    b.call(BtrOp::Close);
    ecrituresMarchent();
    EXPECT_TRUE(textes("C1").empty());
    EXPECT_TRUE(lignes.size() == 1u);
}

// That many texts (eight of 500 kB unless said) beside records L0, L1..., and the store in its
// previous form, every file released: carrying it over writes a few megabytes.
void StoreTest::grandMagasinPrecedent(int nombre, const QString& texte) {
    for (int i = 0; i < nombre; ++i) {
        ASSERT_EQ(a.insert(Rec("L" + std::to_string(i), "Long")), 0);
        ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &texte), 0);
    }
    toutFermer();
    Sql(path, kFormePrecedente);
}

std::string StoreTest::surUnPetitDisque(const QString& dossier, int64_t octets,
                                        const std::function<std::string()>& fn) {
    if (!QDir().mkpath(dossier)) return "folder";
    std::string dit;
    const int etat = DansUnEnfant([&] { return SurUnPetitDisque(dossier, octets, fn); }, &dit);
    if (!WIFEXITED(etat) || WEXITSTATUS(etat) != 0) dit += "; child ended with " + std::to_string(etat);
    return dit;
}

// Another process takes every block left on the disk of dossier, but laisser bytes.
void Boucher(const QString& dossier, int64_t laisser = 0) {
    QFile bouche(dossier + QStringLiteral("/autre"));
    if (!bouche.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
    const QByteArray bloc(1 << 12, 'z');
    while (bouche.write(bloc) > 0 && bouche.flush()) {}
    bouche.resize(std::max<int64_t>(0, bouche.size() - laisser));
}

int64_t Libre(const QString& dossier) {
    struct statvfs v {};
    return ::statvfs(QFile::encodeName(dossier).constData(), &v) == 0 ? int64_t(v.f_bavail) * int64_t(v.f_frsize) : -1;
}

// The previous form carried over by a process killed halfway (kill -9 as its log grows): nothing of
// it was committed, every text is still there in the previous form, and the next writable open
// carries them all over.
TEST_F(StoreTest, APreviousFormCarriedOverByAKilledProcessLosesNothing) {
    ASSERT_NO_FATAL_FAILURE(grandMagasinPrecedent());
    std::string dit;
    const int etat = DansUnEnfant(
        [&] {
            int ecritures = 0;
            BtrFautesDisque([&](const char* fichier, char quoi, int64_t) {
                if (quoi == 'w' && std::string(fichier).ends_with("-wal") && ++ecritures == 200) raise(SIGKILL);
                return 0;
            });
            Btr b;
            b.open(path);
            return std::string("not killed");
        },
        &dit);
    ASSERT_TRUE(WIFSIGNALED(etat)) << etat << dit;
    EXPECT_EQ(WTERMSIG(etat), SIGKILL);
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%WITHOUT ROWID'"), 1);
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM kr_annexe"), 9);
    lignes.clear();
    EXPECT_EQ(textes("C1"), std::vector<std::string>{"8+10:" + nom.toStdString()});
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Textes(path, "L" + std::to_string(i)).at(0).texte, long_);
    EXPECT_TRUE(lignes.empty());
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE sql = '" + kFormeActuelle + "'"), 1);
}

// A carrying over the disk refuses (the system will not let the log grow) is no damage: it leaves
// the previous form as it was, says why once, and the connection goes on in that form: every text
// read, a record's write drops the texts it makes stale there, a text is written there. It tries no
// more, even with room again and another connection's commit; the next connection carries every
// text over.
TEST_F(StoreTest, APreviousFormTheDiskRefusesKeepsEveryText) {
    ASSERT_NO_FATAL_FAILURE(grandMagasinPrecedent());
    const QString martin = QStringLiteral("Martin et Fils, Quimper");
    const std::string precedente = "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%WITHOUT ROWID'";
    std::string dit;
    const int etat = DansUnEnfant(
        [&] {
            // The disk fills up once the log has taken a mebibyte.
            bool plein = true;
            BtrFautesDisque([&](const char* fichier, char quoi, int64_t position) {
                return plein && quoi == 'w' && std::string(fichier).ends_with("-wal") && position >= (1 << 20) ? ENOSPC
                                                                                                               : 0;
            });
            Constats verifier;
            lignes.clear();
            Btr b;
            verifier(b.open(path) == 0, "open");
            verifier(lignes.size() == 1 && Contient(lignes[0],
                                                    "FRAD003.bt6: store left in its previous form (database "
                                                    "or disk is full), its texts kept; carried over at a later "
                                                    "start of the program"),
                     "line " + (lignes.empty() ? std::string() : lignes[0]));
            // The log's room given back.
            verifier(QFileInfo(path + QStringLiteral("-wal")).size() == 0, "log given back");
            verifier(Compter(path, precedente) == 1, "previous form");
            verifier(textes("C1") == std::vector<std::string>{"8+10:" + nom.toStdString()}, "C1 read");
            for (int i = 0; i < 8; ++i) {
                const std::vector<BtrAnnexe> v = Textes(path, "L" + std::to_string(i));
                verifier(v.size() == 1 && v[0].texte == long_, "L" + std::to_string(i) + " read");
            }
            // C1's name changes, L0's group (not its text's range); L1 goes; C2 takes a text.
            verifier(b.call(BtrOp::GetEqual, 0, Pad("C1", 8)) == 0 && b.update(Rec("C1", "Durand")) == 0, "C1 written");
            verifier(b.call(BtrOp::GetEqual, 0, Pad("L0", 8)) == 0 && b.update(Rec("L0", "Long", "G1")) == 0,
                     "L0 written");
            verifier(b.call(BtrOp::GetEqual, 0, Pad("L1", 8)) == 0 && b.call(BtrOp::Delete) == 0, "L1 deleted");
            verifier(
                b.call(BtrOp::GetEqual, 0, Pad("C2", 8)) == 0 && BtrEcrireAnnexe(b.pos.data(), 8, 10, &martin) == 0,
                "C2's text");
            verifier(textes("C1").empty(), "C1's text stale");
            verifier(textes("C2") == std::vector<std::string>{"8+10:" + martin.toStdString()}, "C2's text read");
            verifier(Textes(path, "L0").size() == 1, "L0's text kept");
            verifier(Compter(path, "SELECT count(*) FROM kr_annexe") == 8, "rows");
            // Room again, and another connection commits: this process does not try again.
            plein = false;
            Sql(path, "PRAGMA user_version = 7");
            verifier(Textes(path, "L2").size() == 1, "L2 read");
            verifier(b.call(BtrOp::GetEqual, 0, Pad("L2", 8)) == 0 && b.update(Rec("L2", "Long", "G2")) == 0,
                     "L2 written");
            verifier(Compter(path, precedente) == 1, "tried again");
            verifier(lignes.size() == 1, "lines");
            return verifier.faux;
        },
        &dit);
    ASSERT_TRUE(WIFEXITED(etat) && WEXITSTATUS(etat) == 0) << etat;
    EXPECT_EQ(dit, "");
    EXPECT_EQ(Compter(path, precedente), 1);
    lignes.clear();
    EXPECT_TRUE(textes("C1").empty());
    EXPECT_EQ(textes("C2"), std::vector<std::string>{"8+10:" + martin.toStdString()});
    for (int i = 0; i < 8; ++i) {
        if (i != 1) {
            EXPECT_EQ(Textes(path, "L" + std::to_string(i)).at(0).texte, long_) << i;
        }
    }
    EXPECT_TRUE(lignes.empty()) << lignes[0];
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE sql = '" + kFormeActuelle + "'"), 1);
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM kr_annexe"), 8);
}

// On a disk with too little room for it, the carrying over is not begun: one line names the room it
// needs and the room there is, every text is read in the previous form, the disk keeps its room
// (but for the log's shared memory), and another file on that disk still opens and takes a record.
// With room, the store is carried over and the log gives its room back: the disk keeps all but
// about a batch of what it had.
TEST_F(StoreTest, ACarryingOverTakesOnlyTheRoomTheDiskHas) {
    ASSERT_NO_FATAL_FAILURE(grandMagasinPrecedent());
    QFile source(path);
    const int64_t taille = source.size();
    const QString disque = tmp.path() + QStringLiteral("/disque");
    struct Cas {
        const char* nom;
        int64_t libre;  // after the two files are copied
        bool reporte;
    };
    for (const Cas& c : {Cas{"too little room", 3 << 20, false}, Cas{"room enough", 12 << 20, true}}) {
        SCOPED_TRACE(c.nom);
        const std::string dit = surUnPetitDisque(disque, 2 * taille + c.libre + (64 << 10), [&] {
            Constats verifier;
            const QString ici = disque + QStringLiteral("/FRAD003.bt6");
            const QString autre = disque + QStringLiteral("/FRAD002.bt6");
            if (!QFile::copy(path, ici) || !QFile::copy(path, autre)) return std::string("copy");
            const int64_t avant = Libre(disque);
            lignes.clear();
            Btr b;
            verifier(b.open(ici) == 0, "open");
            const std::string ligne = lignes.empty() ? std::string() : lignes[0];
            const int64_t apres = Libre(disque);
            if (c.reporte) {
                verifier(lignes.empty(), "line " + ligne);
                verifier(Compter(ici, "SELECT count(*) FROM sqlite_master WHERE sql = '" + kFormeActuelle + "'") == 1,
                         "carried over");
                verifier(avant - apres < (3 << 19), "room taken " + std::to_string(avant - apres));
            } else {
                verifier(lignes.size() == 1 &&
                             Contient(ligne,
                                      "FRAD003.bt6: store left in its previous form "
                                      "(carrying it over needs ") &&
                             Contient(ligne, " MiB free, the disk has ") &&
                             Contient(ligne, "its texts kept; carried over at a later start of the program"),
                         "line " + ligne);
                verifier(Compter(ici, "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%WITHOUT ROWID'") == 1,
                         "previous form");
                verifier(avant - apres <= (64 << 10), "room taken " + std::to_string(avant - apres));
            }
            verifier(QFileInfo(ici + QStringLiteral("-wal")).size() == 0, "log given back");
            for (int i = 0; i < 8; ++i) {
                const std::vector<BtrAnnexe> v = Textes(ici, "L" + std::to_string(i));
                verifier(v.size() == 1 && v[0].texte == long_, "L" + std::to_string(i) + " read");
            }
            Btr d;
            verifier(d.open(autre) == 0 && d.insert(Rec("C9", "Autre")) == 0, "another file written");
            return verifier.faux;
        });
        if (dit == "skip") GTEST_SKIP() << "no file system of its own for a child here";
        EXPECT_EQ(dit, "");
    }
}

int64_t StoreTest::grandsTextes() {
    grandMagasinPrecedent(2, grand);
    Sql(path, "VACUUM");
    return QFileInfo(path).size();
}

std::string StoreTest::reporterUneCopie(int64_t octets, int64_t limite, const char* ligne) {
    const QString disque = tmp.path() + QStringLiteral("/disque");
    return surUnPetitDisque(disque, octets, [&] {
        std::signal(SIGXFSZ, SIG_DFL);
        const QString ici = disque + QStringLiteral("/FRAD003.bt6");
        if (!QFile::copy(path, ici)) return std::string("copy");
        const rlimit l{rlim_t(limite), RLIM_INFINITY};
        if (limite && setrlimit(RLIMIT_FSIZE, &l) != 0) return std::string("limit");
        const int64_t avant = Libre(disque);
        lignes.clear();
        Btr b;
        if (b.open(ici) != 0) return std::string("open");
        const int64_t apres = Libre(disque);
        std::string dit;
        const std::string forme = "SELECT count(*) FROM sqlite_master WHERE sql = '" + kFormeActuelle + "'";
        if (lignes.empty() && Compter(ici, forme) == 1 && QFileInfo(ici + QStringLiteral("-wal")).size() == 0 &&
            avant - apres < grand.size() + (3 << 19))
            dit = "carried over";
        else if (lignes.size() == 1 && Contient(lignes[0], "FRAD003.bt6: store left in its previous form (") &&
                 Contient(lignes[0], ligne) && Compter(ici, forme) == 0)
            dit = "kept";
        else
            return "lines " + std::to_string(lignes.size()) + (lignes.empty() ? std::string() : ": " + lignes[0]) +
                   ", room taken " + std::to_string(avant - apres);
        for (int i = 0; i < 2; ++i) {
            const std::vector<BtrAnnexe> v = Textes(ici, "L" + std::to_string(i));
            if (v.size() != 1 || v[0].texte != grand) return dit + ", L" + std::to_string(i) + " not read";
        }
        return dit;
    });
}

// The least x that essai(x) says "carried over" for, between bas (said "kept") and haut ("carried
// over"), by steps of pas: the check lets the move go from there, not a step below. What a try said
// that was neither goes to *faux, and ends the search.
int64_t Frontiere(int64_t bas, int64_t haut, int64_t pas, const std::function<std::string(int64_t)>& essai,
                  std::string* faux) {
    for (const auto& [x, attendu] : {std::pair{bas, "kept"}, {haut, "carried over"}})
        if (const std::string dit = essai(x); dit != attendu) {
            *faux = std::to_string(x) + ": " + dit;
            return -1;
        }
    while (haut - bas > pas) {
        const int64_t milieu = bas + (haut - bas) / pas / 2 * pas;
        const std::string dit = essai(milieu);
        if (dit == "kept")
            bas = milieu;
        else if (dit == "carried over")
            haut = milieu;
        else {
            *faux = std::to_string(milieu) + ": " + dit;
            return -1;
        }
    }
    return haut;
}

// A store of few texts, each larger than a batch of the move, on a disk with just the room the check
// asks (the least size the small disk takes, by its page of 4 KiB): carried over, its log's room
// given back, the disk keeping all but about a batch; a page less: kept in its previous form, the line
// saying how little more to free.
TEST_F(StoreTest, AFewLargeTextsAreCarriedOverWithTheRoomTheCheckAsks) {
    const int64_t taille = grandsTextes();
    const int64_t page = 4096;
    if (reporterUneCopie(2 * taille, 0, "") == "skip") GTEST_SKIP() << "no file system of its own for a child here";
    std::string faux;
    const int64_t frontiere =
        Frontiere((taille + (1 << 20)) / page * page, (2 * taille + 3 * grand.size()) / page * page + (4 << 20), page,
                  [&](int64_t octets) { return reporterUneCopie(octets, 0, "(carrying it over needs "); }, &faux);
    ASSERT_GT(frontiere, 0) << faux;
    EXPECT_EQ(reporterUneCopie(frontiere - page, 0, " KiB more)"), "kept");
}

// Under a file-size limit (SIGXFSZ at the system's default), the least limit the check lets the move
// go at, to the byte: carried over; a byte less: kept in its previous form, the line naming the limit.
TEST_F(StoreTest, ACarryingOverCountsTheFileSizeLimit) {
    const int64_t taille = grandsTextes();
    if (reporterUneCopie(4 * taille, 0, "") == "skip") GTEST_SKIP() << "no file system of its own for a child here";
    std::string faux;
    const int64_t frontiere = Frontiere(
        taille, 2 * taille + 3 * grand.size(), 1,
        [&](int64_t limite) { return reporterUneCopie(4 * taille, limite, "the file-size limit is "); }, &faux);
    EXPECT_GT(frontiere, 0) << faux;
}

// A file opened on a disk with no room left answers 18, the disk is full (its log's shared memory
// cannot be made), never an I/O error that would have the file restored: it is sound.
TEST_F(StoreTest, AFileOpenedOnAFullDiskAnswersDiskFull) {
    toutFermer();
    const QString disque = tmp.path() + QStringLiteral("/disque");
    const std::string dit = surUnPetitDisque(disque, 4 << 20, [&] {
        const QString ici = disque + QStringLiteral("/FRAD003.bt6");
        if (!QFile::copy(path, ici)) return std::string("copy");
        QFile plein(disque + QStringLiteral("/plein"));
        if (!plein.open(QIODevice::WriteOnly)) return std::string("filler");
        const QByteArray bloc(4096, 'x');
        while (plein.write(bloc) == bloc.size() && plein.flush()) {}
        plein.close();
        Btr b;
        const int16_t st = b.open(ici);
        return st == BtrStat::DiskFull ? std::string() : "status " + std::to_string(st);
    });
    if (dit == "skip") GTEST_SKIP() << "no file system of its own for a child here";
    EXPECT_EQ(dit, "");
}

// A caller's transaction that meets a full disk midway and goes on is undone whole: the write that met
// it and every later one, in either of its files, refused with 18 (nothing commits alone), and its end
// answers 18. The disk's room comes back with it: a write after it goes through. On a disk of its own
// that fills, and through the file layer's fault seam (the log refused past a point).
TEST_F(StoreTest, ATransactionThatMeetsAFullDiskIsWholeOrNothing) {
    toutFermer();
    const QString disque = tmp.path() + QStringLiteral("/plein");
    const auto essai = [&](bool seam) {
        Constats verifier;
        const QString ici = disque + QStringLiteral("/FRAD003.bt6");
        const QString autre = disque + QStringLiteral("/FRAD002.bt6");
        if (!QFile::copy(path, ici) || !QFile::copy(path, autre)) return std::string("copy");
        int ecritures = 0;
        if (seam)
            BtrFautesDisque([&](const char* fichier, char quoi, int64_t) {
                return quoi == 'w' && std::string(fichier).ends_with("FRAD003.bt6-wal") && ++ecritures > 200 ? ENOSPC
                                                                                                             : 0;
            });
        Btr a, b;
        verifier(a.open(ici) == 0 && b.open(autre) == 0, "open");
        verifier(BTRCALL(BtrOp::BeginTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0) == 0, "begin");
        verifier(b.insert(Rec("Z1", "Autre")) == 0, "other file's write");
        int refus = -1;
        int16_t st = 0;
        for (int i = 0; i < 200000 && refus < 0; ++i)
            if ((st = a.insert(Rec("N" + std::to_string(i), "Nom", "G1", std::string(40, 'x')))) != 0) refus = i;
        verifier(refus > 0, "the disk never filled");
        verifier(st == BtrStat::DiskFull, "refused with " + std::to_string(st));
        // The caller goes on: nothing of it may commit alone.
        for (int i = 0; i < 3; ++i)
            verifier(a.insert(Rec("M" + std::to_string(i), "Apres")) == BtrStat::DiskFull, "a later write");
        verifier(b.insert(Rec("Z2", "Autre")) == BtrStat::DiskFull, "a later write of the other file");
        verifier(b.call(BtrOp::GetEqual, 0, Pad("C1", 8)) == 0, "a read goes on");
        st = BTRCALL(BtrOp::EndTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0);
        verifier(st == BtrStat::DiskFull, "end answered " + std::to_string(st));
        BtrFautesDisque({});
        verifier(Compter(ici, "SELECT count(*) FROM records") == 2,
                 "records left in the file: " + std::to_string(Compter(ici, "SELECT count(*) FROM records")));
        verifier(Compter(autre, "SELECT count(*) FROM records") == 2, "records left in the other file");
        verifier(a.insert(Rec("N1", "Ensuite")) == 0, "a write after it");
        verifier(Compter(ici, "SELECT count(*) FROM records") == 3, "the write after it kept");
        return verifier.faux;
    };
    const std::string dit = surUnPetitDisque(disque, 6 << 20, [&] { return essai(false); });
    if (dit == "skip")
        std::cout << "[ SKIPPED  ] no file system of its own for a child here: the fault seam only\n";
    else
        EXPECT_EQ(dit, "") << "small disk";
    QDir(disque).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(disque));
    std::string seam;
    const int etat = DansUnEnfant([&] { return essai(true); }, &seam);
    EXPECT_TRUE(WIFEXITED(etat) && WEXITSTATUS(etat) == 0) << etat;
    EXPECT_EQ(seam, "") << "fault seam";
}

// The end of a transaction over two files, through a key buffer that takes back the file that
// refused it: its status, and that file's name.
std::pair<int16_t, std::string> FinDeTransaction() {
    char nom[256] = {};
    uint32_t zero = 0;
    const int16_t st = BTRCALL(BtrOp::EndTransaction, nullptr, nullptr, &zero, nom, uint16_t(sizeof nom), 0);
    const std::string n(nom);
    return {st, n.substr(n.find_last_of('/') + 1)};
}

// Two files in one transaction, one record each, one of them with a text whose pages stay in
// SQLite's cache until the end; its commit meets a lack of room (a small disk, the file-size
// limit), that file written first or second. The end answers 18 and names it, one line, and
// neither file holds anything of the transaction: nothing of it commits alone.
TEST_F(StoreTest, ATransactionOverTwoFilesIsWholeOrNothingWhateverLackOfRoomItsEndMeets) {
    toutFermer();
    const QString disque = tmp.path() + QStringLiteral("/deux");
    const QString texte(1536 << 10, QLatin1Char('x'));
    struct Cas {
        const char* nom;
        bool petitDisque;  // else the file-size limit
        bool texteDAbord;
        bool bouche = false;  // a disk with room for the text, filled as its file's room is taken
    };
    const Cas cas[] = {{"small disk, the text's file written first", true, true},
                       {"small disk, the text's file written second", true, false},
                       {"file-size limit, the text's file written first", false, true},
                       {"file-size limit, the text's file written second", false, false},
                       {"disk filled as the text's file's room is taken, 8 KiB left", true, false, true}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const auto essai = [&] {
            Constats verifier;
            const QString ici = disque + QStringLiteral("/FRAD003.bt6");
            const QString autre = disque + QStringLiteral("/FRAD002.bt6");
            if (!QFile::copy(path, ici) || !QFile::copy(path, autre)) return std::string("copy");
            const rlimit limite{rlim_t(1) << 20, RLIM_INFINITY};
            if (!c.petitDisque && setrlimit(RLIMIT_FSIZE, &limite) != 0) return std::string("limit");
            lignes.clear();
            Btr a, b;
            verifier(a.open(ici) == 0 && b.open(autre) == 0, "open");
            const int64_t libre = Libre(disque);
            verifier(BTRCALL(BtrOp::BeginTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0) == 0, "begin");
            const auto avecTexte = [&] {
                verifier(a.insert(Rec("T1", "Texte")) == 0, "the text's record");
                verifier(BtrEcrireAnnexe(a.pos.data(), 8, 10, &texte) == 0, "the text, in the cache");
            };
            const auto sansTexte = [&] { verifier(b.insert(Rec("Z1", "Autre")) == 0, "the other file's record"); };
            if (c.texteDAbord) avecTexte();
            sansTexte();
            if (!c.texteDAbord) avecTexte();
            bool rempli = false;
            if (c.bouche)
                BtrFautesDisque([&](const char* fichier, char quoi, int64_t) {
                    if (quoi == 'p' && std::string(fichier).ends_with("FRAD003.bt6-wal") && !rempli) {
                        rempli = true;
                        Boucher(disque, 8 << 10);
                    }
                    return 0;
                });
            const auto [st, refus] = FinDeTransaction();
            BtrFautesDisque({});
            verifier(rempli == c.bouche, "the disk filled as the room was taken");
            QFile::remove(disque + QStringLiteral("/autre"));
            verifier(st == BtrStat::DiskFull, "end answered " + std::to_string(st));
            verifier(refus == "FRAD003.bt6", "the end named [" + refus + "]");
            verifier(lignes == std::vector<std::string>{"Commit refused: FRAD003.bt6 (status 18), nothing of the "
                                                        "transaction kept"},
                     "lines: " + (lignes.empty() ? std::string() : lignes[0]));
            // The room the logs took ahead of the commits given back.
            verifier(!c.petitDisque || Libre(disque) == libre,
                     "free before " + std::to_string(libre) + ", after " + std::to_string(Libre(disque)));
            verifier(Compter(ici, "SELECT count(*) FROM records") == 2, "records in the text's file");
            verifier(Compter(ici, "SELECT count(*) FROM kr_annexe") == 1, "texts in the text's file");
            verifier(Compter(autre, "SELECT count(*) FROM records") == 2, "records in the other file");
            return verifier.faux;
        };
        QDir(disque).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(disque));
        std::string dit;
        if (c.petitDisque) {
            dit = surUnPetitDisque(disque, c.bouche ? 4 << 20 : 1 << 20, essai);
            if (dit == "skip") {
                std::cout << "[ SKIPPED  ] no file system of its own for a child here\n";
                continue;
            }
        } else {
            const int etat = DansUnEnfant(essai, &dit);
            EXPECT_TRUE(WIFEXITED(etat) && WEXITSTATUS(etat) == 0) << etat;
        }
        EXPECT_EQ(dit, "");
    }
}

// What the last commit of a transaction over two files still writes has its room before the first
// commits: another process that fills the disk as the first file commits takes nothing the second
// needs, and both commit. A commit refused after the first went in (an I/O error) is told with the
// files that committed and those that did not.
TEST_F(StoreTest, TheSecondCommitOfATransactionHasItsRoomBeforeTheFirst) {
    toutFermer();
    const QString disque = tmp.path() + QStringLiteral("/plein");
    // The second file is written more (seconds records), so that its log is the longer.
    const auto deuxFichiers = [&](const std::function<int(const char*, char, int64_t)>& faute, int16_t attendu,
                                  const std::vector<std::string>& dites, int64_t premiers, int64_t autres,
                                  int seconds = 40) {
        Constats verifier;
        const QString ici = disque + QStringLiteral("/FRAD003.bt6");
        const QString autre = disque + QStringLiteral("/FRAD002.bt6");
        // What a child killed or ended before left, its logs included.
        for (const QString& f : {ici, autre})
            for (const char* fin : {"", "-wal", "-shm"}) QFile::remove(f + QLatin1String(fin));
        if (!QFile::copy(path, ici) || !QFile::copy(path, autre)) return std::string("copy");
        lignes.clear();
        {
            Btr a, b;
            verifier(a.open(ici) == 0 && b.open(autre) == 0, "open");
            // Each log started (its header synced) by a write before: the end's first sync is a commit's.
            verifier(a.insert(Rec("A", "Avant")) == 0 && b.insert(Rec("B", "Avant")) == 0, "a write before");
            verifier(BTRCALL(BtrOp::BeginTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0) == 0, "begin");
            for (int i = 0; i < 40; ++i)
                verifier(a.insert(Rec("A" + std::to_string(i), "Premier", "", std::string(40, 'a'))) == 0, "first");
            for (int i = 0; i < seconds; ++i)
                verifier(b.insert(Rec("B" + std::to_string(i), "Second", "", std::string(40, 'b'))) == 0, "second");
            BtrFautesDisque(faute);
            const auto [st, refus] = FinDeTransaction();
            BtrFautesDisque({});
            verifier(st == attendu, "end answered " + std::to_string(st));
            verifier(st == 0 || refus == "FRAD002.bt6", "the end named [" + refus + "]");
            verifier(lignes == dites, "lines: " + (lignes.empty() ? std::string() : lignes[0]));
        }
        verifier(Compter(ici, "SELECT count(*) FROM records") == premiers, "records in the first file");
        verifier(Compter(autre, "SELECT count(*) FROM records") == autres, "records in the second file");
        return verifier.faux;
    };
    // The first commit's sync seen: the second file's writes come next.
    const auto apresLePremier = [](const std::function<int(int64_t)>& alors) {
        return [alors, premier = false](const char* fichier, char quoi, int64_t position) mutable {
            const std::string f(fichier);
            if (quoi == 's' && f.ends_with("FRAD003.bt6-wal")) premier = true;
            return premier && f.ends_with("FRAD002.bt6-wal") && quoi == 'w' ? alors(position) : 0;
        };
    };
    const std::string dit = surUnPetitDisque(disque, 2 << 20, [&] {
        bool rempli = false;
        return deuxFichiers(apresLePremier([&](int64_t) {
                                if (!rempli) {
                                    rempli = true;
                                    Boucher(disque);
                                }
                                return 0;
                            }),
                            0, {}, 43, 43);
    });
    if (dit == "skip")
        std::cout << "[ SKIPPED  ] no file system of its own for a child here: the I/O error only\n";
    else
        EXPECT_EQ(dit, "") << "disk filled between the commits";
    QDir(disque).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(disque));
    EXPECT_EQ(deuxFichiers(apresLePremier([](int64_t) { return EIO; }), BtrStat::IoError,
                           {"Transaction cut by a failed commit (status 2): committed in FRAD003.bt6, not in "
                            "FRAD002.bt6"},
                           43, 3),
              "")
        << "an I/O error at the second commit";
    // The file-size limit where the second file's commit writes its frame (learnt from a try without
    // it), the rest of the transaction below it: met before the first file commits.
    toutFermer();
    std::string ou;
    int etat = DansUnEnfant(
        [&] {
            int64_t frame = -1;
            const std::string faux = deuxFichiers(apresLePremier([&](int64_t position) {
                                                      if (frame < 0) frame = position;
                                                      return 0;
                                                  }),
                                                  0, {}, 43, 2003, 2000);
            return faux.empty() ? std::to_string(frame) : faux;
        },
        &ou);
    ASSERT_TRUE(WIFEXITED(etat) && WEXITSTATUS(etat) == 0) << etat;
    const int64_t frame = std::atoll(ou.c_str());
    ASSERT_GT(frame, 0) << ou;
    std::string dit2;
    etat = DansUnEnfant(
        [&] {
            const rlimit limite{rlim_t(frame), RLIM_INFINITY};
            if (setrlimit(RLIMIT_FSIZE, &limite) != 0) return std::string("limit");
            return deuxFichiers([](const char*, char, int64_t) { return 0; }, BtrStat::DiskFull,
                                {"Commit refused: FRAD002.bt6 (status 18), nothing of the transaction kept"}, 3, 3,
                                2000);
        },
        &dit2);
    EXPECT_TRUE(WIFEXITED(etat) && WEXITSTATUS(etat) == 0) << etat;
    EXPECT_EQ(dit2, "") << "the file-size limit at the second commit's frame";
}

// A file whose part of the transaction spilled pages into its log and changed them again: the last
// write into its log rewrote a frame in place, far below the log's end, and the room its commit
// still needs lies past that end. Another process that fills the disk as the first file commits
// takes nothing of it: both files commit.
TEST_F(StoreTest, TheRoomOfALaterCommitIsTakenAtItsLogsEndThoughFramesWereRewritten) {
    toutFermer();
    const QString disque = tmp.path() + QStringLiteral("/reecrit");
    const std::string dit = surUnPetitDisque(disque, 8 << 20, [&] {
        Constats verifier;
        const QString ici = disque + QStringLiteral("/FRAD003.bt6");
        const QString autre = disque + QStringLiteral("/FRAD002.bt6");
        if (!QFile::copy(path, ici) || !QFile::copy(path, autre)) return std::string("copy");
        const QString texte(3 << 20, QLatin1Char('x'));
        const auto cle = [](int i) { return "P" + std::to_string(1000 + i); };
        Btr a, b;
        verifier(a.open(ici) == 0 && b.open(autre) == 0, "open");
        for (int i = 0; i < 400; ++i) verifier(b.insert(Rec(cle(i), "Plein", "", std::string(40, 'p'))) == 0, "fill");
        verifier(b.insert(Rec("T1", "Texte")) == 0, "the text's record");
        verifier(BTRCALL(BtrOp::BeginTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0) == 0, "begin");
        verifier(a.insert(Rec("A1", "Premier")) == 0, "the first file");
        // The text spills its pages into the log; its record's delete and the updates after it
        // change pages already there again.
        verifier(b.call(BtrOp::GetEqual, 0, Pad("T1", 8)) == 0 && BtrEcrireAnnexe(b.pos.data(), 8, 10, &texte) == 0,
                 "the text");
        verifier(b.call(BtrOp::GetEqual, 0, Pad("T1", 8)) == 0 && b.call(BtrOp::Delete) == 0, "the delete");
        for (int i = 0; i < 400; i += 20)
            verifier(b.call(BtrOp::GetEqual, 0, Pad(cle(i), 8)) == 0 &&
                         b.update(Rec(cle(i), "Change", "", std::string(40, 'q'))) == 0,
                     "an update");
        bool premier = false, rempli = false;
        BtrFautesDisque([&](const char* fichier, char quoi, int64_t) {
            const std::string f(fichier);
            if (quoi == 's' && f.ends_with("FRAD003.bt6-wal")) premier = true;
            // Another process takes every block left once the first file committed.
            if (premier && !rempli && quoi == 'w' && f.ends_with("FRAD002.bt6-wal")) {
                rempli = true;
                Boucher(disque);
            }
            return 0;
        });
        const auto [st, refus] = FinDeTransaction();
        BtrFautesDisque({});
        verifier(rempli, "the disk filled between the commits");
        verifier(st == 0, "end answered " + std::to_string(st) + " naming [" + refus + "]");
        a.call(BtrOp::Close);
        b.call(BtrOp::Close);
        QFile::remove(disque + QStringLiteral("/autre"));
        verifier(Compter(ici, "SELECT count(*) FROM records") == 3, "records in the first file");
        verifier(Compter(autre, "SELECT count(*) FROM records") == 402, "records in the second file");
        return verifier.faux;
    });
    if (dit == "skip")
        std::cout << "[ SKIPPED  ] no file system of its own for a child here\n";
    else
        EXPECT_EQ(dit, "");
}

// No carrying over inside a caller's transaction: a full disk there would undo the caller's writes
// with it. The transaction's writes go to the previous form; the first call after it carries over.
TEST_F(StoreTest, NoCarryingOverInsideATransaction) {
    toutFermer();
    Sql(path, kFormePrecedente);
    const std::string precedente = "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%WITHOUT ROWID'";
    lignes.clear();
    Btr b;
    ASSERT_EQ(BTRCALL(BtrOp::BeginTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
    ASSERT_EQ(b.open(path), 0);
    ASSERT_EQ(b.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
    ASSERT_EQ(b.update(Rec("C1", "Durand")), 0);
    ASSERT_EQ(b.insert(Rec("C3", "Nouveau")), 0);
    ASSERT_EQ(BTRCALL(BtrOp::EndTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(Compter(path, precedente), 1);
    EXPECT_TRUE(textes("C1").empty());
    EXPECT_EQ(b.insert(Rec("C4", "Suivant")), 0);
    EXPECT_EQ(Compter(path, precedente), 0);
    EXPECT_TRUE(lignes.empty()) << lignes[0];
    b.call(BtrOp::Close);
}

// An I/O error while a record's texts are dropped is the machine's fault, not the store's: the write
// fails as an I/O error, undone with its texts, and nothing is rebuilt; once the disk reads again,
// the same write goes through and drops the text it makes stale.
TEST_F(StoreTest, AnIOErrorWhileTextsAreDroppedFailsTheWriteAlone) {
    ASSERT_EQ(a.insert(Rec("L0", "Long")), 0);
    ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &long_), 0);
    toutFermer();
    lignes.clear();
    Btr b;
    ASSERT_EQ(b.open(path), 0);
    ASSERT_EQ(b.call(BtrOp::GetEqual, 0, Pad("L0", 8)), 0);
    // The text's pages were never read by this connection: dropping it reads them.
    const std::string fichier = QFile::encodeName(path).toStdString();
    BtrFautesDisque([&](const char* f, char quoi, int64_t) { return quoi == 'r' && fichier == f ? EIO : 0; });
    const int16_t st = b.update(Rec("L0", "Autre"));
    BtrFautesDisque({});
    EXPECT_EQ(st, BtrStat::IoError);
    EXPECT_TRUE(lignes.empty()) << lignes[0];
    const std::vector<BtrAnnexe> v = Textes(path, "L0");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].texte, long_);
    EXPECT_EQ(textes("C1"), std::vector<std::string>{"8+10:" + nom.toStdString()});
    ASSERT_EQ(b.call(BtrOp::GetEqual, 0, Pad("L0", 8)), 0);
    EXPECT_EQ(b.update(Rec("L0", "Autre")), 0);
    EXPECT_TRUE(Textes(path, "L0").empty());
    EXPECT_TRUE(lignes.empty()) << lignes[0];
    b.call(BtrOp::Close);
}

// Another program carries the store over between this connection's look and its lock (here while
// this one checks the file, the first read of the store's pages after the look): the carrying over
// finds the present form under the lock, does nothing, and the store is looked at again; no line,
// every text read.
TEST_F(StoreTest, AStoreCarriedOverMeanwhileIsLookedAtAgain) {
    toutFermer();
    Sql(path, kFormePrecedente);
    const std::string nomFichier = QFile::encodeName(path).toStdString();
    const int64_t racine = Compter(path, "SELECT rootpage FROM sqlite_master WHERE name = 'kr_annexe'");
    const int64_t page = Compter(path, "PRAGMA page_size");
    int aller[2], retour[2];
    ASSERT_EQ(pipe(aller), 0);
    ASSERT_EQ(pipe(retour), 0);
    const pid_t enfant = fork();
    ASSERT_GE(enfant, 0);
    if (enfant == 0) {
        BtrFautesDisque({});
        char c;
        if (read(aller[0], &c, 1) != 1) _exit(2);
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(nomFichier.c_str(), &db, SQLITE_OPEN_READWRITE, "unix") != SQLITE_OK) _exit(3);
        const std::string sql = "BEGIN IMMEDIATE; ALTER TABLE kr_annexe RENAME TO kr_annexe_t; " + kFormeActuelle +
                                "; INSERT INTO kr_annexe SELECT id * 65536 + position, longueur, texte FROM "
                                "kr_annexe_t; DROP TABLE kr_annexe_t; COMMIT;";
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        _exit(write(retour[1], rc == SQLITE_OK ? "o" : "x", 1) == 1 ? 0 : 4);
    }
    bool fait = false;
    BtrFautesDisque([&](const char* f, char quoi, int64_t position) {
        if (!fait && quoi == 'r' && nomFichier == f && position == (racine - 1) * page) {
            fait = true;
            char c = 0;
            if (write(aller[1], "g", 1) != 1 || read(retour[0], &c, 1) != 1 || c != 'o') return EIO;
        }
        return 0;
    });
    lignes.clear();
    const int16_t st = a.open(path);
    BtrFautesDisque({});
    ASSERT_EQ(st, 0);
    EXPECT_TRUE(fait);
    int etat = 0;
    ASSERT_EQ(waitpid(enfant, &etat, 0), enfant);
    ASSERT_TRUE(WIFEXITED(etat) && WEXITSTATUS(etat) == 0) << etat;
    EXPECT_EQ(textes("C1"), std::vector<std::string>{"8+10:" + nom.toStdString()});
    EXPECT_TRUE(lignes.empty()) << lignes[0];
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE sql = '" + kFormeActuelle + "'"), 1);
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM kr_annexe"), 1);
    for (int fd : {aller[0], aller[1], retour[0], retour[1]}) close(fd);
}

// Another program holding the lock (its own carrying over of a large store, say): a call that may
// write neither waits for it nor fails, and reads the texts in the previous form; once the lock is
// free, the next call carries the store over.
TEST_F(StoreTest, ACarryingOverWaitsForNoOtherWriter) {
    toutFermer();
    Sql(path, kFormePrecedente);
    sqlite3* autre = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &autre), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(autre, "BEGIN IMMEDIATE; CREATE TABLE autre(a);", nullptr, nullptr, nullptr), SQLITE_OK);
    lignes.clear();
    Btr b;
    ASSERT_EQ(b.open(path), 0);
    ASSERT_EQ(b.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
    std::vector<BtrAnnexe> v;
    EXPECT_EQ(BtrLireAnnexes(b.pos.data(), v), 0);
    EXPECT_EQ(Resume(v), std::vector<std::string>{"8+10:" + nom.toStdString()});
    EXPECT_TRUE(lignes.empty()) << lignes[0];
    EXPECT_EQ(sqlite3_exec(autre, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(autre);
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE sql = '" + kFormeActuelle + "'"), 0);

    ASSERT_EQ(b.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
    EXPECT_EQ(BtrLireAnnexes(b.pos.data(), v), 0);
    EXPECT_EQ(Resume(v), std::vector<std::string>{"8+10:" + nom.toStdString()});
    EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE sql = '" + kFormeActuelle + "'"), 1);
    EXPECT_TRUE(lignes.empty()) << lignes[0];
    b.call(BtrOp::Close);
}

// The carrying over renames the previous form under a name no object holds: objects of any type
// and letter case under the names it would take (another build's leftovers, a report tool's) never
// make it fail. They stay as they were, and every text is carried over.
TEST_F(StoreTest, ACarryingOverNeedsNoFreeName) {
    struct Cas {
        const char* nom;
        std::string sql;
    };
    std::string tables = "CREATE TABLE kr_annexe_ancien(a);";
    for (int i = 2; i < 100; ++i) tables += "CREATE TABLE kr_annexe_ancien_" + std::to_string(i) + "(a);";
    // An index, a view, a trigger and a table in turn, the names in either case, up to _150.
    std::string types = "CREATE TABLE autre(a);";
    for (int i = 1; i <= 150; ++i) {
        std::string n = i == 1 ? "kr_annexe_ancien" : "kr_annexe_ancien_" + std::to_string(i);
        if (i % 2) std::transform(n.begin(), n.end(), n.begin(), [](char c) { return char(std::toupper(c)); });
        const char* gabarits[] = {"CREATE INDEX %1 ON autre(a);", "CREATE VIEW %1 AS SELECT 1;",
                                  "CREATE TRIGGER %1 AFTER INSERT ON autre BEGIN SELECT 1; END;",
                                  "CREATE TABLE %1(a);"};
        types += QString::fromLatin1(gabarits[i % 4]).arg(QString::fromStdString(n)).toStdString();
    }
    const Cas cas[] = {{"tables up to _99", tables}, {"every type, either case, up to _150", types}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        autreProgramme(kAvant, kFormePrecedente + c.sql, true);
        const int64_t nombre = Compter(path, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'kr_annexe_ancien%'");
        ASSERT_GE(nombre, 99);
        ASSERT_EQ(a.open(path), 0);
        EXPECT_EQ(textes("C1"), std::vector<std::string>{"8+10:" + nom.toStdString()});
        EXPECT_TRUE(lignes.empty()) << lignes[0];
        EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE sql = '" + kFormeActuelle + "'"), 1);
        EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'kr_annexe_ancien%'"), nombre);
    }
}

// A file quick_check finds damaged (here an index of the records no call below reads) is not
// mended: the previous form is not carried over, an index of another program on the store is not
// dropped, one line each naming the finding (and one for the damaged index, read around). The texts
// are read as they stand, and a text a unique index left on the store refuses is refused, never
// written over the text it clashes with.
TEST_F(StoreTest, ADamagedFileIsNotMendedAndLosesNoText) {
    const QString martin = QStringLiteral("Martin et Fils");  // the length of C1's range, as its text
    for (const bool precedente : {false, true}) {
        SCOPED_TRACE(precedente ? "previous form" : "present form");
        autreProgramme(
            kAvant,
            (precedente ? kFormePrecedente : std::string()) + "CREATE UNIQUE INDEX rapport ON kr_annexe(longueur);",
            true);
        {
            const int64_t page = Compter(path, "SELECT rootpage FROM sqlite_master WHERE name = 'key2'");
            const int64_t taille = Compter(path, "PRAGMA page_size");
            QFile fichier(path);
            ASSERT_TRUE(fichier.open(QIODevice::ReadWrite));
            ASSERT_TRUE(fichier.seek((page - 1) * taille));
            ASSERT_EQ(fichier.write(QByteArray(int(taille), '\0')), taille);
        }
        ASSERT_EQ(Compter(path, "SELECT count(*) FROM pragma_quick_check WHERE quick_check = 'ok'"), 0);
        ASSERT_EQ(a.open(path), 0);
        ASSERT_EQ(lignes.size(), precedente ? 2u : 1u);
        EXPECT_TRUE(Contient(lignes[0],
                             "FRAD003.bt6: index rapport of another program on the store left (the file "
                             "is damaged: "))
            << lignes[0];
        if (precedente) {
            EXPECT_TRUE(Contient(lignes[1], "store left in its previous form (the file is damaged: ")) << lignes[1];
            EXPECT_TRUE(Contient(lignes[1], "), its texts kept; not carried over while the file is damaged"))
                << lignes[1];
        }
        EXPECT_EQ(textes("C1"), std::vector<std::string>{"8+10:" + nom.toStdString()});
        ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C2", 8)), 0);
        EXPECT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &martin), BtrStat::DuplicateKey);
        EXPECT_EQ(textes("C1"), std::vector<std::string>{"8+10:" + nom.toStdString()});
        EXPECT_TRUE(textes("C2").empty());
        // The damaged key index, counted at the first call on the records, is read around.
        ASSERT_EQ(lignes.size(), precedente ? 3u : 2u);
        EXPECT_TRUE(Contient(lignes.back(),
                             "FRAD003.bt6: index key2 could not be counted (database disk image is "
                             "malformed), it cannot be made again, the records scanned"))
            << lignes.back();
        EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%WITHOUT ROWID'"),
                  precedente ? 1 : 0);
        EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE name = 'rapport'"), 1);
    }
}

// An index of another program on the store cannot change a text a read returns: a call that may
// write drops it alone (one line; under a key index's name, that key index is made again, one line
// more), the texts stay, and a unique one no longer refuses a text; an open that only reads reads
// the texts beside it and changes nothing. In either form of the store.
TEST_F(StoreTest, AnIndexOnTheStoreCostsNoText) {
    struct Cas {
        const char* nom;
        std::string sql;
        bool precedente = false;    // on a store of the previous form
        const char* cle = nullptr;  // the key index made again
    };
    const Cas cas[] = {
        {"a report tool's", "CREATE INDEX rapport ON kr_annexe(cle);"},
        {"one on the lengths", "CREATE INDEX Rapport ON KR_ANNEXE(longueur);"},
        {"a unique one", "CREATE UNIQUE INDEX RAPPORT ON Kr_Annexe(longueur);"},
        {"on the texts", "CREATE INDEX rapport ON kr_annexe(texte);"},
        {"partial, on an expression", "CREATE INDEX rapport ON kr_annexe(length(texte) DESC) WHERE longueur > 1;"},
        {"under a key index's name", "DROP INDEX key0; CREATE INDEX KEY0 ON kr_annexe(cle);", false, "KEY0"},
        {"on the previous form's ids", "CREATE INDEX rapport ON kr_annexe(id);", true},
        {"unique, on the previous form's positions", "CREATE UNIQUE INDEX rapport ON kr_annexe(position);", true},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        for (const Quand quand : {kAvant, kPendant, kLecture}) {
            SCOPED_TRACE(Moment(quand));
            autreProgramme(quand, (c.precedente ? kFormePrecedente : std::string()) + c.sql, c.precedente);
            if (quand == kLecture) {
                lectureIntacte();
                continue;
            }
            if (quand == kAvant || c.precedente) {
                ASSERT_EQ(a.open(path), 0);
            }
            // A second text of the same length beside the first: a unique index left would refuse it.
            const QString groupe = QStringLiteral("Groupe 12");
            ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
            ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 18, 10, &groupe), 0);
            EXPECT_EQ(textes("C1"), (std::vector<std::string>{"8+10:" + nom.toStdString(), "18+10:Groupe 12"}));
            ASSERT_EQ(lignes.size(), c.cle ? 2u : 1u);
            EXPECT_TRUE(Contient(lignes[0], "of another program on the store dropped, its texts kept")) << lignes[0];
            if (c.cle) {
                EXPECT_TRUE(Contient(lignes[1], "key index KEY0 of another text made again")) << lignes[1];
            }
            EXPECT_EQ(Compter(path,
                              "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                              "'kr_annexe' COLLATE NOCASE"),
                      0);
            EXPECT_EQ(Compter(path, "SELECT count(*) FROM sqlite_master WHERE sql = '" + kFormeActuelle + "'"), 1);
            ecrituresMarchent();
            EXPECT_TRUE(textes("C1").empty());
            EXPECT_EQ(Compter(path,
                              "SELECT count(*) FROM sqlite_master WHERE name = 'key0' AND sql = 'CREATE "
                              "UNIQUE INDEX key0 ON records(k0)'"),
                      1);
        }
    }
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
        "INSERT INTO kr_annexe(cle, longueur, texte) SELECT id * 65536 + 8, 10, CAST('Martin et Fils' AS "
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
        "INSERT INTO kr_annexe(cle, longueur, texte) SELECT id * 65536 + 8, 10, CAST('Dupont Frères' AS "
        "BLOB) FROM records WHERE substr(data, 1, 2) = CAST('C1' AS BLOB)");
    ASSERT_EQ(a.update(Rec("C1", "Durand")), 0);
    EXPECT_TRUE(textes("C1").empty());
}

// A text is kept for the record as the block read it, or not at all: another process that rewrites
// the record (and drops its texts, as this manager does) while the text is being written cannot
// land between the look at the record's version and the text's insert.
TEST_F(StoreTest, ATextIsNeverKeptForBytesAnotherProcessWroteMeanwhile) {
    const std::string nomFichier = QFile::encodeName(path).toStdString();
    toutFermer();  // no connection of ours crosses the fork
    int aller[2], retour[2];
    ASSERT_EQ(pipe(aller), 0);
    ASSERT_EQ(pipe(retour), 0);
    const pid_t enfant = fork();
    ASSERT_GE(enfant, 0);
    if (enfant == 0) {
        char c;
        if (read(aller[0], &c, 1) != 1) _exit(2);
        sqlite3* db = nullptr;
        if (sqlite3_open(nomFichier.c_str(), &db) != SQLITE_OK) _exit(3);
        sqlite3_busy_timeout(db, 5000);
        const std::string ecrire =
            "BEGIN IMMEDIATE; UPDATE records SET ver = ver + 1, data = CAST('C1      Durand' || "
            "CAST(substr(data, 15) AS TEXT) AS BLOB) " +
            c1() + "; DELETE FROM kr_annexe WHERE cle >> 16 = (SELECT id FROM records " + c1() + ");";
        if (sqlite3_exec(db, ecrire.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) _exit(4);
        if (write(retour[1], "x", 1) != 1) _exit(5);
        usleep(100 * 1000);  // the lock held while the other side writes its text
        _exit(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 6);
    }
    ASSERT_EQ(a.open(path), 0);
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C1", 8)), 0);
    ASSERT_EQ(write(aller[1], "x", 1), 1);
    char c;
    ASSERT_EQ(read(retour[0], &c, 1), 1);
    const QString ancien = QStringLiteral("Dupont Frères");
    const int16_t st = BtrEcrireAnnexe(a.pos.data(), 8, 10, &ancien);
    int etat = 0;
    waitpid(enfant, &etat, 0);
    ASSERT_TRUE(WIFEXITED(etat));
    ASSERT_EQ(WEXITSTATUS(etat), 0);
    // Refused (written since it was read, or still locked), and nothing kept for the new bytes.
    EXPECT_TRUE(st == BtrStat::Conflict || st == BtrStat::FileLocked) << st;
    EXPECT_EQ(textes("C1"), std::vector<std::string>{});
    for (int fd : {aller[0], aller[1], retour[0], retour[1]}) close(fd);
}

}  // namespace

namespace {

// A commit whose log the disk has no room to fold (a text larger than what the disk keeps free once
// the log holds it): done, its file listed with the room to free, about the file's growth. Freed what
// it asks, the next commit (a record) folds it and the log's room comes back.
TEST_F(StoreTest, FreeingTheRoomAFoldAsksForLetsItThrough) {
    toutFermer();
    const QString disque = tmp.path() + QStringLiteral("/pli");
    const std::string dit = surUnPetitDisque(disque, 8 << 20, [&] {
        Constats verifier;
        const QString ici = disque + QStringLiteral("/FRAD003.bt6");
        if (!QFile::copy(path, ici)) return std::string("copy");
        QFile plein(disque + QStringLiteral("/plein"));
        // Its blocks taken, not a file with holes.
        if (!plein.open(QIODevice::WriteOnly) || ::posix_fallocate(plein.handle(), 0, Libre(disque) - (2 << 20)) != 0)
            return std::string("filler");
        const auto liberer = [&](int64_t octets) { return plein.resize(plein.size() - octets); };
        const auto aLiberer = [] {
            const std::vector<BtrJournalNonReplie> v = BtrJournauxNonReplies();
            return v.empty() ? int64_t(0) : v[0].aLiberer;
        };
        Btr b;
        verifier(b.open(ici) == 0 && b.call(BtrOp::GetEqual, 0, Pad("C2", 8)) == 0, "open");
        const QString texte(3 << 19, QLatin1Char('t'));
        verifier(BtrEcrireAnnexe(b.pos.data(), 8, 10, &texte) == 0, "the text's commit");
        const int64_t demande = aLiberer();
        const int64_t libre = Libre(disque);
        verifier(demande > 0 && demande <= int64_t(texte.size()) - libre + (128 << 10),
                 "asked " + std::to_string(demande) + " with " + std::to_string(libre) + " free");
        verifier(liberer(demande), "freed");
        verifier(b.insert(Rec("C3", "Suivant")) == 0, "a commit");
        verifier(aLiberer() == 0, "still listed");
        verifier(QFileInfo(ici + QStringLiteral("-wal")).size() == 0, "the log's room given back");
        verifier(Textes(ici, "C2").size() == 1, "the text read");
        return verifier.faux;
    });
    if (dit == "skip") GTEST_SKIP() << "no file system of its own for a child here";
    EXPECT_EQ(dit, "");
}

}  // namespace
