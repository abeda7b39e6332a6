// The files as SQLite's own unix layer reaches them, told as what the system said. That layer calls
// a write refused for want of room a full disk only when the system said "no space" to a plain
// write: the shared memory beside the log that cannot grow, a file that cannot be made longer, a
// quota, the file-size limit all come up as I/O errors, and an I/O error tells the user to restore
// the file. Here any call the system refuses for want of room is a full disk (SQLITE_FULL), whatever
// call met it: the file is sound, only room is missing.
//
// Tests can make a call fail as the system would (BtrFautesDisque).
#include "platform/file_size_limit.h"
#include "platform/record_manager_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rm {

std::function<int(const char*, char, int64_t)> g_faute;
uint64_t g_manquesDePlace = 0;

namespace {

sqlite3_vfs* g_unix = nullptr;
struct Fichier {
    sqlite3_file base;
    sqlite3_file* reel;  // the unix layer's file, right after this one
    const char* nom;     // SQLite keeps the name alive while the file is open
    int64_t fin;         // how far this connection wrote since the file's start was last written: in
                         // a log, past its frames (a frame rewritten in place ends below them)
    int64_t page;        // a database's page size once read (it cannot change under a log), else 0
};

sqlite3_file* Reel(sqlite3_file* f) { return reinterpret_cast<Fichier*>(f)->reel; }

// The unix layer's answer, with the system's error it met: want of room is a full disk.
// Each one counted (g_manquesDePlace).
int Dire(int rc, int err) {
    const int p = rc & 0xFF;
    if ((p == SQLITE_IOERR || p == SQLITE_CANTOPEN) && SansPlace(err)) rc = SQLITE_FULL;
    if (rc == SQLITE_FULL) ++g_manquesDePlace;
    return rc;
}

// A fault a test asked for, before the call is made: the system's error, or 0.
int Faute(sqlite3_file* f, char quoi, int64_t position = 0) {
    if (!g_faute) return 0;
    const char* nom = reinterpret_cast<Fichier*>(f)->nom;
    const int err = g_faute(nom ? nom : "", quoi, position);
    if (err) errno = err;
    return err;
}

int Close(sqlite3_file* f) { return Reel(f)->pMethods->xClose(Reel(f)); }

int Read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
    if (Faute(f, 'r', off)) return SQLITE_IOERR_READ;
    return Reel(f)->pMethods->xRead(Reel(f), buf, n, off);
}

int Write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
    if (const int err = Faute(f, 'w', off)) return Dire(SQLITE_IOERR_WRITE, err);
    errno = 0;
    const int rc = Reel(f)->pMethods->xWrite(Reel(f), buf, n, off);
    auto* fi = reinterpret_cast<Fichier*>(f);
    fi->fin = off == 0 ? n : std::max<int64_t>(fi->fin, off + n);
    return rc == SQLITE_OK ? rc : Dire(rc, errno);
}

int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    auto* fi = reinterpret_cast<Fichier*>(f);
    fi->fin = std::min<int64_t>(fi->fin, size);
    errno = 0;
    const int rc = Reel(f)->pMethods->xTruncate(Reel(f), size);
    return rc == SQLITE_OK ? rc : Dire(rc, errno);
}

int Sync(sqlite3_file* f, int flags) {
    if (const int err = Faute(f, 's')) return Dire(SQLITE_IOERR_FSYNC, err);
    errno = 0;
    const int rc = Reel(f)->pMethods->xSync(Reel(f), flags);
    return rc == SQLITE_OK ? rc : Dire(rc, errno);
}

int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Reel(f)->pMethods->xFileSize(Reel(f), size); }
int Lock(sqlite3_file* f, int l) { return Reel(f)->pMethods->xLock(Reel(f), l); }
int Unlock(sqlite3_file* f, int l) { return Reel(f)->pMethods->xUnlock(Reel(f), l); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Reel(f)->pMethods->xCheckReservedLock(Reel(f), out); }

int FileControl(sqlite3_file* f, int op, void* arg) {
    errno = 0;
    const int rc = Reel(f)->pMethods->xFileControl(Reel(f), op, arg);
    return rc == SQLITE_OK || rc == SQLITE_NOTFOUND ? rc : Dire(rc, errno);
}

int SectorSize(sqlite3_file* f) { return Reel(f)->pMethods->xSectorSize(Reel(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Reel(f)->pMethods->xDeviceCharacteristics(Reel(f)); }

int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** pp) {
    if (extend)
        if (const int err = Faute(f, 'm')) return Dire(SQLITE_IOERR_SHMSIZE, err);
    errno = 0;
    const int rc = Reel(f)->pMethods->xShmMap(Reel(f), region, size, extend, pp);
    return rc == SQLITE_OK || rc == SQLITE_READONLY ? rc : Dire(rc, errno);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Reel(f)->pMethods->xShmLock(Reel(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Reel(f)->pMethods->xShmBarrier(Reel(f)); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) { return Reel(f)->pMethods->xShmUnmap(Reel(f), deleteFlag); }
int Fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** pp) {
    return Reel(f)->pMethods->xFetch(Reel(f), off, n, pp);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) { return Reel(f)->pMethods->xUnfetch(Reel(f), off, p); }

// One table by the version of the unix layer's own, so SQLite asks of a file only what it has.
sqlite3_io_methods Methodes(int version) {
    sqlite3_io_methods m{};
    m.iVersion = version;
    m.xClose = Close;
    m.xRead = Read;
    m.xWrite = Write;
    m.xTruncate = Truncate;
    m.xSync = Sync;
    m.xFileSize = FileSize;
    m.xLock = Lock;
    m.xUnlock = Unlock;
    m.xCheckReservedLock = CheckReservedLock;
    m.xFileControl = FileControl;
    m.xSectorSize = SectorSize;
    m.xDeviceCharacteristics = DeviceCharacteristics;
    if (version >= 2) {
        m.xShmMap = ShmMap;
        m.xShmLock = ShmLock;
        m.xShmBarrier = ShmBarrier;
        m.xShmUnmap = ShmUnmap;
    }
    if (version >= 3) {
        m.xFetch = Fetch;
        m.xUnfetch = Unfetch;
    }
    return m;
}
const sqlite3_io_methods kMethodes[3] = {Methodes(1), Methodes(2), Methodes(3)};

int Open(sqlite3_vfs*, sqlite3_filename nom, sqlite3_file* f, int flags, int* outFlags) {
    auto* fi = reinterpret_cast<Fichier*>(f);
    fi->base.pMethods = nullptr;
    fi->reel = reinterpret_cast<sqlite3_file*>(fi + 1);
    fi->nom = nom;
    fi->fin = 0;
    fi->page = 0;
    if (const int err = Faute(f, 'o')) return Dire(SQLITE_CANTOPEN, err);
    errno = 0;
    const int rc = g_unix->xOpen(g_unix, nom, fi->reel, flags, outFlags);
    const int err = errno;
    // The unix layer's file needs its close, even after a failed open, once it has methods.
    if (fi->reel->pMethods) {
        const int v = fi->reel->pMethods->iVersion;
        fi->base.pMethods = &kMethodes[v < 1 ? 0 : v > 3 ? 2 : v - 1];
    }
    return rc == SQLITE_OK ? rc : Dire(rc, err);
}

int Delete(sqlite3_vfs*, const char* nom, int syncDir) { return g_unix->xDelete(g_unix, nom, syncDir); }
int Access(sqlite3_vfs*, const char* nom, int flags, int* out) { return g_unix->xAccess(g_unix, nom, flags, out); }
int FullPathname(sqlite3_vfs*, const char* nom, int n, char* out) { return g_unix->xFullPathname(g_unix, nom, n, out); }
void* DlOpen(sqlite3_vfs*, const char* nom) { return g_unix->xDlOpen(g_unix, nom); }
void DlError(sqlite3_vfs*, int n, char* out) { g_unix->xDlError(g_unix, n, out); }
void (*DlSym(sqlite3_vfs*, void* h, const char* sym))(void) { return g_unix->xDlSym(g_unix, h, sym); }
void DlClose(sqlite3_vfs*, void* h) { g_unix->xDlClose(g_unix, h); }
int Randomness(sqlite3_vfs*, int n, char* out) { return g_unix->xRandomness(g_unix, n, out); }
int Sleep(sqlite3_vfs*, int us) { return g_unix->xSleep(g_unix, us); }
int CurrentTime(sqlite3_vfs*, double* t) { return g_unix->xCurrentTime(g_unix, t); }
int GetLastError(sqlite3_vfs*, int n, char* out) { return g_unix->xGetLastError(g_unix, n, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* t) { return g_unix->xCurrentTimeInt64(g_unix, t); }

// A file of this layer (not of another one SQLite was built with).
Fichier* Notre(sqlite3_file* f) {
    return f && f->pMethods >= kMethodes && f->pMethods < kMethodes + 3 ? reinterpret_cast<Fichier*>(f) : nullptr;
}

// The frames a commit still writes once the connection's pages went into the log: the page that
// carries the commit (the first page, which SQLite holds while a transaction is open), with room
// to spare for another page a statement still held.
constexpr int kTramesDuCommit = 4;

// The file made fin bytes long with zeros, its blocks taken as a plain write takes them (the
// system refuses it for want of room, a quota, the file-size limit): a later write below fin needs
// no room. Zeros, not blocks taken ahead (fallocate): the sync after them would have those marked
// written, and cost a large commit a tenth more. The system's error, 0 when done. A descriptor of
// its own, closed at once: SQLite locks the database and the shared memory, never the log, so its
// close lets go of no lock of SQLite's.
int Allonger(const char* nom, int64_t taille, int64_t fin) {
    const int fd = ::open(nom, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    static const char zeros[16384] = {};
    int err = 0;
    for (int64_t p = taille; !err && p < fin;) {
        const ssize_t n = ::pwrite(fd, zeros, size_t(std::min<int64_t>(sizeof zeros, fin - p)), p);
        if (n <= 0) err = n < 0 ? errno : EIO;
        p += n;
    }
    if (::close(fd) != 0 && !err) err = errno;
    return err;
}

// A file's size, and nothing else of it. A query of its times (stat, fstat: SQLite's own size)
// has a system that keeps times finer than its clock's tick give the file's next write a time of
// its own, which changes the file's inode in the file system's journal: asked at each commit, it
// cost a transaction over several files a sixth more. The system's error, 0 when done.
int TailleSeule(const char* nom, sqlite3_int64* taille) {
    struct statx sx {};
    if (::statx(AT_FDCWD, nom, 0, STATX_SIZE, &sx) != 0) return errno;
    if (!(sx.stx_mask & STATX_SIZE)) return EIO;
    *taille = sqlite3_int64(sx.stx_size);
    return 0;
}

}  // namespace

int ReserverJournal(sqlite3* db) {
    sqlite3_file* base = nullptr;
    sqlite3_file* journal = nullptr;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &base);
    sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal);
    Fichier* const b = Notre(base);
    Fichier* const j = Notre(journal);
    if (!b || !j || !j->nom) return SQLITE_OK;
    // The page size, from the file's header (it cannot change under a log).
    if (!b->page) {
        unsigned char entete[2] = {};
        if (const int rc = Reel(base)->pMethods->xRead(Reel(base), entete, 2, 16); rc != SQLITE_OK) return rc;
        b->page = entete[0] == 0 && entete[1] == 1 ? 65536 : (entete[0] << 8 | entete[1]);
    }
    const int64_t page = b->page;
    if (page < 512) return SQLITE_OK;
    constexpr int64_t kEnTete = 32, kEnTeteTrame = 24;
    const int64_t trame = kEnTeteTrame + page;
    // By its name; through SQLite's own descriptor only if the name no longer reaches it.
    sqlite3_int64 taille = 0;
    if (TailleSeule(j->nom, &taille) != 0)
        if (const int rc = Reel(journal)->pMethods->xFileSize(Reel(journal), &taille); rc != SQLITE_OK) return rc;
    // The frames go on past the last this connection wrote. Another connection's frames since come
    // before a frame of this transaction (its write needs the log as it is), and every page the
    // transaction changed but the first (SQLite holds it) was just written: a part of the
    // transaction that changed anything writes its frames past theirs. A log that starts again goes
    // from its header: below that. Past the log's size nothing follows (a write that failed, a log
    // emptied by another since).
    const int64_t suite = std::max(std::min<int64_t>(j->fin, taille), kEnTete);
    const int64_t fin = suite + kTramesDuCommit * trame;
    // A write past the file-size limit would fail: as SQLite's write would, a lack of room.
    rlimit limite{RLIM_INFINITY, RLIM_INFINITY};
    if (::getrlimit(RLIMIT_FSIZE, &limite) != 0) limite.rlim_cur = RLIM_INFINITY;
    if (limite.rlim_cur != RLIM_INFINITY && fin > int64_t(limite.rlim_cur)) return SQLITE_FULL;
    if (const int err = Faute(journal, 'p', fin)) return Dire(SQLITE_IOERR_WRITE, err);
    // Below the log's size its blocks are there. Past it, taken by blocks of 64 KiB (within the
    // limit), so that most commits of small transactions find their room taken already.
    if (fin > taille) {
        constexpr int64_t kMorceau = 64 << 10;
        int64_t jusqua = (fin + kMorceau - 1) / kMorceau * kMorceau;
        if (limite.rlim_cur != RLIM_INFINITY) jusqua = std::min(jusqua, int64_t(limite.rlim_cur));
        if (const int err = Allonger(j->nom, taille, jusqua)) return Dire(SQLITE_IOERR_WRITE, err);
    }
    // The log's index in shared memory grows by a region at a given frame: grown now for the last
    // frame the commit may write (SQLite's index: 4062 frames in the first region of 32 KiB, 4096
    // in each after).
    constexpr int64_t kRegion = 32768, kParRegion = 4096, kPremiere = 4062;
    const int64_t derniere = (fin - kEnTete) / trame;
    const int region = int((derniere + kParRegion - kPremiere - 1) / kParRegion);
    void volatile* carte = nullptr;
    if (base->pMethods->iVersion >= 2) {
        const int rc = base->pMethods->xShmMap(base, region, int(kRegion), 1, &carte);
        if (rc != SQLITE_OK && rc != SQLITE_READONLY) return rc;
    }
    return SQLITE_OK;
}

// At every open: a file-size limit must fail a write with EFBIG (18) whoever uses the record manager
// and whatever was done to the signal since its first use; the signal's default would end the
// process mid-transaction. One system call beside the open's own.
void InstallerVfs() {
    IgnorerSignalTailleFichier();
    static sqlite3_vfs vfs{};
    if (g_unix) return;
    g_unix = sqlite3_vfs_find("unix");
    if (!g_unix) return;  // another build's layer: used as it is
    vfs.iVersion = 2;
    vfs.szOsFile = int(sizeof(Fichier)) + g_unix->szOsFile;
    vfs.mxPathname = g_unix->mxPathname;
    vfs.zName = "kirvo";
    vfs.xOpen = Open;
    vfs.xDelete = Delete;
    vfs.xAccess = Access;
    vfs.xFullPathname = FullPathname;
    vfs.xDlOpen = DlOpen;
    vfs.xDlError = DlError;
    vfs.xDlSym = DlSym;
    vfs.xDlClose = DlClose;
    vfs.xRandomness = Randomness;
    vfs.xSleep = Sleep;
    vfs.xCurrentTime = CurrentTime;
    vfs.xGetLastError = GetLastError;
    vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    sqlite3_vfs_register(&vfs, 1);
}

}  // namespace rm

void BtrFautesDisque(std::function<int(const char* fichier, char quoi, int64_t position)> faute) {
    rm::g_faute = std::move(faute);
}
