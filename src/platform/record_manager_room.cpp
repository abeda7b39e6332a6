// The room a write of many pages takes, checked before it begins (the carrying over of the texts'
// store, a load of records): what the files' disk has free and how far the file-size limit lets
// them grow, and the figures the refusal gives.
#include "platform/record_manager_internal.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <sys/resource.h>
#include <sys/statvfs.h>

using namespace rm;

bool BtrPlace::suffit() const { return (disque < 0 || disque >= besoin) && (limite < 0 || limite >= fichier); }

BtrPlace BtrPlaceDisque(const QString& fichier, int64_t besoin, int64_t plusGrandFichier) {
    BtrPlace p;
    p.besoin = besoin;
    p.fichier = plusGrandFichier;
    struct statvfs v {};
    const QByteArray dossier = QFile::encodeName(QFileInfo(fichier).absolutePath());
    if (::statvfs(dossier.constData(), &v) == 0) p.disque = int64_t(v.f_bavail) * int64_t(v.f_frsize);
    rlimit limite{};
    if (::getrlimit(RLIMIT_FSIZE, &limite) == 0 && limite.rlim_cur != RLIM_INFINITY)
        p.limite = int64_t(limite.rlim_cur);
    return p;
}

QString BtrTaille(int64_t n, bool haut) {
    // Below a mebibyte in KiB: a limit of 50 KiB read "0.0 MiB".
    if (n < (1 << 20)) return QString::number(haut ? (n + 1023) / 1024 : n / 1024) + QStringLiteral(" KiB");
    const double dixiemes = double(n) * 10 / (1 << 20);
    return QString::number((haut ? std::ceil(dixiemes) : std::floor(dixiemes)) / 10, 'f', 1) + QStringLiteral(" MiB");
}

namespace {

// The bytes SQLite writes a number in, in a cell's header.
int64_t OctetsVarint(int64_t v) {
    int64_t n = 1;
    for (; n < 9 && v >= (int64_t(1) << (7 * n)); ++n) {}
    return n;
}

// Pages that rows of payload octets take when they come in key order (each new one after the
// others, as a table's new ids do), as SQLite lays them: as many whole cells as a leaf holds, a
// payload past what a leaf keeps in place spilling its end into overflow pages of its own. The
// cell's size counted to the byte: a byte more may lay three rows a page where four fit.
double PagesDeLignes(double lignes, int64_t octets, int64_t idMax, int64_t page) {
    const int64_t maxLocal = page - 35;  // no reserved bytes
    const int64_t minLocal = (page - 12) * 32 / 255 - 23;
    int64_t local = octets, debordement = 0;
    if (octets > maxLocal) {
        const int64_t k = minLocal + (octets - minLocal) % (page - 4);
        local = k <= maxLocal ? k : minLocal;
        debordement = (octets - local + page - 5) / (page - 4);
        local += 4;  // the first overflow page's number
    }
    // The payload's size and the row id before it, the cell's pointer after.
    const int64_t cellule = local + OctetsVarint(octets) + OctetsVarint(idMax) + 2;
    const int64_t parFeuille = std::max<int64_t>(1, (page - 8) / cellule);
    return lignes * (1.0 / double(parFeuille) + double(debordement));
}

}  // namespace

// What a load of records takes: a load is one transaction, so its whole log exists at once before
// its commit folds it into the file, the file grown meanwhile. Counted as below, it is 2 to 12% above
// the least room (and file-size limit) with which loads completed and folded their log on tmpfs and
// ext4: 5 to 3,000 records, with texts of none to 3 MiB, into files of none to 10,000 records.
//   new     = the records' rows and their texts' rows (new ids: laid in order, leaves full), their
//             index entries (laid anywhere: leaves two-thirds full), 1/64 more for the inner pages
//   touched = the existing pages the entries land in: at most one a record and index, never more
//             than the indexes hold, and the last pages of every tree
//   log     = (new + touched) frames of a page and 24 bytes, after a 32-byte header
//   needed  = log + the file's growth (new pages beyond its free ones) + the log's shared memory
//             (32 KiB per 4,096 frames)
// and neither the log nor the grown file past the file-size limit.
int16_t BtrPlaceChargement(const void* posBlock, int64_t nbEnregs, const std::vector<int64_t>& octetsTextes,
                           BtrPlace* place) {
    RapportsEnAttente rapports;
    Pos p;
    File* f = LiveFile(posBlock, p);
    if (!f || !place) return BtrStat::FileNotOpen;
    int rc = SQLITE_OK;
    // A figure that cannot be read (a lock, an I/O error) fails the count: a guess could let a load
    // begin that fills the disk.
    const auto lire = [&](const char* sql, int64_t* v) {
        if (rc != SQLITE_OK) return;
        if (sqlite3_stmt* s = Prepare(f->db, sql, &rc)) {
            rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                *v = sqlite3_column_int64(s, 0);
                rc = SQLITE_OK;
            }
            sqlite3_finalize(s);
        }
    };
    int64_t page = 4096, pages = 0, libres = 0, idMax = 0;
    lire("PRAGMA page_size", &page);
    lire("PRAGMA page_count", &pages);
    lire("PRAGMA freelist_count", &libres);
    lire("SELECT coalesce(max(id), 0) FROM records", &idMax);
    if (rc != SQLITE_OK) return StatusOf(rc);
    // The indexes: their pages and the size of an entry, by their own count (dbstat); without it,
    // every used page of the file, and entries as long as the record's keys.
    int64_t cles = 0;
    for (const KeyDef& k : f->def.keys) cles += k.length;
    int64_t arbres = 4, pagesIndex = pages - libres, nbIndex = int64_t(f->def.keys.size());
    double octetsEntrees = double(nbIndex) * double(cles + 8);
    // Index by index, so that the tables' pages (the most of a large file) are not walked. Nor more
    // of the indexes than the load can touch: they count for at most a page per record and index
    // (touchees), and an entry's size is read from the first pages as well as from all of them. A
    // small load into a large file walked every index whole, each time.
    sqlite3_stmt* arbre = Prepare(f->db, "SELECT name, type = 'index' FROM sqlite_master WHERE rootpage > 0", &rc);
    const bool liste = arbre != nullptr;
    std::vector<std::string> index;
    int64_t nbArbres = 0;
    while (arbre && sqlite3_step(arbre) == SQLITE_ROW) {
        ++nbArbres;
        if (sqlite3_column_int(arbre, 1))
            index.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(arbre, 0)),
                               size_t(sqlite3_column_bytes(arbre, 0)));
    }
    sqlite3_finalize(arbre);
    // Where the file has fewer pages than the load could touch, each index is counted whole, by
    // dbstat's own sums (a row a page costs a third more).
    const int64_t plafond = std::max<int64_t>(nbEnregs, 0) * int64_t(index.size());
    const bool entiers = plafond >= pages;
    sqlite3_stmt* compte =
        !liste    ? nullptr
        : entiers ? Prepare(f->db, "SELECT pgsize / ?2, payload, ncell FROM dbstat('main', 1) WHERE name = ?1", &rc)
                  : Prepare(f->db,
                            "SELECT count(*), total(payload), total(ncell) FROM "
                            "(SELECT payload, ncell FROM dbstat('main') WHERE name = ?1 LIMIT ?2)",
                            &rc);
    if (compte) {
        constexpr int64_t kEchantillon = 16;  // pages that give an entry's size
        int64_t pi = 0;
        double oe = 0;
        bool lu = true;
        for (size_t i = 0; lu && i < index.size(); ++i) {
            sqlite3_bind_text(compte, 1, index[i].data(), int(index[i].size()), SQLITE_STATIC);
            sqlite3_bind_int64(compte, 2, entiers ? page : std::max(plafond - pi, kEchantillon));
            lu = sqlite3_step(compte) == SQLITE_ROW;
            if (lu) {
                pi += sqlite3_column_int64(compte, 0);
                const double cellules = sqlite3_column_double(compte, 2);
                oe += cellules > 0 ? sqlite3_column_double(compte, 1) / cellules : double(cles + 8);
            }
            sqlite3_reset(compte);
        }
        if (lu && nbArbres > 0) {
            arbres = nbArbres;
            pagesIndex = pi;
            nbIndex = int64_t(index.size());
            octetsEntrees = oe;
        }
    }
    sqlite3_finalize(compte);
    const double n = double(std::max<int64_t>(nbEnregs, 0));
    // A record's row: its header (the size of each column's value: its id, kept as the row's,
    // its version, its bytes, its keys' columns, a sequence for each key with duplicates), then
    // the values (a new record's version, 1, takes none; a sequence up to 3 bytes). A text's: its
    // header, its length, its bytes, under a key of the record's id and position.
    idMax += int64_t(std::max<int64_t>(nbEnregs, 0));
    int64_t ligne = 1 + 1 + 1 + OctetsVarint(2 * int64_t(f->def.recordLength) + 12) + int64_t(f->def.recordLength);
    for (const KeyDef& k : f->def.keys) {
        ligne += OctetsVarint(2 * int64_t(k.length) + 12) + k.length;
        if (k.duplicates) ligne += 1 + 3;
    }
    double nouvelles = PagesDeLignes(n, ligne, idMax, page);
    for (const int64_t t : octetsTextes)
        nouvelles += PagesDeLignes(1, 3 + OctetsVarint(2 * t + 12) + 2 + t, idMax << 16, page);
    nouvelles += (n * (octetsEntrees + double(nbIndex) * 11)) / (double(page - 8) * 2 / 3);
    nouvelles *= 65.0 / 64;
    const int64_t neuves = int64_t(std::ceil(nouvelles)) + 2 * arbres;
    const int64_t touchees = std::min<int64_t>(pages, std::min<int64_t>(pagesIndex, int64_t(n) * nbIndex) + 4 * arbres);
    const int64_t trames = neuves + touchees;
    const int64_t journal = 32 + trames * (page + 24);
    const int64_t croissance = std::max<int64_t>(0, neuves - libres) * page;
    const int64_t memoire = (trames / 4096 + 1) * 32768;
    *place = BtrPlaceDisque(f->path, journal + croissance + memoire, std::max(journal, pages * page + croissance));
    return BtrStat::Ok;
}
