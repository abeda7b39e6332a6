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
#include "bench_btr.h"

#include <array>
#include <cstring>
#include <random>

namespace {

constexpr int kClients = 10000;
constexpr int kGrand = 5000;
enum Genre { kOrdinaire, kRangee, kTexte, kGenres };
const char* const kNoms[kGenres] = {"ordinaire", "rangee64", "texte60"};

QString g_dossier;
QString g_fichiers[kGenres];

// The three files: the ordinary one loaded by kirvo_btr, copied, and the large row added to two.
void preparer() {
    const QString vidage = g_dossier + QStringLiteral("/clients.txt");
    {
        QFile f(vidage);
        VerifierBanc(f.open(QIODevice::WriteOnly), "dump file");
        QTextStream t(&f);
        for (int i = 1; i <= kClients; ++i)
            t << "Code=" << CodeBanc(i) << "\nNom=Client " << i << "\n@texte 8 56=Client numéro " << i
              << " et fils, un nom plus long que le champ\n\n";
    }
    for (int g = 0; g < kGenres; ++g) {
        const QString base = g_dossier + QLatin1Char('/') + QLatin1String(kNoms[g]);
        g_fichiers[g] = base + QStringLiteral("/FRAD003.bt6");
        if (g == 0) {
            LancerBtr({QStringLiteral("create"), base, QStringLiteral("1")});
            LancerBtr({QStringLiteral("load"), g_fichiers[0], vidage});
        } else {
            VerifierBanc(QDir().mkpath(base), "folder");
            VerifierBanc(QFile::copy(g_fichiers[0], g_fichiers[g]), "copy");
        }
    }
    const int longueur = std::stoi(RequeteBanc(g_fichiers[0], "SELECT length(data) FROM records LIMIT 1"));
    const std::string position = std::to_string(longueur - 20);
    const std::string forme = RequeteBanc(g_fichiers[0], "SELECT sql FROM sqlite_master WHERE name = 'kr_annexe'");
    const bool precedente = forme.find("WITHOUT ROWID") != std::string::npos;
    const std::string id = "(SELECT id FROM records WHERE k0 = CAST('" + CodeBanc(kGrand).toStdString() + "' AS BLOB))";
    const auto ligne = [&](const std::string& texte) {
        return precedente ? "INSERT INTO kr_annexe(id, position, longueur, texte) SELECT " + id + ", " + position +
                                ", 10, " + texte
                          : "INSERT INTO kr_annexe(cle, longueur, texte) SELECT " + id + " * 65536 + " + position +
                                ", 10, " + texte;
    };
    RequeteBanc(g_fichiers[kRangee], ligne("zeroblob(64 * 1024 * 1024)"));
    RequeteBanc(g_fichiers[kTexte], ligne("CAST(replace(hex(zeroblob(30 * 1024 * 1024)), '0', 'a') AS BLOB)"));
    std::printf("store: %s\n", precedente ? "previous form (id, position) WITHOUT ROWID" : "keyed by one integer");
}

// An open that must succeed.
struct Bloc : BlocBanc {
    explicit Bloc(const QString& chemin) : BlocBanc(chemin) { VerifierBanc(ouvert == 0, "open"); }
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
    for (auto _ : state) LancerBtr({QStringLiteral("dump"), g_fichiers[state.range(0)]}, &sortie);
    VerifierBanc(sortie.count(QStringLiteral("@texte")) == kClients + (state.range(0) == kTexte ? 1 : 0), "dump");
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
    return LancerBancsBtr(argc, argv, "kirvo_large_text", [](const QString& dossier) {
        g_dossier = dossier;
        preparer();
    });
}
