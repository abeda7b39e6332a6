// A lack of room is a full disk (18) whatever the system calls it: no space, a quota, the file-size
// limit; and a file-size limit fails the write, it does not end the process.
#include "record_manager_fixture.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

// Each way the system refuses room, met by each call that can meet it: the write answers 18 (an
// open, 18 too), nothing of it is kept, and once the room is back the same write goes through.
TEST_F(RecordManagerTest, EveryLackOfRoomIsADiskFull) {
    struct Faute {
        const char* nom;
        int err;
    };
    struct Appel {
        const char* nom;
        char quoi;
        const char* fichier;  // the end of the name of the file it is made on (the log's memory: the file's)
        bool ouverture;       // met by an open of the file, every file released first
    };
    const Faute fautes[] = {{"no space", ENOSPC}, {"a quota", EDQUOT}, {"the file-size limit", EFBIG}};
    const Appel appels[] = {{"the log's write", 'w', "-wal", false},
                            {"the log's sync", 's', "-wal", false},
                            {"the log's shared memory", 'm', ".bt6", true},
                            {"the log's open", 'o', "-wal", true}};
    const QString texte(300000, QLatin1Char('x'));
    int n = 0;
    for (const Faute& f : fautes) {
        SCOPED_TRACE(f.nom);
        for (const Appel& c : appels) {
            SCOPED_TRACE(c.nom);
            const std::string code = "R" + std::to_string(++n);
            if (c.ouverture) BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
            bool vu = false;
            BtrFautesDisque([&](const char* fichier, char quoi, int64_t) {
                if (quoi != c.quoi || !std::string(fichier).ends_with(c.fichier)) return 0;
                vu = true;
                return f.err;
            });
            Btr b;
            int16_t st = b.open(path);
            if (st == 0) {
                st = b.insert(Rec(code, "Refus"));
                if (st == 0) st = BtrEcrireAnnexe(b.pos.data(), 8, 10, &texte);
            }
            BtrFautesDisque({});
            EXPECT_TRUE(vu);
            EXPECT_EQ(st, BtrStat::DiskFull);
            b.call(BtrOp::Close);
            Btr r;
            ASSERT_EQ(r.open(path), 0);
            if (!c.ouverture) {
                EXPECT_EQ(r.call(BtrOp::GetEqual, 0, Pad(code, 8)), BtrStat::KeyNotFound);
            }
            EXPECT_EQ(r.insert(Rec(code + "b", "Refus")), 0);
            r.call(BtrOp::Close);
        }
    }
}

// Under a file-size limit, SIGXFSZ at the system's default (which ends the process): the write past
// the limit answers 18 and the process goes on; the file keeps what it had.
TEST_F(RecordManagerTest, AWritePastTheFileSizeLimitAnswersDiskFull) {
    ASSERT_EQ(a.insert(Rec("C1", "Dupont")), 0);
    BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
    const QString texte(2 << 20, QLatin1Char('x'));
    std::string dit;
    const int etat = DansUnEnfant(
        [&] {
            std::signal(SIGXFSZ, SIG_DFL);
            Btr b;
            if (b.open(path) != 0 || b.call(BtrOp::GetEqual, 0, Pad("C1", 8)) != 0) return std::string("open");
            const rlimit l{rlim_t(QFileInfo(path).size() + (1 << 20)), RLIM_INFINITY};
            if (setrlimit(RLIMIT_FSIZE, &l) != 0) return std::string("limit");
            const int16_t st = BtrEcrireAnnexe(b.pos.data(), 8, 10, &texte);
            if (st != BtrStat::DiskFull) return "status " + std::to_string(st);
            b.call(BtrOp::Close);
            return std::string();
        },
        &dit);
    ASSERT_TRUE(WIFEXITED(etat)) << (WIFSIGNALED(etat) ? "ended by signal " + std::to_string(WTERMSIG(etat)) : "");
    EXPECT_EQ(WEXITSTATUS(etat), 0);
    EXPECT_EQ(dit, "");
    EXPECT_TRUE(Textes(path, "C1").empty());
}

}  // namespace

// The room check of a load reads the indexes only as far as the load can reach them, a page per
// record and index: a load of ten records into a file of 40,000 read every index page, each time.
TEST_F(RecordManagerTest, ALoadsRoomCheckReadsNoMoreOfTheIndexesThanTheLoadCanTouch) {
    char rien[1] = {0};
    uint32_t zero = 0;
    ASSERT_EQ(BTRCALL(BtrOp::BeginTransaction, nullptr, nullptr, &zero, rien, 0, 0), 0);
    for (int i = 0; i < 40000; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "%08d", i * 7919 % 40000);
        ASSERT_EQ(a.insert(Rec(code, "N" + std::to_string(i % 977), std::to_string(i % 89))), 0);
    }
    ASSERT_EQ(BTRCALL(BtrOp::EndTransaction, nullptr, nullptr, &zero, rien, 0, 0), 0);
    BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
    Btr b;
    ASSERT_EQ(b.open(path), 0);
    int64_t pagesIndex = 0;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT count(*) FROM dbstat WHERE name IN "
                                     "(SELECT name FROM sqlite_master WHERE type = 'index')",
                                     -1, &s, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        pagesIndex = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    ASSERT_GT(pagesIndex, 300);
    int64_t lues = 0;
    const std::string fichier = QFile::encodeName(path).toStdString();
    BtrFautesDisque([&](const char* f, char quoi, int64_t) {
        lues += quoi == 'r' && fichier == f;
        return 0;
    });
    BtrPlace place;
    const int16_t st = BtrPlaceChargement(b.pos.data(), 10, {}, &place);
    BtrFautesDisque({});
    ASSERT_EQ(st, 0);
    EXPECT_LT(lues, 100) << pagesIndex << " index pages";
    EXPECT_TRUE(place.suffit());
}

// The figures a refusal shows: one decimal of a MiB, rounded the way that never understates what
// is needed nor overstates what there is, and below a mebibyte in KiB, never "0.0".
TEST(RoomFiguresTest, ASizeReadsInMiBAboveAMebibyteAndInKiBBelow) {
    struct Cas {
        int64_t octets;
        bool haut;
        const char* attendu;
    };
    const Cas cas[] = {{0, false, "0 KiB"},
                       {51200, false, "50 KiB"},
                       {51201, true, "51 KiB"},
                       {51201, false, "50 KiB"},
                       {(1 << 20) - 1, true, "1024 KiB"},
                       {1 << 20, false, "1.0 MiB"},
                       {(1 << 20) + 1, true, "1.1 MiB"},
                       {(1 << 20) + 1, false, "1.0 MiB"},
                       {int64_t(3) << 29, true, "1536.0 MiB"}};
    for (const Cas& c : cas)
        EXPECT_EQ(BtrTaille(c.octets, c.haut).toStdString(), c.attendu) << c.octets << (c.haut ? " up" : " down");
}
