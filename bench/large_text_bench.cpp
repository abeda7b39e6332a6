// A clients file of 10,000 records, each with a short kept text, and the same file with one large
// row beside record 5,000: a row of 64 MiB that no read gives (longer than any answer), or a sound
// text of 60 MiB. Timed on each file:
//   BM_VoisinsLire         the texts of records 4,999 and 5,001 (Get Equal, then the texts)
//   BM_VoisinsMettreAJour  an ordinary update of each of them (the texts' range left as it is)
//   BM_VidageLecture       kirvo_btr dump, which opens the file only to read, to a string
// and, on the ordinary file: BM_LireTextes (one record's texts, by code) and BM_MettreAJour (an
// update of a record with a text). Aim: each large-row figure within 1.2 times the ordinary one
// (for the sound text's dump, plus the time to write that text out).
//
//   bench_large_text_bench [benchmark flags]        KIRVO_BENCH_DIR: where the files go (/tmp)
//
// The large row is written by SQLite directly, in whichever form the store has, so that the same
// source measures a build that keeps its texts in another form.
#include "kirvo_btr/btr_utility.h"
#include "platform/record_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr int kClients = 10000;
constexpr int kGrand = 5000;
enum Genre { kOrdinaire, kRangee, kTexte, kGenres };
const char* const kNoms[kGenres] = {"ordinaire", "rangee64", "texte60"};

QString g_dossier;
QString g_fichiers[kGenres];

void verifier(bool ok, const char* quoi, const QString& detail = {}) {
    if (ok) return;
    std::fprintf(stderr, "bench failed: %s %s\n", quoi, qPrintable(detail));
    std::exit(1);
}

int lance(const QStringList& args, QString* sortie = nullptr) {
    QString o, e;
    int rc;
    {
        QTextStream out(&o), err(&e);
        rc = KirvoBtr(args, out, err);
    }
    verifier(rc == 0, "kirvo_btr", args.value(0) + QLatin1Char(' ') + e);
    if (sortie) *sortie = std::move(o);
    return rc;
}

void sql(const QString& chemin, const std::string& texte) {
    sqlite3* db = nullptr;
    verifier(sqlite3_open(QFile::encodeName(chemin).constData(), &db) == SQLITE_OK, "sqlite open");
    char* err = nullptr;
    const int rc = sqlite3_exec(db, texte.c_str(), nullptr, nullptr, &err);
    verifier(rc == SQLITE_OK, "sql", QString::fromUtf8(err ? err : ""));
    sqlite3_close(db);
}

std::string requete(const QString& chemin, const std::string& texte) {
    sqlite3* db = nullptr;
    verifier(sqlite3_open(QFile::encodeName(chemin).constData(), &db) == SQLITE_OK, "sqlite open");
    sqlite3_stmt* s = nullptr;
    std::string r;
    if (sqlite3_prepare_v2(db, texte.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        r = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return r;
}

QString code(int i) { return QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')); }

// The three files: the ordinary one loaded by kirvo_btr, copied, and the large row added to two.
void preparer() {
    const QString vidage = g_dossier + QStringLiteral("/clients.txt");
    {
        QFile f(vidage);
        verifier(f.open(QIODevice::WriteOnly), "dump file");
        QTextStream t(&f);
        for (int i = 1; i <= kClients; ++i)
            t << "Code=" << code(i) << "\nNom=Client " << i << "\n@texte 8 56=Client numéro " << i
              << " et fils, un nom plus long que le champ\n\n";
    }
    for (int g = 0; g < kGenres; ++g) {
        const QString base = g_dossier + QLatin1Char('/') + QLatin1String(kNoms[g]);
        g_fichiers[g] = base + QStringLiteral("/FRAD003.bt6");
        if (g == 0) {
            lance({QStringLiteral("create"), base, QStringLiteral("1")});
            lance({QStringLiteral("load"), g_fichiers[0], vidage});
        } else {
            verifier(QDir().mkpath(base), "folder");
            verifier(QFile::copy(g_fichiers[0], g_fichiers[g]), "copy");
        }
    }
    const int longueur = std::stoi(requete(g_fichiers[0], "SELECT length(data) FROM records LIMIT 1"));
    const std::string position = std::to_string(longueur - 20);
    const std::string forme = requete(g_fichiers[0], "SELECT sql FROM sqlite_master WHERE name = 'kr_annexe'");
    const bool precedente = forme.find("WITHOUT ROWID") != std::string::npos;
    const std::string id = "(SELECT id FROM records WHERE k0 = CAST('" + code(kGrand).toStdString() + "' AS BLOB))";
    const auto ligne = [&](const std::string& texte) {
        return precedente ? "INSERT INTO kr_annexe(id, position, longueur, texte) SELECT " + id + ", " + position +
                                ", 10, " + texte
                          : "INSERT INTO kr_annexe(cle, longueur, texte) SELECT " + id + " * 65536 + " + position +
                                ", 10, " + texte;
    };
    sql(g_fichiers[kRangee], ligne("zeroblob(64 * 1024 * 1024)"));
    sql(g_fichiers[kTexte], ligne("CAST(replace(hex(zeroblob(30 * 1024 * 1024)), '0', 'a') AS BLOB)"));
    std::printf("store: %s\n", precedente ? "previous form (id, position) WITHOUT ROWID" : "keyed by one integer");
}

struct Bloc {
    std::array<char, kPosBlockSize> pos;
    std::string data = std::string(4096, ' ');
    uint32_t len = 0;
    std::array<char, 255> key{};
    explicit Bloc(const QString& chemin, int16_t mode = 0) {
        pos.fill(' ');
        const QByteArray p = QFile::encodeName(chemin);
        std::memcpy(key.data(), p.constData(), size_t(p.size()));
        verifier(call(BtrOp::Open, mode) == 0, "open");
    }
    ~Bloc() { call(BtrOp::Close, 0); }
    int16_t call(uint16_t op, int16_t keyNum) {
        len = uint32_t(data.size());
        return BTRCALL(op, pos.data(), data.data(), &len, key.data(), 255, keyNum);
    }
    void cle(int i) {
        key.fill(0);
        const QByteArray c = code(i).toLatin1();
        std::memcpy(key.data(), c.constData(), size_t(c.size()));
    }
};

void BM_VoisinsLire(benchmark::State& state) {
    Bloc b(g_fichiers[state.range(0)]);
    std::vector<BtrAnnexe> v;
    for (auto _ : state)
        for (const int voisin : {kGrand - 1, kGrand + 1}) {
            b.cle(voisin);
            if (b.call(BtrOp::GetEqual, 0) != 0 || BtrLireAnnexes(b.pos.data(), v) != 0 || v.size() != 1)
                state.SkipWithError("read");
        }
    state.SetLabel(kNoms[state.range(0)]);
}

void BM_VoisinsMettreAJour(benchmark::State& state) {
    Bloc b(g_fichiers[state.range(0)]);
    int n = 0;
    for (auto _ : state)
        for (const int voisin : {kGrand - 1, kGrand + 1}) {
            b.cle(voisin);
            if (b.call(BtrOp::GetEqual, 0) != 0) state.SkipWithError("get");
            // A byte past the name and the large row's range.
            b.data[200] = char('a' + n++ % 26);
            if (b.call(BtrOp::Update, 0) != 0) state.SkipWithError("update");
        }
    state.SetLabel(kNoms[state.range(0)]);
}

void BM_VidageLecture(benchmark::State& state) {
    QString sortie;
    for (auto _ : state) lance({QStringLiteral("dump"), g_fichiers[state.range(0)]}, &sortie);
    verifier(sortie.count(QStringLiteral("@texte")) == kClients + (state.range(0) == kTexte ? 1 : 0), "dump");
    state.SetLabel(kNoms[state.range(0)]);
}

// The sound text alone written out as the dump writes it: what its dump may add.
void BM_EcrireTexte60(benchmark::State& state) {
    const QString texte(60 * 1024 * 1024, QLatin1Char('a'));
    for (auto _ : state) {
        QString o;
        QTextStream out(&o);
        out << "@texte 1 10=" << EchapperAnnexe(texte) << "\n";
        out.flush();
        benchmark::DoNotOptimize(o.data());
    }
}

void BM_LireTextes(benchmark::State& state) {
    Bloc b(g_fichiers[kOrdinaire]);
    std::mt19937 rng(7);
    std::vector<BtrAnnexe> v;
    for (auto _ : state) {
        b.cle(1 + int(rng() % kClients));
        if (b.call(BtrOp::GetEqual, 0) != 0 || BtrLireAnnexes(b.pos.data(), v) != 0 || v.size() != 1)
            state.SkipWithError("read");
    }
}

void BM_MettreAJour(benchmark::State& state) {
    Bloc b(g_fichiers[kOrdinaire]);
    std::mt19937 rng(7);
    int n = 0;
    for (auto _ : state) {
        b.cle(1 + int(rng() % kClients));
        if (b.call(BtrOp::GetEqual, 0) != 0) state.SkipWithError("get");
        b.data[200] = char('a' + n++ % 26);
        if (b.call(BtrOp::Update, 0) != 0) state.SkipWithError("update");
    }
}

void genres(benchmark::internal::Benchmark* b) { b->Arg(kOrdinaire)->Arg(kRangee)->Arg(kTexte); }

BENCHMARK(BM_VoisinsLire)->Apply(genres)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_VoisinsMettreAJour)->Apply(genres)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_VidageLecture)->Apply(genres)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_EcrireTexte60)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LireTextes)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_MettreAJour)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray dossier = qgetenv("KIRVO_BENCH_DIR");
    QTemporaryDir tmp((dossier.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(dossier)) +
                      QStringLiteral("/kirvo_large_text_XXXXXX"));
    verifier(tmp.isValid(), "temporary folder");
    g_dossier = tmp.path();
    benchmark::Initialize(&argc, argv);
    preparer();
    benchmark::RunSpecifiedBenchmarks();
    BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
    benchmark::Shutdown();
    return 0;
}
