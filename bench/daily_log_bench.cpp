// The day's log as the program writes it: each line masked, then the log list written to the day's
// file at once (open, append, close), as TraceLog does for every line a request logs. The folder is
// made in the current directory, so that the writes go to the disk the bench is run from (a tmpfs
// would hide the system calls' cost). Fixed counts of lines, so that whole runs compare with each
// other (time, instructions) as well as the per-line figures:
//   Requetes        20,000 lines the size of a request's line, no secret in them
//   LonguesLignes    5,000 lines of 4,000 characters (a web value quoted in an error)
//   MasquerSansSecret  200,000 maskings of a request's line without a declared key in it (no write)
#include "foundation/globals.h"
#include "foundation/log_lists.h"
#include "foundation/log_secrets.h"
#include "foundation/trace_log.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QString ligneRequete(int k) {
    return QStringLiteral(
               "Lib_Kirvo:SynchroniserPub_01_Client_01: Client/UpdateXML answered HTTP/1.1 200 OK: "
               "?CltIdQD=%1&CltIdWeb=%2&CltNom=Garage%20du%20Port%20%26%20Fils&CltAdr1=12%20rue%20du%20Port"
               "&CltCP=29200&CltVille=Brest&CltTel1=0298000000&CltEmail=contact%40garage.fr&CltFlagWeb=O")
        .arg(k, 8, 10, QLatin1Char('0'))
        .arg(1000 + k);
}

QString ligneLongue(int k) {
    QString t = QStringLiteral("Err: Lib_Kirvo:LireReponse: %1: ").arg(k);
    while (t.size() < 4000) t += QStringLiteral("<CltNom>Garage du Port</CltNom><CltVille>Brest</CltVille>");
    t.truncate(4000);
    return t;
}

void ecrire(benchmark::State& state, QString (*ligne)(int)) {
    QTemporaryDir dossier(QDir::currentPath() + QStringLiteral("/bench_log_XXXXXX"));
    DeclarerCleSecrete(QStringLiteral("CmlUserPassword"));
    CheminLog = dossier.path() + QLatin1Char('/');
    bFrmSetupChargee = true;
    QStringList lignes;
    for (int k = 0; k < 64; ++k) lignes << ligne(k);
    int k = 0;
    for (auto _ : state) Log(lignes[k++ % lignes.size()]);
    state.SetItemsProcessed(state.iterations());
    CheminLog.clear();
    Listes().ListeLog.clear();
}

void BM_Requetes(benchmark::State& state) { ecrire(state, ligneRequete); }
void BM_LonguesLignes(benchmark::State& state) { ecrire(state, ligneLongue); }

void BM_MasquerSansSecret(benchmark::State& state) {
    DeclarerCleSecrete(QStringLiteral("CmlUserPassword"));
    QStringList lignes;
    for (int k = 0; k < 64; ++k) lignes << ligneRequete(k);
    int k = 0;
    qsizetype total = 0;
    for (auto _ : state) total += MasquerSecrets(lignes[k++ % lignes.size()]).size();
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Requetes)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LonguesLignes)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MasquerSansSecret)->Iterations(200000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
