// A clients file whose texts' store is in its previous form (keyed by id and position), carried into
// the present one by the first writable open, for two sizes of store four times apart: 400 and 1,600
// clients, two texts of 32 KiB each (25 and 100 MiB of texts). Each run works on a fresh copy.
//   BM_Report/N        the writable open that carries the store over (N: MiB of texts); fermeture_s,
//                      its close after, which folds the log into the file
//   BM_Autre/N         the same, while another process that waited for the carrying over to write
//                      (its log past 1 MiB) uses the file through the record manager. Counters, in
//                      that process: lecture_ms and lecture_statut (an open that only reads, a record
//                      and its texts), ouverture_ms (a writable open), textes_ms and textes_statut (a
//                      record and its texts through it), ecriture_ms and ecriture_statut (an update
//                      of a record through it); lecture_pendant and ecriture_pendant, the share of
//                      runs in which that step was done before the carrying over's open returned.
//
//   bench_carry_over_bench [benchmark flags]        KIRVO_BENCH_DIR: where the files go (/tmp)
#include "bench_btr.h"

#include <array>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

QString g_dossier;

// The file of that many MiB of texts, in the store's previous form.
QString modele(int mio) {
    const QString base = g_dossier + QStringLiteral("/modele") + QString::number(mio);
    const QString fichier = base + QStringLiteral("/FRAD003.bt6");
    if (QFile::exists(fichier)) return fichier;
    const QString vidage = base + QStringLiteral(".txt");
    {
        QFile f(vidage);
        VerifierBanc(f.open(QIODevice::WriteOnly), "dump file");
        QTextStream t(&f);
        for (int i = 1; i <= mio * 16; ++i) t << "Code=" << CodeBanc(i) << "\nNom=Client " << i << "\n\n";
    }
    LancerBtr({QStringLiteral("create"), base, QStringLiteral("1")});
    LancerBtr({QStringLiteral("load"), fichier, vidage});
    RequeteBanc(fichier,
                "CREATE TABLE kr_annexe(id INTEGER NOT NULL, position INTEGER NOT NULL, longueur INTEGER NOT NULL, "
                "texte BLOB NOT NULL, PRIMARY KEY(id, position)) WITHOUT ROWID;"
                "INSERT INTO kr_annexe SELECT id, p.position, 10, CAST(hex(randomblob(16384)) AS BLOB) FROM records, "
                "(SELECT 8 AS position UNION ALL SELECT 30) p;");
    return fichier;
}

// A fresh copy of the model, nothing beside it.
QString copie(int mio) {
    const QString source = modele(mio);
    const QString dossier = g_dossier + QStringLiteral("/travail");
    QDir(dossier).removeRecursively();
    VerifierBanc(QDir().mkpath(dossier), "folder");
    const QString fichier = dossier + QStringLiteral("/FRAD003.bt6");
    VerifierBanc(QFile::copy(source, fichier), "copy");
    return fichier;
}

bool precedente(const QString& fichier) {
    return RequeteBanc(fichier, "SELECT sql FROM sqlite_master WHERE name = 'kr_annexe'").find("WITHOUT ROWID") !=
           std::string::npos;
}

double secondes(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Report(benchmark::State& state) {
    const int mio = int(state.range(0));
    double fermeture = 0;
    for (auto _ : state) {
        const QString fichier = copie(mio);
        auto t0 = std::chrono::steady_clock::now();
        {
            BlocBanc b(fichier);
            VerifierBanc(b.ouvert == 0, "open");
            state.SetIterationTime(secondes(t0));
            t0 = std::chrono::steady_clock::now();
        }
        fermeture += secondes(t0);
        VerifierBanc(!precedente(fichier), "carried over");
    }
    state.counters["fermeture_s"] = fermeture / double(state.iterations());
}

// What the other process measured, in milliseconds, the statuses it met, and when each step ended.
struct Mesures {
    double lecture = 0, ouverture = 0, textes = 0, ecriture = 0;
    int lectureStatut = -1, textesStatut = -1, ecritureStatut = -1;
    std::chrono::steady_clock::time_point finLecture, finEcriture;
};

Mesures autreProcessus(const QString& fichier) {
    Mesures m;
    const QByteArray journal = QFile::encodeName(fichier + QStringLiteral("-wal"));
    // Until the carrying over writes (a bound, not a measure).
    for (int i = 0; i < 20000; ++i) {
        struct stat st {};
        if (::stat(journal.constData(), &st) == 0 && st.st_size > 1024 * 1024) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto t0 = std::chrono::steady_clock::now();
    {
        BlocBanc r(fichier, BtrOpenMode::ReadOnly);
        std::vector<BtrAnnexe> v;
        m.lectureStatut = r.ouvert ? r.ouvert : r.egal(7);
        if (m.lectureStatut == 0) m.lectureStatut = BtrLireAnnexes(r.pos.data(), v);
        if (m.lectureStatut == 0 && v.size() != 2) m.lectureStatut = 1000;
    }
    m.finLecture = std::chrono::steady_clock::now();
    m.lecture = secondes(t0) * 1000;
    t0 = std::chrono::steady_clock::now();
    BlocBanc b(fichier);
    m.ouverture = secondes(t0) * 1000;
    t0 = std::chrono::steady_clock::now();
    {
        std::vector<BtrAnnexe> v;
        m.textesStatut = b.ouvert ? b.ouvert : b.egal(8);
        if (m.textesStatut == 0) m.textesStatut = BtrLireAnnexes(b.pos.data(), v);
        if (m.textesStatut == 0 && v.size() != 2) m.textesStatut = 1000;
    }
    m.textes = secondes(t0) * 1000;
    t0 = std::chrono::steady_clock::now();
    m.ecritureStatut = b.ouvert ? b.ouvert : b.egal(9);
    if (m.ecritureStatut == 0) {
        b.data[200] = 'z';
        m.ecritureStatut = b.call(BtrOp::Update, 0);
    }
    m.finEcriture = std::chrono::steady_clock::now();
    m.ecriture = secondes(t0) * 1000;
    return m;
}

void BM_Autre(benchmark::State& state) {
    const int mio = int(state.range(0));
    Mesures total;
    double lecturePendant = 0, ecriturePendant = 0;
    for (auto _ : state) {
        const QString fichier = copie(mio);
        int tube[2];
        VerifierBanc(pipe(tube) == 0, "pipe");
        const pid_t enfant = fork();
        VerifierBanc(enfant >= 0, "fork");
        if (enfant == 0) {
            close(tube[0]);
            const Mesures m = autreProcessus(fichier);
            _exit(write(tube[1], &m, sizeof m) == ssize_t(sizeof m) ? 0 : 1);
        }
        close(tube[1]);
        const auto t0 = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point fin;
        {
            BlocBanc b(fichier);
            VerifierBanc(b.ouvert == 0, "open");
            fin = std::chrono::steady_clock::now();
        }
        state.SetIterationTime(std::chrono::duration<double>(fin - t0).count());
        Mesures m;
        VerifierBanc(read(tube[0], &m, sizeof m) == ssize_t(sizeof m), "the other process");
        close(tube[0]);
        int etat = 0;
        waitpid(enfant, &etat, 0);
        VerifierBanc(!precedente(fichier), "carried over");
        total.lecture += m.lecture;
        total.ouverture += m.ouverture;
        total.textes += m.textes;
        total.textesStatut = m.textesStatut;
        total.ecriture += m.ecriture;
        total.lectureStatut = m.lectureStatut;
        total.ecritureStatut = m.ecritureStatut;
        lecturePendant += m.finLecture < fin ? 1 : 0;
        ecriturePendant += m.finEcriture < fin ? 1 : 0;
    }
    const double n = double(state.iterations());
    state.counters["lecture_ms"] = total.lecture / n;
    state.counters["lecture_statut"] = total.lectureStatut;
    state.counters["lecture_pendant"] = lecturePendant / n;
    state.counters["ouverture_ms"] = total.ouverture / n;
    state.counters["textes_ms"] = total.textes / n;
    state.counters["textes_statut"] = total.textesStatut;
    state.counters["ecriture_ms"] = total.ecriture / n;
    state.counters["ecriture_statut"] = total.ecritureStatut;
    state.counters["ecriture_pendant"] = ecriturePendant / n;
}

BENCHMARK(BM_Report)->Arg(25)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Autre)->Arg(25)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return LancerBancsBtr(argc, argv, "kirvo_carry_over", [](const QString& dossier) { g_dossier = dossier; });
}
