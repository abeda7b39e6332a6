// The record manager's reads and positioning: searches by key, walks (kept at cursor speed while
// nothing changed what they read; by a key read around, through the records in its order taken
// once), the record's own position and the dump's storage-order visit.
#include "platform/record_manager_internal.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>

namespace rm {

namespace {

// A key whose index is not whole (CompterIndex) is read by a scan of the records, not through it.
std::string ReadSql(const File& f, size_t key, Kind kind) {
    const std::string n = N(key);
    const bool dup = f.def.keys[key].duplicates;
    const std::string k = "k" + n;
    const std::string asc = dup ? k + ", s" + n : k;
    const std::string desc = dup ? k + " DESC, s" + n + " DESC" : k + " DESC";
    std::string sql = "SELECT id, ver, " + (dup ? "s" + n : std::string("0")) + ", data FROM records " +
                      (f.clesBalayees[key] ? "NOT INDEXED " : "");
    switch (kind) {
        case kEq:
            return sql + "WHERE " + k + " = ?1 ORDER BY " + asc + " LIMIT 1";
        case kGt:
            return sql + "WHERE " + k + " > ?1 ORDER BY " + asc + " LIMIT 1";
        case kGe:
            return sql + "WHERE " + k + " >= ?1 ORDER BY " + asc + " LIMIT 1";
        case kLt:
            return sql + "WHERE " + k + " < ?1 ORDER BY " + desc + " LIMIT 1";
        case kLe:
            return sql + "WHERE " + k + " <= ?1 ORDER BY " + desc + " LIMIT 1";
        case kFirst:
            return sql + "ORDER BY " + asc + " LIMIT 1";
        case kById:
            return sql + "WHERE id = ?1";
        case kLast:
            return sql + "ORDER BY " + desc + " LIMIT 1";
        // From a position: at or after it but not the record it names (which may still be there),
        // or strictly before it.
        case kNext:
            return sql + "WHERE " + (dup ? "(" + k + ", s" + n + ") >= (?1, ?2)" : k + " >= ?1") +
                   " AND id <> ?3 ORDER BY " + asc + " LIMIT 1";
        case kPrev:
            return sql + "WHERE " + (dup ? "(" + k + ", s" + n + ") < (?1, ?2)" : k + " < ?1") + " ORDER BY " + desc +
                   " LIMIT 1";
        default:
            return {};
    }
}

sqlite3_stmt* ReadStmt(File& f, int key, Kind kind, int* rc) {
    sqlite3_stmt*& s = f.reads[key][kind];
    if (!s)
        s = Prepare(f.db, ReadSql(f, size_t(key), kind), rc);
    else
        *rc = SQLITE_OK;
    return s;
}

// ---------------------------------------------------------------- walks at cursor speed

// The write-ahead log's index header, both copies (96 bytes), which every commit of any process
// rewrites. False when it cannot be read: walks then seek at every step.
bool LogHeader(File& f, std::array<char, 96>& out) {
    if (f.immutable) {  // nothing can change the file
        out.fill(0);
        return true;
    }
    if (!f.shm) {
        if (f.shmTried) return false;
        const QByteArray n = QFile::encodeName(f.path + QStringLiteral("-shm"));
        const int fd = ::open(n.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;  // not there yet: tried again at the next walk
        f.shmTried = true;
        struct stat st {};
        void* m = MAP_FAILED;
        if (::fstat(fd, &st) == 0 && st.st_size >= off_t(out.size()))
            m = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        if (m == MAP_FAILED) {
            ::close(fd);
            return false;
        }
        f.shmFd = fd;
        f.shm = static_cast<const char*>(m);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    std::memcpy(out.data(), f.shm, out.size());
    // Two copies that differ: a commit is being written.
    return std::memcmp(out.data(), out.data() + 48, 48) == 0;
}

}  // namespace

// At the start of every call on a file: walks that kept a snapshot older than another process's
// commit let it go, so that no read of this connection misses that commit.
void Refresh(File& f) {
    bool any = false;
    for (const auto& [open, k] : f.cursors) any = any || k.live;
    if (!any || f.immutable) return;
    std::array<char, 96> now;
    const bool ok = LogHeader(f, now);
    for (const auto& [open, k] : f.cursors)
        if (k.live && (!ok || now != k.stamp)) {
            f.dropCursors();
            return;
        }
}

namespace {

void DropAllCursors() {
    for (File* f : reg().files)
        if (f) f->dropCursors();
}

bool& CursorsOn() {
    static bool on = true;
    return on;
}

// Snapshots are let go whenever the program waits for events: an idle program holds none (a
// held snapshot would keep the log from being folded into the file).
void WatchIdle() {
    static bool watching = false;
    if (watching || !QCoreApplication::instance()) return;
    QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
    if (!d) return;
    QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, d, [] { DropAllCursors(); });
    watching = true;
}

int16_t Take(Call& c, sqlite3_stmt* s);

// Steps a read; on a row, hands the record and its key over and moves the position to it.
int16_t Deliver(Call& c, sqlite3_stmt* s, int16_t whenNone, bool dropPositionWhenNone) {
    Done done{s};
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) {
        if (dropPositionWhenNone) c.p.state = kNoRecord;
        return whenNone;
    }
    if (rc != SQLITE_ROW) return StatusOf(rc);
    return Take(c, s);
}

// The row a read stands on (id, ver, seq, data): the record and its key handed over, the
// position moved to it.
int16_t Take(Call& c, sqlite3_stmt* s) {
    const uint32_t recLen = c.f.def.recordLength;
    if (!c.dataBuf || !c.dataLen || *c.dataLen < recLen) return BtrStat::DataBufferTooShort;
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(s, 3));
    const uint32_t have = uint32_t(sqlite3_column_bytes(s, 3));
    auto* out = static_cast<uint8_t*>(c.dataBuf);
    const uint32_t n = have < recLen ? have : recLen;
    if (n) std::memcpy(out, data, n);
    if (n < recLen) std::memset(out + n, 0, recLen - n);
    *c.dataLen = recLen;

    const KeyDef& k = c.f.def.keys[size_t(c.keyNum)];
    KeyFromRecord(k, out, static_cast<uint8_t*>(c.keyBuf));
    FoldKey(k, static_cast<const uint8_t*>(c.keyBuf), c.p.key);
    c.p.keyLen = uint8_t(k.length);
    c.p.keyNum = c.keyNum;
    c.p.id = sqlite3_column_int64(s, 0);
    c.p.ver = sqlite3_column_int64(s, 1);
    c.p.seq = sqlite3_column_int64(s, 2);
    c.p.state = kOnRecord;
    return BtrStat::Ok;
}

}  // namespace

int16_t GetByKey(Call& c, Kind kind, int16_t whenNone) {
    if (!ValidKey(c.f, c.keyNum)) return BtrStat::InvalidKeyNumber;
    const KeyDef& k = c.f.def.keys[size_t(c.keyNum)];
    if (!c.keyBuf || c.keyLen < k.length) return BtrStat::KeyBufferTooShort;
    if (int16_t st = Touch(c.f)) return st;
    int rc;
    sqlite3_stmt* s = ReadStmt(c.f, c.keyNum, kind, &rc);
    if (!s) return StatusOf(rc);
    uint8_t folded[kBtrMaxKeyLength];
    if (kind != kFirst && kind != kLast) {
        FoldKey(k, static_cast<const uint8_t*>(c.keyBuf), folded);
        sqlite3_bind_blob(s, 1, folded, k.length, SQLITE_STATIC);
    }
    // A failed search leaves no current record: a write after it must not hit the record
    // read before.
    return Deliver(c, s, whenNone, true);
}

// The record's own position (its id, 4 bytes): what Get Direct finds it by again, whatever
// the key.
int16_t GetPosition(Call& c) {
    if (c.p.state != kOnRecord) return BtrStat::InvalidPositioning;
    if (!c.dataBuf || !c.dataLen || *c.dataLen < 4) return BtrStat::DataBufferTooShort;
    if (c.p.id < 0 || c.p.id > int64_t(UINT32_MAX)) return BtrStat::IoError;
    const uint32_t id = uint32_t(c.p.id);
    std::memcpy(c.dataBuf, &id, 4);
    *c.dataLen = 4;
    return BtrStat::Ok;
}

// The record at a position that Get Position gave, read afresh and made current on the key
// number asked for.
int16_t GetDirect(Call& c) {
    if (!ValidKey(c.f, c.keyNum)) return BtrStat::InvalidKeyNumber;
    const KeyDef& k = c.f.def.keys[size_t(c.keyNum)];
    if (!c.keyBuf || c.keyLen < k.length) return BtrStat::KeyBufferTooShort;
    if (!c.dataBuf || !c.dataLen || *c.dataLen < 4) return BtrStat::DataBufferTooShort;
    if (int16_t st = Touch(c.f)) return st;
    uint32_t id;
    std::memcpy(&id, c.dataBuf, 4);
    int rc;
    sqlite3_stmt* s = ReadStmt(c.f, c.keyNum, kById, &rc);
    if (!s) return StatusOf(rc);
    sqlite3_bind_int64(s, 1, int64_t(id));
    // A record that is gone: no current record, as for a search that found nothing.
    return Deliver(c, s, BtrStat::InvalidPositioning, true);
}

// ---------------------------------------------------------------- walks read around

void OublierOrdres(File& f) {
    for (auto& o : f.ordres)
        if (o) {
            o->pret = false;
            o->changees.clear();
        }
}

namespace {

// A step that cannot go through the key's order: it seeks as ReadSql does.
constexpr int16_t kSansOrdre = -1;

// This connection's writes in the records, told to the orders: each record written is read again at
// their next step; past a few, the order is taken again. The hooks run inside SQLite: they only note.
void NoterEcriture(void* fichier, int, const char* base, const char* table, sqlite3_int64 id) {
    if (std::strcmp(table, "records") != 0 || std::strcmp(base, "main") != 0) return;
    for (auto& o : static_cast<File*>(fichier)->ordres) {
        if (!o || !o->pret) continue;
        if (o->changees.size() > 256 + o->entrees.size() / 8) {
            o->pret = false;
            o->changees.clear();
        } else {
            o->changees.push_back(id);
        }
    }
}
void NoterAnnulation(void* fichier) { OublierOrdres(*static_cast<File*>(fichier)); }

// A record by id with what the order keeps of it: id, ver, place, data (as the reads give them for
// Take), then the key's bytes.
sqlite3_stmt* LigneOrdre(File& f, OrdreBalaye& o, size_t cle, int* rc) {
    const std::string n = N(cle);
    return Lazy(
        f, o.ligne,
        [&] {
            return "SELECT id, ver, " + (f.def.keys[cle].duplicates ? "s" + n : std::string("0")) + ", data, k" + n +
                   " FROM records WHERE id = ?1";
        },
        rc);
}

OrdreBalaye::Entree EntreeDe(sqlite3_stmt* s, int place, int cle, int id) {
    const auto* k = static_cast<const char*>(sqlite3_column_blob(s, cle));
    return {std::string(k ? k : "", size_t(sqlite3_column_bytes(s, cle))), sqlite3_column_int64(s, place),
            sqlite3_column_int64(s, id)};
}

void Placer(OrdreBalaye& o, OrdreBalaye::Entree e) {
    const int64_t id = e.id;
    o.parId[id] = o.entrees.insert(std::move(e)).first;
}

// Taken by one scan of the records. The data version first: a commit of another connection
// during the scan makes the next step take it again, never miss it.
int16_t Prendre(File& f, OrdreBalaye& o, size_t cle) {
    o.pret = false;
    o.entrees.clear();
    o.parId.clear();
    o.changees.clear();
    int64_t version = 0;
    if (const int16_t st = VersionDonnees(f, &version)) return st;
    const std::string n = N(cle);
    int rc;
    sqlite3_stmt* s = Prepare(f.db,
                              "SELECT id, " + (f.def.keys[cle].duplicates ? "s" + n : std::string("0")) + ", k" + n +
                                  " FROM records NOT INDEXED",
                              &rc);
    if (!s) return StatusOf(rc);
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) Placer(o, EntreeDe(s, 1, 2, 0));
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) return StatusOf(rc);
    o.version = version;
    o.pret = true;
    return BtrStat::Ok;
}

// Whether the order still says what the records hold: no other connection committed since it was
// taken; the records this connection wrote since are read again into it.
int16_t AJour(File& f, OrdreBalaye& o, size_t cle, bool* ajour) {
    *ajour = false;
    if (!o.pret) return BtrStat::Ok;
    int64_t version = 0;
    if (const int16_t st = VersionDonnees(f, &version)) return st;
    if (version != o.version) return BtrStat::Ok;
    int rc;
    sqlite3_stmt* s = LigneOrdre(f, o, cle, &rc);
    if (!s) return StatusOf(rc);
    for (const int64_t id : o.changees) {
        if (const auto it = o.parId.find(id); it != o.parId.end()) {
            o.entrees.erase(it->second);
            o.parId.erase(it);
        }
        Done done{s};
        sqlite3_bind_int64(s, 1, id);
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW)
            Placer(o, EntreeDe(s, 2, 4, 0));
        else if (rc != SQLITE_DONE)
            return StatusOf(rc);  // the order is left not current
    }
    o.changees.clear();
    *ajour = true;
    return BtrStat::Ok;
}

// The key's order made current: brought up to date, or taken again when it cannot be (reprendre:
// taken again whatever it says).
int16_t OrdreCourant(File& f, OrdreBalaye& o, size_t cle, bool reprendre) {
    bool ajour = false;
    if (!reprendre)
        if (const int16_t st = AJour(f, o, cle, &ajour)) return st;
    return ajour ? int16_t(BtrStat::Ok) : Prendre(f, o, cle);
}

// The key's order, made (empty, not taken) on first use; from then on the connection's hooks keep
// every order current.
OrdreBalaye& Ordre(File& f, size_t cle) {
    if (!f.ordresEcoutes) {
        sqlite3_update_hook(f.db, NoterEcriture, &f);
        sqlite3_rollback_hook(f.db, NoterAnnulation, &f);
        f.ordresEcoutes = true;
    }
    if (f.ordres.size() < f.def.keys.size()) f.ordres.resize(f.def.keys.size());
    if (!f.ordres[cle]) f.ordres[cle] = std::make_unique<OrdreBalaye>();
    return *f.ordres[cle];
}

// A step of a walk by a key read around (its index not whole), through the key's order rather than
// a scan of the records at every step: the record the seek of ReadSql finds, records of one key and
// place taken by id. kSansOrdre when even an order just taken differs from the record it names.
int16_t PasOrdonne(Call& c, Kind kind, uint8_t outside) {
    File& f = c.f;
    const size_t cle = size_t(c.keyNum);
    OrdreBalaye& o = Ordre(f, cle);
    int rc;
    sqlite3_stmt* s = LigneOrdre(f, o, cle, &rc);
    if (!s) return StatusOf(rc);
    const std::string depuis(reinterpret_cast<const char*>(c.p.key), c.p.keyLen);
    // Copied out of the packed block: a reference into it would be misaligned.
    const int64_t id = c.p.id, place = c.p.seq;
    for (int essai = 0; essai < 2; ++essai) {
        if (const int16_t st = OrdreCourant(f, o, cle, essai > 0)) return st;
        // From the record the position stands on, where the order still has it; else from the
        // place it held (the record gone or moved: a step forward never gives it again).
        const auto ici = o.parId.find(id);
        const bool present =
            c.p.state == kOnRecord && ici != o.parId.end() && ici->second->cle == depuis && ici->second->seq == place;
        auto it = present ? ici->second : o.entrees.lower_bound({depuis, place, std::numeric_limits<int64_t>::min()});
        if (kind == kNext) {
            if (present) ++it;
            while (!present && it != o.entrees.end() && it->id == id) ++it;
        } else {
            it = it == o.entrees.begin() ? o.entrees.end() : std::prev(it);
        }
        if (it == o.entrees.end()) {
            c.p.state = outside;
            return BtrStat::EndOfFile;
        }
        Done done{s};
        sqlite3_bind_int64(s, 1, it->id);
        rc = sqlite3_step(s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return StatusOf(rc);
        if (rc == SQLITE_ROW && sqlite3_column_int64(s, 2) == it->seq && EntreeDe(s, 2, 4, 0).cle == it->cle)
            return Take(c, s);
        o.pret = false;  // it missed a change: taken again
    }
    return kSansOrdre;
}

}  // namespace

int16_t CleTenueAilleurs(File& f, size_t cle, const uint8_t* octets, int64_t id, bool* tenue) {
    *tenue = false;
    OrdreBalaye& o = Ordre(f, cle);
    if (const int16_t st = OrdreCourant(f, o, cle, false)) return st;
    const std::string valeur(reinterpret_cast<const char*>(octets), f.def.keys[cle].length);
    for (auto it = o.entrees.lower_bound({valeur, std::numeric_limits<int64_t>::min(), 0});
         it != o.entrees.end() && it->cle == valeur && !*tenue; ++it)
        *tenue = it->id != id;
    return BtrStat::Ok;
}

namespace {

// One step of a walk's statement: the next row, or the end (the statement then lets its
// snapshot go).
int16_t StepCursor(Call& c, Cursor& k, uint8_t outside) {
    const int rc = sqlite3_step(k.stmt);
    if (rc == SQLITE_ROW) {
        const int16_t st = Take(c, k.stmt);
        if (st == BtrStat::Ok) {
            k.id = c.p.id;
            k.seq = c.p.seq;
            return st;
        }
        sqlite3_reset(k.stmt);  // the row was not taken: the next step must seek again
        k.live = false;
        return st;
    }
    sqlite3_reset(k.stmt);
    k.live = false;
    if (rc == SQLITE_DONE) {
        c.p.state = outside;
        return BtrStat::EndOfFile;
    }
    return StatusOf(rc);
}

}  // namespace

int16_t GetStep(Call& c, Kind kind) {
    if (!ValidKey(c.f, c.keyNum)) return BtrStat::InvalidKeyNumber;
    if (c.p.state == kNoRecord) return BtrStat::InvalidPositioning;
    if (c.keyNum != c.p.keyNum) return BtrStat::DifferentKeyNumber;
    const KeyDef& k = c.f.def.keys[size_t(c.keyNum)];
    if (!c.keyBuf || c.keyLen < k.length) return BtrStat::KeyBufferTooShort;
    const uint8_t outside = kind == kNext ? kPastEnd : kBeforeStart;
    if (c.p.state == outside) return BtrStat::EndOfFile;
    if (int16_t st = Touch(c.f)) return st;
    if (c.p.state == kPastEnd || c.p.state == kBeforeStart) {
        // Back in from beyond an end: the record at that end.
        int rc;
        sqlite3_stmt* s = ReadStmt(c.f, c.keyNum, kind == kNext ? kFirst : kLast, &rc);
        if (!s) return StatusOf(rc);
        const int16_t st = Deliver(c, s, BtrStat::EndOfFile, false);
        if (st == BtrStat::EndOfFile) c.p.state = outside;  // an empty file
        return st;
    }
    // A key read around: through its order, not a scan a step.
    if (c.f.clesBalayees[size_t(c.keyNum)] && CursorsOn())
        if (const int16_t st = PasOrdonne(c, kind, outside); st != kSansOrdre) return st;
    const bool forward = kind == kNext;
    Cursor* cur = nullptr;
    if (!reg().txn && CursorsOn()) {
        cur = &c.f.cursors[c.p.handle];
        if (cur->live && cur->keyNum == c.keyNum && cur->forward == forward && c.p.state == kOnRecord &&
            cur->id == c.p.id && cur->seq == c.p.seq && cur->writes == c.f.writes) {
            // Another process's commit was looked for as the call began (Refresh).
            if (!c.dataBuf || !c.dataLen || *c.dataLen < c.f.def.recordLength) return BtrStat::DataBufferTooShort;
            return StepCursor(c, *cur, outside);
        }
        if (cur->live) {
            sqlite3_reset(cur->stmt);
            cur->live = false;
        }
        if (!LogHeader(c.f, cur->stamp)) cur = nullptr;
    }
    int rc;
    sqlite3_stmt* s;
    if (cur) {
        if (!cur->stmt || cur->keyNum != c.keyNum || cur->forward != forward) {
            sqlite3_finalize(cur->stmt);
            std::string sql = ReadSql(c.f, size_t(c.keyNum), kind);
            sql.resize(sql.size() - std::string(" LIMIT 1").size());  // the whole walk, stepped
            cur->stmt = Prepare(c.f.db, sql, &rc);
            if (!cur->stmt) return StatusOf(rc);
        }
        cur->keyNum = c.keyNum;
        cur->forward = forward;
        cur->writes = c.f.writes;
        s = cur->stmt;
    } else {
        s = ReadStmt(c.f, c.keyNum, kind, &rc);
        if (!s) return StatusOf(rc);
    }
    uint8_t from[kBtrMaxKeyLength];  // the position moves while the statement is bound
    std::memcpy(from, c.p.key, c.p.keyLen);
    sqlite3_bind_blob(s, 1, from, c.p.keyLen, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 2, c.p.seq);
    if (kind == kNext) sqlite3_bind_int64(s, 3, c.p.id);
    if (cur) {
        WatchIdle();
        cur->live = true;
        return StepCursor(c, *cur, outside);
    }
    const int16_t st = Deliver(c, s, BtrStat::EndOfFile, false);
    if (st == BtrStat::EndOfFile) c.p.state = outside;
    return st;
}

int16_t VisiterEnregistrements(File& f, sqlite3_stmt* s, int colonne,
                               const std::function<bool(sqlite3_stmt*, const uint8_t*, uint32_t)>& visit) {
    std::vector<uint8_t> rec(f.def.recordLength);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        // The bytes asked before their size: a record SQLite holds as text is read as it is stored.
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(s, colonne));
        const uint32_t have = uint32_t(sqlite3_column_bytes(s, colonne));
        const uint32_t n = have < rec.size() ? have : uint32_t(rec.size());
        std::fill(rec.begin(), rec.end(), uint8_t(0));
        if (n) std::memcpy(rec.data(), data, n);
        if (!visit(s, rec.data(), uint32_t(rec.size()))) return BtrStat::Ok;
    }
    return rc == SQLITE_DONE ? int16_t(BtrStat::Ok) : StatusOf(rc);
}

}  // namespace rm

using namespace rm;

int16_t BtrForEachRecord(const void* posBlock, const std::function<bool(const uint8_t* data, uint32_t length)>& visit) {
    RapportsEnAttente rapports;
    Pos p;
    File* f = LiveFile(posBlock, p);
    if (!f) return BtrStat::FileNotOpen;
    int rc;
    // Its own statement: the visitor may call the record manager meanwhile.
    sqlite3_stmt* s = Prepare(f->db, "SELECT data FROM records ORDER BY id", &rc);
    if (!s) return StatusOf(rc);
    const int16_t st =
        VisiterEnregistrements(*f, s, 0, [&](sqlite3_stmt*, const uint8_t* d, uint32_t n) { return visit(d, n); });
    sqlite3_finalize(s);
    return st;
}

void BtrCurseursActifs(bool oui) {
    CursorsOn() = oui;
    if (!oui) DropAllCursors();
}
