// The carrying over of the texts' store from its previous form (keyed by id and position, whose
// large texts made their neighbours' seeks read them) into the present one (keyed by one integer).
//
// It is done by the first call that may write outside a transaction, in one transaction of its own:
// the old table renamed under a name no object of the file holds (whatever its type or letter case),
// the new one made and filled, the old dropped. The look comes before the lock: under it, a store no
// longer in its previous form (another program carried it over meanwhile) is looked at again, never
// carried over twice. A carrying over that fails (a full disk, an I/O error, a file quick_check finds
// damaged) leaves the previous form exactly as it was and costs no text: one line names the cause,
// the connection reads and writes the texts in that form (a record's write drops the texts it makes
// stale there too), and only the next connection that may write tries again: each try may copy the
// whole store. An open that only reads reads the previous form as it is. While the carrying over runs
// it holds the file's write lock: another program's write waits its busy time, then fails as locked;
// its reads go on.
#include "platform/record_manager_internal.h"

#include <unordered_set>

namespace rm {

namespace {

// A name no object of the file has, whatever its type and letter case: base, or base_2, base_3...
// The schema is finite, so one is found; empty when the schema could not be read (*rc).
std::string NomLibre(File& f, const std::string& base, int* rc) {
    sqlite3_stmt* s = Prepare(f.db, "SELECT name FROM sqlite_master", rc);
    if (!s) return {};
    std::unordered_set<std::string> pris;
    while ((*rc = sqlite3_step(s)) == SQLITE_ROW)
        if (const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) pris.insert(Minuscules(n));
    sqlite3_finalize(s);
    if (*rc != SQLITE_DONE) return {};
    *rc = SQLITE_OK;
    std::string nom = base;
    for (uint64_t i = 2; pris.count(nom); ++i) nom = base + "_" + std::to_string(i);
    return nom;
}

// The previous form carried into the present one, its texts kept, in one transaction of its own (a
// process killed meanwhile leaves it as it was; inside the caller's transaction, a full disk would
// undo the caller's other writes with it). Rows that cannot be a text under any record (a key that
// is not a record's id and a position inside 65535 bytes) are left out, counted in *laisses.
// SQLITE_OK, or SQLite's code and words for the step that failed, everything undone.
int Reporter(File& f, int64_t* laisses, QString* pourquoi, bool* change) {
    int rc = SQLITE_OK;
    const auto echec = [&](int code) {
        rc = code;
        *pourquoi = QString::fromUtf8(sqlite3_errmsg(f.db));
    };
    const auto pas = [&](const std::string& sql) {
        if (rc == SQLITE_OK)
            if (const int code = Exec(f.db, sql.c_str()); code != SQLITE_OK) echec(code);
    };
    EnApart t(f);
    if (t.debut() != BtrStat::Ok) {
        *pourquoi = QString::fromStdString(t.mots());
        return t.echec();
    }
    // The look was made before the lock: another connection may have carried the store over, or
    // changed it, since. Then nothing is done, and the store is looked at again.
    sqlite3_stmt* forme = Prepare(f.db,
                                  "SELECT count(*) FROM sqlite_master WHERE name = 'kr_annexe' COLLATE NOCASE AND "
                                  "type = 'table' AND sql = ?1",
                                  &rc);
    if (forme) {
        sqlite3_bind_text(forme, 1, kAnnexeAncienneTableSql, -1, SQLITE_STATIC);
        rc = sqlite3_step(forme);
        *change = rc == SQLITE_ROW && sqlite3_column_int(forme, 0) != 1;
        rc = rc == SQLITE_ROW ? SQLITE_OK : rc;
        sqlite3_finalize(forme);
    }
    if (rc != SQLITE_OK) echec(rc);
    if (*change) return SQLITE_OK;
    // Renamed as an older SQLite would (the schema's other objects left as they are, whatever
    // they hold), under a name nothing holds; the new table is made under its own name, with the
    // text this build checks.
    const std::string ancien = rc == SQLITE_OK ? NomLibre(f, "kr_annexe_ancien", &rc) : std::string();
    if (rc != SQLITE_OK) echec(rc);
    if (rc == SQLITE_OK) {
        Exec(f.db, "PRAGMA legacy_alter_table=ON");
        pas("ALTER TABLE kr_annexe RENAME TO \"" + ancien + "\"");
        Exec(f.db, "PRAGMA legacy_alter_table=OFF");
    }
    pas(kAnnexeTableSql);
    pas("INSERT INTO kr_annexe(cle, longueur, texte) SELECT id * 65536 + position, longueur, texte FROM \"" + ancien +
        "\" WHERE typeof(id) = 'integer' AND typeof(position) = 'integer' AND id >= 1 AND id < " +
        std::to_string(kAnnexeIdMax) + " AND position >= 0 AND position < 65536 AND longueur IS NOT NULL AND " +
        "texte IS NOT NULL");
    if (rc == SQLITE_OK) {
        *laisses = -sqlite3_changes64(f.db);
        int code;
        sqlite3_stmt* n = Prepare(f.db, "SELECT count(*) FROM \"" + ancien + "\"", &code);
        if (n && (code = sqlite3_step(n)) == SQLITE_ROW) {
            *laisses += sqlite3_column_int64(n, 0);
            code = SQLITE_OK;
        }
        if (code != SQLITE_OK) echec(code);
        sqlite3_finalize(n);
    }
    pas(SqlSupprimer("table", ancien));
    if (rc != SQLITE_OK) return rc;
    if (t.valider() != BtrStat::Ok) {
        *pourquoi = QString::fromStdString(t.mots());
        return t.echec();
    }
    return SQLITE_OK;
}

}  // namespace

// The carrying over can be tried now: the store in its previous form, not given up by this
// connection, and no transaction open (Reporter).
bool PeutReporter(const File& f) {
    return f.magasin == kMagasinPresent && f.magasinAncien && !f.reportLaisse && sqlite3_get_autocommit(f.db);
}

int16_t ReporterMagasin(File& f, int sain, QString pourquoi, bool* fait) {
    const QString fichier = QStringLiteral("Texts kept beside the records of ") + NomFichier(f);
    int64_t laisses = 0;
    bool change = false;
    const int rc = sain == SQLITE_OK ? Reporter(f, &laisses, &pourquoi, &change) : sain;
    if (Occupe(rc)) return StatusOf(rc);
    if (change) return kARevoir;
    if (rc != SQLITE_OK) {
        f.reportLaisse = true;
        Rapporter(fichier + QStringLiteral(": store left in its previous form (") + pourquoi +
                  QStringLiteral("), its texts kept; carried over by the next open that may write"));
        return BtrStat::Ok;
    }
    f.magasinAncien = false;
    if (fait) *fait = true;
    if (laisses > 0)
        Rapporter(fichier + QStringLiteral(": ") + QString::number(laisses) +
                  (laisses == 1 ? QStringLiteral(" row that cannot be a text")
                                : QStringLiteral(" rows that cannot be texts")) +
                  QStringLiteral(" left out as the store took its new form"));
    return BtrStat::Ok;
}

}  // namespace rm
