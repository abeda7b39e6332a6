#include "platform/external_programs.h"

#include "platform/paths.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace {

// "https://...", "mailto:..." but not "C:\..." (one letter is a drive).
bool estAdresse(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return re.match(s).hasMatch();
}

int g_attenteOuvreurMs = 3000;

// The opener's exit status as the shell's result: 2 file missing, 3 no method for this kind of
// file, 5 and 6 no permission; 1 (bad arguments), 4 (the program it chose failed) and the rest
// have no cause the user can act on.
int resultatOuvreur(int status) {
    switch (status) {
        case 0:
            return Lancement::Reussi;
        case 2:
            return Lancement::FichierNonTrouve;
        case 3:
            return Lancement::AucuneAssociation;
        case 5:
        case 6:
            return Lancement::AccesRefuse;
        default:
            return Lancement::ActionEchouee;
    }
}

// How an opener that has ended did: its exit status, or the general failure when it crashed or
// could not be started.
int resultatFin(const QProcess& proc) {
    if (proc.error() == QProcess::FailedToStart) return Lancement::AucuneAssociation;
    if (proc.exitStatus() != QProcess::NormalExit) return Lancement::ActionEchouee;
    return resultatOuvreur(proc.exitCode());
}

// An opener still at work after the wait, watched until it ends. A failure is told from the main
// loop as it is about to wait for events at its first level: nothing else is then on the stack, so
// the box cannot open inside a widget's handler, nor inside another box or a wait's nested loop.
// Neither the watcher nor its process has a parent: the program's end destroys neither, so an
// opener still handing its document on is not killed with the program.
class Veilleur : public QObject {
public:
    Veilleur(QProcess* proc, SuiteOuverture suite) : suite_(std::move(suite)) {
        proc->setParent(this);
        veilleurs().push_back(this);
        connect(proc, &QProcess::finished, this, [this, proc] { fin(resultatFin(*proc)); });
    }
    ~Veilleur() override { std::erase(veilleurs(), this); }

    // Never destroyed: a watcher left at the program's end stays reachable.
    static std::vector<Veilleur*>& veilleurs() {
        static auto* v = new std::vector<Veilleur*>;
        return *v;
    }

private:
    void fin(int r) {
        auto* attente = QAbstractEventDispatcher::instance(thread());
        if (r == Lancement::Reussi || !suite_ || !attente) {
            deleteLater();
            return;
        }
        resultat_ = r;
        connect(attente, &QAbstractEventDispatcher::aboutToBlock, this, &Veilleur::dire);
    }

    void dire() {
        if (QCoreApplication::closingDown()) return;
        if (QThread::currentThread()->loopLevel() > 1 || QApplication::activePopupWidget() ||
            QApplication::activeModalWidget())
            return;
        disconnect(QAbstractEventDispatcher::instance(thread()), nullptr, this, nullptr);
        const SuiteOuverture suite = std::move(suite_);
        // Gone from the count before the box, which may take a while.
        std::erase(veilleurs(), this);
        deleteLater();
        suite(resultat_);
    }

    SuiteOuverture suite_;
    int resultat_ = Lancement::Reussi;
};

// xdg-open ends within a moment once it has handed the target on (or found it cannot); the wait
// lets window events run, and is bounded because on a bare desktop it may stay with the program
// it started until that program ends. Past the wait, the opener is watched.
int ouvrirAvec(const QString& ouvreur, const QString& cible, const SuiteOuverture& plusTard) {
    auto proc = std::make_unique<QProcess>();
    proc->setProgram(ouvreur);
    proc->setArguments({cible});
    proc->setProcessChannelMode(QProcess::ForwardedChannels);
    proc->setStandardInputFile(QProcess::nullDevice());

    QEventLoop boucle;
    QTimer borne;
    borne.setSingleShot(true);
    QObject::connect(&borne, &QTimer::timeout, &boucle, &QEventLoop::quit);
    QObject::connect(proc.get(), &QProcess::finished, &boucle, &QEventLoop::quit);
    QObject::connect(proc.get(), &QProcess::errorOccurred, &boucle, [&boucle](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) boucle.quit();
    });
    proc->start();
    if (proc->state() != QProcess::NotRunning) {
        if (QCoreApplication::instance()) {
            borne.start(g_attenteOuvreurMs);
            boucle.exec();
        } else {
            proc->waitForFinished(g_attenteOuvreurMs);
        }
    }
    if (proc->state() == QProcess::NotRunning) return resultatFin(*proc);
    QObject::disconnect(proc.get(), nullptr, &boucle, nullptr);
    new Veilleur(proc.release(), plusTard);
    return Lancement::Reussi;
}

class RealLauncher : public ExternalLauncher {
public:
    int startProgram(const QString& program, const QStringList& args, const QString& workDir) override {
        QProcess proc;
        proc.setProgram(program);
        proc.setArguments(args);
        if (!workDir.isEmpty()) proc.setWorkingDirectory(workDir);
        if (proc.startDetached()) return Lancement::Reussi;
        const QFileInfo fi(program);
        if (!fi.exists()) return Lancement::FichierNonTrouve;
        if (!fi.isExecutable()) return Lancement::AccesRefuse;
        return Lancement::FormatInvalide;
    }

    int openDocument(const QString& target, const SuiteOuverture& plusTard) override {
        const QString ouvreur = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (!ouvreur.isEmpty()) return ouvrirAvec(ouvreur, target, plusTard);
        const QUrl url = estAdresse(target) ? QUrl(target) : QUrl::fromLocalFile(target);
        return QDesktopServices::openUrl(url) ? Lancement::Reussi : Lancement::AucuneAssociation;
    }

    bool exitSession(uint32_t flags) override {
        const bool force = flags & FinSession::Force;
        const uint32_t quoi = flags & ~uint32_t(FinSession::Force);
        QStringList args;
        QString programme = QStringLiteral("systemctl");
        if (quoi & FinSession::Redemarrage) {
            args << QStringLiteral("reboot");
        } else if (quoi & (FinSession::Arret | FinSession::ArretComplet)) {
            args << QStringLiteral("poweroff");
        } else {
            programme = QStringLiteral("loginctl");
            const QString session = qEnvironmentVariable("XDG_SESSION_ID");
            if (session.isEmpty())
                args << QStringLiteral("terminate-user") << qEnvironmentVariable("USER");
            else
                args << QStringLiteral("terminate-session") << session;
        }
        // A forced end does not wait for programs that hold the session open.
        if (force && programme == QLatin1String("systemctl")) args << QStringLiteral("--ignore-inhibitors");
        return QProcess::startDetached(programme, args);
    }
};

RealLauncher g_real;
ExternalLauncher* g_launcher = &g_real;

}  // namespace

ExternalLauncher& Lanceur() { return *g_launcher; }
void SetLanceur(ExternalLauncher* launcher) { g_launcher = launcher ? launcher : &g_real; }
void SetAttenteOuvreur(int ms) { g_attenteOuvreurMs = ms; }
int OuvreursEnCours() { return int(Veilleur::veilleurs().size()); }

int OuvrirAvecLeBureau(const QString& operation, const QString& file, const QStringList& args, const QString& workDir,
                       const SuiteOuverture& plusTard) {
    const QString op = operation.trimmed().toLower();
    if (!op.isEmpty() && op != QLatin1String("open") && op != QLatin1String("explore") && op != QLatin1String("edit"))
        return Lancement::AucuneAssociation;

    const QString cible = file.trimmed();
    if (cible.isEmpty()) return Lancement::FichierNonTrouve;
    if (cible.size() > 2 && estAdresse(cible)) return Lanceur().openDocument(cible, plusTard);

    QString dossier;
    if (!workDir.trimmed().isEmpty()) {
        dossier = CheminReel(workDir.trimmed());
        if (!QFileInfo(dossier).isDir()) return Lancement::CheminNonTrouve;
    }

    const QString chemin = CheminReel(cible);
    if (!chemin.contains(QLatin1Char('/')) && !QFileInfo::exists(chemin)) {
        // A bare program name is looked up on PATH, as the shell looked it up on its own path.
        const QString trouve = QStandardPaths::findExecutable(chemin);
        if (trouve.isEmpty()) return Lancement::FichierNonTrouve;
        return Lanceur().startProgram(trouve, args, dossier);
    }
    const QFileInfo fi(chemin);
    if (!fi.exists()) {
        return QFileInfo(fi.absolutePath()).isDir() ? Lancement::FichierNonTrouve : Lancement::CheminNonTrouve;
    }
    if (fi.isFile() && fi.isExecutable() && op != QLatin1String("edit"))
        return Lanceur().startProgram(fi.absoluteFilePath(), args, dossier);
    return Lanceur().openDocument(fi.absoluteFilePath(), plusTard);
}
