// One large text beside ordinary records costs only the reads of that text: its neighbours' reads
// and writes, and a dump that only reads, never read it (counted in bytes SQLite reads from the
// file, through a file layer of the test's own that all the record manager's connections use).
#include "record_manager_fixture.h"

#include <sqlite3.h>

#include <atomic>

namespace {

// SQLite's default file layer with every byte read counted.
class CompteurLectures {
public:
    // Copies SQLite's default file layer, counts its reads, and registers the copy as the new
    // default, so every connection opened afterwards goes through Ouvrir, the record manager's
    // included. szOsFile reserves room for the wrapper and, right after it, the default layer's
    // own file.
    CompteurLectures() {
        base_ = sqlite3_vfs_find(nullptr);
        vfs_ = *base_;
        vfs_.zName = "kirvo_compteur";
        vfs_.szOsFile = int(sizeof(Fichier)) + base_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &Ouvrir;
        sqlite3_vfs_register(&vfs_, 1);
    }
    // Puts the default layer back as the default, so connections opened later are no longer
    // counted; it should only run once every file opened through this layer is closed.
    ~CompteurLectures() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(base_, 1);
    }
    // The registered vfs_ carries this object's address in pAppData, so a copy would leave its
    // counts going to the original.
    CompteurLectures(const CompteurLectures&) = delete;
    CompteurLectures& operator=(const CompteurLectures&) = delete;

    int64_t lus() const { return lus_.load(); }

private:
    // base must stay first: SQLite hands back this block as a sqlite3_file*, and every method
    // casts it back to Fichier.
    struct Fichier {
        sqlite3_file base;
        CompteurLectures* compteur;
        sqlite3_file* reel;  // the default layer's file, right after this one
    };
    static sqlite3_file* R(sqlite3_file* f) { return reinterpret_cast<Fichier*>(f)->reel; }

    // The real file lives in the space reserved after the wrapper (x + 1). pMethods is left null
    // unless the default open set its own, so a failed open gives SQLite no methods to close.
    static int Ouvrir(sqlite3_vfs* vfs, sqlite3_filename nom, sqlite3_file* f, int flags, int* sortie) {
        auto* c = static_cast<CompteurLectures*>(vfs->pAppData);
        auto* x = reinterpret_cast<Fichier*>(f);
        x->compteur = c;
        x->reel = reinterpret_cast<sqlite3_file*>(x + 1);
        x->base.pMethods = nullptr;
        const int rc = c->base_->xOpen(c->base_, nom, x->reel, flags, sortie);
        if (x->reel->pMethods) x->base.pMethods = &kMethodes;
        return rc;
    }
    static int Fermer(sqlite3_file* f) { return R(f)->pMethods->xClose(R(f)); }
    // Counts the bytes asked for before the read, whatever it returns; the count is atomic because
    // every file of every connection adds to it.
    static int Lire(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
        reinterpret_cast<Fichier*>(f)->compteur->lus_ += n;
        return R(f)->pMethods->xRead(R(f), p, n, o);
    }
    // Writes pass straight through and are not counted, so only reads weigh in the test's bounds.
    static int Ecrire(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
        return R(f)->pMethods->xWrite(R(f), p, n, o);
    }
    static int Tronquer(sqlite3_file* f, sqlite3_int64 n) { return R(f)->pMethods->xTruncate(R(f), n); }
    static int Synchroniser(sqlite3_file* f, int fl) { return R(f)->pMethods->xSync(R(f), fl); }
    static int Taille(sqlite3_file* f, sqlite3_int64* n) { return R(f)->pMethods->xFileSize(R(f), n); }
    static int Verrouiller(sqlite3_file* f, int v) { return R(f)->pMethods->xLock(R(f), v); }
    static int Deverrouiller(sqlite3_file* f, int v) { return R(f)->pMethods->xUnlock(R(f), v); }
    static int Reserve(sqlite3_file* f, int* r) { return R(f)->pMethods->xCheckReservedLock(R(f), r); }
    static int Controle(sqlite3_file* f, int op, void* a) { return R(f)->pMethods->xFileControl(R(f), op, a); }
    static int Secteur(sqlite3_file* f) { return R(f)->pMethods->xSectorSize(R(f)); }
    static int Caracteristiques(sqlite3_file* f) { return R(f)->pMethods->xDeviceCharacteristics(R(f)); }
    static int ShmMap(sqlite3_file* f, int i, int n, int e, void volatile** p) {
        return R(f)->pMethods->xShmMap(R(f), i, n, e, p);
    }
    static int ShmLock(sqlite3_file* f, int o, int n, int fl) { return R(f)->pMethods->xShmLock(R(f), o, n, fl); }
    static void ShmBarrier(sqlite3_file* f) { R(f)->pMethods->xShmBarrier(R(f)); }
    static int ShmUnmap(sqlite3_file* f, int d) { return R(f)->pMethods->xShmUnmap(R(f), d); }
    // No memory map: every page comes through Lire.
    static int Fetch(sqlite3_file*, sqlite3_int64, int, void** p) {
        *p = nullptr;
        return SQLITE_OK;
    }
    static int Unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

    // Version 3 carries the shared-memory methods the WAL journal uses, and the Fetch/Unfetch pair
    // that turns memory mapping off.
    static constexpr sqlite3_io_methods kMethodes = {3,
                                                     &Fermer,
                                                     &Lire,
                                                     &Ecrire,
                                                     &Tronquer,
                                                     &Synchroniser,
                                                     &Taille,
                                                     &Verrouiller,
                                                     &Deverrouiller,
                                                     &Reserve,
                                                     &Controle,
                                                     &Secteur,
                                                     &Caracteristiques,
                                                     &ShmMap,
                                                     &ShmLock,
                                                     &ShmBarrier,
                                                     &ShmUnmap,
                                                     &Fetch,
                                                     &Unfetch};

    sqlite3_vfs* base_ = nullptr;
    sqlite3_vfs vfs_{};
    // Total bytes read through every file since this layer was registered.
    std::atomic<int64_t> lus_{0};
};

// Writes to the file through a connection of the test's own, which waits up to 5000 ms for a lock
// rather than failing at once.
void Sql(const QString& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << sql << ": " << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

constexpr int kEnregs = 99;
constexpr int kGrand = 50;  // the record beside which the large text lies: the middle one
constexpr int64_t kMio = 1024 * 1024;

// Record codes such as Code(50) = "C0050": five bytes, padded to eight by Rec.
std::string Code(int i) {
    char c[9];
    std::snprintf(c, sizeof c, "C%04d", i);
    return c;
}

class LargeTextTest : public RecordManagerTest {
protected:
    // Inserts kEnregs records in one transaction, each with a 21-character text, "Nom complet de
    // client", kept at position 8 with length 10. That text is the longest a dump meets unless the
    // large row is given.
    void SetUp() override {
        RecordManagerTest::SetUp();
        SetBtrRapport([this](const QString& l) { lignes.push_back(l.toStdString()); });
        ASSERT_EQ(a.call(BtrOp::BeginTransaction), 0);
        const QString nom = QStringLiteral("Nom complet de client");
        for (int i = 1; i <= kEnregs; ++i) {
            ASSERT_EQ(a.insert(Rec(Code(i), "Nom complet")), 0);
            ASSERT_EQ(BtrEcrireAnnexe(a.pos.data(), 8, 10, &nom), 0);
        }
        ASSERT_EQ(a.call(BtrOp::EndTransaction), 0);
    }
    // Clears the report callback before the base Stop, since the callback refers to this fixture's
    // lignes.
    void TearDown() override {
        SetBtrRapport({});
        RecordManagerTest::TearDown();
    }
    // Bytes SQLite read while f ran, the file opened afresh.
    template <typename F>
    int64_t octetsLus(F f) {
        // The first Stop closes every connection, so the ones f opens go through the counter. The
        // second Stop closes them while the counter is still registered, so reads made while
        // closing are counted too.
        BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
        CompteurLectures c;
        f();
        const int64_t n = c.lus();
        BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
        return n;
    }
    std::vector<std::string> lignes;
};

// Each a row beside record kGrand's ordinary text: two the reads drop (a text longer than any
// answer, a length of 64 MiB), one a sound text of 60 MiB, given whole.
TEST_F(LargeTextTest, ALargeTextCostsOnlyItsOwnReads) {
    struct Cas {
        const char* nom;
        std::string valeurs;  // length and text
        int64_t taille;
        bool sain;
    };
    // The first row has length 10 and 64 MiB of zero bytes as its text; the second has a length of
    // 64 MiB and the text 'x'. In the third, hex turns 30 MiB of zeroes into 60 MiB of '0', which
    // become 'a': a text of 60 MiB.
    const Cas cas[] = {
        {"a row of 64 MiB", "10, zeroblob(64 * 1024 * 1024)", 64 * kMio, false},
        {"a length of 64 MiB", "zeroblob(64 * 1024 * 1024), CAST('x' AS BLOB)", 64 * kMio, false},
        {"a sound text of 60 MiB", "10, CAST(replace(hex(zeroblob(30 * 1024 * 1024)), '0', 'a') AS BLOB)", 60 * kMio,
         true},
    };
    // Each case starts from a fresh file with its own reporter, records and texts.
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        TearDown();
        SetUp();
        // Releases the file so that Sql's connection can add the large row beside record kGrand.
        BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
        Sql(path, "INSERT INTO kr_annexe(cle, longueur, texte) SELECT id * 65536 + 20, " + c.valeurs +
                      " FROM records WHERE substr(data, 1, 5) = CAST('" + Code(kGrand) + "' AS BLOB)");
        // The neighbours' texts, read through a writable open.
        for (const int voisin : {kGrand - 1, kGrand + 1}) {
            std::vector<BtrAnnexe> v;
            // 1 MiB is far below the 60 or 64 MiB of the large row, so staying under it shows the
            // row was never read.
            const int64_t lus = octetsLus([&] { v = Textes(path, Code(voisin)); });
            EXPECT_LT(lus, kMio) << voisin;
            EXPECT_EQ(v.size(), 1u);
        }
        // Their updates: one that keeps the text's range, one that changes it (the text goes).
        for (const int voisin : {kGrand - 1, kGrand + 1}) {
            // The first update keeps the name, and with it the range of the text; the second
            // changes it, so the text goes. The delete then removes the neighbour, leaving kEnregs
            // - 2 records for the dump.
            const int64_t lus = octetsLus([&] {
                Btr b;
                ASSERT_EQ(b.open(path), 0);
                ASSERT_EQ(b.call(BtrOp::GetEqual, 0, Pad(Code(voisin), 8)), 0);
                EXPECT_EQ(b.update(Rec(Code(voisin), "Nom complet", "G1")), 0);
                EXPECT_EQ(b.update(Rec(Code(voisin), "Autre nom", "G1")), 0);
                EXPECT_EQ(b.call(BtrOp::Delete), 0);
            });
            EXPECT_LT(lus, kMio) << voisin;
        }
        // A dump through an open that only reads: the large row read once when it is a text to
        // give, never when it is not.
        lignes.clear();
        int textes = 0;
        int64_t plusLong = 0;
        const int64_t lus = octetsLus([&] {
            Btr r;
            ASSERT_EQ(r.open(path, BtrOpenMode::ReadOnly), 0);
            EXPECT_EQ(BtrForEachRecordAnnexes(r.pos.data(),
                                              [&](const uint8_t*, uint32_t, const std::vector<BtrAnnexe>& annexes) {
                                                  for (const BtrAnnexe& t : annexes) {
                                                      ++textes;
                                                      plusLong = std::max<int64_t>(plusLong, t.texte.size());
                                                  }
                                                  return true;
                                              }),
                      0);
        });
        // With kGrand's two neighbours deleted, 97 records give their ordinary text, and the large
        // row adds one only when it is sound: 98.
        EXPECT_EQ(textes, kEnregs - 2 + (c.sain ? 1 : 0));
        // When the large row is dropped, the longest text is the 21-character one every record got
        // in SetUp.
        EXPECT_EQ(plusLong, c.sain ? c.taille : 21);
        // The bound allows 2 MiB of ordinary reads, plus the large text's size only when it is
        // read once to be given.
        EXPECT_LT(lus, (c.sain ? c.taille : 0) + 2 * kMio);
        EXPECT_EQ(lignes.size(), c.sain ? 0u : 1u);
    }
}

}  // namespace
