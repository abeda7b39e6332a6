// The look-up of records by the bytes of a range: through an index the file keeps current, so that
// what another program wrote since is found, never missed; an open that only reads never changes
// the file; an object of the index's name that is not it gives way to it.
#include "record_manager_fixture.h"

#include <sqlite3.h>

#include <cerrno>
#include <functional>

namespace {

// The record manager's report lines, one text to search.
std::string Joindre(const std::vector<std::string>& lignes) {
    std::string tout;
    for (const std::string& l : lignes) tout += l + "\n";
    return tout;
}

// The range looked at: the first four bytes after the group (Rec's payload).
constexpr uint16_t kPosition = 20, kLongueur = 4;
constexpr const char* kIndexSql = "CREATE INDEX kr_plage_20_4 ON records(substr(CAST(data AS BLOB), 21, 4))";

std::string Avec(const std::string& code, const std::string& valeur) { return Rec(code, "n" + code, "", valeur); }

// The codes of the records holding one of valeurs in the range, in storage order.
Codes Trouves(Btr& b, std::initializer_list<const char*> valeurs, int16_t* statut = nullptr) {
    std::vector<QByteArray> v;
    for (const char* x : valeurs) v.emplace_back(x);
    Codes codes;
    const int16_t st = BtrForEachRecordPlage(b.pos.data(), kPosition, kLongueur, v, [&](const uint8_t* d, uint32_t n) {
        EXPECT_EQ(n, uint32_t(kRecLen));
        codes.push_back(Trim(std::string(reinterpret_cast<const char*>(d), 8)));
        return true;
    });
    if (statut)
        *statut = st;
    else
        EXPECT_EQ(st, 0);
    return codes;
}

// A and B holding AAAA, C holding CCCC, and the look-up's index made.
void TroisEnregistrements(Btr& b) {
    for (const char* code : {"A", "B", "C"})
        ASSERT_EQ(b.insert(Avec(code, code == std::string("C") ? "CCCC" : "AAAA")), 0);
    EXPECT_EQ(Trouves(b, {"AAAA"}), (Codes{"A", "B"}));
}

// Another program: a connection of its own to the file.
class AutreConnexion {
public:
    explicit AutreConnexion(const QString& path) {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db_), SQLITE_OK);
        sqlite3_busy_timeout(db_, 5000);
    }
    ~AutreConnexion() { sqlite3_close(db_); }
    int exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
    // The record of that code given another value in the range, or deleted.
    void ecrire(const std::string& code, const char* valeur) {
        sqlite3_stmt* s = nullptr;
        const std::string rec = Avec(code, valeur ? valeur : "");
        ASSERT_EQ(sqlite3_prepare_v2(db_,
                                     valeur ? "UPDATE records SET data = ?1, ver = ver + 1 WHERE k0 = ?2"
                                            : "DELETE FROM records WHERE k0 = ?2",
                                     -1, &s, nullptr),
                  SQLITE_OK);
        if (valeur) sqlite3_bind_blob(s, 1, rec.data(), int(rec.size()), SQLITE_TRANSIENT);
        const std::string cle = Pad(code, 8);
        sqlite3_bind_blob(s, 2, cle.data(), int(cle.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        EXPECT_EQ(sqlite3_changes(db_), 1);
        sqlite3_finalize(s);
    }
    std::string texte(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        std::string t;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step(s) == SQLITE_ROW) {
                const auto* c = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
                t += (t.empty() ? "" : "\n") + std::string(c ? c : "");
            }
        sqlite3_finalize(s);
        return t;
    }
    // The index of that name, made by creer, made again behind SQLite's back so that its tree holds
    // no entry for the records that meet sans (a lost page write), its definition whole again; pendant
    // runs before it is.
    void perdre(const std::string& nom, const std::string& creer, const std::string& sans,
                const std::string& pendant = {}) {
        ASSERT_EQ(exec("DROP INDEX IF EXISTS " + nom + ";" + creer + " WHERE NOT (" + sans + ");" + pendant),
                  SQLITE_OK);
        redefinir(nom, creer);
    }
    // The record of that code changed (ecrire) while the index of that name, made by creer, was
    // defined over no record: its tree misses the change, its definition whole again.
    void ecrireHorsIndex(const std::string& nom, const std::string& creer, const std::string& code,
                         const char* valeur) {
        ASSERT_NO_FATAL_FAILURE(redefinir(nom, creer + " WHERE 0"));
        ecrire(code, valeur);
        redefinir(nom, creer);
    }
    // The object of that name given that text behind SQLite's back, its tree left as it is; then a
    // new schema version, so that other connections read the schema again.
    void redefinir(const std::string& nom, const std::string& sql) {
        ASSERT_EQ(exec("PRAGMA writable_schema=ON;UPDATE sqlite_master SET sql = '" + sql + "' WHERE name = '" + nom +
                       "';PRAGMA writable_schema=OFF;"),
                  SQLITE_OK);
        ASSERT_EQ(exec("PRAGMA schema_version=" + std::to_string(compter("PRAGMA schema_version") + 1)), SQLITE_OK);
    }
    int64_t compter(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        int64_t n = -1;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return n;
    }
    // The objects named as the index, in any letter case: "type name: sql".
    std::vector<std::string> objets() {
        std::vector<std::string> r;
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_,
                                     "SELECT type || ' ' || name || ': ' || coalesce(sql, '') FROM sqlite_master "
                                     "WHERE name = 'kr_plage_20_4' COLLATE NOCASE",
                                     -1, &s, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(s) == SQLITE_ROW) r.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        return r;
    }

private:
    sqlite3* db_ = nullptr;
};

const std::vector<std::string> kIndexSeul{std::string("index kr_plage_20_4: ") + kIndexSql};

QByteArray Contenu(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(RecordManagerTest, ALookUpByRangeFindsWhatEveryProgramWroteSince) {
    for (const auto& [code, valeur] : {std::pair{"A", "AAAA"}, {"B", "BBBB"}, {"C", "AAAA"}, {"D", "CCCC"}})
        ASSERT_EQ(a.insert(Avec(code, valeur)), 0);
    EXPECT_EQ(Trouves(a, {"AAAA"}), (Codes{"A", "C"}));
    EXPECT_EQ(Trouves(a, {"CCCC", "AAAA"}), (Codes{"A", "C", "D"}));
    EXPECT_EQ(Trouves(a, {"ZZZZ"}), Codes{});
    EXPECT_EQ(Trouves(a, {}), Codes{});
    AutreConnexion autre(path);
    EXPECT_EQ(autre.objets(), kIndexSeul);
    // Found as made, it is not made again.
    const uint64_t commits = BtrNbCommits();
    EXPECT_EQ(Trouves(a, {"BBBB"}), Codes{"B"});
    EXPECT_EQ(BtrNbCommits(), commits);

    // Another program links D and drops A; this process writes C, inside a transaction then outside.
    autre.ecrire("D", "BBBB");
    autre.ecrire("A", nullptr);
    EXPECT_EQ(Trouves(a, {"BBBB"}), (Codes{"B", "D"}));
    EXPECT_EQ(Trouves(a, {"AAAA"}), Codes{"C"});
    ASSERT_EQ(a.call(BtrOp::BeginTransaction), 0);
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C", 8)), 0);
    ASSERT_EQ(a.update(Avec("C", "BBBB")), 0);
    EXPECT_EQ(Trouves(a, {"BBBB"}), (Codes{"B", "C", "D"}));
    ASSERT_EQ(a.call(BtrOp::AbortTransaction), 0);
    EXPECT_EQ(Trouves(a, {"BBBB"}), (Codes{"B", "D"}));
    ASSERT_EQ(a.insert(Avec("E", "BBBB")), 0);
    EXPECT_EQ(Trouves(a, {"BBBB"}), (Codes{"B", "D", "E"}));

    // The index dropped by another program is made again.
    ASSERT_EQ(autre.exec("DROP INDEX kr_plage_20_4"), SQLITE_OK);
    EXPECT_EQ(Trouves(a, {"BBBB"}), (Codes{"B", "D", "E"}));
    EXPECT_EQ(autre.objets(), kIndexSeul);
}

TEST_F(RecordManagerTest, ALookUpOutsideTheRecordIsRefused) {
    ASSERT_EQ(a.insert(Avec("A", "AAAA")), 0);
    struct Cas {
        uint16_t position, longueur;
        QByteArray valeur;
        int16_t statut;
    };
    for (const Cas& c : {Cas{57, 4, "AAAA", BtrStat::DataBufferTooShort}, Cas{20, 0, "", BtrStat::DataBufferTooShort},
                         Cas{20, 4, "AAA", BtrStat::DataBufferTooShort}, Cas{56, 4, "    ", BtrStat::Ok}}) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(BtrForEachRecordPlage(a.pos.data(), c.position, c.longueur, {c.valeur},
                                        [](const uint8_t*, uint32_t) { return true; }),
                  c.statut);
    }
    Btr ferme;
    EXPECT_EQ(BtrForEachRecordPlage(ferme.pos.data(), 20, 4, {"AAAA"}, [](const uint8_t*, uint32_t) { return true; }),
              BtrStat::FileNotOpen);
}

// Objects another program may have left under the index's name, in any letter case (or none): an
// open that only reads answers by a scan and leaves the file byte for byte; the next open that may
// write puts the index in their place.
struct Etranger {
    const char* nom;
    const char* sql;
    bool garde = false;  // an index SQLite can use for the look-up as it is: used, left as it is
};
void PrintTo(const Etranger& e, std::ostream* os) { *os << e.nom; }
const Etranger kEtrangers[] = {
    {"none", nullptr},
    {"table", "CREATE TABLE KR_PLAGE_20_4(x)"},
    {"view", "CREATE VIEW Kr_Plage_20_4 AS SELECT 1"},
    // On kr_file: one on the records is the texts store check's to take off.
    // On kr_file: one on the records is for the texts' store check to take off.
    {"trigger", "CREATE TRIGGER kr_plage_20_4 BEFORE INSERT ON kr_file BEGIN SELECT RAISE(ABORT, 'no'); END"},
    {"unique_index", "CREATE UNIQUE INDEX KR_PLAGE_20_4 ON records(substr(data, 21, 4))"},
    {"partial_index", "CREATE INDEX kr_plage_20_4 ON records(substr(data, 21, 4)) WHERE 0"},
    {"index_of_another_range", "CREATE INDEX kr_plage_20_4 ON records(substr(data, 1, 4))"},
    {"index_in_upper_case", "CREATE INDEX KR_PLAGE_20_4 ON records(substr(CAST(data AS BLOB), 21, 4))"},
    // The range's bytes as SQLite holds them: an older build's, blind to a record held as text.
    {"index_of_an_older_build", "CREATE INDEX kr_plage_20_4 ON records(substr(data, 21, 4))"},
    {"index_of_another_collation",
     "CREATE INDEX kr_plage_20_4 ON records(substr(CAST(data AS BLOB), 21, 4) COLLATE NOCASE)"},
    {"index_spelt_otherwise", "CREATE INDEX kr_plage_20_4 ON records(SUBSTR(CAST(data AS BLOB),21,4))", true},
    {"index_in_descending_order", "CREATE INDEX kr_plage_20_4 ON records(substr(CAST(data AS BLOB), 21, 4) DESC)",
     true},
};

class LookUpBesideAForeignObject : public RecordManagerTest, public ::testing::WithParamInterface<Etranger> {};

TEST_P(LookUpBesideAForeignObject, AReadOnlyOpenScansAndTheNextWriterReplacesIt) {
    ASSERT_EQ(a.insert(Avec("A", "AAAA")), 0);
    ASSERT_EQ(a.insert(Avec("B", "BBBB")), 0);
    BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
    std::vector<std::string> avant;
    {
        AutreConnexion autre(path);
        if (GetParam().sql) {
            ASSERT_EQ(autre.exec(GetParam().sql), SQLITE_OK);
        }
        avant = autre.objets();
    }
    const QByteArray fichier = Contenu(path);

    Btr lecteur;
    ASSERT_EQ(lecteur.open(path, BtrOpenMode::ReadOnly), 0);
    EXPECT_EQ(Trouves(lecteur, {"AAAA"}), Codes{"A"});
    EXPECT_EQ(lecteur.call(BtrOp::Close), 0);
    EXPECT_EQ(Contenu(path), fichier);
    EXPECT_EQ(AutreConnexion(path).objets(), avant);

    Btr ecrivain;
    ASSERT_EQ(ecrivain.open(path), 0);
    EXPECT_EQ(Trouves(ecrivain, {"AAAA"}), Codes{"A"});
    EXPECT_EQ(AutreConnexion(path).objets(), GetParam().garde ? avant : kIndexSeul);
    ASSERT_EQ(ecrivain.insert(Avec("C", "AAAA")), 0);
    EXPECT_EQ(Trouves(ecrivain, {"AAAA"}), (Codes{"A", "C"}));
}

INSTANTIATE_TEST_SUITE_P(Objects, LookUpBesideAForeignObject, ::testing::ValuesIn(kEtrangers),
                         [](const auto& i) { return std::string(i.param.nom); });

// A tree that does not say what the records hold (written under another definition, or forged):
// a look-up never hands out a record whose own bytes do not hold the value, and finds those that
// do by a scan, through an open that may write (which makes the index again, one line) or one that
// only reads (which changes no byte). The index's text is set behind SQLite's back, as a damaged or
// hostile file would have it.
TEST_F(RecordManagerTest, ALookUpNeverHandsOutARecordThatDoesNotHoldTheValue) {
    struct Cas {
        const char* nom;
        // Run by another program once the records are written; the index then carries this
        // build's text over a tree that does not match it.
        std::string avant;
        bool ecritEnsuite;  // the records given other values while the tree is left as it was
        std::vector<std::pair<const char*, Codes>> attendus;  // value looked up, records holding it
    };
    const Cas cas[] = {
        // Built over the codes' bytes: "AAAA" names the record of that code, which holds BBBB.
        {"forged",
         "CREATE INDEX kr_plage_20_4 ON records(substr(data, 1, 4));",
         false,
         {{"AAAA", {"BBBB"}}, {"BBBB", {"AAAA"}}}},
        // Left as it was while A was given CCCC and B BBBB: the tree still names B for AAAA and A
        // for BBBB.
        {"stale",
         "CREATE INDEX kr_plage_20_4 ON records(substr(CAST(data AS BLOB), 21, 4));"
         "PRAGMA writable_schema=ON;"
         "UPDATE sqlite_master SET sql = sql || ' WHERE 0' WHERE name = 'kr_plage_20_4';"
         "PRAGMA writable_schema=OFF;",
         true,
         {{"AAAA", {}}, {"BBBB", {"BBBB"}}}},
    };
    std::vector<std::string> lignes;
    SetBtrRapport([&](const QString& l) { lignes.push_back(l.toStdString()); });
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        TearDown();
        SetUp();
        ASSERT_EQ(a.insert(Avec("AAAA", "BBBB")), 0);
        ASSERT_EQ(a.insert(Avec("BBBB", "AAAA")), 0);
        BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
        ASSERT_EQ(AutreConnexion(path).exec(c.avant), SQLITE_OK);
        if (c.ecritEnsuite) {
            AutreConnexion autre(path);
            autre.ecrire("AAAA", "CCCC");
            autre.ecrire("BBBB", "BBBB");
        }
        {
            AutreConnexion autre(path);
            ASSERT_EQ(autre.exec(std::string("PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = '") +
                                 kIndexSql + "' WHERE name = 'kr_plage_20_4'; PRAGMA writable_schema=OFF;"),
                      SQLITE_OK);
            ASSERT_EQ(autre.exec("PRAGMA schema_version=1000"), SQLITE_OK);
            ASSERT_EQ(autre.objets(), kIndexSeul);
        }
        for (const int16_t mode : {int16_t(BtrOpenMode::ReadOnly), int16_t(BtrOpenMode::Normal)}) {
            SCOPED_TRACE(mode);
            const QByteArray avant = Contenu(path);
            lignes.clear();
            Btr b;
            ASSERT_EQ(b.open(path, mode), 0);
            for (const auto& [valeur, codes] : c.attendus) {
                SCOPED_TRACE(valeur);
                EXPECT_EQ(Trouves(b, {valeur}), codes);
            }
            b.call(BtrOp::Close);
            BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
            ASSERT_EQ(lignes.size(), 1u);
            EXPECT_NE(lignes[0].find(mode == BtrOpenMode::ReadOnly ? "does not hold the value, the records scanned"
                                                                   : "does not hold the value, made again"),
                      std::string::npos)
                << lignes[0];
            if (mode == BtrOpenMode::ReadOnly) {
                EXPECT_EQ(Contenu(path), avant);
            }
        }
        // Made again: its tree now says what the records hold.
        AutreConnexion autre(path);
        EXPECT_EQ(autre.objets(), kIndexSeul);
        for (const auto& [valeur, codes] : c.attendus)
            EXPECT_EQ(autre.compter(std::string("SELECT count(*) FROM records INDEXED BY kr_plage_20_4 WHERE "
                                                "substr(CAST(data AS BLOB), 21, 4) = CAST('") +
                                    valeur + "' AS BLOB)"),
                      int64_t(codes.size()));
    }
    SetBtrRapport({});
}

// An index that lost a record's entry (a lost page write): SQLite refuses every update and delete of
// that record, calling the file damaged. One this manager made is made again from the records (one
// line) and the write goes through, inside a transaction or not. What it did not make as it makes
// it (another program's, the look-up's in another letter case or spelt otherwise) is left: the write
// fails as SQLite refused it. So does it where a unique key index cannot be made again (a second
// record took the key meanwhile): both records stay, said once. The file keeps its objects.
TEST_F(RecordManagerTest, AWriteOnARecordAnIndexLostGoesThroughOnceAnIndexOfItsOwnIsMadeAgain) {
    struct Cas {
        const char* nom;
        const char* index;
        std::string creer;
        bool supprimer;
        const char* ligne;  // the report line, or none (the write refused)
        bool transaction = false;
        int16_t cle = 0;           // the key B is found by: one its index did not lose
        const char* pendant = "";  // run while the index is blind to B
        // Instead: B's entry left as it was while another program gave B another value.
        bool perime = false;
    };
    const std::string cle0 = "CREATE UNIQUE INDEX key0 ON records(k0)", cle1 = "CREATE INDEX key1 ON records(k1, s1)";
    const char* refait = "lost the entry of a record, made again";
    const Cas cas[] = {
        {"look-up index, update", "kr_plage_20_4", kIndexSql, false, refait},
        {"look-up index, delete", "kr_plage_20_4", kIndexSql, true, refait},
        {"look-up index, update in a transaction", "kr_plage_20_4", kIndexSql, false, refait, true},
        {"look-up index, delete in a transaction", "kr_plage_20_4", kIndexSql, true, refait, true},
        {"look-up index, stale entry, update", "kr_plage_20_4", kIndexSql, false, refait, false, 0, "", true},
        {"key index with duplicates, update", "key1", cle1, false, refait},
        {"key index with duplicates, delete", "key1", cle1, true, refait},
        // An update that keeps the code does not write its index.
        {"unique key index, delete", "key0", cle0, true, refait, false, 1},
        {"index of another program", "rapport", "CREATE INDEX rapport ON records(substr(data, 21, 4))", true, nullptr},
        {"look-up index in upper case", "KR_PLAGE_20_4",
         "CREATE INDEX KR_PLAGE_20_4 ON records(substr(CAST(data AS BLOB), 21, 4))", true, nullptr},
        {"look-up index spelt otherwise", "kr_plage_20_4",
         "CREATE INDEX kr_plage_20_4 ON records(SUBSTR(CAST(data AS BLOB),21,4))", true, nullptr},
        {"unique key index, its key taken since", "key0", cle0, true,
         "lost the entry of a record, it cannot be made again", false, 1,
         "INSERT INTO records(ver, data, k0, k1, s1, k2, s2) SELECT ver, data, k0, k1, s1 + 1, k2, s2 + 1 FROM "
         "records WHERE substr(data, 1, 1) = x'42'"},
    };
    std::vector<std::string> lignes;
    SetBtrRapport([&](const QString& l) { lignes.push_back(l.toStdString()); });
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(TroisEnregistrements(a));
        AutreConnexion autre(path);
        if (c.perime) {
            ASSERT_NO_FATAL_FAILURE(autre.ecrireHorsIndex(c.index, c.creer, "B", "XXXX"));
        } else {
            ASSERT_NO_FATAL_FAILURE(autre.perdre(c.index, c.creer, "substr(data, 1, 1) = x'42'", c.pendant));
        }
        const std::string schema = autre.texte("SELECT name || sql FROM sqlite_master ORDER BY name");
        const Codes avant = Walk(a, 2);
        ASSERT_NE(autre.texte("PRAGMA integrity_check"), "ok");
        const bool mende = c.ligne && std::string(c.ligne) == refait;
        lignes.clear();

        // Refused, tried again: said once.
        for (int essai = 0; essai < (mende ? 1 : 2); ++essai) {
            if (c.transaction) {
                ASSERT_EQ(a.call(BtrOp::BeginTransaction), 0);
            }
            ASSERT_EQ(a.call(BtrOp::GetEqual, c.cle, c.cle ? Pad("nB", 10) : Pad("B", 8)), 0);
            ASSERT_EQ(a.code(), "B");
            // The name is key 1's: its index is written too.
            EXPECT_EQ(c.supprimer ? a.call(BtrOp::Delete, c.cle) : a.update(Rec("B", "autre nom", "", "ZZZZ"), c.cle),
                      mende ? 0 : BtrStat::IoError);
            if (c.transaction) {
                ASSERT_EQ(a.call(BtrOp::EndTransaction), 0);
            }
        }
        EXPECT_EQ(autre.texte("SELECT name || sql FROM sqlite_master ORDER BY name"), schema);
        ASSERT_EQ(lignes.size(), c.ligne ? 1u : 0u);
        if (!mende) {
            if (c.ligne) {
                EXPECT_NE(lignes[0].find(std::string("index ") + c.index + " " + c.ligne), std::string::npos);
            }
            EXPECT_EQ(Walk(a, 2), avant);
            continue;
        }
        EXPECT_NE(lignes[0].find(std::string("index ") + c.index + " " + c.ligne), std::string::npos) << lignes[0];
        EXPECT_EQ(autre.texte("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(Walk(a, 0), c.supprimer ? (Codes{"A", "C"}) : (Codes{"A", "B", "C"}));
        EXPECT_EQ(Trouves(a, {"AAAA"}), Codes{"A"});
        EXPECT_EQ(Trouves(a, {"ZZZZ"}), c.supprimer ? Codes{} : Codes{"B"});
        // Mended: the next writes say nothing.
        ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C", 8)), 0);
        EXPECT_EQ(a.update(Rec("C", "autre", "", "YYYY")), 0);
        EXPECT_EQ(a.call(BtrOp::Delete), 0);
        EXPECT_EQ(lignes.size(), 1u);
    }
    SetBtrRapport({});
}

// A look-up index that lost entries, or kept a deleted record's, is found by its count before it is
// trusted: an open that only reads scans the records and changes no byte, one that may write makes
// it again; one line each. Counted once per connection and series of look-ups: damage done while
// the file is open is found in the next series.
TEST_F(RecordManagerTest, ALookUpIndexNotHoldingEveryRecordIsNotTrusted) {
    struct Cas {
        const char* nom;
        // Run by another program on the file's records A, B (AAAA) and C (CCCC), the index made.
        std::function<void(AutreConnexion&)> abimer;
        const char* compte;
    };
    const Cas cas[] = {
        {"lost an entry", [](AutreConnexion& x) { x.perdre("kr_plage_20_4", kIndexSql, "substr(data, 1, 1) = x'42'"); },
         "held 2 entries for 3 records"},
        {"kept a deleted record's",
         [](AutreConnexion& x) {
             // Deleted while the index was defined over no record.
             ASSERT_NO_FATAL_FAILURE(x.ecrireHorsIndex("kr_plage_20_4", kIndexSql, "B", nullptr));
         },
         "held 3 entries for 2 records"},
    };
    std::vector<std::string> lignes;
    SetBtrRapport([&](const QString& l) { lignes.push_back(l.toStdString()); });
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(TroisEnregistrements(a));  // the index counted
        const Codes attendus = std::string(c.nom) == "lost an entry" ? Codes{"A", "B"} : Codes{"A"};
        // Damaged while the file is open: this series trusts the count it made.
        {
            AutreConnexion autre(path);
            ASSERT_NO_FATAL_FAILURE(c.abimer(autre));
        }
        lignes.clear();
        EXPECT_EQ(Trouves(a, {"CCCC"}), Codes{"C"});
        EXPECT_TRUE(lignes.empty());
        BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);

        const QByteArray avant = Contenu(path);
        for (const int16_t mode : {int16_t(BtrOpenMode::ReadOnly), int16_t(BtrOpenMode::Normal)}) {
            SCOPED_TRACE(mode);
            lignes.clear();
            Btr b;
            ASSERT_EQ(b.open(path, mode), 0);
            for (int serie = 0; serie < 2; ++serie) {
                BtrRevoirIndexPlage();
                EXPECT_EQ(Trouves(b, {"AAAA"}), attendus);
                EXPECT_EQ(Trouves(b, {"CCCC"}), Codes{"C"});
            }
            b.call(BtrOp::Close);
            BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
            ASSERT_EQ(lignes.size(), 1u);
            EXPECT_NE(lignes[0].find(std::string("index kr_plage_20_4 ") + c.compte +
                                     (mode == BtrOpenMode::ReadOnly ? ", the records scanned" : ", made again")),
                      std::string::npos)
                << lignes[0];
            if (mode == BtrOpenMode::ReadOnly) {
                EXPECT_EQ(Contenu(path), avant);
            }
        }
        AutreConnexion autre(path);
        EXPECT_EQ(autre.texte("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(autre.objets(), kIndexSeul);
    }
    SetBtrRapport({});
}

// A key index that lost a record's entry (a lost page write) is found by its count before a keyed
// call trusts it, once per connection and again in each series: an open that may write makes it
// again (one line), so the record is found by its key and its code stays unique, inside a
// transaction too (before the file joins it); an open that only reads finds it by a scan of the
// records and changes no byte (one line).
TEST_F(RecordManagerTest, AKeyIndexNotHoldingEveryRecordIsMadeAgainBeforeAKeyedCallTrustsIt) {
    struct Cas {
        const char* index;
        std::string creer;
        int16_t cle;  // the key B is got by
        std::string valeur;
    };
    const Cas cas[] = {
        {"key0", "CREATE UNIQUE INDEX key0 ON records(k0)", 0, Pad("B", 8)},
        {"key1", "CREATE INDEX key1 ON records(k1, s1)", 1, Pad("nB", 10)},
    };
    enum Maniere { kLecture, kEcriture, kSerieSuivante, kTransaction };
    std::vector<std::string> lignes;
    SetBtrRapport([&](const QString& l) { lignes.push_back(l.toStdString()); });
    for (const Cas& c : cas)
        for (const Maniere m : {kLecture, kEcriture, kSerieSuivante, kTransaction}) {
            SCOPED_TRACE(std::string(c.index) + " " + std::to_string(m));
            TearDown();
            SetUp();
            ASSERT_NO_FATAL_FAILURE(TroisEnregistrements(a));  // counted on this connection
            if (m != kSerieSuivante) BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
            {
                AutreConnexion autre(path);
                ASSERT_NO_FATAL_FAILURE(autre.perdre(c.index, c.creer, "substr(data, 1, 1) = x'42'"));
                ASSERT_NE(autre.texte("PRAGMA integrity_check"), "ok");
            }
            const QByteArray avant = Contenu(path) + Contenu(path + "-wal");
            Btr b;
            if (m == kSerieSuivante) {
                b = a;
                BtrRevoirIndexPlage();
            } else {
                ASSERT_EQ(b.open(path, m == kLecture ? BtrOpenMode::ReadOnly : BtrOpenMode::Normal), 0);
            }
            lignes.clear();
            const std::string compte = std::string("index ") + c.index + " held 2 entries for 3 records, ";
            if (m == kTransaction) {
                ASSERT_EQ(b.call(BtrOp::BeginTransaction), 0);
                ASSERT_EQ(b.call(BtrOp::GetEqual, c.cle, c.valeur), 0);
                EXPECT_EQ(b.code(), "B");
                EXPECT_EQ(b.insert(Avec("B", "BBBB")), BtrStat::DuplicateKey);
                ASSERT_EQ(b.call(BtrOp::EndTransaction), 0);
                ASSERT_EQ(lignes.size(), 1u);
                EXPECT_NE(lignes[0].find(compte + "made again"), std::string::npos) << lignes[0];
                EXPECT_EQ(AutreConnexion(path).texte("PRAGMA integrity_check"), "ok");
                lignes.clear();
            }
            for (int serie = 0; serie < 2; ++serie) {
                if (serie) BtrRevoirIndexPlage();
                ASSERT_EQ(b.call(BtrOp::GetEqual, c.cle, c.valeur), 0);
                EXPECT_EQ(b.code(), "B");
                EXPECT_EQ(Walk(b, c.cle), (Codes{"A", "B", "C"}));
            }
            ASSERT_EQ(lignes.size(), m == kTransaction ? 0u : 1u);
            if (m != kTransaction) {
                EXPECT_NE(lignes[0].find(compte + (m == kLecture ? "the records scanned" : "made again")),
                          std::string::npos)
                    << lignes[0];
            }
            if (m == kLecture) {
                EXPECT_EQ(b.insert(Avec("B", "BBBB")), BtrStat::AccessDenied);
                EXPECT_EQ(Contenu(path) + Contenu(path + "-wal"), avant);
                continue;
            }
            // A second record of B's code is refused; the index is whole again.
            EXPECT_EQ(b.insert(Avec("B", "BBBB")), BtrStat::DuplicateKey);
            EXPECT_EQ(AutreConnexion(path).texte("PRAGMA integrity_check"), "ok");
            ASSERT_EQ(b.call(BtrOp::GetEqual, 0, Pad("B", 8)), 0);
            EXPECT_EQ(b.call(BtrOp::Delete), 0);
            EXPECT_EQ(Walk(b, c.cle), (Codes{"A", "C"}));
            EXPECT_EQ(lignes.size(), m == kTransaction ? 0u : 1u);
        }
    SetBtrRapport({});
}

// A unique key index found not whole while a transaction holds the file (a new series meanwhile)
// cannot be made again there: it vouches for no write. A code it lost is looked for among the
// records (a second record of it refused), and one it still holds for a deleted record is taken,
// the index made again inside the transaction; undone with it, the index is counted again.
TEST_F(RecordManagerTest, InsideATransactionAUniqueKeyIndexNotWholeVouchesForNoWrite) {
    const std::string cle0 = "CREATE UNIQUE INDEX key0 ON records(k0)";
    struct Cas {
        const char* nom;
        std::function<void(AutreConnexion&)> abimer;  // on A, B and C
        int16_t statut;                               // of an insert and of an update to B's code
        std::vector<std::string> lignes;
    };
    const Cas cas[] = {
        {"lost an entry",
         [&](AutreConnexion& x) { x.perdre("key0", cle0, "substr(data, 1, 1) = x'42'"); },
         BtrStat::DuplicateKey,
         {"held 2 entries for 3 records, the records scanned"}},
        {"kept a deleted record's",
         [&](AutreConnexion& x) { ASSERT_NO_FATAL_FAILURE(x.ecrireHorsIndex("key0", cle0, "B", nullptr)); },
         BtrStat::Ok,
         // Made again where the write stands: said once the transaction holds, never when it is undone.
         {"held 3 entries for 2 records, the records scanned"}},
    };
    std::vector<std::string> lignes;
    SetBtrRapport([&](const QString& l) { lignes.push_back(l.toStdString()); });
    for (const Cas& c : cas)
        for (const bool insertion : {true, false}) {
            SCOPED_TRACE(std::string(c.nom) + (insertion ? ", insert" : ", update"));
            TearDown();
            SetUp();
            ASSERT_NO_FATAL_FAILURE(TroisEnregistrements(a));  // counted
            {
                AutreConnexion autre(path);
                ASSERT_NO_FATAL_FAILURE(c.abimer(autre));
            }
            lignes.clear();
            ASSERT_EQ(a.call(BtrOp::BeginTransaction), 0);
            ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C", 8)), 0);  // the file joins it
            BtrRevoirIndexPlage();
            ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("A", 8)), 0);
            EXPECT_EQ(insertion ? a.insert(Avec("B", "ZZZZ")) : a.update(Avec("B", "ZZZZ")), c.statut);
            EXPECT_EQ(Walk(a, 0), c.statut    ? (Codes{"A", "B", "C"})
                                  : insertion ? (Codes{"A", "B", "C"})
                                              : (Codes{"B", "C"}));
            ASSERT_EQ(lignes.size(), c.lignes.size());
            for (size_t i = 0; i < lignes.size(); ++i)
                EXPECT_NE(lignes[i].find("index key0 " + c.lignes[i]), std::string::npos) << lignes[i];

            // Undone: the index as it was, counted again before the next call trusts it.
            ASSERT_EQ(a.call(BtrOp::AbortTransaction), 0);
            EXPECT_EQ(lignes.size(), c.lignes.size());
            lignes.clear();
            ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("A", 8)), 0);
            EXPECT_EQ(insertion ? a.insert(Avec("B", "ZZZZ")) : a.update(Avec("B", "ZZZZ")), c.statut);
            ASSERT_EQ(lignes.size(), 1u);
            EXPECT_NE(lignes[0].find(c.lignes[0].substr(0, c.lignes[0].find(',')) + ", made again"), std::string::npos)
                << lignes[0];
            EXPECT_EQ(AutreConnexion(path).texte("PRAGMA integrity_check"), "ok");
        }
    SetBtrRapport({});
}

// A unique key index made again inside a transaction, where the write that needs it stands: said
// "made again" once the transaction commits; when a full disk undoes the transaction, never said, and
// the index is counted again.
TEST_F(RecordManagerTest, AKeyIndexMadeAgainInsideATransactionIsSaidOnceItHolds) {
    const std::string cle0 = "CREATE UNIQUE INDEX key0 ON records(k0)";
    std::vector<std::string> lignes;
    SetBtrRapport([&](const QString& l) { lignes.push_back(l.toStdString()); });
    for (const bool plein : {false, true}) {
        SCOPED_TRACE(plein ? "undone by a full disk" : "committed");
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(TroisEnregistrements(a));
        {
            AutreConnexion autre(path);
            ASSERT_NO_FATAL_FAILURE(autre.ecrireHorsIndex("key0", cle0, "B", nullptr));
        }
        ASSERT_EQ(a.call(BtrOp::BeginTransaction), 0);
        ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C", 8)), 0);  // the file joins it
        BtrRevoirIndexPlage();
        lignes.clear();
        EXPECT_EQ(a.insert(Avec("B", "ZZZZ")), 0);
        if (plein)
            BtrFautesDisque([](const char* f, char quoi, int64_t) {
                return quoi == 'w' && std::string(f).ends_with("-wal") ? ENOSPC : 0;
            });
        EXPECT_EQ(a.call(BtrOp::EndTransaction), plein ? BtrStat::DiskFull : 0);
        BtrFautesDisque({});
        const std::string tout = Joindre(lignes);
        EXPECT_NE(tout.find("index key0 held 3 entries for 2 records, the records scanned"), std::string::npos) << tout;
        EXPECT_EQ(tout.find("made again") != std::string::npos, !plein) << tout;
        EXPECT_EQ(Walk(a, 0), plein ? (Codes{"A", "C"}) : (Codes{"A", "B", "C"}));
        EXPECT_EQ(AutreConnexion(path).texte("PRAGMA integrity_check"), "ok");
    }
    SetBtrRapport({});
}

// A unique key index holding the entry of a deleted record, that the disk has no room to make again:
// the write of that code is refused as the full disk it met (18), never as a duplicate, and nothing
// calls the index one that cannot be made; once there is room, the same write makes it again and goes
// in.
TEST_F(RecordManagerTest, AnIndexTheDiskHasNoRoomToMakeAgainIsAFullDisk) {
    ASSERT_NO_FATAL_FAILURE(TroisEnregistrements(a));
    {
        AutreConnexion autre(path);
        const std::string cle0 = "CREATE UNIQUE INDEX key0 ON records(k0)";
        ASSERT_NO_FATAL_FAILURE(autre.ecrireHorsIndex("key0", cle0, "B", nullptr));
    }
    std::vector<std::string> lignes;
    SetBtrRapport([&](const QString& l) { lignes.push_back(l.toStdString()); });
    BtrFautesDisque(
        [](const char* f, char quoi, int64_t) { return quoi == 'w' && std::string(f).ends_with("-wal") ? ENOSPC : 0; });
    BtrRevoirIndexPlage();
    EXPECT_EQ(a.insert(Avec("B", "ZZZZ")), BtrStat::DiskFull);
    EXPECT_EQ(a.insert(Avec("B", "ZZZZ")), BtrStat::DiskFull);
    BtrFautesDisque({});
    const std::string tout = Joindre(lignes);
    EXPECT_NE(tout.find("index key0 held 3 entries for 2 records, not made again: the disk is full (status 18)"),
              std::string::npos)
        << tout;
    EXPECT_EQ(tout.find("cannot be made again"), std::string::npos) << tout;
    lignes.clear();
    EXPECT_EQ(a.insert(Avec("B", "ZZZZ")), 0);
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_NE(lignes[0].find("index key0 held 3 entries for 2 records, made again"), std::string::npos) << lignes[0];
    EXPECT_EQ(Walk(a, 0), (Codes{"A", "B", "C"}));
    SetBtrRapport({});
}

// Ten thousand more records, so that making an index again writes more than a few pages.
void DixMille(Btr& b) {
    ASSERT_EQ(b.call(BtrOp::BeginTransaction), 0);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(b.insert(Avec("R" + std::to_string(10000 + i), "RRRR")), 0);
    ASSERT_EQ(b.call(BtrOp::EndTransaction), 0);
}

// Inside a transaction, the unique key index holding a deleted record's entry, which the write of that
// code needs made again and which the disk has no room to make (its savepoint's journal refused):
// SQLite keeps the transaction, the write is refused as a full disk, and so is the transaction: a write
// that fits after it is refused too, the end answers 18, and neither write is in the file.
TEST_F(RecordManagerTest, AWriteRefusedForWantOfRoomFailsTheTransactionSQLiteKeeps) {
    ASSERT_NO_FATAL_FAILURE(TroisEnregistrements(a));
    ASSERT_NO_FATAL_FAILURE(DixMille(a));
    {
        AutreConnexion autre(path);
        const std::string cle0 = "CREATE UNIQUE INDEX key0 ON records(k0)";
        ASSERT_NO_FATAL_FAILURE(autre.ecrireHorsIndex("key0", cle0, "B", nullptr));
    }
    ASSERT_EQ(a.call(BtrOp::BeginTransaction), 0);
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("C", 8)), 0);  // the file joins it
    BtrRevoirIndexPlage();
    bool vu = false;
    BtrFautesDisque([&](const char* f, char quoi, int64_t) {
        if (quoi != 'w' || *f) return 0;  // a file without a name: the savepoint's journal
        vu = true;
        return ENOSPC;
    });
    EXPECT_EQ(a.insert(Avec("B", "ZZZZ")), BtrStat::DiskFull);
    EXPECT_TRUE(vu);
    BtrFautesDisque({});
    EXPECT_EQ(a.insert(Avec("D", "DDDD")), BtrStat::DiskFull);
    EXPECT_EQ(a.call(BtrOp::EndTransaction), BtrStat::DiskFull);
    EXPECT_EQ(a.call(BtrOp::GetEqual, 0, Pad("B", 8)), BtrStat::KeyNotFound);
    EXPECT_EQ(a.call(BtrOp::GetEqual, 0, Pad("D", 8)), BtrStat::KeyNotFound);
}

// An index that lost a record's entry, which an update of that record needs made again, on a disk with
// 64 KiB free (the log refused past them), less than the index takes: the update is refused as a full
// disk (18), the line says so, and nothing calls the index one that cannot be made; with room, the same
// update makes it again and goes through.
TEST_F(RecordManagerTest, AnIndexThatLostARecordTheDiskHasNoRoomToMakeAgainIsAFullDisk) {
    ASSERT_NO_FATAL_FAILURE(TroisEnregistrements(a));
    ASSERT_NO_FATAL_FAILURE(DixMille(a));
    {
        AutreConnexion autre(path);
        ASSERT_NO_FATAL_FAILURE(
            autre.perdre("key1", "CREATE INDEX key1 ON records(k1, s1)", "substr(data, 1, 1) = x'42'"));
    }
    std::vector<std::string> lignes;
    SetBtrRapport([&](const QString& l) { lignes.push_back(l.toStdString()); });
    int64_t debut = -1;
    BtrFautesDisque([&](const char* f, char quoi, int64_t position) {
        if (quoi != 'w' || !std::string(f).ends_with("-wal")) return 0;
        if (debut < 0) debut = position;
        return position >= debut + (64 << 10) ? ENOSPC : 0;
    });
    // The name is key 1's: its index is written too.
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("B", 8)), 0);
    EXPECT_EQ(a.update(Rec("B", "autre nom", "", "ZZZZ")), BtrStat::DiskFull);
    BtrFautesDisque({});
    const std::string tout = Joindre(lignes);
    EXPECT_NE(tout.find("index key1 lost the entry of a record, not made again: the disk is full (status 18)"),
              std::string::npos)
        << tout;
    EXPECT_EQ(tout.find("cannot be made again"), std::string::npos) << tout;
    lignes.clear();
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("B", 8)), 0);
    EXPECT_EQ(a.update(Rec("B", "autre nom", "", "ZZZZ")), 0);
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_NE(lignes[0].find("index key1 lost the entry of a record, made again"), std::string::npos) << lignes[0];
    EXPECT_EQ(Trouves(a, {"ZZZZ"}), Codes{"B"});
    SetBtrRapport({});
}

// A unique key index that cannot be made again, two records holding one code since it lost them: said
// once, left as it is (no write refused for it, nothing dropped); every call goes on, its reads by a
// scan of the records.
TEST_F(RecordManagerTest, AUniqueKeyIndexThatCannotBeMadeAgainIsSaidOnceAndLeft) {
    ASSERT_NO_FATAL_FAILURE(TroisEnregistrements(a));
    BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
    std::string schema;
    {
        AutreConnexion autre(path);
        // B written a second time under its code while the index was blind to both.
        ASSERT_NO_FATAL_FAILURE(autre.perdre(
            "key0", "CREATE UNIQUE INDEX key0 ON records(k0)", "substr(data, 1, 1) = x'42'",
            "INSERT INTO records(ver, data, k0, k1, s1, k2, s2) SELECT ver, data, k0, k1, s1 + 1, k2, s2 + 1 FROM "
            "records WHERE substr(data, 1, 1) = x'42'"));
        schema = autre.texte("SELECT name || sql FROM sqlite_master ORDER BY name");
    }
    std::vector<std::string> lignes;
    SetBtrRapport([&](const QString& l) { lignes.push_back(l.toStdString()); });
    Btr b;
    ASSERT_EQ(b.open(path), 0);
    for (int serie = 0; serie < 2; ++serie) {
        SCOPED_TRACE(serie);
        BtrRevoirIndexPlage();
        ASSERT_EQ(b.call(BtrOp::GetEqual, 0, Pad("B", 8)), 0);
        EXPECT_EQ(b.code(), "B");
        EXPECT_EQ(Walk(b, 0), serie ? (Codes{"A", "B", "B", "C", "D"}) : (Codes{"A", "B", "B", "C"}));
        ASSERT_EQ(b.call(BtrOp::GetEqual, 0, Pad("A", 8)), 0);
        EXPECT_EQ(b.update(Avec("A", "ZZZZ")), 0);
        EXPECT_EQ(b.insert(Avec(serie ? "E" : "D", "DDDD")), 0);
        EXPECT_EQ(b.insert(Avec("C", "DDDD")), BtrStat::DuplicateKey);
        // A third record of the code the index lost is refused too, inside a transaction as outside.
        EXPECT_EQ(b.insert(Avec("B", "DDDD")), BtrStat::DuplicateKey);
        ASSERT_EQ(b.call(BtrOp::BeginTransaction), 0);
        EXPECT_EQ(b.insert(Avec("B", "DDDD")), BtrStat::DuplicateKey);
        ASSERT_EQ(b.call(BtrOp::GetEqual, 0, Pad("A", 8)), 0);
        EXPECT_EQ(b.update(Avec("B", "DDDD")), BtrStat::DuplicateKey);
        ASSERT_EQ(b.call(BtrOp::EndTransaction), 0);
        EXPECT_EQ(Trouves(b, {"ZZZZ"}), Codes{"A"});
    }
    b.call(BtrOp::Close);
    SetBtrRapport({});
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_NE(lignes[0].find("index key0 held 2 entries for 4 records, it cannot be made again, the records scanned"),
              std::string::npos)
        << lignes[0];
    AutreConnexion autre(path);
    EXPECT_EQ(autre.texte("SELECT name || sql FROM sqlite_master ORDER BY name"), schema);
    EXPECT_EQ(autre.compter("SELECT count(*) FROM records INDEXED BY key0 WHERE k0 = CAST('B       ' AS BLOB)"), 0);
    EXPECT_EQ(autre.compter("SELECT count(*) FROM records NOT INDEXED WHERE k0 = CAST('B       ' AS BLOB)"), 2);
}

// Records A to H by name (key 1, with duplicates): A n1, B C D n2, E n3, F n4, G H n5.
void ParNom(Btr& b) {
    const std::pair<const char*, const char*> recs[] = {{"A", "n1"}, {"B", "n2"}, {"C", "n2"}, {"D", "n2"},
                                                        {"E", "n3"}, {"F", "n4"}, {"G", "n5"}, {"H", "n5"}};
    for (const auto& [code, nom] : recs) ASSERT_EQ(b.insert(Rec(code, nom)), 0);
}

// The codes a walk by names meets forward, then back ("<"); ecrire runs after each step forward,
// given the code it met.
Codes ParcoursParNom(Btr& b, const std::function<void(const std::string&)>& ecrire) {
    Codes vus;
    int16_t st = b.call(BtrOp::GetFirst, 1);
    for (; st == 0 && vus.size() < 20; st = b.call(BtrOp::GetNext, 1)) {
        vus.push_back(b.code());
        ecrire(b.code());
    }
    EXPECT_EQ(st, BtrStat::EndOfFile);
    for (st = b.call(BtrOp::GetLast, 1); st == 0 && vus.size() < 40; st = b.call(BtrOp::GetPrevious, 1))
        vus.push_back("<" + b.code());
    EXPECT_EQ(st, BtrStat::EndOfFile);
    return vus;
}

// A walk by a key read around (its index not whole) steps through the records in the key's order,
// taken once: it meets what is written meanwhile as a walk through the index does, this
// connection's writes inside a transaction that holds the file, another program's commits between
// two steps of an open that only reads.
TEST_F(RecordManagerTest, AWalkByAKeyReadAroundMeetsWhatIsWrittenMeanwhile) {
    const std::string cle1 = "CREATE INDEX key1 ON records(k1, s1)";
    std::vector<std::string> lignes;
    SetBtrRapport([&](const QString& l) { lignes.push_back(l.toStdString()); });
    {
        SCOPED_TRACE("this connection's writes");
        ASSERT_NO_FATAL_FAILURE(ParNom(a));
        Btr w;
        ASSERT_EQ(w.open(path), 0);
        const auto sur = [&](const char* code) { EXPECT_EQ(w.call(BtrOp::GetEqual, 0, Pad(code, 8)), 0); };
        const auto ecrire = [&](const std::string& ici) {
            if (ici == "B") {  // moved ahead
                sur("B");
                EXPECT_EQ(w.update(Rec("B", "n4")), 0);
            } else if (ici == "C") {  // one ahead, one behind
                EXPECT_EQ(w.insert(Rec("I", "n2")), 0);
                sur("A");
                EXPECT_EQ(w.call(BtrOp::Delete), 0);
            } else if (ici == "D") {  // the record the walk stands on
                sur("D");
                EXPECT_EQ(w.call(BtrOp::Delete), 0);
            } else if (ici == "I") {  // behind
                EXPECT_EQ(w.insert(Rec("J", "n1")), 0);
                sur("G");
                EXPECT_EQ(w.update(Rec("G", "n0")), 0);
            }
        };
        const Codes attendus{"A",  "B",  "C",  "D",  "I",  "E",  "F",  "B", "H",
                             "<H", "<B", "<F", "<E", "<I", "<C", "<J", "<G"};
        // Through the index, then undone.
        ASSERT_EQ(a.call(BtrOp::BeginTransaction), 0);
        EXPECT_EQ(ParcoursParNom(a, ecrire), attendus);
        ASSERT_EQ(a.call(BtrOp::AbortTransaction), 0);
        // The index lost E's entry and is found so while the transaction holds the file.
        ASSERT_NO_FATAL_FAILURE(AutreConnexion(path).perdre("key1", cle1, "substr(data, 1, 1) = x'45'"));
        lignes.clear();
        ASSERT_EQ(a.call(BtrOp::BeginTransaction), 0);
        ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("A", 8)), 0);
        BtrRevoirIndexPlage();
        EXPECT_EQ(ParcoursParNom(a, ecrire), attendus);
        ASSERT_EQ(a.call(BtrOp::EndTransaction), 0);
        ASSERT_EQ(lignes.size(), 1u);
        EXPECT_NE(lignes[0].find("index key1 held 7 entries for 8 records, the records scanned"), std::string::npos)
            << lignes[0];
    }
    {
        SCOPED_TRACE("another program's commits");
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(ParNom(a));
        BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
        AutreConnexion autre(path);
        ASSERT_NO_FATAL_FAILURE(autre.perdre("key1", cle1, "substr(data, 1, 1) = x'45'"));
        const auto code = [](const char* c) { return std::string("CAST('") + Pad(c, 8) + "' AS BLOB)"; };
        const auto ecrire = [&](const std::string& ici) {
            if (ici == "C") {  // I, a copy of C, at the end of n2
                EXPECT_EQ(autre.exec("INSERT INTO records(ver, data, k0, k1, s1, k2, s2) SELECT 1, CAST(x'49' || "
                                     "substr(data, 2) AS BLOB), CAST(x'49' || substr(k0, 2) AS BLOB), k1, (SELECT "
                                     "max(s1) FROM records) + 1, CAST(substr(k2, 1, 2) || 'I' || substr(k2, 4) AS "
                                     "BLOB), (SELECT max(s2) FROM records) + 1 FROM records WHERE k0 = " +
                                     code("C")),
                          SQLITE_OK);
            }
            if (ici == "D") {  // B moved to the end of n4
                EXPECT_EQ(autre.exec("UPDATE records SET ver = ver + 1, data = CAST(substr(data, 1, 8) || (SELECT "
                                     "substr(data, 9, 10) FROM records WHERE k0 = " +
                                     code("F") +
                                     ") || substr(data, 19) AS BLOB), k1 = (SELECT k1 FROM records "
                                     "WHERE k0 = " +
                                     code("F") + "), s1 = (SELECT max(s1) FROM records) + 1 WHERE k0 = " + code("B")),
                          SQLITE_OK);
            }
        };
        lignes.clear();
        Btr r;
        ASSERT_EQ(r.open(path, BtrOpenMode::ReadOnly), 0);
        EXPECT_EQ(ParcoursParNom(r, ecrire), (Codes{"A", "B", "C", "D", "I", "E", "F", "B", "G", "H", "<H", "<G", "<B",
                                                    "<F", "<E", "<I", "<D", "<C", "<A"}));
        ASSERT_EQ(lignes.size(), 1u);
        EXPECT_NE(lignes[0].find("index key1 held 7 entries for 8 records, the records scanned"), std::string::npos)
            << lignes[0];
    }
    SetBtrRapport({});
}

// A record whose bytes SQLite holds as text (a hand edit with ||) is found like any other, read and
// written as it is stored.
TEST_F(RecordManagerTest, ARecordHeldAsTextIsFoundByTheLookUp) {
    ASSERT_EQ(a.insert(Avec("A", "AAAA")), 0);
    ASSERT_EQ(a.insert(Avec("B", "BBBB")), 0);
    EXPECT_EQ(Trouves(a, {"ZZZZ"}), Codes{});  // the index made
    {
        AutreConnexion autre(path);
        ASSERT_EQ(autre.exec("UPDATE records SET ver = ver + 1, data = substr(data, 1, 20) || 'ZZZZ' || "
                             "substr(data, 25) WHERE k0 = CAST('B       ' AS BLOB)"),
                  SQLITE_OK);
    }
    ASSERT_EQ(AutreConnexion(path).compter("SELECT count(*) FROM records WHERE typeof(data) = 'text'"), 1);
    for (const int16_t mode : {int16_t(BtrOpenMode::Normal), int16_t(BtrOpenMode::ReadOnly)}) {
        SCOPED_TRACE(mode);
        Btr b;
        ASSERT_EQ(b.open(path, mode), 0);
        EXPECT_EQ(Trouves(b, {"ZZZZ", "AAAA"}), (Codes{"A", "B"}));
        ASSERT_EQ(b.call(BtrOp::GetEqual, 0, Pad("B", 8)), 0);
        EXPECT_EQ(b.data, Avec("B", "ZZZZ"));
        b.call(BtrOp::Close);
    }
    // Written again through the record manager: as bytes, and still found.
    ASSERT_EQ(a.call(BtrOp::GetEqual, 0, Pad("B", 8)), 0);
    ASSERT_EQ(a.update(Avec("B", "YYYY")), 0);
    EXPECT_EQ(Trouves(a, {"YYYY", "ZZZZ"}), Codes{"B"});
    EXPECT_EQ(AutreConnexion(path).compter("SELECT count(*) FROM records WHERE typeof(data) = 'text'"), 0);
}

}  // namespace
