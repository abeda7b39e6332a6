// The record manager against SQLite used directly for the same work, with the same durability
// (WAL, synchronous=FULL) and the same tables and indexes: insert, Get Equal, a Get Next walk over
// 2,000 duplicates of one key, update. Prints each cost as a ratio to the direct form, the walk
// against a raw cursor stepped over the same rows (the walk keeps its stepping statement between
// calls; aim: at most 2), the walk that seeks again at every step, and a Get Next against a Get
// Equal. Also: update, insert and delete in a file that has the look-up's index on the web id's
// range (KIRVO_BENCH_SANS_INDEX=1: the same file without it), and the look at the texts' store
// after another program's commit, at 10,000 and 100,000 kept texts; a look-up by the web id, and
// the same as the first of a run (the index counted against the records first).
#include "bench_fichier_clients.h"
#include "platform/record_manager.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// As the clients file: 900-byte records, code (1-8, unique), name (9-18, duplicates,
// case-insensitive).
constexpr int kRecLen = 900;
constexpr int kRecords = 10000;
constexpr int kDuplicates = 2000;

std::string g_dir;

std::string Code(int i) {
    char c[16];
    std::snprintf(c, sizeof c, "K%07d", i % 10000000);
    return c;
}

std::string Name(int i) {
    std::string n = i < kDuplicates ? "Doublon" : "Nom" + std::to_string(i % 500);
    n.resize(10, ' ');
    return n;
}

std::string Record(const std::string& code, const std::string& name, int salt) {
    std::string r = code + name;
    r.resize(kRecLen, char('a' + salt % 26));
    return r;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bench setup failed: %s\n", what);
        std::exit(1);
    }
}

void CreateFile(const std::string& path) {
    const int16_t st = CreerFichierClients(path, kRecLen);
    if (st != 0) std::fprintf(stderr, "create %s: status %d\n", path.c_str(), st);
    Check(st == 0, "create");
}

// The direct form: one connection, the same pragmas, statements prepared once.
struct Raw {
    sqlite3* db = nullptr;
    explicit Raw(const std::string& path) {
        Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK,
              "raw open");
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    }
    ~Raw() { sqlite3_close_v2(db); }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        Check(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) == SQLITE_OK, sql);
        return s;
    }
};

// The shared read file: kRecords records, the first kDuplicates of one name.
std::string ReadFile() {
    static const std::string path = [] {
        const std::string p = g_dir + "/FRAD003.bt6";
        CreateFile(p);
        Block b(p, kRecLen);
        std::array<char, kPosBlockSize> t;
        t.fill(' ');
        uint32_t z = 0;
        Check(BTRCALL(BtrOp::BeginTransaction, t.data(), nullptr, &z, nullptr, 0, 0) == 0, "begin");
        for (int i = 0; i < kRecords; ++i) {
            b.data = Record(Code(i), Name(i), i);
            Check(b.call(BtrOp::Insert, 0) == 0, "fill");
        }
        Check(BTRCALL(BtrOp::EndTransaction, t.data(), nullptr, &z, nullptr, 0, 0) == 0, "end");
        return p;
    }();
    return path;
}

// ---------------------------------------------------------------- insert

void BM_Insert_Layer(benchmark::State& state) {
    const std::string p = g_dir + "/ins_layer.bt6";
    CreateFile(p);
    Block b(p, kRecLen);
    int i = 0;
    for (auto _ : state) {
        b.data = Record(Code(i), Name(i % 3000), i);
        ++i;
        if (b.call(BtrOp::Insert, 0) != 0) state.SkipWithError("insert");
    }
}

void BM_Insert_Raw(benchmark::State& state) {
    const std::string p = g_dir + "/ins_raw.bt6";
    CreateFile(p);
    Raw r(p);
    sqlite3_stmt* s = r.prepare(
        "INSERT INTO records(ver, data, k0, k1, s1) VALUES(1, ?1, ?2, ?3, "
        "coalesce((SELECT s1 FROM records WHERE k1 = ?3 ORDER BY s1 DESC LIMIT 1), 0) + 1)");
    int i = 0;
    for (auto _ : state) {
        const std::string rec = Record(Code(i), Name(i % 3000), i);
        ++i;
        sqlite3_bind_blob(s, 1, rec.data(), kRecLen, SQLITE_STATIC);
        sqlite3_bind_blob(s, 2, rec.data(), 8, SQLITE_STATIC);
        sqlite3_bind_blob(s, 3, rec.data() + 8, 10, SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_DONE) state.SkipWithError("insert");
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
}

// ---------------------------------------------------------------- get equal

void BM_GetEqual_Layer(benchmark::State& state) {
    Block b(ReadFile(), kRecLen);
    std::mt19937 rng(7);
    for (auto _ : state) {
        b.setKey(Code(int(rng() % kRecords)));
        if (b.call(BtrOp::GetEqual, 0) != 0) state.SkipWithError("get");
        benchmark::DoNotOptimize(b.data.data());
    }
}

void BM_GetEqual_Raw(benchmark::State& state) {
    Raw r(ReadFile());
    sqlite3_stmt* s = r.prepare("SELECT id, ver, data FROM records WHERE k0 = ?1 LIMIT 1");
    std::mt19937 rng(7);
    std::string data(kRecLen, ' ');
    for (auto _ : state) {
        const std::string k = Code(int(rng() % kRecords));
        sqlite3_bind_blob(s, 1, k.data(), 8, SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_ROW) state.SkipWithError("get");
        std::memcpy(data.data(), sqlite3_column_blob(s, 2), kRecLen);
        sqlite3_reset(s);
        benchmark::DoNotOptimize(data.data());
    }
    sqlite3_finalize(s);
}

// ---------------------------------------------------------------- Get Next over duplicates

void BM_NextWalk_Layer(benchmark::State& state) {
    Block b(ReadFile(), kRecLen);
    for (auto _ : state) {
        b.setKey(Name(0));
        int n = 0;
        for (int16_t st = b.call(BtrOp::GetEqual, 1); st == 0 && std::memcmp(b.data.data() + 8, "Doublon", 7) == 0;
             st = b.call(BtrOp::GetNext, 1))
            ++n;
        if (n != kDuplicates) state.SkipWithError("walk");
    }
    state.SetItemsProcessed(state.iterations() * kDuplicates);
}

// The walk with every step seeking again from the position (the record manager's fallback).
void BM_NextWalk_LayerReseek(benchmark::State& state) {
    BtrCurseursActifs(false);
    BM_NextWalk_Layer(state);
    BtrCurseursActifs(true);
}

// The same work by hand: each step seeks again from the last key and place (what a caller must
// do when writes may come between two steps).
void BM_NextWalk_Raw(benchmark::State& state) {
    Raw r(ReadFile());
    sqlite3_stmt* first = r.prepare("SELECT id, s1, data FROM records WHERE k1 = ?1 ORDER BY k1, s1 LIMIT 1");
    sqlite3_stmt* next =
        r.prepare("SELECT id, s1, data FROM records WHERE (k1, s1) >= (?1, ?2) AND id <> ?3 ORDER BY k1, s1 LIMIT 1");
    std::string data(kRecLen, ' ');
    const std::string folded = "DOUBLON   ";
    for (auto _ : state) {
        sqlite3_bind_blob(first, 1, folded.data(), 10, SQLITE_STATIC);
        int rc = sqlite3_step(first);
        int64_t id = sqlite3_column_int64(first, 0), seq = sqlite3_column_int64(first, 1);
        std::memcpy(data.data(), sqlite3_column_blob(first, 2), kRecLen);
        sqlite3_reset(first);
        int n = 0;
        std::array<char, 10> key;
        while (rc == SQLITE_ROW && std::memcmp(data.data() + 8, "Doublon", 7) == 0) {
            ++n;
            std::memcpy(key.data(), folded.data(), 10);
            sqlite3_bind_blob(next, 1, key.data(), 10, SQLITE_STATIC);
            sqlite3_bind_int64(next, 2, seq);
            sqlite3_bind_int64(next, 3, id);
            rc = sqlite3_step(next);
            if (rc == SQLITE_ROW) {
                id = sqlite3_column_int64(next, 0);
                seq = sqlite3_column_int64(next, 1);
                std::memcpy(data.data(), sqlite3_column_blob(next, 2), kRecLen);
            }
            sqlite3_reset(next);
        }
        if (n != kDuplicates) state.SkipWithError("walk");
    }
    state.SetItemsProcessed(state.iterations() * kDuplicates);
    sqlite3_finalize(first);
    sqlite3_finalize(next);
}

// For information: one cursor stepped along the index, blind to writes made meanwhile.
void BM_NextWalk_RawCursor(benchmark::State& state) {
    Raw r(ReadFile());
    sqlite3_stmt* s = r.prepare("SELECT data FROM records WHERE k1 = ?1 ORDER BY s1");
    std::string data(kRecLen, ' ');
    const std::string folded = "DOUBLON   ";
    for (auto _ : state) {
        sqlite3_bind_blob(s, 1, folded.data(), 10, SQLITE_STATIC);
        int n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::memcpy(data.data(), sqlite3_column_blob(s, 0), kRecLen);
            ++n;
        }
        sqlite3_reset(s);
        if (n != kDuplicates) state.SkipWithError("walk");
    }
    state.SetItemsProcessed(state.iterations() * kDuplicates);
    sqlite3_finalize(s);
}

// ---------------------------------------------------------------- update

void BM_Update_Layer(benchmark::State& state) {
    Block b(ReadFile(), kRecLen);
    b.setKey(Code(kRecords - 1));
    Check(b.call(BtrOp::GetEqual, 0) == 0, "position");
    int i = 0;
    for (auto _ : state) {
        b.data = Record(Code(kRecords - 1), Name(kRecords - 1), i++);
        if (b.call(BtrOp::Update, 0) != 0) state.SkipWithError("update");
    }
}

void BM_Update_Raw(benchmark::State& state) {
    Raw r(ReadFile());
    sqlite3_stmt* s = r.prepare("UPDATE records SET data = ?1, k0 = ?2, k1 = ?3 WHERE id = ?4");
    sqlite3_stmt* find = r.prepare("SELECT id FROM records WHERE k0 = ?1");
    const std::string code = Code(kRecords - 2);
    sqlite3_bind_blob(find, 1, code.data(), 8, SQLITE_STATIC);
    Check(sqlite3_step(find) == SQLITE_ROW, "raw position");
    const int64_t id = sqlite3_column_int64(find, 0);
    sqlite3_finalize(find);
    int i = 0;
    for (auto _ : state) {
        const std::string rec = Record(code, Name(kRecords - 2), i++);
        sqlite3_bind_blob(s, 1, rec.data(), kRecLen, SQLITE_STATIC);
        sqlite3_bind_blob(s, 2, rec.data(), 8, SQLITE_STATIC);
        sqlite3_bind_blob(s, 3, rec.data() + 8, 10, SQLITE_STATIC);
        sqlite3_bind_int64(s, 4, id);
        if (sqlite3_step(s) != SQLITE_DONE) state.SkipWithError("update");
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
}

// Delete of a record inserted (untimed) just before.
void BM_Delete_Layer(benchmark::State& state) {
    Block b(ReadFile(), kRecLen);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.data = Record(Code(kRecords + i), Name(kRecords + i), i);
        ++i;
        if (b.call(BtrOp::Insert, 0) != 0) state.SkipWithError("insert");
        state.ResumeTiming();
        if (b.call(BtrOp::Delete, 0) != 0) state.SkipWithError("delete");
    }
}

// ---------------------------------------------------------------- writes beside the look-up's index

// A file of its own where the web id's range (bytes 100-103) has the look-up's index, as an import
// leaves it: update, insert and delete pay for keeping it.
constexpr uint16_t kPlagePos = 100, kPlageLng = 4;

std::string PlageFile() {
    static const std::string path = [] {
        const std::string p = g_dir + "/FRAD004.bt6";
        CreateFile(p);
        Block b(p, kRecLen);
        std::array<char, kPosBlockSize> t;
        t.fill(' ');
        uint32_t z = 0;
        Check(BTRCALL(BtrOp::BeginTransaction, t.data(), nullptr, &z, nullptr, 0, 0) == 0, "begin");
        for (int i = 0; i < kRecords; ++i) {
            b.data = Record(Code(i), Name(i), i);
            std::snprintf(b.data.data() + kPlagePos, 5, "%04d", i % 10000);
            b.data[kPlagePos + 4] = ' ';
            Check(b.call(BtrOp::Insert, 0) == 0, "fill");
        }
        Check(BTRCALL(BtrOp::EndTransaction, t.data(), nullptr, &z, nullptr, 0, 0) == 0, "end");
        if (const char* e = std::getenv("KIRVO_BENCH_SANS_INDEX"); !e || !*e)
            Check(BtrForEachRecordPlage(b.pos.data(), kPlagePos, kPlageLng, {QByteArray("0001")},
                                        [](const uint8_t*, uint32_t) { return true; }) == 0,
                  "index");
        return p;
    }();
    return path;
}

void BM_Update_Index(benchmark::State& state) {
    Block b(PlageFile(), kRecLen);
    b.setKey(Code(kRecords - 1));
    Check(b.call(BtrOp::GetEqual, 0) == 0, "position");
    const std::string avant = b.data;
    int i = 0;
    for (auto _ : state) {
        // The web id stays: only the other bytes change, as in most updates.
        b.data = avant;
        b.data[500] = char('a' + i++ % 26);
        if (b.call(BtrOp::Update, 0) != 0) state.SkipWithError("update");
    }
}

void BM_InsertDelete_Index(benchmark::State& state) {
    Block b(PlageFile(), kRecLen);
    int i = 0;
    for (auto _ : state) {
        b.data = Record(Code(kRecords + i), Name(kRecords + i), i);
        std::snprintf(b.data.data() + kPlagePos, 5, "%04d", i % 10000);
        b.data[kPlagePos + 4] = ' ';
        ++i;
        if (b.call(BtrOp::Insert, 0) != 0) state.SkipWithError("insert");
        if (b.call(BtrOp::Delete, 0) != 0) state.SkipWithError("delete");
    }
}

// A look-up of one web id: within a series (the index counted already) or as the first of a new
// series (range(0) = 1), which counts the index's entries against the records first: what that
// count costs a run.
void BM_Recherche_Index(benchmark::State& state) {
    Block b(PlageFile(), kRecLen);
    const bool serie = state.range(0) != 0;
    int i = 0;
    for (auto _ : state) {
        if (serie) BtrRevoirIndexPlage();
        char v[5];
        std::snprintf(v, sizeof v, "%04d", i++ % kRecords);
        int n = 0;
        if (BtrForEachRecordPlage(b.pos.data(), kPlagePos, kPlageLng, {QByteArray(v, 4)},
                                  [&](const uint8_t*, uint32_t) {
                                      ++n;
                                      return true;
                                  }) != 0 ||
            n != 1)
            state.SkipWithError("look-up");
    }
}

// ---------------------------------------------------------------- the texts' store after another commit

// A file keeping range(0) texts, one per record; another connection commits (untimed) before every
// look: what the look at the store costs once the data version moved.
void BM_MagasinApresCommit(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::string p = g_dir + "/textes" + std::to_string(n) + ".bt6";
    CreateFile(p);
    Block b(p, kRecLen);
    {
        std::array<char, kPosBlockSize> t;
        t.fill(' ');
        uint32_t z = 0;
        Check(BTRCALL(BtrOp::BeginTransaction, t.data(), nullptr, &z, nullptr, 0, 0) == 0, "begin");
        const QString texte = QStringLiteral("Un nom de client bien plus long que le champ qui le coupe");
        for (int i = 0; i < n; ++i) {
            b.data = Record(Code(i), Name(i), i);
            Check(b.call(BtrOp::Insert, 0) == 0, "fill");
            Check(BtrEcrireAnnexe(b.pos.data(), 8, 10, &texte) == 0, "text");
        }
        Check(BTRCALL(BtrOp::EndTransaction, t.data(), nullptr, &z, nullptr, 0, 0) == 0, "end");
    }
    Raw autre(p);
    int v = 0;
    bool presentes = false;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string sql = "PRAGMA user_version=" + std::to_string(++v);
        Check(sqlite3_exec(autre.db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "other commit");
        state.ResumeTiming();
        if (BtrAnnexesPresentes(b.pos.data(), &presentes) != 0 || !presentes) state.SkipWithError("look");
    }
}

// Writes wait on the disk, whose speed wanders: several repetitions, and the median is used.
BENCHMARK(BM_Recherche_Index)->ArgName("serie")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Insert_Layer)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_Insert_Raw)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_GetEqual_Layer)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_GetEqual_Raw)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_NextWalk_Layer)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_NextWalk_LayerReseek)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_NextWalk_Raw)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_NextWalk_RawCursor)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Update_Layer)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_Update_Raw)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_Delete_Layer)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_Update_Index)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_InsertDelete_Index)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_MagasinApresCommit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// Keeps the real and CPU time per iteration of every repetition, for the ratios of medians.
class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> real, cpu;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                real[r.run_name.function_name].push_back(r.real_accumulated_time / double(r.iterations));
                cpu[r.run_name.function_name].push_back(r.cpu_accumulated_time / double(r.iterations));
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const char* dossier = std::getenv("KIRVO_BENCH_DIR");
    std::string tmpl = std::string(dossier && *dossier ? dossier : "/tmp") + "/kirvo_rm_bench_XXXXXX";
    Check(mkdtemp(tmpl.data()) != nullptr, "temporary folder");
    g_dir = tmpl;
    benchmark::Initialize(&argc, argv);
    // Filled before any case runs: an instruction count of a case (callgrind --toggle-collect)
    // then holds its writes alone.
    PlageFile();
    Collect rep;
    benchmark::RunSpecifiedBenchmarks(&rep);

    auto ratio = [&](const char* label, const std::string& a, const std::string& b, double aPer = 1, double bPer = 1) {
        if (!rep.real.count(a) || !rep.real.count(b)) return;
        std::printf("  %-40s %8.2f %8.2f\n", label, (Median(rep.real[a]) / aPer) / (Median(rep.real[b]) / bPer),
                    (Median(rep.cpu[a]) / aPer) / (Median(rep.cpu[b]) / bPer));
    };
    std::printf("\nRatios of medians (lower is better)       real time  CPU time\n");
    ratio("insert, layer / direct", "BM_Insert_Layer", "BM_Insert_Raw");
    ratio("Get Equal, layer / direct", "BM_GetEqual_Layer", "BM_GetEqual_Raw");
    ratio("Get Next walk, layer / direct re-seek", "BM_NextWalk_Layer", "BM_NextWalk_Raw");
    ratio("Get Next walk, layer / direct cursor", "BM_NextWalk_Layer", "BM_NextWalk_RawCursor");
    ratio("Get Next walk re-seeking, layer / cursor", "BM_NextWalk_LayerReseek", "BM_NextWalk_RawCursor");
    ratio("update, layer / direct", "BM_Update_Layer", "BM_Update_Raw");
    ratio("one Get Next / one Get Equal (layer)", "BM_NextWalk_Layer", "BM_GetEqual_Layer", kDuplicates, 1);

    BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
    std::filesystem::remove_all(g_dir);
    benchmark::Shutdown();
    return 0;
}
