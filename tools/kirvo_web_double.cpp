// The web-service double as a process of its own, for trying the program by hand (scripts/run
// starts it beside the program): a real HTTP server on 127.0.0.1 with lists of clients, products,
// business sectors, salespeople and templates, answering as the web service does.
//
//   kirvo_web_double [--port N] [--seed FILE] [--state FILE] [--user U] [--password P] [--tls CERT KEY]
//
// --port 0 (the default) takes a free port. Without --seed the built-in sample lists are served.
// With --state the lists are kept in FILE between starts: once it exists it is served instead of
// the seed, and every change a request makes is written there before its answer leaves.
// The base address is printed on the first line of the output; the double runs until it is told
// to end (SIGINT, SIGTERM).
//
//   kirvo_web_double --identify PORT
//
// asks what answers on 127.0.0.1:PORT which file it keeps its state in, and prints it: the file
// and status 0 for a double started with --state that proves it with the token beside that file,
// nothing and status 3 when nothing listens there, what answered and status 1 for anything else
// (scripts/run shares only its own site's double). It takes a few seconds at most, and prints no
// control character.
#include "platform/file_size_limit.h"
#include "support/web_double.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

// For a terminal: a control or format character (an escape sequence, a bidirectional override)
// is written as its code, never sent as it is.
QString affichable(const QString& s) {
    QString out;
    for (const QChar c : s) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// One line on the standard output, written whole and flushed; otherwise the cause on the errors
// (whoever reads the line would take a cut one, or none, for an answer).
bool direLigne(const QString& texte) {
    const QByteArray ligne = texte.toLocal8Bit() + '\n';
    errno = 0;
    if (std::fwrite(ligne.constData(), 1, size_t(ligne.size()), stdout) == size_t(ligne.size()) &&
        std::fflush(stdout) == 0)
        return true;
    std::fprintf(stderr, "kirvo_web_double: standard output not written (%s)\n", CauseEcriture(errno ? errno : EIO));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit fails the state file's write, instead of killing the double.
    IgnorerSignalTailleFichier();
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    if (args.size() == 2 && args[0] == QLatin1String("--identify")) {
        bool ok = false;
        const uint port = args[1].toUInt(&ok);
        if (!ok || port == 0 || port > 65535) {
            std::fprintf(stderr, "kirvo_web_double: --identify needs a port\n");
            return 2;
        }
        const double_web::IdentiteDouble id = double_web::IdentifierDouble(quint16(port));
        if (id.reponse == double_web::IdentiteDouble::Rien) return 3;
        if (!direLigne(affichable(id.reponse == double_web::IdentiteDouble::Double ? id.fichierEtat : id.quoi)))
            return 1;
        return id.reponse == double_web::IdentiteDouble::Double ? 0 : 1;
    }

    double_web::WebDouble::Options o;
    o.utilisateur = QStringLiteral("kirvo");
    o.motDePasse = QStringLiteral("kirvo");
    // Nothing reads the requests of a double run on its own: keeping them would grow it without end.
    o.requetesGardees = 0;
    quint16 port = 0;
    QString graine;
    QString etat;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto suivant = [&]() -> QString {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "kirvo_web_double: %s needs a value\n", qPrintable(a));
                std::exit(2);
            }
            return args[++i];
        };
        if (a == QLatin1String("--port"))
            port = quint16(suivant().toUInt());
        else if (a == QLatin1String("--seed"))
            graine = suivant();
        else if (a == QLatin1String("--state"))
            etat = suivant();
        else if (a == QLatin1String("--user"))
            o.utilisateur = suivant();
        else if (a == QLatin1String("--password"))
            o.motDePasse = suivant();
        else if (a == QLatin1String("--tls")) {
            o.tls = true;
            o.certificat = suivant();
            o.cle = suivant();
        } else {
            std::fprintf(stderr,
                         "usage: kirvo_web_double [--port N] [--seed FILE] [--state FILE] [--user U] [--password P] "
                         "[--tls CERT KEY]\n");
            return 2;
        }
    }

    // The server's threads must not take the end signals: the main thread waits for them.
    sigset_t fin;
    sigemptyset(&fin);
    sigaddset(&fin, SIGINT);
    sigaddset(&fin, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &fin, nullptr);

    double_web::WebDouble web(o);
    if (graine.isEmpty()) {
        web.graineExemple();
    } else {
        QString erreur;
        if (!web.chargerGraine(graine, &erreur)) {
            std::fprintf(stderr, "kirvo_web_double: %s\n", qPrintable(erreur));
            return 1;
        }
    }
    QString erreur;
    if (!etat.isEmpty() && !web.conserverDans(etat, &erreur)) {
        std::fprintf(stderr, "kirvo_web_double: %s\n", qPrintable(erreur));
        return 1;
    }
    if (!web.demarrer(port, &erreur)) {
        std::fprintf(stderr, "kirvo_web_double: cannot listen: %s\n", qPrintable(erreur));
        return 1;
    }
    if (!direLigne(web.adresseBase())) {
        web.arreter();
        return 1;
    }

    int signal = 0;
    sigwait(&fin, &signal);
    web.arreter();
    return 0;
}
