// The carrying over of the texts' store from its previous form (keyed by id and position, whose
// large texts made their neighbours' seeks read them) into the present one (keyed by one integer).
//
// It is done by the first call that may write outside a transaction, in one transaction of its own:
// the old table renamed under a name no object of the file holds (whatever its type or letter case),
// the new one made, the rows moved into it by batches of about a mebibyte, each batch deleted from
// the old table once copied (so the file grows by a batch, not by the store), and the emptied old
// table dropped. The look comes before the lock: under it, a store no longer in its previous form
// (another program carried it over meanwhile) is looked at again, never carried over twice. It is
// begun only when the disk has the room it takes and the file-size limit lets its files grow that
// far (PlaceSuffisante), its log's room given back once it is done or undone. A carrying over
// refused or failed (no room, a full disk, an I/O error, a file quick_check finds damaged) leaves
// the previous form exactly as it was and costs no text: one line names the cause, the texts are
// read and written in that form (a record's write drops the texts it makes stale there too), and
// this process does not try again on that file: each try may copy the whole store. A later start of
// the program tries again. An open that only reads reads the previous form as it is. While the
// carrying over runs it holds the file's write lock: another program's write waits its busy time,
// then fails as locked; its reads go on.
#include "platform/record_manager_internal.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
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

// The rows moved from the previous table (renamed ancien) into the present one by batches of about
// a mebibyte, each batch deleted from the old table once copied: the pages a batch frees take the
// next one, so the file grows by a batch at most and the log by the store's size, where a copy of
// the whole table before its drop would grow the file by the store and the log by twice as much
// (SQLite writes every page it frees over with zeros). Rows that cannot be a text under any record
// (a key that is not a record's id and a position inside 65535 bytes) are deleted with their batch,
// counted in *laisses.
constexpr int64_t kOctetsParLot = 1 << 20;
int Deplacer(File& f, const std::string& ancien, int64_t* laisses) {
    const std::string t = "\"" + ancien + "\"";
    int rc;
    sqlite3_stmt* lot = Prepare(f.db, "SELECT id, position, length(texte) FROM " + t + " ORDER BY id, position", &rc);
    sqlite3_stmt* copie =
        lot ? Prepare(
                  f.db,
                  "INSERT INTO kr_annexe(cle, longueur, texte) SELECT id * 65536 + position, longueur, texte FROM " +
                      t +
                      " WHERE (id, position) <= (?1, ?2) AND typeof(id) = 'integer' AND typeof(position) = "
                      "'integer' AND id >= 1 AND id < " +
                      std::to_string(kAnnexeIdMax) +
                      " AND position >= 0 AND position < 65536 AND longueur IS NOT NULL AND texte IS NOT NULL",
                  &rc)
            : nullptr;
    sqlite3_stmt* retrait =
        copie ? Prepare(f.db, "DELETE FROM " + t + " WHERE (id, position) <= (?1, ?2)", &rc) : nullptr;
    int64_t copies = 0, retires = 0;
    // A key with a null (a hand-edited file) compares with no bound: such rows go first.
    if (retrait) {
        rc = Exec(f.db, ("DELETE FROM " + t + " WHERE id IS NULL OR position IS NULL").c_str());
        retires = sqlite3_changes64(f.db);
    }
    while (retrait && rc == SQLITE_OK) {
        // The batch: rows up to about a mebibyte of text, at least one; its last key bounds it.
        sqlite3_value* id = nullptr;
        sqlite3_value* position = nullptr;
        int64_t octets = 0;
        const int64_t avant = retires;
        while ((rc = sqlite3_step(lot)) == SQLITE_ROW && octets < kOctetsParLot) {
            sqlite3_value_free(id);
            sqlite3_value_free(position);
            id = sqlite3_value_dup(sqlite3_column_value(lot, 0));
            position = sqlite3_value_dup(sqlite3_column_value(lot, 1));
            octets += 64 + sqlite3_column_int64(lot, 2);
        }
        sqlite3_reset(lot);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
        if (rc == SQLITE_OK && id) {
            for (sqlite3_stmt* s : {copie, retrait}) {
                sqlite3_bind_value(s, 1, id);
                sqlite3_bind_value(s, 2, position);
                if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_DONE) {
                    rc = SQLITE_OK;
                    (s == copie ? copies : retires) += sqlite3_changes64(f.db);
                }
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            }
        }
        const bool fini = !id;
        sqlite3_value_free(id);
        sqlite3_value_free(position);
        if (rc != SQLITE_OK || fini) break;
        // A batch that took nothing out would be taken again and again: the keys do not sort as
        // SQLite compares them, and the whole move is undone.
        if (retires == avant) rc = SQLITE_CORRUPT;
    }
    for (sqlite3_stmt* s : {lot, copie, retrait}) sqlite3_finalize(s);
    *laisses = retires - copies;
    return rc;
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
    if (rc == SQLITE_OK)
        if (const int code = Deplacer(f, ancien, laisses); code != SQLITE_OK) echec(code);
    pas(SqlSupprimer("table", ancien));
    if (rc != SQLITE_OK) return rc;
    if (t.valider() != BtrStat::Ok) {
        *pourquoi = QString::fromStdString(t.mots());
        return t.echec();
    }
    return SQLITE_OK;
}

// The files whose carrying over this process gave up (no room, a full disk, an I/O error, a damaged
// file): each try may copy the whole store, so it is not tried again before the program's next start.
QSet<QString>& ReportsLaisses() {
    static QSet<QString> v;
    return v;
}

// The room the carrying over takes (Deplacer), measured on stores of few large texts and of many
// small ones: the log holds every page of the store (each is rewritten or freed, and SQLite writes
// the pages it frees over with zeros) and the pages the new table takes beyond the file's end,
// which is at most a batch: rows up to a mebibyte, the last one as large as the store's largest;
// once committed, the log's fold writes that batch into the file while the log is still there. So
//   batch   = (1 MiB + largest row) * 17/16 + 64 pages  (the rows' cells, the trees' inner pages)
//   log     = (store + batch) * (page + 24) / page       (each page with its frame's header)
//   needed  = log + batch + log / 128                    (the log's shared memory)
// on the files' disk, and neither the log nor the grown file past the file-size limit. The store and
// its largest row are read from the pages' own count (dbstat, the table's pages and largest
// payload in one pass); without it, the whole file's used pages and the largest text. False, with
// the line's words in *pourquoi, when the disk or the limit does not allow it.
bool PlaceSuffisante(File& f, QString* pourquoi) {
    int rc;
    int64_t magasin = -1, plusGrand = -1;
    if (sqlite3_stmt* s = Prepare(
            f.db, "SELECT pgsize, mx_payload FROM dbstat('main', 1) WHERE name = 'kr_annexe' COLLATE NOCASE", &rc)) {
        if (sqlite3_step(s) == SQLITE_ROW) {
            magasin = sqlite3_column_int64(s, 0);
            plusGrand = sqlite3_column_int64(s, 1);
        }
        sqlite3_finalize(s);
    }
    int64_t page = 4096, pages = 0, libres = 0;
    const auto lire = [&](const char* sql, int64_t* v) {
        if (sqlite3_stmt* s = Prepare(f.db, sql, &rc)) {
            if (sqlite3_step(s) == SQLITE_ROW) *v = sqlite3_column_int64(s, 0);
            sqlite3_finalize(s);
        }
    };
    lire("PRAGMA page_size", &page);
    lire("PRAGMA page_count", &pages);
    lire("PRAGMA freelist_count", &libres);
    if (plusGrand < 0) lire("SELECT max(length(texte)) FROM kr_annexe", &plusGrand);
    if (magasin < 0) magasin = (pages - libres) * page;  // no page count by table: the whole file's
    if (plusGrand < 0) plusGrand = magasin;
    const int64_t lot = (kOctetsParLot + plusGrand) * 17 / 16 + 64 * page;
    const int64_t journal = (magasin + lot + page - 1) / page * (page + 24) + 32;
    const int64_t besoin = journal + lot + journal / 128;
    const BtrPlace place = BtrPlaceDisque(f.path, besoin, std::max(journal, pages * page + lot));
    if (place.disque >= 0 && place.disque < besoin) {
        *pourquoi = QStringLiteral("carrying it over needs ") + BtrTaille(besoin, true) +
                    QStringLiteral(" free, the disk has ") + BtrTaille(place.disque, false) +
                    QStringLiteral(": free at least ") + BtrTaille(besoin - place.disque, true) +
                    QStringLiteral(" more");
        return false;
    }
    if (!place.suffit()) {
        *pourquoi = QStringLiteral("carrying it over writes files of up to ") + BtrTaille(place.fichier, true) +
                    QStringLiteral(", the file-size limit is ") + BtrTaille(place.limite, false);
        return false;
    }
    return true;
}

}  // namespace

bool PeutReporter(const File& f) {
    return f.magasin == kMagasinPresent && f.magasinAncien && sqlite3_get_autocommit(f.db) &&
           !ReportsLaisses().contains(f.path);
}

int16_t ReporterMagasin(File& f, int sain, QString pourquoi, bool* fait) {
    const QString fichier = QStringLiteral("Texts kept beside the records of ") + NomFichier(f);
    const auto laisser = [&](const QString& suite) {
        ReportsLaisses().insert(f.path);
        Rapporter(fichier + QStringLiteral(": store left in its previous form (") + pourquoi +
                  QStringLiteral("), its texts kept; ") + suite);
        return int16_t(BtrStat::Ok);
    };
    if (sain == SQLITE_CORRUPT) return laisser(QStringLiteral("not carried over while the file is damaged"));
    const QString plusTard = QStringLiteral("carried over at a later start of the program");
    if (sain == SQLITE_OK && !PlaceSuffisante(f, &pourquoi)) return laisser(plusTard);
    int64_t laisses = 0;
    bool change = false;
    const int rc = sain == SQLITE_OK ? Reporter(f, &laisses, &pourquoi, &change) : sain;
    if (Occupe(rc)) return StatusOf(rc);
    if (change) return kARevoir;
    // Done or undone, the log's pages are of no more use: its room goes back to the disk.
    if (sain == SQLITE_OK) RendreJournal(f);
    if (rc != SQLITE_OK) return laisser(plusTard);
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
