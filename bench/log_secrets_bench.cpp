// The masking of secrets in texts bound for the log, on a large web text: a salesperson list as the
// web answers it, each item's password between tags, with the query that sends each item beside
// it. Sizes four times apart (1.6 and 6.4 million characters): the cost per character
// ("items_per_second", characters) must stay the same from one size to the next.
//   Masquer     the whole text masked, as the trace log masks every line it writes
//   TexteCourt  the same text masked and cut, as a web value or a query goes to the log
//   SansSecret  a text of the same size without any declared key (the common case)
// Then the user info of addresses (AdresseAffichable, then MasquerSecrets, as a box's text and its
// log line), on texts of one shape repeated, at 64 K and 256 K characters: the cost per character
// must stay the same from one size to the next, whatever the shape.
//   Adresses/deuxPointsBarres  "a:\\b" (a colon, two backslashes, no slash), with an "@" at its end
//   Adresses/sansArobase       the same without "@" (as a web value would hold it)
//   Adresses/arobases          "a@b" after one "http://"
//   Adresses/deuxPoints        "http:a:" (a scheme read without slashes, a port that is none)
//   Adresses/barres            "a://b:x/c@" (each address runs on through the "@"s that follow)
//   Adresses/longIdentifiants  one address whose user info is the whole text
//   Adresses/relatives         " //a:x" (addresses that open with "//", no host after them)
//   Adresses/requetes          the program's own request lines, no user info
// And the declared keys' forms, opened again and again without their end:
//   Cles/elementEchappe  "&lt;CmlUserPassword " (an escaped start tag without its "&gt;")
//   Cles/champ           "<input name=CmlUserPassword value=" (a form's field without its ">")
//   Cles/encodee         "%3FCmlUserPassword%253D" (a query encoded in a value)
//   Cles/json            "\"CmlUserPassword\\\":" (a member whose quotes are escaped)
#include "foundation/log_secrets.h"
#include "platform/http_client.h"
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

enum Forme { DeuxPointsBarres, SansArobase, Arobases, DeuxPoints, Barres, LongIdentifiants, Relatives, Requetes };

QString texteAdresses(Forme forme, qsizetype taille) {
    QString t;
    t.reserve(taille + 64);
    auto repeter = [&](QStringView motif) {
        while (t.size() < taille) t += motif;
    };
    switch (forme) {
        case DeuxPointsBarres:
        case SansArobase:
            repeter(u"a:\\\\b");
            break;
        case Arobases:
            t = QStringLiteral("http://");
            repeter(u"a@b");
            break;
        case DeuxPoints:
            repeter(u"http:a:");
            break;
        case Barres:
            repeter(u"a://b:x/c@");
            break;
        case LongIdentifiants:
            t = QStringLiteral("http://");
            repeter(u"u");
            break;
        case Relatives:
            repeter(u" //a:x");
            break;
        case Requetes:
            repeter(u"GET http://127.0.0.1:8080/Kirvo/WebService/Client/CreateXML?CltIdQD=00000001&CltNom=Martin\r\n");
            break;
    }
    t.truncate(taille);
    if (forme == LongIdentifiants)
        t += QStringLiteral(":pw@host/");
    else if (forme != SansArobase && forme != Requetes)
        t += QStringLiteral("@h");
    return t;
}

void BM_Adresses(benchmark::State& state, Forme forme) {
    DeclarerCleSecrete(QStringLiteral("CmlUserPassword"));
    const QString texte = texteAdresses(forme, state.range(0));
    qsizetype total = 0;
    for (auto _ : state) total += MasquerSecrets(AdresseAffichable(texte)).size();
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * texte.size());
}

BENCHMARK_CAPTURE(BM_Adresses, deuxPointsBarres, DeuxPointsBarres)->Arg(65536)->Arg(262144)->ArgName("caracteres");
BENCHMARK_CAPTURE(BM_Adresses, sansArobase, SansArobase)->Arg(65536)->Arg(262144)->ArgName("caracteres");
BENCHMARK_CAPTURE(BM_Adresses, arobases, Arobases)->Arg(65536)->Arg(262144)->ArgName("caracteres");
BENCHMARK_CAPTURE(BM_Adresses, deuxPoints, DeuxPoints)->Arg(65536)->Arg(262144)->ArgName("caracteres");
BENCHMARK_CAPTURE(BM_Adresses, barres, Barres)->Arg(65536)->Arg(262144)->ArgName("caracteres");
BENCHMARK_CAPTURE(BM_Adresses, longIdentifiants, LongIdentifiants)->Arg(65536)->Arg(262144)->ArgName("caracteres");
BENCHMARK_CAPTURE(BM_Adresses, relatives, Relatives)->Arg(65536)->Arg(262144)->ArgName("caracteres");
BENCHMARK_CAPTURE(BM_Adresses, requetes, Requetes)->Arg(65536)->Arg(262144)->ArgName("caracteres");

void BM_Cles(benchmark::State& state, const char16_t* motif) {
    DeclarerCleSecrete(QStringLiteral("CmlUserPassword"));
    QString texte;
    while (texte.size() < state.range(0)) texte += QStringView(motif);
    qsizetype total = 0;
    for (auto _ : state) total += MasquerSecrets(texte).size();
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * texte.size());
}

BENCHMARK_CAPTURE(BM_Cles, elementEchappe, u"&lt;CmlUserPassword ")
    ->Arg(16384)
    ->Arg(65536)
    ->Arg(262144)
    ->ArgName("caracteres");
BENCHMARK_CAPTURE(BM_Cles, champ, u"<input name=CmlUserPassword value=")
    ->Arg(16384)
    ->Arg(65536)
    ->Arg(262144)
    ->ArgName("caracteres");
BENCHMARK_CAPTURE(BM_Cles, encodee, u"%3FCmlUserPassword%253D")
    ->Arg(16384)
    ->Arg(65536)
    ->Arg(262144)
    ->ArgName("caracteres");
BENCHMARK_CAPTURE(BM_Cles, json, u"\"CmlUserPassword\\\":")->Arg(16384)->Arg(65536)->Arg(262144)->ArgName("caracteres");

}  // namespace

BENCHMARK_MAIN();
