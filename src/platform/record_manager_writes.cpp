// The record manager's writes and transactions: insert, update and delete (with the row-version
// check that stands in for record locks), the commits' wait for the disk, and the transaction
// every file used meanwhile joins.
#include "platform/record_manager_internal.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace rm {

namespace {

std::atomic<uint64_t> g_commits{0};
// Writes outside a transaction commit without waiting for the disk (see BtrSansAttente).
bool g_sansAttente = false;

}  // namespace

// Counts the commits that waited for the disk: those are what a run pays for durability.
int CompterCommit(void* f) {
    if (static_cast<const File*>(f)->syncFull) g_commits.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

namespace {

// The place at the end of the duplicates of the key bound at ?p.
std::string EndOfDuplicates(size_t key, int param) {
    const std::string n = N(key);
    return "coalesce((SELECT s" + n + " FROM records WHERE k" + n + " = ?" + std::to_string(param) + " ORDER BY s" + n +
           " DESC LIMIT 1), 0) + 1";
}

std::string ReturningSeqs(const FileDef& def) {
    std::string s;
    for (size_t i = 0; i < def.keys.size(); ++i) s += def.keys[i].duplicates ? ", s" + N(i) : ", 0";
    return s;
}

// place: the record's place among the duplicates of each key asked back (for a position on a key
// with duplicates); else the id is the connection's last one.
std::string InsertSql(const FileDef& def, bool place) {
    std::string cols = "ver, data", vals = "1, ?1";
    for (size_t i = 0; i < def.keys.size(); ++i) {
        const int p = int(2 + i);
        cols += ", k" + N(i);
        vals += ", ?" + std::to_string(p);
        if (def.keys[i].duplicates) {
            cols += ", s" + N(i);
            vals += ", " + EndOfDuplicates(i, p);
        }
    }
    return "INSERT INTO records(" + cols + ") VALUES(" + vals + ")" +
           (place ? " RETURNING id" + ReturningSeqs(def) : std::string());
}

// The guard's condition, added to the write's WHERE (idParam: the record's id).
std::string GardeSql(GardeTextes garde, int idParam) {
    switch (garde) {
        case kGardeSansMagasin:
            return " AND NOT EXISTS(SELECT 1 FROM sqlite_master WHERE name = 'kr_annexe' COLLATE NOCASE)";
        case kGardeSansTexte:
            // The record's keys in the store (AnnexeCle); past the ids that key a text, the sum
            // is no longer exact, and the guard at worst sends the write the careful way.
            return " AND NOT EXISTS(SELECT 1 FROM kr_annexe WHERE cle BETWEEN ?" + std::to_string(idParam) +
                   " * 65536 AND ?" + std::to_string(idParam) + " * 65536 + 65535)";
        default:
            return {};
    }
}

// A key an update sets: one of the mask, or any past the mask's width (always set).
constexpr size_t kMaskKeys = 31;
bool KeySet(uint32_t changed, size_t key) { return key >= kMaskKeys || (changed & (1u << key)); }

// Whether an update of that mask moves a record among its duplicates: only then are the new places
// asked back (RETURNING costs an extra table per statement); else the version is the one read plus
// one and every place stays.
bool PlacesChangent(const FileDef& def, uint32_t changed) {
    for (size_t i = 0; i < def.keys.size(); ++i)
        if (def.keys[i].duplicates && KeySet(changed, i)) return true;
    return false;
}

// Sets the keys of the mask only; the parameters keep their numbers whatever the mask.
std::string UpdateSql(const FileDef& def, uint32_t changed, GardeTextes garde) {
    std::string set = "ver = ver + 1, data = ?1";
    for (size_t i = 0; i < def.keys.size(); ++i) {
        if (!KeySet(changed, i)) continue;
        const std::string p = "?" + std::to_string(2 + i);
        const std::string n = N(i);
        set += ", k" + n + " = " + p;
        // The old values are those the CASE reads: an unchanged key keeps its place.
        if (def.keys[i].duplicates)
            set += ", s" + n + " = CASE WHEN k" + n + " = " + p + " THEN s" + n + " ELSE " +
                   EndOfDuplicates(i, int(2 + i)) + " END";
    }
    const size_t idParam = 2 + def.keys.size();
    return "UPDATE records SET " + set + " WHERE id = ?" + std::to_string(idParam) + " AND ver = ?" +
           std::to_string(idParam + 1) + GardeSql(garde, int(idParam)) +
           (PlacesChangent(def, changed) ? " RETURNING ver" + ReturningSeqs(def) : std::string());
}

std::string OldKeysSql(const FileDef& def) {
    std::string cols;
    for (size_t i = 0; i < def.keys.size(); ++i) cols += (i ? ", k" : "k") + N(i);
    return "SELECT " + cols + " FROM records WHERE id = ?1 AND ver = ?2";
}

// Whether the connection's commits wait for the disk. SQLite refuses the change inside a
// transaction: it is made before one begins.
void Synchro(File& f, bool full) {
    if (full == f.syncFull || f.readOnly) return;
    if (Exec(f.db, full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL") == SQLITE_OK) f.syncFull = full;
}

// The status that undid a file's part of the caller's transaction, SQLite having rolled it back on
// its own (a full disk, an I/O error, memory: it may, and then each later statement would commit
// alone); Ok while it holds. A lack of room met since the transaction began is a full disk,
// whichever statement met it (a record's, a text's, a read's spill) and whatever it made of it;
// else the failure the call (st) or its statement (f.refus) met; else an I/O error.
int16_t DefaitParSqlite(const File& f, int16_t st = BtrStat::Ok) {
    if (!f.inTxn || !sqlite3_get_autocommit(f.db)) return BtrStat::Ok;
    if (st == BtrStat::DiskFull || (f.refus & 0xFF) == SQLITE_FULL || g_manquesDePlace != reg().manquesAuDebut)
        return BtrStat::DiskFull;
    if (st == BtrStat::IoError || st == BtrStat::FileLocked || st == BtrStat::AccessDenied) return st;
    return Panne(f.refus) ? StatusOf(f.refus) : int16_t(BtrStat::IoError);
}

}  // namespace

int16_t EnApart::debut() {
    // A transaction of its own in a file whose part of the caller's transaction SQLite undid would
    // commit alone.
    if (const int16_t st = DefaitParSqlite(f_)) {
        echec_ = SQLITE_ABORT;
        mots_ = "the transaction was undone";
        return st;
    }
    manques_ = g_manquesDePlace;
    propre_ = sqlite3_get_autocommit(f_.db) != 0;
    const int rc = Exec(f_.db, propre_ ? "BEGIN IMMEDIATE" : "SAVEPOINT kr_apart");
    if (rc != SQLITE_OK) {
        echec_ = rc;
        mots_ = sqlite3_errmsg(f_.db);
        return StatusOf(rc);
    }
    ouvert_ = true;
    return BtrStat::Ok;
}

int16_t EnApart::valider() {
    if (!ouvert_) return BtrStat::Ok;
    const int rc = Exec(f_.db, propre_ ? "COMMIT" : "RELEASE kr_apart");
    if (rc != SQLITE_OK) {
        echec_ = rc;
        mots_ = sqlite3_errmsg(f_.db);
        annuler();
        return StatusOf(rc);
    }
    ouvert_ = false;
    return BtrStat::Ok;
}

void EnApart::annuler() {
    if (!ouvert_) return;
    ouvert_ = false;
    if (propre_) {
        if (!sqlite3_get_autocommit(f_.db)) Exec(f_.db, "ROLLBACK");
    } else {
        Exec(f_.db, "ROLLBACK TO kr_apart");
        Exec(f_.db, "RELEASE kr_apart");
    }
    // What the store holds may have changed in what was undone, and the records; an index made
    // again meanwhile may be undone too: counted again.
    OublierEtatMagasin(f_);
    OublierOrdres(f_);
    if (f_.refaitsEnTransaction) f_.serieComptee = 0;
    if (propre_) {
        f_.refaitsEnTransaction = false;
        JournalApresAnnulation(f_, g_manquesDePlace != manques_);
    }
}

namespace {

// Ends a file's part of the caller's transaction; SQLite's code for its end.
int FinirFichier(File& f, bool commit) {
    const int rc = Exec(f.db, commit ? "COMMIT" : "ROLLBACK");
    if (rc != SQLITE_OK) Exec(f.db, "ROLLBACK");
    // What the store holds may have changed in what was undone, and the records; an index made
    // again inside the transaction is undone with it: counted again.
    const bool defait = !commit || rc != SQLITE_OK;
    if (defait) {
        OublierEtatMagasin(f);
        OublierOrdres(f);
        if (f.refaitsEnTransaction) f.serieComptee = 0;
    }
    f.refaitsEnTransaction = false;
    for (const QString& l : std::exchange(f.lignesTenues, {}))
        if (!defait) Rapporter(l);
    f.inTxn = false;
    if (defait) JournalApresAnnulation(f, g_manquesDePlace != reg().manquesAuDebut);
    return rc;
}

// The caller's transaction has failed (st) on a call or the commit of file f: every file of it
// undone now, as SQLite advises after such an error, so that its locks and its log's room are given
// back at once; the files stay listed, to be closed at its end.
void Defaire(const File& f, int16_t st) {
    Registry& r = reg();
    r.txnEchec = st;
    r.txnRefus = f.path;
    for (uint32_t id : r.txnFiles)
        if (File* g = r.files[id]; g && g->inTxn) FinirFichier(*g, false);
}

// The files the transaction wrote, in the order of their first write, then those it only read.
std::vector<File*> OrdreDeCommit(const Registry& r, size_t* ecrits) {
    std::vector<File*> ordre;
    for (uint32_t id : r.txnEcrits)
        if (File* f = r.files[id]; f && f->inTxn) ordre.push_back(f);
    *ecrits = ordre.size();
    for (uint32_t id : r.txnFiles)
        if (File* f = r.files[id]; f && f->inTxn && std::find(ordre.begin(), ordre.end(), f) == ordre.end())
            ordre.push_back(f);
    return ordre;
}

QString Noms(const std::vector<const File*>& fichiers) {
    QStringList n;
    for (const File* f : fichiers) n << NomFichier(*f);
    return n.join(QStringLiteral(", "));
}

// Commits the caller's transaction. Its files commit one by one, and SQLite has no commit over
// several files: what would refuse a later file's commit for want of room (its pages kept in
// SQLite's cache until then, the last frame of its log) is met first, its pages written into its
// log and the room its commit still needs taken (ReserverJournal), while nothing has committed and
// every file can be undone. A transaction of one file pays nothing of it. The files commit in the
// order of their first write: a kill between two commits leaves what the same writes made one by
// one would (a journal entry written before its record, without the record). A commit refused
// after that (an I/O error) leaves the files before it committed, the others undone: told, with
// which is which.
int16_t Valider(Registry& r) {
    size_t ecrits = 0;
    const std::vector<File*> ordre = OrdreDeCommit(r, &ecrits);
    const auto refuser = [&](File& f, int rc, const std::vector<const File*>& faits) {
        const int16_t st = StatusOf(rc) != BtrStat::Ok ? StatusOf(rc) : int16_t(BtrStat::IoError);
        r.txnRefus = f.path;
        std::vector<const File*> pasFaits;
        for (size_t i = 0; i < ecrits; ++i)
            if (std::find(faits.begin(), faits.end(), ordre[i]) == faits.end()) pasFaits.push_back(ordre[i]);
        for (File* g : ordre)
            if (g->inTxn) FinirFichier(*g, false);
        if (faits.empty())
            Rapporter(QStringLiteral("Commit refused: ") + NomFichier(f) + QStringLiteral(" (status ") +
                      QString::number(st) + QStringLiteral("), nothing of the transaction kept"));
        else
            Rapporter(QStringLiteral("Transaction cut by a failed commit (status ") + QString::number(st) +
                      QStringLiteral("): committed in ") + Noms(faits) + QStringLiteral(", not in ") + Noms(pasFaits));
        return st;
    };
    // The first file to commit needs none of it: when its commit is refused, nothing has committed.
    for (size_t i = 1; i < ecrits; ++i) {
        File& f = *ordre[i];
        // A walk's statement would keep the pages it stands on from being written now.
        f.dropCursors();
        int rc = sqlite3_db_cacheflush(f.db);
        if (rc == SQLITE_OK) rc = ReserverJournal(f.db);
        if (rc != SQLITE_OK) return refuser(f, rc, {});
    }
    std::vector<const File*> faits;
    for (size_t i = 0; i < ordre.size(); ++i) {
        File& f = *ordre[i];
        if (const int rc = FinirFichier(f, true); rc != SQLITE_OK) return refuser(f, rc, faits);
        if (i < ecrits) faits.push_back(&f);
    }
    return BtrStat::Ok;
}

}  // namespace

bool TransactionDefaite(File& f, int16_t st) {
    Registry& r = reg();
    if (!r.txn) return false;
    if (r.txnEchec) return true;
    if (st == BtrStat::Ok) return false;
    int16_t echec = DefaitParSqlite(f, st);
    // A full disk fails the transaction whether SQLite undid it or only the statement: what the
    // caller goes on to write could commit without what the disk refused.
    if (!echec && st == BtrStat::DiskFull) echec = st;
    if (!echec) return false;
    Rapporter(QStringLiteral("Transaction undone: a call on ") + NomFichier(f) + QStringLiteral(" failed (status ") +
              QString::number(echec) + QStringLiteral("), every later write of the transaction refused"));
    Defaire(f, echec);
    return true;
}

// Inside a transaction every file touched joins it. Once it has failed, a file joins nothing: a
// read goes on outside it, a write is refused (StartWrite).
int16_t Touch(File& f) {
    Registry& r = reg();
    if (!r.txn || r.txnEchec) return BtrStat::Ok;
    if (f.inTxn) {
        // Undone by SQLite without a failed call of ours seeing it: failed all the same.
        if (const int16_t st = DefaitParSqlite(f)) {
            Defaire(f, st);
            return st;
        }
        return BtrStat::Ok;
    }
    f.dropCursors();
    Synchro(f, true);
    const int rc = Exec(f.db, f.readOnly ? "BEGIN" : "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return StatusOf(rc);
    f.inTxn = true;
    r.txnFiles.push_back(f.id);
    return BtrStat::Ok;
}

int16_t EndTransaction(bool commit, void* keyBuf, uint16_t keyLen) {
    Registry& r = reg();
    if (!r.txn) return BtrStat::TransactionError;
    // A part SQLite undid on its own must not let the others commit without it.
    for (uint32_t id : r.txnFiles)
        if (File* f = r.files[id]; f && !r.txnEchec)
            if (const int16_t st = DefaitParSqlite(*f)) Defaire(*f, st);
    int16_t st = BtrStat::Ok;
    if (!commit) {
        for (uint32_t id : r.txnFiles)
            if (File* f = r.files[id]; f && f->inTxn) FinirFichier(*f, false);
    } else if (r.txnEchec) {
        st = r.txnEchec;
    } else {
        st = Valider(r);
    }
    if (st != BtrStat::Ok && keyBuf && keyLen > 0) {
        const QByteArray nom = QFile::encodeName(r.txnRefus);
        const size_t n = std::min(size_t(nom.size()), size_t(keyLen) - 1);
        std::memcpy(keyBuf, nom.constData(), n);
        static_cast<char*>(keyBuf)[n] = 0;
    }
    const std::vector<uint32_t> touched = std::move(r.txnFiles);
    r.txnFiles.clear();
    r.txnEcrits.clear();
    r.txnRefus.clear();
    r.txn = false;
    r.txnEchec = BtrStat::Ok;
    for (uint32_t id : touched)
        if (File* f = r.files[id]; f && f->refs == 0) CloseFile(id);
    return st;
}

namespace {

// The record's keys in comparison order, into the file's scratch slots.
void FoldRecordKeys(File& f, const uint8_t* record) {
    uint8_t raw[kBtrMaxKeyLength];
    uint8_t* slot = f.scratch.data();
    for (const KeyDef& k : f.def.keys) {
        KeyFromRecord(k, record, raw);
        FoldKey(k, raw, slot);
        slot += k.length;
    }
}

// The record and its folded keys (FoldRecordKeys done) as parameters 1, 2...
void BindFolded(File& f, sqlite3_stmt* s, const uint8_t* record) {
    sqlite3_bind_blob(s, 1, record, f.def.recordLength, SQLITE_STATIC);
    const uint8_t* slot = f.scratch.data();
    for (size_t i = 0; i < f.def.keys.size(); ++i) {
        sqlite3_bind_blob(s, int(2 + i), slot, f.def.keys[i].length, SQLITE_STATIC);
        slot += f.def.keys[i].length;
    }
}

// The keys (folded, in the scratch slots) that differ from those of the stored record this
// position read; -1 when that record is gone or was written since (the update would find
// nothing either), or on a failed read (its status in *st).
int64_t ChangedKeys(Call& c, int16_t* st) {
    int rc;
    sqlite3_stmt* s = Lazy(
        c.f, c.f.oldKeys, [&] { return OldKeysSql(c.f.def); }, &rc);
    *st = BtrStat::Ok;
    if (!s) {
        *st = StatusOf(rc);
        return -1;
    }
    Done done{s};
    sqlite3_bind_int64(s, 1, c.p.id);
    sqlite3_bind_int64(s, 2, c.p.ver);
    rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return -1;
    if (rc != SQLITE_ROW) {
        *st = StatusOf(rc);
        return -1;
    }
    uint32_t changed = 0;
    const uint8_t* slot = c.f.scratch.data();
    for (size_t i = 0; i < c.f.def.keys.size(); ++i) {
        const int n = c.f.def.keys[i].length;
        const void* old = sqlite3_column_blob(s, int(i));
        const int m = sqlite3_column_bytes(s, int(i));
        if (i < kMaskKeys && (m != n || (n && std::memcmp(old, slot, size_t(n)) != 0))) changed |= 1u << i;
        slot += n;
    }
    return changed;
}

const uint8_t* FoldedKeyOf(const File& f, size_t key) {
    const uint8_t* slot = f.scratch.data();
    for (size_t i = 0; i < key; ++i) slot += f.def.keys[i].length;
    return slot;
}

// The unique keys a write sets whose index is known not whole (read around, CompterIndex) vouch for
// nothing: their codes (folded, in the scratch slots) are looked for among the other records
// themselves, through the key's order (taken once, not a scan a write). 5 when one holds a code,
// kept as SQLITE_CONSTRAINT with SQLite's words for the key (SQLite's own refusal is
// SQLITE_CONSTRAINT_UNIQUE: see CleTropPleine).
int16_t CodesLibres(File& f, int64_t id, uint32_t changed) {
    for (size_t i = 0; i < f.def.keys.size(); ++i) {
        if (f.def.keys[i].duplicates || !f.clesBalayees[i] || !KeySet(changed, i)) continue;
        bool tenu = false;
        if (const int16_t st = CleTenueAilleurs(f, i, FoldedKeyOf(f, i), id, &tenu)) return st;
        if (tenu) {
            f.refus = SQLITE_CONSTRAINT;
            f.refusMessage = "UNIQUE constraint failed: records.k" + N(i);
            return BtrStat::DuplicateKey;
        }
    }
    return BtrStat::Ok;
}

// SQLite refused the write on a unique key whose index is known not whole, though CodesLibres found
// no other record holding the code: the index holds an entry no record has. Made again where the
// write stands (inside the transaction that holds the file, undone with it): Ok, the write can be
// tried again. An index that cannot be made again for want of room is a full disk (18), not a
// duplicate; else the refusal stays 5.
int16_t CleTropPleine(File& f) {
    if (f.refus != SQLITE_CONSTRAINT_UNIQUE) return BtrStat::DuplicateKey;
    for (size_t i = 0; i < f.def.keys.size(); ++i)
        if (!f.def.keys[i].duplicates && f.clesBalayees[i] &&
            f.refusMessage == "UNIQUE constraint failed: records.k" + N(i)) {
            const int16_t st = RefaireCle(f, i);
            if (st == BtrStat::DiskFull) f.refus = SQLITE_FULL;
            return st == BtrStat::Ok || st == BtrStat::DiskFull ? st : int16_t(BtrStat::DuplicateKey);
        }
    return BtrStat::DuplicateKey;
}

// A write refused as a duplicate on an index holding an entry no record has: made again and the
// write tried once more (essai), or told as the full disk that kept the index from being made.
template <typename Essai>
int16_t ApresCleTropPleine(File& f, int16_t st, Essai essai) {
    if (st != BtrStat::DuplicateKey) return st;
    const int16_t refait = CleTropPleine(f);
    return refait == BtrStat::Ok ? essai() : refait;
}

}  // namespace

int16_t Refus(File& f, int rc) {
    f.refus = rc;
    f.refusMessage = sqlite3_errmsg(f.db);
    return StatusOf(rc);
}

// A write's first step: refused on a read-only open; else every walk of the file seeks again
// after it, whatever its outcome.
int16_t StartWrite(Call& c) {
    if (c.p.readOnly || c.f.readOnly) return BtrStat::AccessDenied;
    Registry& r = reg();
    if (r.txn) {
        if (r.txnEchec) return r.txnEchec;
        if (std::find(r.txnEcrits.begin(), r.txnEcrits.end(), c.f.id) == r.txnEcrits.end())
            r.txnEcrits.push_back(c.f.id);
    }
    c.f.dropCursors();
    ++c.f.writes;
    c.f.refus = SQLITE_OK;
    // A transaction's commit always waits for the disk (its files were set so as they joined).
    if (!reg().txn) Synchro(c.f, !g_sansAttente);
    return BtrStat::Ok;
}

namespace {

// The store's part of an update or a delete. Outside a transaction, on a file known to keep no
// text for the record, the write is made as ever, its statement guarded (GardeTextes): a text
// another process kept since makes it change nothing, and it is made again the careful way.
// Otherwise the record and its texts' fate land together, in a transaction of the write's own (or
// a savepoint of the open one) that looks at the store under its lock.
class PartTextes {
public:
    explicit PartTextes(File& f) : f_(f), apart_(f) {}
    // The guard a first try outside a transaction may use, from what is known of the store (it
    // may be stale: the guard is what counts).
    static GardeTextes Rapide(const File& f) {
        if (reg().txn || f.inTxn) return kSansGarde;
        if (f.magasin == kMagasinAbsent) return kGardeSansMagasin;
        if (f.magasin == kMagasinPresent && !f.textes && !f.magasinAncien) return kGardeSansTexte;
        return kSansGarde;
    }
    int16_t debut() {
        if (const int16_t st = ActualiserMagasin(f_, true)) return st;
        if (f_.inTxn) {
            // The transaction holds the file's lock since it took it: the look is current.
            if (f_.magasin != kMagasinPresent || !f_.textes) return BtrStat::Ok;
            return apart_.debut();
        }
        // Looked at before the lock too: a store SQLite finds damaged is best met outside the
        // write's transaction, which its error would leave unable to write.
        if (const int16_t st = apart_.debut()) return st;
        return ActualiserMagasin(f_, true);
    }
    // Inside the write, before or after its statement: the texts it makes stale go (else the write
    // fails, its status returned).
    int16_t oublier(int64_t id, const uint8_t* record) {
        return apart_.ouvert() ? OublierTextes(f_, id, record) : int16_t(BtrStat::Ok);
    }
    int16_t valider() { return apart_.valider(); }

private:
    File& f_;
    EnApart apart_;
};

// The write's statement did nothing: another process wrote the record, or, under a guard, kept a
// text since the store was looked at. The careful way tells which.
constexpr int16_t kRienFait = -1;
// A guarded statement that fails on something else than a lock or a key (the store dropped or
// damaged since it was looked at) leaves it to the careful way too.
int16_t SousGarde(File& f, GardeTextes garde, int rc) {
    const int p = rc & 0xFF;
    return garde && p != SQLITE_BUSY && p != SQLITE_LOCKED && p != SQLITE_CONSTRAINT && p != SQLITE_FULL ? kRienFait
                                                                                                         : Refus(f, rc);
}

// The insert's statement, the record's keys folded (FoldRecordKeys).
int16_t EssaiInsert(Call& c) {
    const KeyDef& k = c.f.def.keys[size_t(c.keyNum)];
    c.f.refus = SQLITE_OK;
    int rc;
    const bool place = k.duplicates;
    sqlite3_stmt* s = Lazy(
        c.f, c.f.inserts[place], [&] { return InsertSql(c.f.def, place); }, &rc);
    if (!s) return Refus(c.f, rc);
    // Undone by SQLite under a look since the transaction was checked: the statement would commit alone.
    if (const int16_t st = DefaitParSqlite(c.f)) return st;
    Done done{s};
    const auto* record = static_cast<const uint8_t*>(c.dataBuf);
    BindFolded(c.f, s, record);
    rc = sqlite3_step(s);
    int64_t id = 0, seq = 0;
    if (place) {
        if (rc != SQLITE_ROW) return Refus(c.f, rc);
        id = sqlite3_column_int64(s, 0);
        seq = sqlite3_column_int64(s, 1 + c.keyNum);
        rc = sqlite3_step(s);  // the commit happens as the statement ends
    } else {
        id = sqlite3_last_insert_rowid(c.f.db);
    }
    if (rc != SQLITE_DONE) return Refus(c.f, rc);

    KeyFromRecord(k, record, static_cast<uint8_t*>(c.keyBuf));
    std::memcpy(c.p.key, FoldedKeyOf(c.f, size_t(c.keyNum)), k.length);
    c.p.keyLen = uint8_t(k.length);
    c.p.keyNum = c.keyNum;
    c.p.id = id;
    c.p.seq = seq;
    c.p.ver = 1;
    c.p.state = kOnRecord;
    return BtrStat::Ok;
}

}  // namespace

int16_t Insert(Call& c) {
    if (int16_t st = StartWrite(c)) return st;
    if (!ValidKey(c.f, c.keyNum)) return BtrStat::InvalidKeyNumber;
    const KeyDef& k = c.f.def.keys[size_t(c.keyNum)];
    if (!c.keyBuf || c.keyLen < k.length) return BtrStat::KeyBufferTooShort;
    // Records are fixed-length: a shorter one is refused rather than padded with guesses.
    if (!c.dataBuf || !c.dataLen || *c.dataLen < c.f.def.recordLength) return BtrStat::DataBufferTooShort;
    if (int16_t st = Touch(c.f)) return st;
    FoldRecordKeys(c.f, static_cast<const uint8_t*>(c.dataBuf));
    if (int16_t st = CodesLibres(c.f, 0, ~0u)) return st;
    return ApresCleTropPleine(c.f, EssaiInsert(c), [&] { return EssaiInsert(c); });
}

// 80 when the record is gone or has another version than the one this block read.
int16_t CheckUnchanged(Call& c, const uint8_t* newRecord) {
    int rc;
    sqlite3_stmt* s = Lazy(
        c.f, c.f.current, [] { return std::string("SELECT ver, data FROM records WHERE id = ?1"); }, &rc);
    if (!s) return StatusOf(rc);
    Done done{s};
    sqlite3_bind_int64(s, 1, c.p.id);
    rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return BtrStat::Conflict;
    if (rc != SQLITE_ROW) return StatusOf(rc);
    if (sqlite3_column_int64(s, 0) != c.p.ver) return BtrStat::Conflict;
    if (!newRecord) return BtrStat::Ok;
    // The bytes asked before their size: a record SQLite holds as text is compared as it is stored.
    const auto* old = static_cast<const uint8_t*>(sqlite3_column_blob(s, 1));
    if (uint32_t(sqlite3_column_bytes(s, 1)) < c.f.def.recordLength) return BtrStat::IoError;
    uint8_t a[kBtrMaxKeyLength], b[kBtrMaxKeyLength], fa[kBtrMaxKeyLength], fb[kBtrMaxKeyLength];
    for (const KeyDef& k : c.f.def.keys) {
        if (k.modifiable) continue;
        KeyFromRecord(k, old, a);
        KeyFromRecord(k, newRecord, b);
        FoldKey(k, a, fa);
        FoldKey(k, b, fb);
        if (std::memcmp(fa, fb, k.length) != 0) return BtrStat::KeyNotModifiable;
    }
    return BtrStat::Ok;
}

namespace {

int16_t EssaiUpdate(Call& c, GardeTextes garde) {
    const KeyDef& k = c.f.def.keys[size_t(c.keyNum)];
    PartTextes textes(c.f);
    if (!garde)
        if (int16_t st = textes.debut()) return st;
    const auto* record = static_cast<const uint8_t*>(c.dataBuf);
    for (const KeyDef& any : c.f.def.keys)
        if (!any.modifiable) {
            if (int16_t st = CheckUnchanged(c, record)) return st;
            break;
        }
    FoldRecordKeys(c.f, record);
    int16_t lu = BtrStat::Ok;
    const int64_t changed = ChangedKeys(c, &lu);
    if (lu != BtrStat::Ok) return lu;
    if (changed < 0) return BtrStat::Conflict;  // gone, or written by another since
    if (int16_t st = CodesLibres(c.f, c.p.id, uint32_t(changed))) return st;
    int rc;
    sqlite3_stmt*& slot = c.f.updates[uint64_t(changed) | uint64_t(garde) << 32];
    sqlite3_stmt* s = Lazy(
        c.f, slot, [&] { return UpdateSql(c.f.def, uint32_t(changed), garde); }, &rc);
    if (!s) return SousGarde(c.f, garde, rc);
    int64_t ver = 0, seq = 0;
    if (int16_t st = textes.oublier(c.p.id, record)) return st;
    if (const int16_t st = DefaitParSqlite(c.f)) return st;
    {
        Done done{s};
        BindFolded(c.f, s, record);
        const int idParam = int(2 + c.f.def.keys.size());
        sqlite3_bind_int64(s, idParam, c.p.id);
        sqlite3_bind_int64(s, idParam + 1, c.p.ver);
        rc = sqlite3_step(s);
        if (!PlacesChangent(c.f.def, uint32_t(changed))) {
            if (rc != SQLITE_DONE) return SousGarde(c.f, garde, rc);
            if (sqlite3_changes(c.f.db) == 0)
                return garde ? kRienFait : int16_t(BtrStat::Conflict);  // gone, or written by another since
            ver = c.p.ver + 1;
            seq = c.p.seq;
        } else {
            if (rc == SQLITE_DONE)
                return garde ? kRienFait : int16_t(BtrStat::Conflict);  // gone, or written by another since
            if (rc != SQLITE_ROW) return SousGarde(c.f, garde, rc);
            ver = sqlite3_column_int64(s, 0);
            seq = sqlite3_column_int64(s, 1 + c.keyNum);
            rc = sqlite3_step(s);
            if (rc != SQLITE_DONE) return Refus(c.f, rc);
        }
    }
    if (int16_t st = textes.valider()) return st;
    KeyFromRecord(k, record, static_cast<uint8_t*>(c.keyBuf));
    std::memcpy(c.p.key, FoldedKeyOf(c.f, size_t(c.keyNum)), k.length);
    c.p.keyLen = uint8_t(k.length);
    c.p.ver = ver;
    c.p.seq = seq;
    return BtrStat::Ok;
}

int16_t EssaiDelete(Call& c, GardeTextes garde) {
    PartTextes textes(c.f);
    if (!garde)
        if (int16_t st = textes.debut()) return st;
    int rc;
    sqlite3_stmt* s = Lazy(
        c.f, c.f.removes[garde], [&] { return "DELETE FROM records WHERE id = ?1 AND ver = ?2" + GardeSql(garde, 1); },
        &rc);
    if (!s) return SousGarde(c.f, garde, rc);
    if (const int16_t st = DefaitParSqlite(c.f)) return st;
    {
        Done done{s};
        sqlite3_bind_int64(s, 1, c.p.id);
        sqlite3_bind_int64(s, 2, c.p.ver);
        rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) return SousGarde(c.f, garde, rc);
        if (sqlite3_changes(c.f.db) == 0) return garde ? kRienFait : int16_t(BtrStat::Conflict);
    }
    if (int16_t st = textes.oublier(c.p.id, nullptr)) return st;
    if (int16_t st = textes.valider()) return st;
    // The position stays where the record was: Next finds its successor, Previous its predecessor.
    c.p.state = kAfterDelete;
    return BtrStat::Ok;
}

}  // namespace

int16_t Update(Call& c) {
    if (int16_t st = StartWrite(c)) return st;
    if (c.p.state != kOnRecord) return BtrStat::InvalidPositioning;
    if (!ValidKey(c.f, c.keyNum)) return BtrStat::InvalidKeyNumber;
    if (c.keyNum != c.p.keyNum) return BtrStat::DifferentKeyNumber;
    const KeyDef& k = c.f.def.keys[size_t(c.keyNum)];
    if (!c.keyBuf || c.keyLen < k.length) return BtrStat::KeyBufferTooShort;
    if (!c.dataBuf || !c.dataLen || *c.dataLen < c.f.def.recordLength) return BtrStat::DataBufferTooShort;
    if (int16_t st = Touch(c.f)) return st;
    int16_t st = kRienFait;
    if (const GardeTextes garde = PartTextes::Rapide(c.f)) st = EssaiUpdate(c, garde);
    if (st == kRienFait) st = EssaiUpdate(c, kSansGarde);
    return ApresCleTropPleine(c.f, st, [&] { return EssaiUpdate(c, kSansGarde); });
}

int16_t Delete(Call& c) {
    if (int16_t st = StartWrite(c)) return st;
    if (c.p.state != kOnRecord) return BtrStat::InvalidPositioning;
    if (int16_t st = Touch(c.f)) return st;
    if (const GardeTextes garde = PartTextes::Rapide(c.f))
        if (const int16_t st = EssaiDelete(c, garde); st != kRienFait) return st;
    return EssaiDelete(c, kSansGarde);
}

}  // namespace rm

using namespace rm;

uint64_t BtrNbCommits() { return g_commits.load(std::memory_order_relaxed); }

BtrSansAttente::BtrSansAttente() : avant_(g_sansAttente) { g_sansAttente = true; }
BtrSansAttente::~BtrSansAttente() { g_sansAttente = avant_; }
