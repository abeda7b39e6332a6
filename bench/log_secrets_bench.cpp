// The masking of secrets in texts bound for the log, on a large web text: a salesperson list as the
// web answers it, each item's password between tags, with the query that sends each item beside
// it. Sizes four times apart (1.6 and 6.4 million characters): the cost per character
// ("items_per_second", characters) must stay the same from one size to the next.
//   Masquer     the whole text masked, as the trace log masks every line it writes
//   TexteCourt  the same text masked and cut, as a web value or a query goes to the log
//   SansSecret  a text of the same size without any declared key (the common case)
#include "foundation/log_secrets.h"
#include "sync/web_requests.h"

#include <QString>
#include <benchmark/benchmark.h>

namespace {

QString texteWeb(qsizetype taille, bool avecSecrets) {
    QString t;
    t.reserve(taille + 256);
    const QString cle = avecSecrets ? QStringLiteral("CmlUserPassword") : QStringLiteral("CmlUserNote");
    for (int k = 0; t.size() < taille; ++k) {
        const QString n = QString::number(k).rightJustified(8, QLatin1Char('0'));
        t += QStringLiteral("<Commercial><CmlIdQD>") + n + QStringLiteral("</CmlIdQD><CmlNom>Martin</CmlNom><") + cle +
             QStringLiteral(">mer+") + n + QStringLiteral("</") + cle + QStringLiteral("></Commercial>\r\n?CmlIdQD=") +
             n + QStringLiteral("&CmlNom=Martin&") + cle + QStringLiteral("=mer%2B") + n +
             QStringLiteral("&CmlTel1=0102030405\r\n");
    }
    t.truncate(taille);
    return t;
}

void mesurer(benchmark::State& state, bool avecSecrets, QString (*f)(const QString&)) {
    DeclarerCleSecrete(QStringLiteral("CmlUserPassword"));
    const QString texte = texteWeb(state.range(0), avecSecrets);
    qsizetype total = 0;
    for (auto _ : state) {
        const QString r = f(texte);
        total += r.size();
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * texte.size());
}

void BM_Masquer(benchmark::State& state) { mesurer(state, true, MasquerSecrets); }
void BM_TexteCourt(benchmark::State& state) { mesurer(state, true, TexteCourtPourLog); }
void BM_SansSecret(benchmark::State& state) { mesurer(state, false, MasquerSecrets); }

BENCHMARK(BM_Masquer)->ArgName("caracteres")->Arg(1600000)->Arg(6400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TexteCourt)->ArgName("caracteres")->Arg(1600000)->Arg(6400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SansSecret)->ArgName("caracteres")->Arg(1600000)->Arg(6400000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
