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
// The index's tree is not trusted: every record it names is checked against its own bytes before it
// is handed out. A tree found naming a record that does not hold the value (stale, forged) is
// answered by a scan of the records, once, and made again by an open that may write (one line).
// A tree that lost entries (a lost page write) would find fewer records, and the import would take
// a record it missed for a new one: before its first use on a connection, and again in each series
// of look-ups (BtrRevoirIndexPlage), its entries are counted against the records, in one snapshot.
// One short of them (or holding more) is made again by an open that may write, or not used by one
// that only reads (one line). The count walks the index's and the table's pages, not the records'
// overflow: a fraction of what one look-up per record costs.
//
// A record an index of this manager's lost cannot be updated or deleted: SQLite finds no entry to
// take out and calls the file damaged. IndexSansEntree names, for the record of the refused write,
// every index this manager made (its keys', its ranges') that holds no entry for it; the write's
// retry makes them again (ReparerApresEchec).
#include "platform/record_manager_internal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace rm {

namespace {

// The series of look-ups: each index is counted again in a new one.
uint64_t g_serie = 1;

uint32_t ClePlage(uint16_t position, uint16_t longueur) { return uint32_t(position) << 16 | longueur; }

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

// The index's entries and the records, counted in one snapshot; the SQLite code when the count
// failed.
int Compter(File& f, const std::string& nom, int64_t* entrees, int64_t* enregistrements) {
    int rc;
    sqlite3_stmt* s = Prepare(
        f.db,
        "SELECT (SELECT count(*) FROM records INDEXED BY " + nom + "), (SELECT count(*) FROM records NOT INDEXED)",
        &rc);
    if (!s) return rc;
    rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        *entrees = sqlite3_column_int64(s, 0);
        *enregistrements = sqlite3_column_int64(s, 1);
        rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    return rc;
}

// Whether the range's index is there, whole as far as its count tells; when it is not (or its tree
// is known false: refaire) and the open may write, it is made, what holds its name dropped first.
bool IndexPret(File& f, const Pos& p, uint16_t position, uint16_t longueur, bool refaire = false) {
    const std::string nom = NomIndex(position, longueur);
    const uint32_t plage = ClePlage(position, longueur);
    std::vector<Objet> objets;
    if (!ObjetsDuNom(f, nom, objets)) return false;
    QString court;  // why the index found is not whole
    if (!refaire && objets.size() == 1 && objets[0].table == "records" &&
        ((objets[0].type == "index" && EstIndexDePlage(objets[0].nom, objets[0].sql)) ||
         IndexUtilisable(f, objets[0], position, longueur))) {
        StatementsPlage::Compte& compte = f.plage.comptees[plage];
        if (compte.serie != g_serie) {
            int64_t entrees = 0, enregistrements = 0;
            const int rc = Compter(f, nom, &entrees, &enregistrements);
            if (Occupe(rc)) return false;
            compte.serie = g_serie;
            compte.court = rc != SQLITE_OK ? QStringLiteral("could not be counted (") +
                                                 QString::fromUtf8(sqlite3_errstr(rc)) + QStringLiteral(")")
                           : entrees != enregistrements
                               ? QStringLiteral("held %1 entries for %2 records").arg(entrees).arg(enregistrements)
                               : QString();
        }
        if (compte.court.isEmpty()) return true;
        court = compte.court;
    }
    const auto dire = [&](bool refait) {
        if (court.isEmpty() || (!refait && !f.plage.courtesSignalees.insert(plage).second)) return;
        Rapporter(QStringLiteral("Records of ") + NomFichier(f) + QStringLiteral(": index ") +
                  QString::fromStdString(nom) + QStringLiteral(" ") + court +
                  (refait ? QStringLiteral(", made again") : QStringLiteral(", the records scanned")));
    };
    if (p.readOnly || f.readOnly || f.immutable || reg().txn) {
        dire(false);
        return false;
    }
    const uint64_t cle = (uint64_t(f.id) << 32) | (uint64_t(position) << 16) | longueur;
    const auto maintenant = std::chrono::steady_clock::now();
    if (const auto it = echecs().find(cle); it != echecs().end() && maintenant - it->second < kAttenteApresEchec) {
        dire(false);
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
        dire(false);
        return false;
    }
    echecs().erase(cle);
    // Made from the records just now: whole.
    f.plage.comptees[plage] = {g_serie, QString()};
    dire(true);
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

}  // namespace

bool EstIndexDePlage(const std::string& nom, const std::string& sql) {
    uint16_t position = 0, longueur = 0;
    return PlageDuNom(nom, &position, &longueur) && sql == SqlIndex(position, longueur);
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
    // This manager's indexes as the schema holds them, each with what it keeps of a record.
    struct Index {
        std::string nom, sql;
        std::vector<std::string> colonnes;
    };
    std::vector<Index> miens;
    const std::vector<ObjetSchema> schema = ObjetsDuSchema(f.def);
    s = Prepare(f.db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'records'", &rc);
    if (!s) return sans;
    while (sqlite3_step(s) == SQLITE_ROW) {
        const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        const auto* q = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        if (!n || !q) continue;  // part of its table: SQLite's own
        const std::string nom = n, sql = q;
        uint16_t position = 0, longueur = 0;
        if (EstIndexDePlage(nom, sql) && PlageDuNom(nom, &position, &longueur)) {
            miens.push_back({nom, sql, {Expression(position, longueur)}});
            continue;
        }
        for (size_t i = 0; i < f.def.keys.size(); ++i) {
            const bool sien = std::any_of(schema.begin(), schema.end(), [&](const ObjetSchema& o) {
                return o.type == "index" && o.nom == nom && o.sql == sql && nom == "key" + N(i);
            });
            if (!sien) continue;
            std::vector<std::string> colonnes{"k" + N(i)};
            if (f.def.keys[i].duplicates) colonnes.push_back("s" + N(i));
            miens.push_back({nom, sql, colonnes});
        }
    }
    sqlite3_finalize(s);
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

void BtrRevoirIndexPlage() { ++g_serie; }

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
