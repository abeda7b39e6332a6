#pragma once
// Seam for what the program starts outside itself: programs (always with an argument vector,
// never a command line glued together), documents and web addresses opened by the desktop, and
// the end of the user's session or the machine's restart. The program uses the real launcher;
// tests install a recording one so that nothing is ever started or restarted.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

// Results in the shape the shell call has always given: above 32 means started; 32 or less is the
// cause of the failure.
namespace Lancement {
enum : int {
    MemoireInsuffisante = 0,
    FichierNonTrouve = 2,
    CheminNonTrouve = 3,
    // The desktop's program tried and failed: no cause of its own, so the general message.
    ActionEchouee = 4,
    AccesRefuse = 5,
    FormatInvalide = 11,
    AucuneAssociation = 31,
    Reussi = 42,
};
}  // namespace Lancement

// Flags of the session end, as callers have always combined them.
namespace FinSession {
enum : uint32_t { Deconnexion = 0, Arret = 1, Redemarrage = 2, Force = 4, ArretComplet = 8 };
}

// What becomes of a document's opener still at work after the wait: called once with its
// Lancement code if it ends without having opened the document (a success is never told). It runs
// from the main loop when that loop is about to wait with nothing else on the stack (no box, no
// nested loop, no widget's handler under it), never while the program's objects are going away.
using SuiteOuverture = std::function<void(int resultat)>;

class ExternalLauncher {
public:
    virtual ~ExternalLauncher() = default;
    // Starts a program with its arguments in a working folder (empty: the current one).
    virtual int startProgram(const QString& program, const QStringList& args, const QString& workDir) = 0;
    // Opens a document (local path) or an address (scheme://...) with the desktop's application.
    // An opener that has not answered by the time this returns (Reussi) tells a later failure to
    // plusTard.
    virtual int openDocument(const QString& target, const SuiteOuverture& plusTard = {}) = 0;
    // Ends the session, powers off or restarts (FinSession flags); true when the request was accepted.
    virtual bool exitSession(uint32_t flags) = 0;
};

ExternalLauncher& Lanceur();
// Installs a launcher; nullptr puts the real one back.
void SetLanceur(ExternalLauncher* launcher);

// The real launcher hands documents and addresses to `xdg-open`, found on PATH, and waits for its
// answer with the windows kept alive, at most this long (ms). Its exit status becomes a Lancement
// code (2 file not found, 3 no association, 5 access refused, anything else the general failure).
// An opener still at work by then is watched, without blocking anything, until it ends: a failure
// goes to the caller's SuiteOuverture whenever it comes. When the program ends first, the opener
// is neither waited for nor stopped (it may still be handing the document on) and its end is no
// longer told. Without `xdg-open` the toolkit's own launcher is asked, which only knows whether it
// started something.
void SetAttenteOuvreur(int ms);
// Openers still watched: running, or ended with a failure not told yet.
int OuvreursEnCours();

// Opens a file, program or address the way the shell's "open" did: an address or a document goes
// to the desktop, an executable file (or a program found on PATH) is started with the arguments.
// Operations other than open, explore and edit have no association here. Returns a Lancement code;
// a document's opener that fails after the wait tells plusTard.
int OuvrirAvecLeBureau(const QString& operation, const QString& file, const QStringList& args, const QString& workDir,
                       const SuiteOuverture& plusTard = {});

// A launcher that starts nothing: it records each request and answers with the results set.
class RecordingLauncher : public ExternalLauncher {
public:
    struct Programme {
        QString program;
        QStringList args;
        QString workDir;
    };
    std::vector<Programme> programs;
    QStringList documents;
    std::vector<SuiteOuverture> suites;  // one per document, to end its opener late
    std::vector<uint32_t> sessionEnds;
    int programResult = Lancement::Reussi;
    int documentResult = Lancement::Reussi;
    bool sessionResult = true;

    int startProgram(const QString& program, const QStringList& args, const QString& workDir) override {
        programs.push_back({program, args, workDir});
        return programResult;
    }
    int openDocument(const QString& target, const SuiteOuverture& plusTard = {}) override {
        documents << target;
        suites.push_back(plusTard);
        return documentResult;
    }
    bool exitSession(uint32_t flags) override {
        sessionEnds.push_back(flags);
        return sessionResult;
    }
};
