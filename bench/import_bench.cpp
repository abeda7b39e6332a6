// The import steps of each family against the web-service double, N items a run:
//   BM_ImportCrees     items created on the web (no local code yet): the first synchronisation of
//                      a station joining a web that already holds them; each gets a new code
//   BM_ImportModifies  items modified on the web, each linked to its local record
//   BM_ImportCreesApres  as BM_ImportCrees, into a file that already holds N records an earlier
//                      import took (the web ids' index made then): the run counts that index
//                      before its first look-up
// Only the import step is timed; the site, the double's lists and, for the modified items, the
// first import that links them are laid out beforehand, afresh for every run. Beside the time,
// per item: "us_par_element" and "commits_par_element" (the durable commits the step made).
// "autre" is how many times a second another process commits a write to the family's file while
// the step runs (0: none), as another program of the suite does.
//
//   bench_import_bench [--shm | --dossier DIR] [benchmark flags]
//
// The database files go to DIR (default: ./bench-import-data under the current folder, a disk);
// --shm puts them on /dev/shm (a tmpfs: no durability cost). The folder and its file system are
// printed first.
#include "database/btrieve.h"
#include "database/change_journal.h"
#include "database/record_layouts.h"
#include "foundation/conversions.h"
#include "foundation/globals.h"
#include "platform/cp1252.h"
#include "platform/dialogs.h"
#include "platform/record_manager.h"
#include "support/web_double.h"
#include "entities/client_family.h"
#include "entities/product_family.h"
#include "entities/salesperson_family.h"
#include "entities/sector_family.h"
#include "grids/list_grids.h"
#include "sync/sync_engine.h"
#include "sync/web_requests.h"

#include "../tests/database/record_files_fixture.cpp"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStorageInfo>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

QString g_dossier;

class SansDialogues : public DialogProvider {
public:
    int msgBox(const QString& prompt, int, const QString&) override {
        std::fprintf(stderr, "import bench: box \"%s\"\n", qPrintable(prompt));
        return Mb::OK;
    }
    bool inputBox(const QString&, const QString&, QString&) override { return false; }
    QString pickFolder(const QString&, const QString&) override { return {}; }
    QString pickOpenFile(const QString&, const QString&, const QString&) override { return {}; }
};

// A family: its engine data, its web entity and the fields of web item i (a name that needs
// encoding; a new one for a change).
struct FamilleBanc {
    std::function<const FamilleSynchro&()> famille;
    QString entite;
    std::function<QMap<QString, QString>(int i, bool modifie)> champs;
};

const FamilleBanc& Famille(int64_t no) {
    static const std::vector<FamilleBanc> familles{
        {FamilleClient, double_web::Client,
         [](int i, bool m) {
             return QMap<QString, QString>{
                 {QStringLiteral("CltNom"), QStringLiteral("Client %1 & fils%2").arg(i).arg(m ? " (repris)" : "")},
                 {QStringLiteral("CltVille"), QStringLiteral("Brest")}};
         }},
        {FamilleProduit, double_web::Produit,
         [](int i, bool m) {
             return QMap<QString, QString>{
                 {QStringLiteral("PdtLibelle"), QStringLiteral("Produit n° %1%2").arg(i).arg(m ? " bis" : "")},
                 {QStringLiteral("PdtNature"), QStringLiteral("0")}};
         }},
        {FamilleSecteur, double_web::Secteur,
         [](int i, bool m) {
             return QMap<QString, QString>{
                 {QStringLiteral("SecLibelle"), QStringLiteral("Secteur %1 & co%2").arg(i).arg(m ? " bis" : "")}};
         }},
        {FamilleCommercial, double_web::Commercial,
         [](int i, bool m) {
             return QMap<QString, QString>{
                 {QStringLiteral("CmlNom"), QStringLiteral("Commercial %1 Élodie%2").arg(i).arg(m ? " bis" : "")}};
         }},
        // Clients whose web name is longer than its field: each kept whole beside its record, the
        // record, its text and its journal entry written in one transaction over two files.
        {FamilleClient, double_web::Client,
         [](int i, bool m) {
             return QMap<QString, QString>{
                 {QStringLiteral("CltNom"), QStringLiteral("Client %1 & fils%2, ").arg(i).arg(m ? " (repris)" : "") +
                                                QStringLiteral("société de transports et de livraisons ").repeated(5)},
                 {QStringLiteral("CltVille"), QStringLiteral("Brest")}};
         }},
    };
    return familles[size_t(no)];
}

// A fresh site holding the family's file and the journal, pointed at a fresh double.
struct Site {
    std::unique_ptr<FichiersReels> fichiers;
    std::unique_ptr<double_web::WebDouble> web;

    explicit Site(const FamilleSynchro& f) {
        const QString dossier = g_dossier + QStringLiteral("/run");
        QDir(dossier).removeRecursively();
        QDir().mkpath(dossier);
        DossierApplication = dossier + QStringLiteral("/app/");
        QDir().mkpath(DossierApplication + QStringLiteral("Local/QD3_Tools_Kirvo"));
        fichiers = std::make_unique<FichiersReels>(dossier);
        fichiers->ouvrir(f.noFichier);
        fichiers->ouvrir(8);
        web = std::make_unique<double_web::WebDouble>();
        web->demarrer();
        const ParametresWeb p{web->adresseBase(), web->options().utilisateur, web->options().motDePasse};
        SetSourceParametresWeb([p] { return p; });
        ClientWeb().HttpUtilisateur = p.utilisateur;
        ClientWeb().HttpMotDePasse = p.motDePasse;
        ReinitialiserGrillesPub();
        InitGeneralTableur(true, true);
        ReinitialiserSynchro();
    }
    ~Site() {
        web->arreter();
        fichiers.reset();
        ReinitialiserEtatBTrieve();
    }
    void importer(const FamilleSynchro& f, int statut) {
        DebutRunSynchro();
        EtapeSynchroImport(f, NoBaseCourante, 1, web->adresseBase(), statut);
    }
};

constexpr const char* kOptionAutre = "--autre-programme";
const QString kCodeAutre = QStringLiteral("ZAUTRE");

// The other program: rewrites its own record of the file (code kCodeAutre, linked to nothing) as
// it is, a durable commit each time, "par seconde" times a second, until it is stopped.
int AutreProgrammeEcrit(const QString& chemin, int longueur, int largeurCode, int parSeconde) {
    AutreProgramme p(chemin);
    if (p.statutOuverture() != 0) return 1;
    const QByteArray cle = ToCp1252(kCodeAutre.leftJustified(largeurCode, QLatin1Char(' ')));
    QByteArray data(longueur, '\0');
    std::printf("pret\n");
    std::fflush(stdout);
    const auto pas = std::chrono::microseconds(1000000 / parSeconde);
    auto prochaine = std::chrono::steady_clock::now();
    for (;;) {
        if (p.appel(BtrOp::GetEqual, data, cle) == 0) p.appel(BtrOp::Update, data, cle);
        prochaine += pas;
        std::this_thread::sleep_until(prochaine);
    }
}

// Another process committing to the family's file while it lives.
class Ecrivain {
public:
    Ecrivain(const FamilleSynchro& f, const QString& chemin, int parSeconde) {
        if (parSeconde <= 0) return;
        ViderEnreg(f.noFichier);
        f.poserCode(kCodeAutre);
        QString k(f.largeurCode, QLatin1Char(' '));
        BTRieve(0, BtrOp::Insert, k, 0, f.noFichier, 1, QStringLiteral("Banc"));
        p_.start(QCoreApplication::applicationFilePath(),
                 {QString::fromLatin1(kOptionAutre), chemin, QString::number(LongueurEnregistrement(f.noFichier)),
                  QString::number(f.largeurCode), QString::number(parSeconde)});
        pret_ = p_.waitForReadyRead(10000) && p_.readLine().startsWith("pret");
    }
    ~Ecrivain() {
        if (p_.state() == QProcess::NotRunning) return;
        p_.kill();
        p_.waitForFinished(10000);
    }
    bool pret(int parSeconde) const { return parSeconde <= 0 || pret_; }

private:
    QProcess p_;
    bool pret_ = false;
};

// One run of the step, timed, after the lay-out made by preparer; the step must leave every item
// synchronised on the web (n, or n times lots when the lay-out synchronised some before).
void Mesurer(benchmark::State& state, int statut, const std::function<void(Site&, const FamilleBanc&, int)>& preparer,
             int lots = 1) {
    const FamilleBanc& fb = Famille(state.range(0));
    const FamilleSynchro& f = fb.famille();
    const int n = int(state.range(1));
    const int autre = state.range(2) > 0 ? int(state.range(2)) : 0;
    double secondes = 0;
    uint64_t commits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto site = std::make_unique<Site>(f);
        preparer(*site, fb, n);
        auto ecrivain = std::make_unique<Ecrivain>(f, site->fichiers->chemin(f.noFichier), autre);
        if (!ecrivain->pret(autre)) {
            state.SkipWithError("the other process did not start");
            state.ResumeTiming();
            break;
        }
        const uint64_t c0 = BtrNbCommits();
        QElapsedTimer t;
        state.ResumeTiming();
        t.start();
        site->importer(f, statut);
        secondes += double(t.nsecsElapsed()) / 1e9;
        state.PauseTiming();
        ecrivain.reset();
        commits += BtrNbCommits() - c0;
        int synchronises = 0;
        for (const auto& e : site->web->elements(fb.entite)) synchronises += e.statut == double_web::Synchronise;
        if (synchronises != n * lots) state.SkipWithError("the step did not take every item");
        site.reset();
        state.ResumeTiming();
    }
    const double elements = double(state.iterations()) * n;
    state.counters["us_par_element"] = secondes * 1e6 / elements;
    state.counters["commits_par_element"] = double(commits) / elements;
    state.SetItemsProcessed(int64_t(elements));
}

void BM_ImportCrees(benchmark::State& state) {
    Mesurer(state, 2, [](Site& s, const FamilleBanc& fb, int n) {
        for (int i = 1; i <= n; ++i) s.web->creerSurLeWeb(fb.entite, fb.champs(i, false));
    });
}

void BM_ImportCreesApres(benchmark::State& state) {
    Mesurer(
        state, 2,
        [](Site& s, const FamilleBanc& fb, int n) {
            for (int i = 1; i <= n; ++i) s.web->creerSurLeWeb(fb.entite, fb.champs(i, false));
            s.importer(fb.famille(), 2);
            for (int i = n + 1; i <= 2 * n; ++i) s.web->creerSurLeWeb(fb.entite, fb.champs(i, false));
        },
        2);
}

// N local records linked to their web copies, which were changed on the web since.
void BM_ImportModifies(benchmark::State& state) {
    Mesurer(state, 3, [](Site& s, const FamilleBanc& fb, int n) {
        const FamilleSynchro& f = fb.famille();
        const ChampsSynchro champs = ChampsSynchroFichier(f.noFichier);
        for (int i = 1; i <= n; ++i) {
            double_web::Element e;
            e.idQD = QStringLiteral("M%1").arg(i, 7, 10, QLatin1Char('0'));
            e.champs = fb.champs(i, true);
            e.statut = double_web::Modifie;
            const int id = s.web->ajouter(fb.entite, e);
            ViderEnreg(f.noFichier);
            f.poserCode(e.idQD);
            MKLOctets(id, champs.IdWeb);
            *champs.Etat = 'O';
            if (champs.FlagWeb) *champs.FlagWeb = 'O';
            QString k(f.largeurCode, QLatin1Char(' '));
            BTRieve(0, BtrOp::Insert, k, 0, f.noFichier, 1, QStringLiteral("Banc"));
        }
    });
}

// Family (0 clients, 1 products, 2 sectors, 3 salespeople, 4 clients with names kept whole), items,
// another process's commits a second.
void Tailles(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> clients) {
    for (int64_t n : clients) b->Args({0, n, 0});
    for (int64_t fam : {1, 2, 3, 4})
        for (int64_t n : {2000, 8000}) b->Args({fam, n, 0});
}

BENCHMARK(BM_ImportCrees)
    ->ArgNames({"famille", "n", "autre"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        Tailles(b, {1000, 2000, 4000, 8000});
        for (int64_t autre : {10, 50})
            for (int64_t n : {1000, 4000}) b->Args({0, n, autre});
    })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ImportCreesApres)
    ->ArgNames({"famille", "n", "autre"})
    ->Args({0, 1000, 0})
    ->Args({0, 10000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ImportModifies)
    ->ArgNames({"famille", "n", "autre"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        Tailles(b, {2000, 8000});
    })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && QByteArray(argv[1]) == kOptionAutre)
        return AutreProgrammeEcrit(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                                   std::max(1, std::atoi(argv[5])));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Our own options first, out of the benchmark library's sight.
    g_dossier = QDir::currentPath() + QStringLiteral("/bench-import-data");
    std::vector<char*> reste{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--shm")
            g_dossier = QStringLiteral("/dev/shm/kirvo-bench-import");
        else if (a == "--dossier" && i + 1 < argc)
            g_dossier = QString::fromLocal8Bit(argv[++i]);
        else
            reste.push_back(argv[i]);
    }
    int n = int(reste.size());
    QApplication app(n, reste.data());
    SansDialogues dialogues;
    SetDialogues(&dialogues);
    QDir().mkpath(g_dossier);
    std::printf("database folder: %s (%s)\n", qPrintable(g_dossier),
                QStorageInfo(g_dossier).fileSystemType().constData());
    benchmark::Initialize(&n, reste.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(g_dossier).removeRecursively();
    return 0;
}
