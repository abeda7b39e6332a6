#pragma once
// Private to the record manager: the position block, the open files and their registry, and what
// its parts (files and connections, reads and positioning, writes and transactions, the texts kept
// beside the records and their store, the look-up by range) call in one another.
#include "platform/record_manager.h"
#include "platform/record_manager_schema.h"

#include <QHash>
#include <QString>

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace rm {

// How long a statement waits for another connection's lock before it gives up (busy).
inline constexpr int kBusyWaitMs = 250;

// ---------------------------------------------------------------- position block

// After an end of file the position is just past the last record (or before the first): the
// step back from there is the last record (the step forward the first), as keyed record
// managers do, and a write there has no record to act on.
enum : uint8_t { kNoRecord = 0, kOnRecord = 1, kAfterDelete = 2, kPastEnd = 3, kBeforeStart = 4 };

#pragma pack(push, 1)
struct Pos {
    char magic[4];
    uint32_t handle;  // the open this block was given (never reused), not the file
    uint8_t readOnly;
    uint8_t state;
    int16_t keyNum;
    int64_t id;
    int64_t seq;
    int64_t ver;
    uint8_t keyLen;
    uint8_t key[kBtrMaxKeyLength];
};
#pragma pack(pop)
static_assert(sizeof(Pos) == kPosBlockSize, "the position block is 128 bytes");

constexpr char kMagic[4] = {'K', 'r', 'm', '\x01'};

// ---------------------------------------------------------------- open files

enum Kind { kEq, kGt, kGe, kLt, kLe, kFirst, kLast, kNext, kPrev, kById, kKinds };

// A walk's stepping statement, kept between two Get Next (or Previous) calls of one open while
// nothing can have changed what it would read: it saves the seek of every step. Valid only for
// the row it last gave, on its key and direction, while no write went through any handle of the
// file and no other process committed (the shared-memory header of the write-ahead log is
// unchanged). Otherwise the step seeks again from the position, with the same result.
struct Cursor {
    sqlite3_stmt* stmt = nullptr;  // prepared for this open, kept
    bool live = false;             // stepped and not reset: it holds a read snapshot
    int16_t keyNum = -1;
    bool forward = true;
    int64_t id = 0, seq = 0;       // the row it gave last
    uint64_t writes = 0;           // the file's write count then
    std::array<char, 96> stamp{};  // the log's header then
};

// A walk by a key read around (its index not whole, CompterIndex): the records in the key's order,
// taken by one scan and kept current with this connection's own writes (told by its update hook),
// so that a step costs a look in memory and a read by id, not a scan (record_manager_reads.cpp).
struct OrdreBalaye {
    struct Entree {
        std::string cle;  // the key's comparison bytes
        int64_t seq = 0;  // place among duplicates (0 for a unique key)
        int64_t id = 0;
        bool operator<(const Entree& o) const {
            return cle != o.cle ? cle < o.cle : seq != o.seq ? seq < o.seq : id < o.id;
        }
    };
    std::set<Entree> entrees;
    std::unordered_map<int64_t, std::set<Entree>::const_iterator> parId;
    std::vector<int64_t> changees;  // records this connection wrote since, to read again
    int64_t version = -1;           // the file's data version it was taken at
    bool pret = false;
    sqlite3_stmt* ligne = nullptr;  // a record by id, with its key's bytes
    ~OrdreBalaye() { sqlite3_finalize(ligne); }
};

// The look-up by range's statements (record_manager_lookup.cpp): the objects of the index's name,
// and the last look-up as its text; what this connection learnt of the indexes it made.
struct StatementsPlage {
    sqlite3_stmt* objets = nullptr;
    sqlite3_stmt* cherche = nullptr;
    std::string sqlCherche;
    // By index name (its keys', its ranges'): the series (BtrRevoirIndexPlage) in which the index
    // was last counted, and what its count said when it was not whole (empty: whole); the indexes
    // an open that could not mend them reported.
    struct Compte {
        uint64_t serie = 0;
        QString court;
    };
    std::unordered_map<std::string, Compte> comptees;
    std::unordered_set<std::string> courtesSignalees;
    std::unordered_set<std::string> nonRefaits;  // indexes not whole that could not be made again
    ~StatementsPlage() {
        sqlite3_finalize(objets);
        sqlite3_finalize(cherche);
    }
};

struct File {
    uint32_t id = 0;
    QString path;
    sqlite3* db = nullptr;
    FileDef def;
    int refs = 0;
    bool readOnly = false;
    bool immutable = false;  // opened without locks or shared memory: no one can change it
    bool inTxn = false;
    bool syncFull = true;  // the connection's commits wait for the disk
    // Set for writing (write-ahead log) by a writable open: an open that only reads never changes
    // the file, not even by the checkpoint of its last close.
    bool pourEcrire = false;
    int pagesJournal = 0;  // the frames the log held after this connection's last commit
    // The log's last fold met a lack of room (Replier): what it needs, until a fold goes through.
    std::optional<BtrJournalNonReplie> nonReplie;
    std::vector<std::array<sqlite3_stmt*, kKinds>> reads;
    // The series in which every index this manager made was last counted (CompterIndex); by key,
    // whether its index was found not whole and not made again: its reads scan the records.
    uint64_t serieComptee = 0;
    std::vector<bool> clesBalayees;
    bool clesARefaire = false;  // a key index found not whole waits for a call that may make it again
    std::chrono::steady_clock::time_point clesOccupees{};  // when making it again last met a lock
    // An index made again inside a transaction: counted again when that is undone.
    bool refaitsEnTransaction = false;
    std::vector<QString> lignesTenues;  // what was made inside the caller's transaction, said once it holds
    // By key, the order of a walk read around; whether the connection's hooks keep them current.
    std::vector<std::unique_ptr<OrdreBalaye>> ordres;
    bool ordresEcoutes = false;

    std::array<sqlite3_stmt*, 2> inserts{};  // without, with the places asked back (InsertSql)
    // Updates by the set of keys they change (low 32 bits: an index whose key stays is left
    // alone, so that its pages are not written again) and by their guard on the texts (high bits,
    // GardeTextes).
    std::unordered_map<uint64_t, sqlite3_stmt*> updates;
    std::array<sqlite3_stmt*, 3> removes{};  // by GardeTextes
    sqlite3_stmt* oldKeys = nullptr;
    sqlite3_stmt* current = nullptr;
    // The texts kept beside the records (record_manager_annexes.cpp, record_manager_store.cpp),
    // by the store's form (index magasinAncien: 1 for its previous form); prepared on first use.
    struct RequetesAnnexes {
        sqlite3_stmt* ecrire = nullptr;
        sqlite3_stmt* retirer = nullptr;   // one row
        sqlite3_stmt* existe = nullptr;    // one row
        sqlite3_stmt* lire = nullptr;      // a record's rows, without their texts
        sqlite3_stmt* texte = nullptr;     // one row's text
        sqlite3_stmt* changees = nullptr;  // those an update's new bytes no longer stand for
        sqlite3_stmt* enreg = nullptr;     // every text of a record
    };
    std::array<RequetesAnnexes, 2> annexes{};
    sqlite3_stmt* annexesPresentes = nullptr;  // any text at all, in either form
    sqlite3_stmt* versionDonnees = nullptr;    // PRAGMA data_version
    // What this connection knows of the store, learnt at versionVue (the data version other
    // connections' commits move) and kept up to date by this connection's own writes; forgotten
    // when a transaction is undone.
    uint8_t magasin = 0;  // kMagasin...
    bool textes = false;  // the store holds at least one text
    // The store present is in its previous form (kAnnexeAncienneTableSql): read and written in that
    // form until it is carried over.
    bool magasinAncien = false;
    // The store was left with an index of another program on it by a call that could not mend it:
    // the next call that can looks again.
    bool aMender = false;
    // What this connection tried on the store and could not do, not for want of the lock (a full
    // disk, an I/O error, a damaged file): not tried again by it, the store used as it stands; the
    // next connection that may write tries again (a carrying over, the next start of the program).
    bool indexLaisses = false;  // dropping the indexes of another program on it
    int64_t versionVue = -1;
    std::string dommageSignale;                  // the store's damage last reported, said once
    std::unordered_set<int64_t> rejetsSignales;  // records whose bad rows were reported and left
    bool clesEssayees = false;                   // key indexes of another text failed once
    bool clesSansPlace = false;                  // making them again met a full disk, said once
    bool plageFausseSignalee = false;            // a look-up index found false, said once
    bool genantsEchec = false;                   // an index in the way of a write could not be dropped
    int refus = SQLITE_OK;                       // why the last write's statement failed, and SQLite's words
    std::string refusMessage;
    std::vector<uint8_t> scratch;                  // folded keys of a write, one slot per key
    uint64_t writes = 0;                           // writes made through any handle of this process
    std::unordered_map<uint32_t, Cursor> cursors;  // by open id
    const char* shm = nullptr;                     // the log's shared memory, mapped read-only for its header
    int shmFd = -1;
    bool shmTried = false;
    // Last: finalized once the destructor closed the connection, which SQLite then ends.
    StatementsPlage plage;

    // Every walk's snapshot let go (before a write, when another process wrote, when idle).
    void dropCursors() {
        for (auto& [open, c] : cursors)
            if (c.live) {
                sqlite3_reset(c.stmt);
                c.live = false;
            }
    }
    // The last close of a connection folds the write-ahead log into the file: not for an open that
    // only reads, when the log holds what another process left.
    void GarderJournal();
    ~File() {
        ordres.clear();
        for (auto& [open, c] : cursors) sqlite3_finalize(c.stmt);
        if (shm) ::munmap(const_cast<char*>(shm), 4096);
        if (shmFd >= 0) ::close(shmFd);
        for (auto& a : reads)
            for (sqlite3_stmt* s : a) sqlite3_finalize(s);
        for (auto& [mask, s] : updates) sqlite3_finalize(s);
        for (sqlite3_stmt* s : removes) sqlite3_finalize(s);
        for (sqlite3_stmt* s : inserts) sqlite3_finalize(s);
        for (const RequetesAnnexes& q : annexes)
            for (sqlite3_stmt* s : {q.ecrire, q.retirer, q.existe, q.lire, q.texte, q.changees, q.enreg})
                sqlite3_finalize(s);
        for (sqlite3_stmt* s : {oldKeys, current, annexesPresentes, versionDonnees}) sqlite3_finalize(s);
        if (!pourEcrire) GarderJournal();
        sqlite3_close_v2(db);
    }
};

// Douteux: damaged, seen by a call that may not mend it (its texts ignored until one that may).
// HorsService: damaged and could not be rebuilt (its texts ignored until another process commits).
enum : uint8_t { kMagasinInconnu = 0, kMagasinAbsent, kMagasinPresent, kMagasinDouteux, kMagasinHorsService };

// How a write outside a transaction makes sure no text of its record came since the store was
// looked at: in its own statement, so that the check and the write land together.
enum GardeTextes : uint8_t {
    kSansGarde = 0,     // in a transaction that looked at the store under its lock
    kGardeSansMagasin,  // the file has no store at all
    kGardeSansTexte,    // the record has no text in the store
};

struct Registry {
    std::vector<File*> files{nullptr};  // index = file id; 0 is never given; never reused
    // index = open id (the block's handle): the file id while that open lives, 0 once released.
    // Each open has its own identity, so a copy of a released block cannot act through another
    // open of the same file.
    std::vector<uint32_t> opens{0};
    QHash<QString, uint32_t> byPath;
    bool txn = false;
    std::vector<uint32_t> txnFiles;
    // The files the transaction wrote, in the order of their first write: the order they commit in.
    std::vector<uint32_t> txnEcrits;
    // The file whose call or commit failed the transaction (its path): handed back by a refused end.
    QString txnRefus;
    // The caller's transaction failed (TransactionDefaite): its files undone, every later write of
    // it refused with this status, and its end answers it.
    int16_t txnEchec = 0;
    uint64_t manquesAuDebut = 0;  // g_manquesDePlace when it began
};

Registry& reg();
File* FileOf(const Pos& p);
File* LiveFile(const void* posBlock, Pos& p);

// ---------------------------------------------------------------- SQLite helpers

int16_t StatusOf(int rc);
int Exec(sqlite3* db, const char* sql);
sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql, int* rc);

// The statement of a slot, prepared on first use from the SQL that makeSql gives.
template <typename MakeSql>
sqlite3_stmt* Lazy(File& f, sqlite3_stmt*& slot, MakeSql makeSql, int* rc) {
    if (!slot)
        slot = Prepare(f.db, makeSql(), rc);
    else
        *rc = SQLITE_OK;
    return slot;
}

// Resets a statement whatever way the operation leaves.
struct Done {
    sqlite3_stmt* s;
    ~Done() { sqlite3_reset(s); }
};

inline std::string N(size_t i) { return std::to_string(i); }

// ---------------------------------------------------------------- record operations

struct Call {
    File& f;
    Pos& p;
    void* dataBuf;
    uint32_t* dataLen;
    void* keyBuf;
    uint16_t keyLen;
    int16_t keyNum;
};

inline bool ValidKey(const File& f, int16_t keyNum) { return keyNum >= 0 && size_t(keyNum) < f.def.keys.size(); }

// Files and connections (record_manager.cpp).
void CloseFile(uint32_t id);
// SQLite's data_version of the file: moves only with other connections' commits.
int16_t VersionDonnees(File& f, int64_t* v);
// A line for the report hook, handed over once the outermost call returns; alerte: one the user must
// act on, for the alert hook when there is one.
void Rapporter(const QString& ligne, bool alerte = false);
// A line on what was made where the call stands: inside the caller's transaction, held until it
// commits (what it undoes was never made), else reported.
void RapporterQuandTenu(File& f, const QString& ligne);
struct RapportsEnAttente {
    RapportsEnAttente();
    ~RapportsEnAttente();
};

// The bound on a file's write-ahead log in ordinary use: past it, the log is folded into the file
// at the end of a commit, and the file cut back to it when the log starts again.
inline constexpr int64_t kJournalBorne = 1 << 20;
// The log folded into the file and emptied, its room given back, when no other connection reads an
// older state of the file; without waiting for one that does (record_manager.cpp).
void RendreJournal(File& f);
// The log folded into the file by a checkpoint of that mode: SQLite's code. A fold that meets a lack
// of room leaves the log beside the file (f.nonReplie, one line as it is met); one that goes through
// whole ends that.
int Replier(File& f, int mode);
// After a transaction of its own was undone (a full disk, an I/O error, the caller's abort): the
// pages it spilled into the log stay there, the file at its largest size, until a later commit
// folds the log in; given back now when past the bound, or whatever its size when the undo followed
// a lack of room (sansPlace): the disk has none to spare.
void JournalApresAnnulation(File& f, bool sansPlace);
// SQLite's file layer, installed before its first use (record_manager_vfs.cpp): a call the system
// refuses for want of room is a full disk, whichever call met it. Called at every open, it also
// keeps SIGXFSZ ignored, so that a file-size limit fails the write instead of ending the process.
void InstallerVfs();
// How many calls of the file layer met a lack of room in this process: a transaction or a write
// apart that saw it move was refused room somewhere, whichever statement met it and whatever that
// statement made of it.
extern uint64_t g_manquesDePlace;
// Before the first of several files commits: room taken in the file's log for what its commit still
// writes once its pages are in the log (sqlite3_db_cacheflush), within the file-size limit, and the
// log's shared memory grown for it; SQLite's code (SQLITE_FULL for any lack of room).
int ReserverJournal(sqlite3* db);

// Reads and positioning (record_manager_reads.cpp).
void Refresh(File& f);
int16_t GetByKey(Call& c, Kind kind, int16_t whenNone);
int16_t GetPosition(Call& c);
int16_t GetDirect(Call& c);
int16_t GetStep(Call& c, Kind kind);

// The orders of the walks read around forgotten, taken again at their next step: what this
// connection wrote was undone (record_manager_reads.cpp).
void OublierOrdres(File& f);
// Whether a record other than the one of that id holds the key's comparison bytes given, as the
// records themselves say (through the key's order).
int16_t CleTenueAilleurs(File& f, size_t cle, const uint8_t* octets, int64_t id, bool* tenue);

// Writes and transactions (record_manager_writes.cpp).
int CompterCommit(void* f);
int16_t Touch(File& f);
// keyBuf: a refused end hands back there the path of the file that refused it (keyLen bytes at most,
// NUL-terminated).
int16_t EndTransaction(bool commit, void* keyBuf, uint16_t keyLen);
// After a call that failed (st) inside the caller's transaction: whether that transaction has
// failed, SQLite having undone it on its own or the disk being full (then undone here, every file
// of it). Then no later write of it goes through, and nothing of it commits alone.
bool TransactionDefaite(File& f, int16_t st);
int16_t StartWrite(Call& c);
// A write's statement failed: why is kept (f.refus), for ReparerApresEchec.
int16_t Refus(File& f, int rc);
int16_t CheckUnchanged(Call& c, const uint8_t* newRecord);
int16_t Insert(Call& c);
int16_t Update(Call& c);
int16_t Delete(Call& c);

// A transaction of its own, or a savepoint of the one the connection is in: undone (and what the
// store holds forgotten) unless validated.
class EnApart {
public:
    explicit EnApart(File& f) : f_(f) {}
    EnApart(const EnApart&) = delete;
    EnApart& operator=(const EnApart&) = delete;
    ~EnApart() { annuler(); }
    int16_t debut();
    int16_t valider();
    void annuler();
    bool ouvert() const { return ouvert_; }
    // Why debut or valider failed: SQLite's code and words (the undo that follows would hide them).
    int echec() const { return echec_; }
    const std::string& mots() const { return mots_; }

private:
    File& f_;
    bool ouvert_ = false;
    bool propre_ = false;   // a transaction of its own, not a savepoint
    uint64_t manques_ = 0;  // g_manquesDePlace at its start
    int echec_ = SQLITE_OK;
    std::string mots_;
};
// Runs sql apart.
int16_t ExecApart(File& f, const std::string& sql);

// The texts' store (record_manager_store.cpp). ecrire: the call comes through an open that may
// write; without it nothing is mended, removed or rebuilt.
// What the store holds, learnt again when another connection committed since. A damaged store is
// rebuilt (or, when the call may not write, ignored): a status only when the look was refused
// (busy).
int16_t ActualiserMagasin(File& f, bool ecrire);
// Before an update (id, its new bytes) or a delete (record null), inside the write's
// transaction: the record's texts its new bytes no longer stand for go, in whichever form the store
// is. A store that refuses is rebuilt rather than fail the record's write; a fault of the machine
// (Panne) fails it, its status returned, so that the write is undone with the texts as they were.
int16_t OublierTextes(File& f, int64_t id, const uint8_t* record);
// A write of the records failed on the schema (a trigger left on them by a damaged store, an index of
// another program refusing it, an index of this manager's that lost the entry of the record id the
// write acts on, 0 for an insert): true when what stood in the way was taken off or made again, so
// the write can be tried again.
bool ReparerApresEchec(File& f, int64_t id);
// The transaction was undone: what the store holds is learnt again.
inline void OublierEtatMagasin(File& f) { f.versionVue = -1; }
// The store can be mended now: a call that may write, a writable file, and no transaction of this
// process holding it apart (a transaction that has not taken the file leaves it be).
bool Modifiable(const File& f, bool ecrire);
// A lock of another connection, not damage.
bool Occupe(int rc);
// A fault of the machine, not of the file (a lock, a full disk, an I/O error, memory, a file made
// read-only): what was being written is undone, and nothing stored is to blame.
bool Panne(int rc);
// The store failed under a statement (rc: dropped or changed by another process since it was
// looked at, or damaged): looked at again, and rebuilt when it is not sound or SQLite found it
// damaged.
void Remettre(File& f, bool ecrire, int rc);
// Whether the store, sound and present, holds a text (f.textes); the SQLite code when the look failed.
int AuMoinsUnTexte(File& f);
// ASCII letters made small, as SQLite compares the names of the schema's objects.
inline std::string Minuscules(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}
// What the store's look returns when the store changed under it before it could mend it: looked at again.
inline constexpr int16_t kARevoir = -1;
// The statement that drops an object of sqlite_master's type and name, whatever its letter case.
std::string SqlSupprimer(const std::string& type, const std::string& nom);
QString NomFichier(const File& f);

// The carrying over of the store's previous form (record_manager_carry_over.cpp). It can be tried
// now: the store in its previous form, not given up by this process, and no transaction open.
bool PeutReporter(const File& f);
// Carries the previous form over in a transaction of its own, once the file was checked (sain:
// quick_check's SQLite code, pourquoi: its finding): a failure leaves the previous form as it was,
// one line, and is not tried again by this process; so is one the disk has no room for. A status only when the lock was
// refused, or kARevoir when the store changed since it was looked at; *fait: carried over.
int16_t ReporterMagasin(File& f, int sain, QString pourquoi, bool* fait);

// Steps a statement whose column colonne is a record's bytes (whatever type SQLite holds them as),
// each handed to visit at the file's record length with the statement on its row
// (record_manager_reads.cpp).
int16_t VisiterEnregistrements(File& f, sqlite3_stmt* s, int colonne,
                               const std::function<bool(sqlite3_stmt*, const uint8_t*, uint32_t)>& visit);
// Whether an index on the records (its name and SQL) is one a look-up by range makes, exactly as
// this build makes it (record_manager_lookup.cpp).
bool EstIndexDePlage(const std::string& nom, const std::string& sql);
// The series of counts: every index is counted again in a new one (BtrRevoirIndexPlage).
extern uint64_t g_serieIndex;
// Before a call trusts the file's key indexes: counted with the others this manager made, once per
// connection and series; a key index not whole made again by a call that may write (p), else read
// around by a scan (record_manager_lookup.cpp).
void CompterIndex(File& f, const Pos& p);
inline void IndexComptes(File& f, const Pos& p) {
    if (f.serieComptee != g_serieIndex || f.clesARefaire) CompterIndex(f, p);
}
// The call may make an index again: an open that may write, the file in no transaction of this
// process (one that has not taken it yet leaves it free).
bool PeutRefaire(const File& f, const Pos& p);
// The index of a key known not whole made again where the call stands (inside a transaction that
// holds the file, undone with it), one line; Ok when made, else why not (18: no room on the disk,
// tried again at a later write; 5: it cannot be made, two records hold one code).
int16_t RefaireCle(File& f, size_t cle);
// The index of that name was made from the records just now: whole for this series, its key's
// reads through it again.
void IndexRefait(File& f, const std::string& nom);
// The indexes this manager made on the records (its keys', its look-ups'), exactly as it makes them,
// that hold no entry for the record of that id as it is stored: SQLite refuses to update or delete a
// record one of them lost (SQLITE_CORRUPT). Name and SQL that makes it; empty when the record is
// gone or the look failed (record_manager_lookup.cpp).
std::vector<std::pair<std::string, std::string>> IndexSansEntree(File& f, int64_t id);
// Indexes of this manager's (name, SQL that makes it) made again from the records, each apart (one
// that cannot be made leaves the others made), only in a file SQLite finds sound: the status of
// each (record_manager_store.cpp).
std::vector<int16_t> RefaireIndex(File& f, const std::vector<std::pair<std::string, std::string>>& index);

}  // namespace rm
