// kirvo_btr's load of a client whose kept text holds N line feeds, each written "\u{a}" as the
// dump writes it (one dump line of about 5 N characters), beside the dump of the same record, for
// N = 40,000, 160,000 and 640,000. The load must grow in step with N, as the dump does: each step
// is four times the one before, and a cost that grew as N squared would take sixteen times as
// long, not at most four (the fitted complexity is printed; "s_par_echappement" is the time per
// escape, which at the smaller N still carries the fixed cost of opening the file and committing).
// Each load adds a record of its own to a fresh clients file; the commands run in this process,
// so no program start is timed.
#include "bench_btr.h"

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

}  // namespace

int main(int argc, char** argv) {
    return LancerBancsBtr(argc, argv, "kirvo_btr_load", [](const QString& dossier) { g_dossier = dossier; });
}
