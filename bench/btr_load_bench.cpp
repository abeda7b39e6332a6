// kirvo_btr's load of a client whose kept text holds N line feeds, each written "\u{a}" as the
// dump writes it (one dump line of about 5 N characters), beside the dump of the same record, for
// N = 40,000, 160,000 and 640,000. The load must grow in step with N, as the dump does: each step
// is four times the one before, and a cost that grew as N squared would take sixteen times as
// long, not at most four (the fitted complexity is printed; "s_par_echappement" is the time per
// escape, which at the smaller N still carries the fixed cost of opening the file and committing).
// Each load adds a record of its own to a fresh clients file; the commands run in this process,
// so no program start is timed.
//
// BM_PlaceSeule/n/no/c and BM_PetitChargement/n/no/c: a load of c records into a file of n
// records (file no: 12, seven indexes of 300-byte records; 3, two indexes of 900-byte ones), the
// room check before it alone, then the whole load (on a fresh copy of the file each time). The
// check grows with the load, not with the file: a load of 10 records into a large file must not
// pay for a walk of its indexes.
#include "bench_btr.h"

#include <QRandomGenerator>

#include <filesystem>
#include <map>

namespace {

QString g_dossier;

// A clients file of a base of its own, empty.
QString fichierClients(const QString& nom) {
    const QString base = g_dossier + QLatin1Char('/') + nom;
    LancerBtr({QStringLiteral("create"), base, QStringLiteral("1")});
    return base + QStringLiteral("/FRAD003.bt6");
}

QString ecrireVidage(int code, int sauts) {
    const QString chemin = g_dossier + QStringLiteral("/vidage.txt");
    QFile f(chemin);
    VerifierBanc(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "dump file");
    f.write(QStringLiteral("Code=%1\nNom=Client\n@texte 8 56=a").arg(code, 8, 10, QLatin1Char('0')).toUtf8());
    f.write(QByteArrayLiteral("\\u{a}").repeated(sauts));
    f.write("b\n");
    return chemin;
}

// n records of random bytes as raw lines of a dump: every key different.
QString vidageAleatoire(int n, int longueur, uint32_t graine) {
    const QString chemin = g_dossier + QStringLiteral("/aleatoire.txt");
    QFile f(chemin);
    VerifierBanc(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "dump file");
    QRandomGenerator r(graine);
    QByteArray octets(longueur, '\0');
    for (int i = 0; i < n; ++i) {
        r.fillRange(reinterpret_cast<quint32*>(octets.data()), longueur / 4);
        VerifierBanc(f.write("\n0000: " + octets.toHex() + '\n') > 0, "dump write");
    }
    return chemin;
}

// Each size four times the one before; the time per escape beside each.
void tailles(benchmark::internal::Benchmark* b) {
    b->Arg(40000)->Arg(160000)->Arg(640000)->Unit(benchmark::kMillisecond)->Iterations(3)->Complexity(benchmark::oN);
}

void compter(benchmark::State& state, int sauts) {
    state.SetComplexityN(sauts);
    state.counters["s_par_echappement"] =
        benchmark::Counter(double(sauts), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ChargerSautsDeLigne(benchmark::State& state) {
    const int sauts = int(state.range(0));
    const QString fichier = fichierClients(QStringLiteral("charge%1").arg(sauts));
    int code = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString vidage = ecrireVidage(++code, sauts);
        state.ResumeTiming();
        LancerBtr({QStringLiteral("load"), fichier, vidage});
    }
    compter(state, sauts);
}
BENCHMARK(BM_ChargerSautsDeLigne)->Apply(tailles);

void BM_VidageSautsDeLigne(benchmark::State& state) {
    const int sauts = int(state.range(0));
    const QString fichier = fichierClients(QStringLiteral("vidage%1").arg(sauts));
    LancerBtr({QStringLiteral("load"), fichier, ecrireVidage(1, sauts)});
    QString sortie;
    for (auto _ : state) LancerBtr({QStringLiteral("dump"), fichier}, &sortie);
    VerifierBanc(sortie.count(QStringLiteral("\\u{a}")) == sauts, "dump");
    compter(state, sauts);
}
BENCHMARK(BM_VidageSautsDeLigne)->Apply(tailles);

// A base whose file no holds n records of random bytes (keys unique), loaded once for all cases.
QString fichierRempli(int n, int no) {
    static std::map<std::pair<int, int>, QString> faits;
    QString& chemin = faits[{n, no}];
    if (!chemin.isEmpty()) return chemin;
    const QString base = g_dossier + QStringLiteral("/rempli%1_%2").arg(n).arg(no);
    QString sortie;
    LancerBtr({QStringLiteral("create"), base, QStringLiteral("1")}, &sortie);
    chemin = base + QStringLiteral("/FRAD%1.bt6").arg(no, 3, 10, QLatin1Char('0'));
    BtrFileDescription d;
    {
        BlocBanc b(chemin);
        VerifierBanc(b.ouvert == 0 && BtrDescribeFile(b.pos.data(), &d) == 0, "describe");
    }
    LancerBtr({QStringLiteral("load"), chemin, vidageAleatoire(n, int(d.recordLength), uint32_t(n + no))});
    return chemin;
}

void fichiersEtCharge(benchmark::internal::Benchmark* b) {
    for (int no : {12, 3})
        for (int n : {10000, 40000, 160000})
            for (int c : {10, 1000, 4000}) b->Args({n, no, c});
    b->Unit(benchmark::kMillisecond);
}

void BM_PlaceSeule(benchmark::State& state) {
    const QString fichier = fichierRempli(int(state.range(0)), int(state.range(1)));
    BlocBanc b(fichier);
    VerifierBanc(b.ouvert == 0, "open");
    for (auto _ : state) {
        BtrPlace place;
        VerifierBanc(BtrPlaceChargement(b.pos.data(), state.range(2), {}, &place) == 0 && place.suffit(), "room");
        benchmark::DoNotOptimize(place);
    }
}
BENCHMARK(BM_PlaceSeule)->Apply(fichiersEtCharge);

void BM_PetitChargement(benchmark::State& state) {
    const QString modele = fichierRempli(int(state.range(0)), int(state.range(1)));
    BtrFileDescription d;
    {
        BlocBanc b(modele);
        VerifierBanc(b.ouvert == 0 && BtrDescribeFile(b.pos.data(), &d) == 0, "describe");
    }
    const QString vidage = vidageAleatoire(int(state.range(2)), int(d.recordLength), 77);
    const QString copie = g_dossier + QStringLiteral("/copie.bt6");
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code e;
        for (const char* suffixe : {"", "-wal", "-shm"}) std::filesystem::remove((copie + suffixe).toStdString(), e);
        VerifierBanc(QFile::copy(modele, copie), "copy");
        state.ResumeTiming();
        LancerBtr({QStringLiteral("load"), copie, vidage});
    }
}
BENCHMARK(BM_PetitChargement)->Apply(fichiersEtCharge)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return LancerBancsBtr(argc, argv, "kirvo_btr_load", [](const QString& dossier) { g_dossier = dossier; });
}
