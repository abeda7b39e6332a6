// Commit-heavy work through the record layer, on a disk the caller names: the cost of each durable
// commit (synchronous=FULL, as the program writes) and of the log's folding into the file, which
// a tmpfs hides (a sync costs nothing there): measure on the disk the files live on.
//   BM_InsertionsSeules/n    n records inserted into an empty file, each its own commit
//   BM_MisesAJourSeules/n    n records updated, each its own commit (the file filled beforehand
//                            in one transaction, untimed)
//   BM_ChargementEnUne/n     n records inserted in one transaction
//   BM_DeuxFichiers/n/t      n transactions over two files, as the program writes a record with
//                            its web texts: an entry in a journal file, then a record and a text
//                            of t bytes kept beside it in the records' file; one commit each
//   BM_SansRepli/n/d         n records inserted, each its own commit, into a file of 2,000 records
//                            whose log cannot be folded: d=0, the file cannot grow (its writes past
//                            its end refused for want of room, its log's as usual), so the commits
//                            go on in the log; d=1, the disk itself full but for 256 KiB (only on
//                            a small file system of its own: DIR with less than 256 MiB free), so
//                            that the commits are refused once the log has taken that room.
//                            "essais_par_ecriture": the folds tried per commit; "refus": the
//                            commits refused
// Records of the clients' shape (900 bytes; a unique code, a name with duplicates). Beside the
// time: "us_par_ecriture" and "journal_max_kio", the largest the file's log grew during the step
// (looked at after each commit).
//
//   bench_commit_bench [--dossier DIR] [benchmark flags]
//
// The files go to DIR, else to $KIRVO_BENCH_DIR, else under the current folder; the folder and its
// file system are printed first. The program's import of clients, single commits of a record and
// its journal entry, is bench_import_bench (BM_ImportCrees, with its own --dossier).
#include "bench_fichier_clients.h"
#include "platform/record_manager.h"

#include <QString>
#include <benchmark/benchmark.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <vector>

namespace {

constexpr int kRecLen = 900;

std::string g_dossier;

void Verifier(bool ok, const char* quoi) {
    if (!ok) {
        std::fprintf(stderr, "commit bench: %s failed\n", quoi);
        std::exit(1);
    }
}

std::string Enregistrement(int i, int sel) {
    char code[16];
    std::snprintf(code, sizeof code, "C%07d", i);
    std::string r = code;
    std::string nom = "Nom" + std::to_string(i % 700);
    nom.resize(10, ' ');
    r += nom;
    r.resize(kRecLen, char('a' + sel % 26));
    return r;
}

// A fresh file of the clients' shape.
std::string Creer(const char* nom) {
    const std::string chemin = g_dossier + "/" + nom;
    for (const char* fin : {"", "-wal", "-shm"}) std::filesystem::remove(chemin + fin);
    Verifier(CreerFichierClients(chemin, kRecLen) == 0, "create");
    return chemin;
}

int16_t Transaction(uint16_t op) {
    std::array<char, kPosBlockSize> t;
    t.fill(' ');
    uint32_t z = 0;
    return BTRCALL(op, t.data(), nullptr, &z, nullptr, 0, 0);
}

// The size alone: asking a file's times (stat) has the system give its next write a time of its
// own, a change of its inode, which would add to every commit measured.
int64_t TailleJournal(const std::string& chemin) {
    struct statx sx {};
    return ::statx(AT_FDCWD, (chemin + "-wal").c_str(), 0, STATX_SIZE, &sx) == 0 ? int64_t(sx.stx_size) : 0;
}

// The step's writes, timed, then its counters; the file closed and removed after.
template <typename Ecrire>
void Mesurer(benchmark::State& state, const char* nom, bool remplir, bool uneTransaction, Ecrire ecrire) {
    const int n = int(state.range(0));
    double secondes = 0;
    int64_t journalMax = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string chemin = Creer(nom);
        {
            Block b(chemin, kRecLen);
            if (remplir) {
                Verifier(Transaction(BtrOp::BeginTransaction) == 0, "begin");
                for (int i = 0; i < n; ++i) {
                    b.data = Enregistrement(i, 0);
                    Verifier(b.call(BtrOp::Insert) == 0, "fill");
                }
                Verifier(Transaction(BtrOp::EndTransaction) == 0, "end");
            }
            const auto t0 = std::chrono::steady_clock::now();
            state.ResumeTiming();
            if (uneTransaction) Verifier(Transaction(BtrOp::BeginTransaction) == 0, "begin");
            for (int i = 0; i < n; ++i) {
                Verifier(ecrire(b, i) == 0, nom);
                if (!uneTransaction) journalMax = std::max(journalMax, TailleJournal(chemin));
            }
            if (uneTransaction) Verifier(Transaction(BtrOp::EndTransaction) == 0, "end");
            journalMax = std::max(journalMax, TailleJournal(chemin));
            state.PauseTiming();
            secondes += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        for (const char* fin : {"", "-wal", "-shm"}) std::filesystem::remove(chemin + fin);
        state.ResumeTiming();
    }
    state.counters["us_par_ecriture"] = secondes * 1e6 / (double(state.iterations()) * n);
    state.counters["journal_max_kio"] = double(journalMax) / 1024;
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_InsertionsSeules(benchmark::State& state) {
    Mesurer(state, "insertions.bt6", false, false, [](Block& b, int i) {
        b.data = Enregistrement(i, 0);
        return b.call(BtrOp::Insert);
    });
}

// Each record read by its code, then rewritten with other bytes: a Get Equal and an update.
void BM_MisesAJourSeules(benchmark::State& state) {
    Mesurer(state, "mises_a_jour.bt6", true, false, [](Block& b, int i) {
        const std::string r = Enregistrement(i, 1);
        b.setKey(r.substr(0, 8));
        if (const int16_t st = b.call(BtrOp::GetEqual); st != 0) return st;
        b.data = r;
        return b.call(BtrOp::Update);
    });
}

void BM_ChargementEnUne(benchmark::State& state) {
    Mesurer(state, "chargement.bt6", false, true, [](Block& b, int i) {
        b.data = Enregistrement(i, 0);
        return b.call(BtrOp::Insert);
    });
}

// The journal's entry first (the program writes it before the record), then the record and its
// text; each transaction timed from its first write to its end.
void BM_DeuxFichiers(benchmark::State& state) {
    const int n = int(state.range(0));
    const QString texte(int(state.range(1)), QLatin1Char('t'));
    double secondes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string journal = Creer("journal.bt6"), enregs = Creer("enregistrements.bt6");
        {
            Block j(journal, kRecLen), e(enregs, kRecLen);
            const auto t0 = std::chrono::steady_clock::now();
            state.ResumeTiming();
            for (int i = 0; i < n; ++i) {
                Verifier(Transaction(BtrOp::BeginTransaction) == 0, "begin");
                j.data = Enregistrement(i, 2);
                Verifier(j.call(BtrOp::Insert) == 0, "journal entry");
                e.data = Enregistrement(i, 0);
                Verifier(e.call(BtrOp::Insert) == 0, "record");
                Verifier(BtrEcrireAnnexe(e.pos.data(), 8, 10, &texte) == 0, "text");
                Verifier(Transaction(BtrOp::EndTransaction) == 0, "end");
            }
            state.PauseTiming();
            secondes += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        for (const std::string& chemin : {journal, enregs})
            for (const char* fin : {"", "-wal", "-shm"}) std::filesystem::remove(chemin + fin);
        state.ResumeTiming();
    }
    state.counters["us_par_transaction"] = secondes * 1e6 / (double(state.iterations()) * n);
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_SansRepli(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool disque = state.range(1) != 0;
    struct statvfs v {};
    if (disque && (::statvfs(g_dossier.c_str(), &v) != 0 || int64_t(v.f_bavail) * int64_t(v.f_frsize) > (256 << 20))) {
        state.SkipWithError("needs a small file system of its own (--dossier)");
        return;
    }
    double secondes = 0;
    int64_t journalMax = 0, essais = 0, refus = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string chemin = Creer("sans_repli.bt6"), plein = g_dossier + "/plein";
        {
            Block b(chemin, kRecLen);
            Verifier(Transaction(BtrOp::BeginTransaction) == 0, "begin");
            for (int i = 0; i < 2000; ++i) {
                b.data = Enregistrement(n + i, 0);
                Verifier(b.call(BtrOp::Insert) == 0, "fill");
            }
            Verifier(Transaction(BtrOp::EndTransaction) == 0, "end");
            const int64_t fin = int64_t(std::filesystem::file_size(chemin));
            if (disque) {
                Verifier(::statvfs(g_dossier.c_str(), &v) == 0, "statvfs");
                const int fd = ::open(plein.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                Verifier(fd >= 0 && ::posix_fallocate(
                                        fd, 0, off_t(int64_t(v.f_bavail) * int64_t(v.f_frsize) - (256 << 10))) == 0,
                         "fill the disk");
                ::close(fd);
            }
            // The writes that would take the file past its end: each fold tried meets one.
            BtrFautesDisque([&](const char* f, char quoi, int64_t position) {
                if (quoi != 'w' || position < fin || chemin != f) return 0;
                ++essais;
                return disque ? 0 : ENOSPC;
            });
            const auto t0 = std::chrono::steady_clock::now();
            state.ResumeTiming();
            for (int i = 0; i < n; ++i) {
                b.data = Enregistrement(i, 0);
                const int16_t st = b.call(BtrOp::Insert);
                Verifier(st == 0 || (disque && st == BtrStat::DiskFull), "insert");
                refus += st != 0;
            }
            state.PauseTiming();
            secondes += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            journalMax = std::max(journalMax, TailleJournal(chemin));
            BtrFautesDisque({});
        }
        std::filesystem::remove(plein);
        for (const char* fin : {"", "-wal", "-shm"}) std::filesystem::remove(chemin + fin);
        state.ResumeTiming();
    }
    state.counters["us_par_ecriture"] = secondes * 1e6 / (double(state.iterations()) * n);
    state.counters["essais_par_ecriture"] = double(essais) / (double(state.iterations()) * n);
    state.counters["refus"] = double(refus) / double(state.iterations());
    state.counters["journal_max_kio"] = double(journalMax) / 1024;
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

BENCHMARK(BM_InsertionsSeules)->Arg(1000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MisesAJourSeules)->Arg(1000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChargementEnUne)->Arg(20000)->Arg(160000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SansRepli)
    ->ArgsProduct({{1000, 4000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DeuxFichiers)
    ->Args({500, 200})
    ->Args({50, 3 << 20})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The file system's name as the kernel gives its type.
const char* TypeSysteme(const std::string& dossier) {
    struct statfs s {};
    if (::statfs(dossier.c_str(), &s) != 0) return "?";
    switch (s.f_type) {
        case 0x01021994:
            return "tmpfs";
        case 0xEF53:
            return "ext2/3/4";
        case 0x58465342:
            return "xfs";
        case 0x9123683E:
            return "btrfs";
        default:
            return "other";
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("KIRVO_BENCH_DIR");
    std::string dossier = env && *env ? env : std::filesystem::current_path().string();
    std::vector<char*> reste{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dossier") == 0 && i + 1 < argc)
            dossier = argv[++i];
        else
            reste.push_back(argv[i]);
    }
    g_dossier = dossier + "/bench-commit-data";
    std::filesystem::create_directories(g_dossier);
    std::printf("database folder: %s (%s)\n", g_dossier.c_str(), TypeSysteme(g_dossier));
    std::fflush(stdout);
    int n = int(reste.size());
    benchmark::Initialize(&n, reste.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
    std::filesystem::remove_all(g_dossier);
    return 0;
}
