// The records that hold given bytes in a range, found through an index of that range kept in the
// file. SQLite keeps the index current inside every commit, whichever program makes it, so a
// look-up costs the same however the file changed since the last one and never misses what
// another program wrote.
//
// The index is one object of this manager's own on the records, for the range of L bytes from
// byte P (from 0; both in decimal, P+1 worked out):
//     CREATE INDEX kr_plage_P_L ON records(substr(CAST(data AS BLOB), P+1, L))
// The bytes as bytes: a record SQLite holds as text (a hand edit) is found like any other. It is
// made at the first look-up of the range on an open that may write, outside any transaction of
// this process; an open that only reads never makes, mends or drops it. Any other object of that
// name, in any letter case (a table, a view, a trigger, an older build's index of the range's bytes
// as stored), is dropped in the same transaction that makes it; an index SQLite can use for the
// look-up as it is (the same expression spelt otherwise by another build) is used and left alone.
// The look-up goes through the index only by name (INDEXED BY). Where it cannot be had, the
// records are scanned: slower, same answer.
//
// The index's tree is not trusted for what it names: every record it names is checked against its
// own bytes before it is handed out. A tree found naming a record that does not hold the value (a
// forged entry, or a stale one met by a look-up of the value it still holds) is answered by a scan
// of the records, once, and made again by an open that may write (one line). What a tree does not
// name, no look-up sees: a look-up that misses is never caught by the look-up.
//
// Counts. A tree that lost entries (a lost page write) would find fewer records, and the import
// would take a record it missed for a new one; a key index that lost one answers 4 for a record
// that is there and lets a second record take its unique key (a delete of either then takes out the
// other's entry). So every index this manager made in the file (its keys' and its ranges', exactly
// as it makes them) is counted against the records, all in one statement and one snapshot, before a
// call first trusts them on a connection (CompterIndex: the first record operation or look-up), and
// again in each series (BtrRevoirIndexPlage, once a run); a range's index made or found spelt
// otherwise since is counted alone. One short of the records (or holding more) is made again by an
// open that may write, before the file joins a transaction of this process (a key index in a file
// SQLite finds sound), one line: a load or any writer that opens its own transaction meets its
// files' indexes whole. Otherwise its reads scan the records, one line: an open that only reads
// never makes, mends or drops anything. A unique key index that cannot be made again (two records
// came to hold one key) is said once and left as it is: every call goes on, its reads scanning,
// tried again once a series. A count walks each index's entries and the table's pages, not the
// records' overflow: a fraction of what one look-up per record costs.
//
// A unique key index read around (found not whole where it cannot be made again: a transaction
// already holds the file, or two records hold one code) vouches for no write: a write of its key
// looks the code up among the records and is refused (5) when another holds it; one SQLite refuses
// for an entry no record holds is tried again once the index is made again where it stands, inside
// the transaction (undone with it: the index is then counted again). A walk by a key read around
// steps through the records in the key's order, taken once (record_manager_reads.cpp).
//
// Left as it stands: an entry stale in the right number (a record's entry under the bytes it held
// before, none under those it holds: a write the file lost under a later one) keeps every count. A
// look-up or a key's read of what the record holds now misses it, and nothing here finds that;
// SQLite's integrity_check does.
//
// A record an index of this manager's lost cannot be updated or deleted: SQLite finds no entry to
// take out and calls the file damaged. IndexSansEntree names, for the record of the refused write,
// every index this manager made (its keys', its ranges') that holds no entry for it; the write's
// retry makes them again (ReparerApresEchec). Between two counts that is all that catches a loss.
#include "platform/record_manager_internal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace rm {

uint64_t g_serieIndex = 1;

namespace {

std::string NomIndex(uint16_t position, uint16_t longueur) {
    return "kr_plage_" + std::to_string(position) + "_" + std::to_string(longueur);
}

std::string Expression(uint16_t position, uint16_t longueur) {
    return "substr(CAST(data AS BLOB), " + std::to_string(position + 1) + ", " + std::to_string(longueur) + ")";
}

std::string SqlIndex(uint16_t position, uint16_t longueur) {
    return "CREATE INDEX " + NomIndex(position, longueur) + " ON records(" + Expression(position, longueur) + ")";
}

std::string SqlCherche(uint16_t position, uint16_t longueur, bool indexe, size_t valeurs) {
    std::string sql = "SELECT data, id FROM records ";
    sql += indexe ? "INDEXED BY " + NomIndex(position, longueur) : std::string("NOT INDEXED");
    sql += " WHERE " + Expression(position, longueur) + " IN (";
    for (size_t i = 0; i < valeurs; ++i) sql += (i ? ", ?" : "?") + N(i + 1);
    return sql + ") ORDER BY id";
}

// When the index of a range could not be made, by file and range: tried again a while later, not
// at every look-up (a failed build may have read the whole file).
std::unordered_map<uint64_t, std::chrono::steady_clock::time_point>& echecs() {
    static std::unordered_map<uint64_t, std::chrono::steady_clock::time_point> e;
    return e;
}
constexpr auto kAttenteApresEchec = std::chrono::seconds(1);

struct Objet {
    std::string type, nom, table, sql;
};

// Every object of the file named as the index, in any letter case; false when the schema could
// not be read.
bool ObjetsDuNom(File& f, const std::string& nom, std::vector<Objet>& objets) {
    int rc = SQLITE_OK;
    if (!f.plage.objets)
        f.plage.objets = Prepare(f.db,
                                 "SELECT type, name, lower(tbl_name), coalesce(sql, '') FROM sqlite_master "
                                 "WHERE name = ?1 COLLATE NOCASE",
                                 &rc);
    sqlite3_stmt* s = f.plage.objets;
    if (!s) return false;
    Done d{s};
    sqlite3_bind_text(s, 1, nom.data(), int(nom.size()), SQLITE_TRANSIENT);
    const auto texte = [&](int i) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        return std::string(t ? t : "");
    };
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) objets.push_back({texte(0), texte(1), texte(2), texte(3)});
    return rc == SQLITE_DONE;
}

// An index of the range's name, not as this build makes it, that SQLite can use for the look-up as
// it is: the same expression spelt otherwise, on every record (not partial), refusing no write (not
// unique).
bool IndexUtilisable(File& f, const Objet& o, uint16_t position, uint16_t longueur) {
    if (o.type != "index" || o.table != "records" || o.nom != NomIndex(position, longueur)) return false;
    int rc;
    sqlite3_stmt* s =
        Prepare(f.db, "SELECT \"unique\" OR partial FROM pragma_index_list('records') WHERE name = ?1", &rc);
    if (!s) return false;
    sqlite3_bind_text(s, 1, o.nom.data(), int(o.nom.size()), SQLITE_TRANSIENT);
    const bool simple =
        sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) == 0 && sqlite3_step(s) == SQLITE_DONE;
    sqlite3_finalize(s);
    if (!simple) return false;
    // Searched through, not walked whole (which INDEXED BY allows of any index).
    s = Prepare(f.db, "EXPLAIN QUERY PLAN " + SqlCherche(position, longueur, true, 1), &rc);
    if (!s) return false;
    bool cherche = false;
    while (sqlite3_step(s) == SQLITE_ROW) {
        const auto* d = reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
        cherche = cherche || (d && std::strncmp(d, "SEARCH ", 7) == 0);
    }
    sqlite3_finalize(s);
    return cherche;
}

// The entries of each index named and the records, counted in one snapshot; the SQLite code when
// the count failed. An index's entries are walked (WHERE 1): a bare count(*) SQLite answers from the
// narrowest index of the table, whatever INDEXED BY names.
int Compter(File& f, const std::vector<std::string>& noms, std::vector<int64_t>& entrees, int64_t* enregistrements) {
    std::string sql = "SELECT (SELECT count(*) FROM records NOT INDEXED)";
    for (const std::string& nom : noms) sql += ", (SELECT count(*) FROM records INDEXED BY " + nom + " WHERE 1)";
    int rc;
    sqlite3_stmt* s = Prepare(f.db, sql, &rc);
    if (!s) return rc;
    rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        *enregistrements = sqlite3_column_int64(s, 0);
        entrees.resize(noms.size());
        for (size_t i = 0; i < noms.size(); ++i) entrees[i] = sqlite3_column_int64(s, int(i + 1));
        rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    return rc;
}

// What the count of an index says when it is not whole (empty: whole).
QString Court(int rc, int64_t entrees, int64_t enregistrements) {
    if (rc != SQLITE_OK)
        return QStringLiteral("could not be counted (") + QString::fromUtf8(sqlite3_errstr(rc)) + QStringLiteral(")");
    if (entrees != enregistrements)
        return QStringLiteral("held %1 entries for %2 records").arg(entrees).arg(enregistrements);
    return {};
}

// Indexes counted in this series, each with what its count said; false when a lock kept the count
// from being made (tried again at the next call). Counted together; when that fails, each alone, so
// that an index SQLite cannot walk costs itself only.
bool CompterSerie(File& f, const std::vector<std::string>& noms) {
    std::vector<int64_t> entrees;
    int64_t enregistrements = 0;
    const int rc = Compter(f, noms, entrees, &enregistrements);
    if (Occupe(rc)) return false;
    std::vector<QString> courts(noms.size());
    for (size_t i = 0; i < noms.size(); ++i) {
        if (rc == SQLITE_OK) {
            courts[i] = Court(rc, entrees[i], enregistrements);
            continue;
        }
        const int seul = Compter(f, {noms[i]}, entrees, &enregistrements);
        if (Occupe(seul)) return false;
        courts[i] = Court(seul, seul == SQLITE_OK ? entrees[0] : 0, enregistrements);
    }
    for (size_t i = 0; i < noms.size(); ++i) f.plage.comptees[noms[i]] = {g_serieIndex, courts[i]};
    return true;
}

enum class Suite { Refait, Balaye, SansPlace, Impossible };

// One line for an index found not whole: made again, read around by a scan of the records (said
// once), not made again for want of room on the disk (said once until it is made: tried again
// later, the file is sound), or that cannot be made again (said once by its caller).
void DireCourt(File& f, const std::string& nom, const QString& court, Suite suite) {
    if (court.isEmpty()) return;
    if (suite == Suite::Balaye && !f.plage.courtesSignalees.insert(nom).second) return;
    if (suite == Suite::SansPlace && !f.plage.courtesSignalees.insert(nom + "\n18").second) return;
    const QString ligne =
        QStringLiteral("Records of ") + NomFichier(f) + QStringLiteral(": index ") + QString::fromStdString(nom) +
        QStringLiteral(" ") + court +
        (suite == Suite::Refait   ? QStringLiteral(", made again")
         : suite == Suite::Balaye ? QStringLiteral(", the records scanned")
         : suite == Suite::SansPlace
             ? QStringLiteral(", not made again: the disk is full (status 18), the records scanned until "
                              "there is room")
             : QStringLiteral(", it cannot be made again, the records scanned"));
    if (suite == Suite::Refait)
        RapporterQuandTenu(f, ligne);
    else
        Rapporter(ligne);
}

// Whether the range's index is there, whole as far as its count tells; when it is not (or its tree
// is known false: refaire) and the open may write, it is made, what holds its name dropped first.
bool IndexPret(File& f, const Pos& p, uint16_t position, uint16_t longueur, bool refaire = false) {
    const std::string nom = NomIndex(position, longueur);
    std::vector<Objet> objets;
    if (!ObjetsDuNom(f, nom, objets)) return false;
    QString court;  // why the index found is not whole
    if (!refaire && objets.size() == 1 && objets[0].table == "records" &&
        ((objets[0].type == "index" && EstIndexDePlage(objets[0].nom, objets[0].sql)) ||
         IndexUtilisable(f, objets[0], position, longueur))) {
        // Counted with the file's other indexes, or alone when it was not there then or is spelt
        // otherwise.
        IndexComptes(f, p);
        const auto compte = f.plage.comptees.find(nom);
        if ((compte == f.plage.comptees.end() || compte->second.serie != g_serieIndex) && !CompterSerie(f, {nom}))
            return false;
        court = f.plage.comptees[nom].court;
        if (court.isEmpty()) return true;
    }
    if (!PeutRefaire(f, p)) {
        DireCourt(f, nom, court, Suite::Balaye);
        return false;
    }
    const uint64_t cle = (uint64_t(f.id) << 32) | (uint64_t(position) << 16) | longueur;
    const auto maintenant = std::chrono::steady_clock::now();
    if (const auto it = echecs().find(cle); it != echecs().end() && maintenant - it->second < kAttenteApresEchec) {
        DireCourt(f, nom, court, Suite::Balaye);
        return false;
    }
    std::string sql = "BEGIN IMMEDIATE;";
    for (const Objet& o : objets) sql += SqlSupprimer(o.type, o.nom);
    sql += SqlIndex(position, longueur) + ";COMMIT;";
    f.dropCursors();
    ++f.writes;
    if (Exec(f.db, sql.c_str()) != SQLITE_OK) {
        if (!sqlite3_get_autocommit(f.db)) Exec(f.db, "ROLLBACK");
        echecs()[cle] = maintenant;
        DireCourt(f, nom, court, Suite::Balaye);
        return false;
    }
    echecs().erase(cle);
    // Made from the records just now: whole.
    IndexRefait(f, nom);
    DireCourt(f, nom, court, Suite::Refait);
    return true;
}

// The range of an index's name as a look-up names it; false for any other name.
bool PlageDuNom(const std::string& nom, uint16_t* position, uint16_t* longueur) {
    unsigned p = 0, l = 0;
    int lus = 0;
    if (std::sscanf(nom.c_str(), "kr_plage_%u_%u%n", &p, &l, &lus) != 2 || size_t(lus) != nom.size() || p > 0xFFFF ||
        l == 0 || l > 0xFFFF || nom != NomIndex(uint16_t(p), uint16_t(l)))
        return false;
    *position = uint16_t(p);
    *longueur = uint16_t(l);
    return true;
}

// This manager's indexes on the records as the schema holds them, exactly as it makes them: name,
// SQL, what each keeps of a record, and its key (-1: a look-up's range). False when the schema
// could not be read.
struct Index {
    std::string nom, sql;
    std::vector<std::string> colonnes;
    int cle = -1;
};
bool IndexMiens(File& f, std::vector<Index>& miens) {
    std::vector<std::string> sqlCles;  // by key
    for (const ObjetSchema& o : ObjetsDuSchema(f.def))
        if (o.type == "index") sqlCles.push_back(o.sql);
    int rc;
    sqlite3_stmt* s =
        Prepare(f.db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'records'", &rc);
    if (!s) return false;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        const auto* q = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        if (!n || !q) continue;  // part of its table: SQLite's own
        const std::string nom = n, sql = q;
        uint16_t position = 0, longueur = 0;
        if (EstIndexDePlage(nom, sql) && PlageDuNom(nom, &position, &longueur)) {
            miens.push_back({nom, sql, {Expression(position, longueur)}});
            continue;
        }
        for (size_t i = 0; i < sqlCles.size(); ++i) {
            if (nom != "key" + N(i) || sql != sqlCles[i]) continue;
            std::vector<std::string> colonnes{"k" + N(i)};
            if (f.def.keys[i].duplicates) colonnes.push_back("s" + N(i));
            miens.push_back({nom, sql, colonnes, int(i)});
        }
    }
    sqlite3_finalize(s);
    return rc == SQLITE_DONE;
}

// The reads of a key through its index, or by a scan of the records when its index is not whole:
// their statements are prepared again.
void Balayer(File& f, size_t cle, bool oui) {
    if (f.clesBalayees[cle] == oui) return;
    f.clesBalayees[cle] = oui;
    for (sqlite3_stmt*& s : f.reads[cle]) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    for (auto& [open, c] : f.cursors)
        if (c.keyNum == int16_t(cle)) {
            sqlite3_finalize(c.stmt);
            c = Cursor{};
        }
    if (!oui && cle < f.ordres.size()) f.ordres[cle].reset();
}

// The key of an index's name as this manager makes it; -1 for any other name.
int CleDuNom(const File& f, const std::string& nom) {
    for (size_t i = 0; i < f.def.keys.size(); ++i)
        if (nom == "key" + N(i)) return int(i);
    return -1;
}

// The key indexes found not whole, made again; one line each. Each is tried once a series (two
// records that came to hold one unique key may part since); a lock leaves it to a call a while later.
void RefaireClesCourtes(File& f) {
    std::vector<std::pair<std::string, std::string>> index;
    for (const ObjetSchema& o : ObjetsDuSchema(f.def))
        if (const int cle = o.type == "index" ? CleDuNom(f, o.nom) : -1; cle >= 0 && f.clesBalayees[size_t(cle)])
            index.emplace_back(o.nom, o.sql);
    f.clesARefaire = false;
    if (index.empty()) return;
    const std::vector<int16_t> st = RefaireIndex(f, index);
    for (size_t i = 0; i < index.size(); ++i) {
        const std::string& nom = index[i].first;
        const QString court = f.plage.comptees[nom].court;
        if (st[i] == BtrStat::Ok) {
            IndexRefait(f, nom);
            DireCourt(f, nom, court, Suite::Refait);
        } else if (st[i] == BtrStat::FileLocked || st[i] == BtrStat::DiskFull) {
            // Another program writing, or no room: tried again a while later.
            f.clesOccupees = std::chrono::steady_clock::now();
            f.clesARefaire = true;
            DireCourt(f, nom, court, st[i] == BtrStat::DiskFull ? Suite::SansPlace : Suite::Balaye);
        } else if (f.plage.nonRefaits.insert(nom).second) {
            DireCourt(f, nom, court, Suite::Impossible);
        }
    }
}

}  // namespace

bool EstIndexDePlage(const std::string& nom, const std::string& sql) {
    uint16_t position = 0, longueur = 0;
    return PlageDuNom(nom, &position, &longueur) && sql == SqlIndex(position, longueur);
}

bool PeutRefaire(const File& f, const Pos& p) {
    // A transaction of this process that has not taken the file yet leaves it free: what is made
    // then is made before the file joins it, as it would be before the transaction began.
    return !p.readOnly && f.pourEcrire && !f.readOnly && !f.immutable && !f.inTxn && sqlite3_get_autocommit(f.db);
}

void IndexRefait(File& f, const std::string& nom) {
    f.refaitsEnTransaction = f.refaitsEnTransaction || !sqlite3_get_autocommit(f.db);
    f.plage.comptees[nom] = {g_serieIndex, QString()};
    f.plage.nonRefaits.erase(nom);
    f.plage.courtesSignalees.erase(nom);
    f.plage.courtesSignalees.erase(nom + "\n18");
    if (const int cle = CleDuNom(f, nom); cle >= 0) Balayer(f, size_t(cle), false);
}

void CompterIndex(File& f, const Pos& p) {
    if (f.serieComptee != g_serieIndex) {
        std::vector<Index> miens;
        if (!IndexMiens(f, miens)) return;  // looked at again at the next call
        std::vector<std::string> noms;
        for (const Index& x : miens) noms.push_back(x.nom);
        if (!CompterSerie(f, noms)) return;
        f.serieComptee = g_serieIndex;
        f.clesARefaire = false;
        for (const Index& x : miens) {
            if (x.cle < 0) continue;  // a range's: its look-up's business
            const QString& court = f.plage.comptees[x.nom].court;
            Balayer(f, size_t(x.cle), !court.isEmpty());
            if (court.isEmpty()) continue;
            // A connection that cannot write never will.
            f.clesARefaire = f.clesARefaire || (!f.readOnly && !f.immutable);
            if (!PeutRefaire(f, p) && !f.plage.nonRefaits.count(x.nom)) DireCourt(f, x.nom, court, Suite::Balaye);
        }
    }
    if (f.clesARefaire && PeutRefaire(f, p) && std::chrono::steady_clock::now() - f.clesOccupees >= kAttenteApresEchec)
        RefaireClesCourtes(f);
}

int16_t RefaireCle(File& f, size_t cle) {
    const std::string nom = "key" + N(cle);
    // One that could not be made (two records hold one code) is not tried at every write.
    if (f.readOnly || f.immutable || f.plage.nonRefaits.count(nom)) return BtrStat::DuplicateKey;
    for (const ObjetSchema& o : ObjetsDuSchema(f.def)) {
        if (o.type != "index" || o.nom != nom) continue;
        const QString court = f.plage.comptees[nom].court;
        const int16_t st = RefaireIndex(f, {{o.nom, o.sql}})[0];
        if (st == BtrStat::Ok) {
            IndexRefait(f, nom);
            DireCourt(f, nom, court, Suite::Refait);
        } else if (st == BtrStat::DiskFull) {
            DireCourt(f, nom, court, Suite::SansPlace);
        } else if (st != BtrStat::FileLocked && f.plage.nonRefaits.insert(nom).second) {
            DireCourt(f, nom, court, Suite::Impossible);
        }
        return st;
    }
    return BtrStat::DuplicateKey;
}

std::vector<std::pair<std::string, std::string>> IndexSansEntree(File& f, int64_t id) {
    std::vector<std::pair<std::string, std::string>> sans;
    if (id <= 0) return sans;
    int rc;
    sqlite3_stmt* s = Prepare(f.db, "SELECT EXISTS(SELECT 1 FROM records NOT INDEXED WHERE id = ?1)", &rc);
    if (!s) return sans;
    sqlite3_bind_int64(s, 1, id);
    const bool present = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) == 1;
    sqlite3_finalize(s);
    if (!present) return sans;
    std::vector<Index> miens;
    IndexMiens(f, miens);
    // Sought through the index by what the stored record gives it, and the record's id.
    for (const Index& x : miens) {
        std::string sql = "SELECT EXISTS(SELECT 1 FROM records INDEXED BY " + x.nom + " WHERE id = ?1";
        for (const std::string& c : x.colonnes)
            sql += " AND " + c + " = (SELECT " + c + " FROM records NOT INDEXED WHERE id = ?1)";
        s = Prepare(f.db, sql + ")", &rc);
        if (!s) continue;
        sqlite3_bind_int64(s, 1, id);
        rc = sqlite3_step(s);
        // A tree SQLite cannot walk is damaged too: whether it can be dropped is the caller's look.
        if ((rc == SQLITE_ROW && sqlite3_column_int(s, 0) == 0) || (rc != SQLITE_ROW && !Occupe(rc)))
            sans.emplace_back(x.nom, x.sql);
        sqlite3_finalize(s);
    }
    return sans;
}

}  // namespace rm

using namespace rm;

void BtrRevoirIndexPlage() { ++g_serieIndex; }

int16_t BtrForEachRecordPlage(const void* posBlock, uint16_t position, uint16_t longueur,
                              const std::vector<QByteArray>& valeurs,
                              const std::function<bool(const uint8_t* data, uint32_t length)>& visit) {
    RapportsEnAttente rapports;
    Pos p;
    File* f = LiveFile(posBlock, p);
    if (!f) return BtrStat::FileNotOpen;
    if (longueur == 0 || uint32_t(position) + longueur > f->def.recordLength) return BtrStat::DataBufferTooShort;
    for (const QByteArray& v : valeurs)
        if (v.size() != longueur) return BtrStat::DataBufferTooShort;
    if (valeurs.empty()) return BtrStat::Ok;
    const bool indexe = IndexPret(*f, p, position, longueur);
    const std::string sql = SqlCherche(position, longueur, indexe, valeurs.size());
    // Kept for the next look-up, unless a visitor's own look-up is stepping it.
    int rc = SQLITE_OK;
    sqlite3_stmt* s = f->plage.cherche;
    const bool propre = s && sqlite3_stmt_busy(s);
    if (propre || sql != f->plage.sqlCherche) {
        s = Prepare(f->db, sql, &rc);
        if (!s) return StatusOf(rc);
        if (!propre) {
            sqlite3_finalize(f->plage.cherche);
            f->plage.cherche = s;
            f->plage.sqlCherche = sql;
        }
    }
    // Each record the answer names holds one of the values in its own bytes, or is not handed out.
    std::vector<QByteArray> triees = valeurs;
    std::sort(triees.begin(), triees.end());
    bool faux = false, arrete = false;
    std::vector<int64_t> donnes;  // through the index
    const auto tient = [&](sqlite3_stmt* ligne, const uint8_t* d) {
        if (uint32_t(sqlite3_column_bytes(ligne, 0)) < uint32_t(position) + longueur) return false;
        const QByteArray plage = QByteArray::fromRawData(reinterpret_cast<const char*>(d) + position, longueur);
        return std::binary_search(triees.begin(), triees.end(), plage);
    };
    const auto lier = [&](sqlite3_stmt* t) {
        for (size_t i = 0; i < valeurs.size(); ++i)
            sqlite3_bind_blob(t, int(i + 1), valeurs[i].constData(), int(valeurs[i].size()), SQLITE_STATIC);
    };
    lier(s);
    int16_t st = VisiterEnregistrements(*f, s, 0, [&](sqlite3_stmt* ligne, const uint8_t* d, uint32_t n) {
        if (!tient(ligne, d)) {
            faux = true;
            return true;
        }
        donnes.push_back(sqlite3_column_int64(ligne, 1));
        arrete = !visit(d, n);
        return !arrete;
    });
    if (propre)
        sqlite3_finalize(s);
    else
        sqlite3_reset(s);
    if (st != BtrStat::Ok || !faux || !indexe || arrete) return st;

    // The tree named a record that does not hold the value: it is not what the records hold, and
    // may have lost the true ones. The records are scanned for what it did not give; an open that
    // may write makes it again.
    const std::string nom = NomIndex(position, longueur);
    const bool refait = IndexPret(*f, p, position, longueur, true);
    if (!std::exchange(f->plageFausseSignalee, true))
        Rapporter(QStringLiteral("Records of ") + NomFichier(*f) + QStringLiteral(": index ") +
                  QString::fromStdString(nom) + QStringLiteral(" named a record that does not hold the value") +
                  (refait ? QStringLiteral(", made again") : QStringLiteral(", the records scanned")));
    sqlite3_stmt* t = Prepare(f->db, SqlCherche(position, longueur, false, valeurs.size()), &rc);
    if (!t) return StatusOf(rc);
    lier(t);
    std::sort(donnes.begin(), donnes.end());
    st = VisiterEnregistrements(*f, t, 0, [&](sqlite3_stmt* ligne, const uint8_t* d, uint32_t n) {
        return std::binary_search(donnes.begin(), donnes.end(), sqlite3_column_int64(ligne, 1)) || !tient(ligne, d) ||
               visit(d, n);
    });
    sqlite3_finalize(t);
    return st;
}
