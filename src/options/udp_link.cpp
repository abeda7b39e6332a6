/*
 * Links the options window to a set of UDP channels: each channel has one socket that can listen
 * on an address and port taken from its row, and rows can send a typed message to one or two
 * target ports. Received text is shown in its row; a check request gets an immediate reply, and
 * every other message goes into a bounded queue that a timer drains one message at a time, with a
 * pause after each message handled. The row settings are loaded from and saved to two sections of
 * the program's ini file, and port boxes are checked both while typing and at save time. A
 * per-socket call counter keeps errors raised during the link's own socket calls from also
 * reaching the asynchronous error path, which closes the socket and marks the channel closed.
 */
#include "options/udp_link.h"

#include "foundation/conversions.h"
#include "foundation/globals.h"
#include "foundation/network.h"
#include "foundation/proc.h"
#include "foundation/settings_access.h"
#include "foundation/shell_link.h"
#include "foundation/system_info.h"
#include "foundation/trace_log.h"
#include "options/options_window.h"
#include "options/text_boxes.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/deferred_boxes.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QUdpSocket>

namespace {

// Ini sections for the listening rows and the sending rows; keys inside them are built by cle().
const QString kSectionIn = QStringLiteral("UDP_IN");
const QString kSectionOut = QStringLiteral("UDP_OUT");

// Function-local static, so every call sees the same resolver; it is empty until
// SetResolveurNomsUDP gives one.
ResolveurNoms& resolveur() {
    static ResolveurNoms r;
    return r;
}

// When a resolver has been set it answers alone; otherwise QHostInfo looks the name up, and the
// answer gets an empty error text when the lookup reported NoError, its error string otherwise.
void resoudre(const QString& nom, QObject* contexte, ReponseResolution reponse) {
    if (resolveur()) {
        resolveur()(nom, contexte, std::move(reponse));
        return;
    }
    QHostInfo::lookupHost(nom, contexte, [reponse](const QHostInfo& h) {
        reponse(h.addresses(), h.error() == QHostInfo::NoError ? QString() : h.errorString());
    });
}

// Runs pending events only when an application object exists, so sending also works where none was
// created.
void pomper() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

// Example: cle("Port_", 2) gives "Port_2".
QString cle(const char* prefixe, int i) { return QString::fromLatin1(prefixe) + QString::number(i); }

// A port box: only digits can be typed (a refused key says why beside the box), and a number out
// of 1 to 65535 is refused when the box is left, with what it held before coming back. The refusal
// is read in the box's own key or focus handler: its message shows once that has returned.
class ControlePort : public QObject {
public:
    // Parented to the box, so the box owns and deletes this controller; the validator below is
    // parented to the box too.
    ControlePort(QLineEdit* boite, QString ou) : QObject(boite), boite_(boite), ou_(std::move(ou)) {
        // Up to five digits pass while typing, so "99999" can be typed and is refused only when
        // the box is left; a letter or a sixth digit raises inputRejected and the tip below.
        boite->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), boite));
        boite->installEventFilter(this);
        connect(boite, &QLineEdit::inputRejected, this,
                [this] { DireSaisieRefusee(boite_, QStringLiteral("Un port s'écrit en chiffres, de 1 à 65535.")); });
        connect(boite, &QLineEdit::editingFinished, this, [this] { verifier(); });
    }

protected:
    // Records the text on each focus-in, so a refused value can be replaced by what the box held
    // before the edit; the event itself is never filtered out.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusIn) avant_ = boite_->text();
        return false;
    }

private:
    // Example: the box held "96", the user types "99999" and leaves it; the box goes back to "96",
    // then a deferred box says "« 99999 » n'est pas un port". An empty box is accepted and becomes
    // the new previous value.
    void verifier() {
        const QString texte = boite_->text();
        if (texte.isEmpty() || PortUDPValide(texte)) {
            avant_ = texte;
            return;
        }
        // The box holds a port again before the message takes the focus from it.
        boite_->setText(PortUDPValide(avant_) ? avant_ : QString());
        MsgBoxDiffere(boite_, MessagePortNonValide(ou_, texte), Mb::Exclamation, CaptionFrmMain());
    }

    QLineEdit* boite_;
    QString ou_;
    // Text at the last focus-in or last accepted edit; it may itself be invalid (a value from the
    // file), in which case the box is cleared instead.
    QString avant_;
};

// A socket call of our own: the error signal it may raise belongs to the call.
struct AppelSocket {
    // Per-socket count of calls in progress; while it is above zero the socket's errorOccurred
    // signal is ignored, because the call that raised it reports the error itself.
    int& compteur;
    explicit AppelSocket(int& c) : compteur(c) { ++compteur; }
    ~AppelSocket() { --compteur; }
};

}  // namespace

// The text is trimmed, must have one to five digits and lie in 1 to 65535. Examples: " 080 " gives
// 80; "65536" and "123456" are refused, as are "0", "" and "-5". port is written only on success.
bool PortUDPValide(const QString& texte, quint16* port) {
    const QString t = texte.trimmed();
    if (t.isEmpty() || t.size() > 5) return false;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    const int v = t.toInt();
    if (v < 1 || v > 65535) return false;
    if (port) *port = quint16(v);
    return true;
}

// Example: an empty or blank text gives "ou : aucun port n'est indiqué." and any other gives "ou :
// « text » n'est pas un port."; both end with the 1 to 65535 rule after a blank line.
QString MessagePortNonValide(const QString& ou, const QString& texte) {
    const QString t = texte.trimmed();
    return (t.isEmpty() ? QStringLiteral("%1 : aucun port n'est indiqué.").arg(ou)
                        : QStringLiteral("%1 : « %2 » n'est pas un port.").arg(ou, t)) +
           QStringLiteral("\r\n\r\nUn port est un nombre de 1 à 65535.");
}

// Example: (true, 2, 2) gives "Emission, ligne 2, Port 2"; a listening row has only one port, so
// (false, 0, 1) gives "Réception, ligne 0, Port" with no number.
QString LienUDP::nomBoitePort(bool emission, int index, int numero) {
    return QStringLiteral("%1, ligne %2, Port")
               .arg(emission ? QStringLiteral("Emission") : QStringLiteral("Réception"))
               .arg(index) +
           (emission ? QStringLiteral(" %1").arg(numero) : QString());
}

// Replaces the lookup used by resoudre() for every name sent to later; ReinitialiserLienUDP
// empties it, which brings QHostInfo back.
void SetResolveurNomsUDP(ResolveurNoms r) { resolveur() = std::move(r); }
void ReinitialiserLienUDP() { resolveur() = {}; }

// Step 10 may rewrite the message through ReecriturePodcast and logs the old and new texts; when
// it returns false the message goes on unchanged. Step 20 parses the result, and a default
// MessageUDP is returned if parsing did not complete.
MessageUDP UDPArrival(const QString& message) {
    Proc p(Cle::FrmSetup_UDPArrival);
    QString m = message;
    MessageUDP lu;
    p(10, [&] {
        QString nouveau;
        if (!ReecriturePodcast(m, nouveau)) return;
        Log(QStringLiteral("Podcast: Change: ") + TexteJournalUDP(m) + QStringLiteral(" |To: ") +
            TexteJournalUDP(nouveau));
        m = nouveau;
    });
    p(20, [&] { lu = LireMessageUDP(m); });
    return lu;
}

// --- the link ----------------------------------------------------------------------------------------

LienUDP::LienUDP(FrmSetup& frm) : QObject(&frm), frm_(frm) {
    // All channels start inactive; etat() below also paints each row's label.
    etats_.fill(EtatCanal::Inactif);
    for (int i = 0; i < NbCanauxUDP; ++i) {
        auto* s = new QUdpSocket(this);
        s->setObjectName(QStringLiteral("SocketUDP(%1)").arg(i));
        sockets_[size_t(i)] = s;
        connect(s, &QUdpSocket::readyRead, this, [this, i] { SocketUDP_DataArrival(i); });
        // Errors raised outside the link's own calls (while the socket waits for data) go to
        // SocketUDP_Error with the numbering from ErreurDeSocket; the socket pointer is captured
        // to read its error text.
        connect(s, &QAbstractSocket::errorOccurred, this, [this, i, s](QAbstractSocket::SocketError e) {
            if (appelsEnCours_[size_t(i)] > 0) return;
            const ErreurSocket err = ErreurDeSocket(e, s->errorString());
            SocketUDP_Error(i, err.numero, err.description);
        });
        etat(i, EtatCanal::Inactif);
    }
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("TimerUDP"));
    timer_->setInterval(IntervalleTimerUDP);
    connect(timer_, &QTimer::timeout, this, [this] { TimerUDP_Timer(); });

    for (int i = 0; i < NbCanauxUDP; ++i) {
        const size_t k = size_t(i);
        connect(frm_.CheckUDPInActif[k], &QCheckBox::stateChanged, this, [this, i] { CheckUDPInActif_Click(i); });
        connect(frm_.CheckUDPOutActif[k], &QCheckBox::stateChanged, this, [this, i] { CheckUDPOutActif_Click(i); });
        connect(frm_.BtnUDPSend[k], &QPushButton::clicked, this, [this, i] { BtnUDPSend_Click(i); });
        // Three port boxes per row get their own controller, each named for its messages; only the
        // listening row's port has no number in its name.
        new ControlePort(frm_.TexteUDPPortSource[k], nomBoitePort(false, i, 1));
        new ControlePort(frm_.TexteUDPPortCible[k], nomBoitePort(true, i, 1));
        new ControlePort(frm_.TexteUDPPortBCible[k], nomBoitePort(true, i, 2));
        // The table's boxes mark a change; the two data boxes do not.
        for (QLineEdit* e : {frm_.TexteUDPIPSource[k], frm_.TexteUDPPortSource[k], frm_.TexteUDPIPCible[k],
                             frm_.TexteUDPPortCible[k], frm_.TexteUDPPortBCible[k]})
            connect(e, &QLineEdit::textChanged, this, [] {
                if (!bSetupEnChargement) bPeripheriquesModifies = true;
            });
    }
    // Two test buttons, independent of the channel count.
    for (int i = 0; i < 2; ++i)
        connect(frm_.CommandTest[size_t(i)], &QPushButton::clicked, this, [this, i] { CommandTest_Click(i); });
}

LienUDP::~LienUDP() { Fermer(); }

// Closes every socket inside an AppelSocket so that an error raised by close() is not handled as
// an incident; also used by the destructor.
void LienUDP::Fermer() {
    if (timer_) timer_->stop();
    for (int i = 0; i < NbCanauxUDP; ++i) {
        AppelSocket appel(appelsEnCours_[size_t(i)]);
        sockets_[size_t(i)]->close();
    }
}

QString LienUDP::texteEtatCanal(int index) const {
    const QLabel* l = frm_.LabelUDPEtat[size_t(index)];
    return l ? l->text() : QString();
}

// State and detail are stored even when the row has no label; with a label, its text becomes the
// state word plus the detail, its tooltip adds the explanation, and its colour follows the state.
void LienUDP::etat(int index, EtatCanal e, const QString& detail, const QString& explication) {
    const size_t k = size_t(index);
    etats_[k] = e;
    details_[k] = detail;
    QLabel* l = frm_.LabelUDPEtat[k];
    if (!l) return;
    QString texte, couleur;
    switch (e) {
        case EtatCanal::Inactif:
            texte = QStringLiteral("Inactif");
            couleur = QStringLiteral("#707070");
            break;
        case EtatCanal::EnEcoute:
            texte = QStringLiteral("En écoute");
            couleur = QStringLiteral("#1e7b1e");
            break;
        case EtatCanal::Refuse:
            texte = QStringLiteral("Refusé");
            couleur = QStringLiteral("#b00000");
            break;
        case EtatCanal::Ferme:
            texte = QStringLiteral("Fermé");
            couleur = QStringLiteral("#b00000");
            break;
    }
    if (!detail.isEmpty()) texte += QStringLiteral(" : ") + detail;
    l->setText(texte);
    QString bulle = texte;
    if (!explication.isEmpty()) bulle += QLatin1Char('\n') + explication;
    if (e == EtatCanal::Ferme) bulle += QStringLiteral("\nDécochez puis cochez « Activer » pour relancer l'écoute.");
    l->setToolTip(bulle);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(couleur));
}

// --- load and save -----------------------------------------------------------------------------------

void LienUDP::InitUDP() {
    Proc p(Cle::FrmSetup_InitUDP, Trace::None);
    p(10, [&] { frm_.TexteComputerNameAdresse[0]->setText(ComputerName()); });
    p(20, [&] { frm_.TexteComputerNameAdresse[1]->setText(GetHostName()); });
    p(30, [&] {
        // InitSettingsPeripheriques uses the host name box as the default source address, so it
        // gets the host name only once this step has run.
        for (QLineEdit* e : frm_.TexteUDPIPSource)
            if (TrimBlancs(e->text()).isEmpty() || e->text() == QStringLiteral("0.0.0.0"))
                e->setText(frm_.TexteComputerNameAdresse[1]->text());
    });
}

// Reads each row from the ini file, listening rows first, then sending rows; missing keys fall
// back to the defaults given here.
void LienUDP::InitSettingsPeripheriques() {
    Proc p(Cle::FrmSetup_InitSettingsPeripheriques);
    QString f;
    p(10, [&] { f = FrmSetup::FichierProgramme(); });
    for (int i = 0; i < NbCanauxUDP; ++i) {
        const size_t k = size_t(i);
        p(20, [&] {
            frm_.TexteUDPIPSource[k]->setText(
                LectureIni(f, kSectionIn, cle("IP_", i), frm_.TexteComputerNameAdresse[1]->text()));
        });
        p(30, [&] {
            // Default port is 96 plus the row index: row 0 gives "96", row 3 gives "99"; the
            // second target port defaults to empty.
            frm_.TexteUDPPortSource[k]->setText(LectureIni(f, kSectionIn, cle("Port_", i), QString::number(96 + i)));
        });
        p(40, [&] {
            // Setting the box can emit stateChanged and so run CheckUDPInActif_Click, which binds
            // the socket during the load; this is why that handler treats a hidden window
            // differently.
            SetValeurCase(frm_.CheckUDPInActif[k],
                          ValeurEntiere(LectureIni(f, kSectionIn, cle("Actif_", i), QStringLiteral("0"))));
        });
    }
    for (int i = 0; i < NbCanauxUDP; ++i) {
        const size_t k = size_t(i);
        p(50, [&] { frm_.TexteUDPIPCible[k]->setText(LectureIni(f, kSectionOut, cle("IP_", i), QString())); });
        p(60, [&] {
            frm_.TexteUDPPortCible[k]->setText(LectureIni(f, kSectionOut, cle("Port_", i), QString::number(96 + i)));
        });
        p(70, [&] { frm_.TexteUDPPortBCible[k]->setText(LectureIni(f, kSectionOut, cle("PortB_", i), QString())); });
        p(80, [&] {
            SetValeurCase(frm_.CheckUDPOutActif[k],
                          ValeurEntiere(LectureIni(f, kSectionOut, cle("Actif_", i), QStringLiteral("0"))));
        });
    }
    // Cleared last, because the loading above goes through the same setters a user's edits do.
    bPeripheriquesModifies = false;
}

// Returns true only when every key was written; on any refusal the table stays marked as changed.
bool LienUDP::SaveSettingsPeripheriques() {
    Proc p(Cle::FrmSetup_SaveSettingsPeripheriques);
    QString f;
    FichiersRefuses refus;
    auto ecrire = [&](const QString& section, const char* prefixe, int i, const QString& valeur) {
        ProfileEchec pourquoi = ProfileEchec::Aucun;
        if (!EcritureIni(f, section, cle(prefixe, i), valeur, &pourquoi)) refus.noter(f, pourquoi);
    };
    // A port box that holds no port (a value the file gave): the window's save writes nothing of
    // the table and the user is told which boxes to put right. The last save, at the shutdown,
    // cannot be put right: every text is written as it is, the bad ones as the file gave them.
    QStringList ports;
    for (int i = 0; i < NbCanauxUDP; ++i) {
        const size_t k = size_t(i);
        const std::pair<QLineEdit*, QString> boites[] = {{frm_.TexteUDPPortSource[k], nomBoitePort(false, i, 1)},
                                                         {frm_.TexteUDPPortCible[k], nomBoitePort(true, i, 1)},
                                                         {frm_.TexteUDPPortBCible[k], nomBoitePort(true, i, 2)}};
        for (const auto& [boite, ou] : boites)
            if (!TrimBlancs(boite->text()).isEmpty() && !PortUDPValide(boite->text()))
                ports << ou + QStringLiteral(" : « ") + boite->text().trimmed() + QStringLiteral(" »");
    }
    // The window is unloading, so there is no one to correct the boxes: the bad ports are only
    // logged, and the code goes on to write everything.
    if (!ports.isEmpty() && frm_.enDechargement()) {
        p(5, [&] {
            Log(QStringLiteral("Err: FrmSetup: SaveSettingsPeripheriques: port non valide enregistré tel quel: ") +
                ports.join(QStringLiteral(" | ")));
        });
    } else if (!ports.isEmpty()) {
        p(5, [&] {
            Log(QStringLiteral("Err: FrmSetup: SaveSettingsPeripheriques: port non valide: ") +
                ports.join(QStringLiteral(" | ")));
            MsgBoxMain(QStringLiteral("Les paramètres UDP n'ont pas été enregistrés : un port est un nombre de 1 à "
                                      "65535.\r\n\r\n") +
                           ports.join(QStringLiteral("\r\n")) +
                           QStringLiteral("\r\n\r\nCorrigez ces ports puis enregistrez à nouveau."),
                       Mb::Exclamation);
        });
        return false;
    }
    // ok records whether each step completed; refus separately collects each ini write that was
    // refused and why.
    bool ok = p(10, [&] { f = FrmSetup::FichierProgramme(); });
    ok &= p(20, [&] {
        for (int i = 0; i < NbCanauxUDP; ++i) {
            const size_t k = size_t(i);
            ecrire(kSectionIn, "IP_", i, frm_.TexteUDPIPSource[k]->text());
            ecrire(kSectionIn, "Port_", i, frm_.TexteUDPPortSource[k]->text());
            ecrire(kSectionIn, "Actif_", i, QString::number(ValeurCase(frm_.CheckUDPInActif[k])));
        }
    });
    ok &= p(30, [&] {
        for (int i = 0; i < NbCanauxUDP; ++i) {
            const size_t k = size_t(i);
            ecrire(kSectionOut, "IP_", i, frm_.TexteUDPIPCible[k]->text());
            ecrire(kSectionOut, "Port_", i, frm_.TexteUDPPortCible[k]->text());
            ecrire(kSectionOut, "PortB_", i, frm_.TexteUDPPortBCible[k]->text());
            ecrire(kSectionOut, "Actif_", i, QString::number(ValeurCase(frm_.CheckUDPOutActif[k])));
        }
    });
    // Only a full success clears the change mark.
    if (ok && refus.vide()) {
        bPeripheriquesModifies = false;
        return true;
    }
    // The table stays marked as changed: a later save writes it again.
    p(40, [&] {
        frm_.SignalerEnregistrementImpossible(QStringLiteral("Les paramètres UDP n'ont pas pu être enregistrés."),
                                              refus, QStringLiteral("SaveSettingsPeripheriques"));
    });
    return false;
}

// --- listening ---------------------------------------------------------------------------------------

void LienUDP::lier(int index, const QString& adresse, const QString& port) {
    // Raises on a non-numeric address or an invalid port before touching the socket; a refused
    // bind closes the socket and raises the bind error.
    QUdpSocket* s = sockets_[size_t(index)];
    QHostAddress a;
    if (!AdresseLitterale(adresse, &a))
        Raise(ErrSocketAdresseNonDisponible, QStringLiteral("Adresse non numérique ou non valide"), s->objectName());
    quint16 numero = 0;
    if (!PortUDPValide(port, &numero))
        Raise(ErrPortNonValide, QStringLiteral("Port non valide (1 à 65535)"), s->objectName());
    AppelSocket appel(appelsEnCours_[size_t(index)]);
    // Not shared: a port another program holds is refused, not split with it.
    if (!s->bind(a, numero, QAbstractSocket::DontShareAddress)) {
        // The error is read before close(), which may change the socket's error state.
        const ErreurSocket e = ErreurDeSocket(s->error(), s->errorString());
        s->close();
        Raise(e.numero, e.description, s->objectName());
    }
}

void LienUDP::CheckUDPInActif_Click(int index) {
    const size_t k = size_t(index);
    QLineEdit* boiteAdresse = frm_.TexteUDPIPSource[k];
    QLineEdit* boitePort = frm_.TexteUDPPortSource[k];
    // Stays 0 unless the error handler below runs, so after the steps a 0 means every step
    // completed.
    int32_t resultat = 0;
    QString description;
    Proc p(Cle::FrmSetup_CheckUDPInActif_Click, Trace::None);
    // Invalid address or port errors get a deferred box when the window is visible; other named
    // socket errors become an incident; an unnamed error is left unhandled (returns false).
    p.handler([&](int) {
        resultat = DerniereErreur.Number;
        description = DerniereErreur.Description;
        const QString nom = LibSockectErr(resultat);
        bool traite = true;
        const QString incident = QStringLiteral("Err: ") + nom + QStringLiteral(": ") + boiteAdresse->text() +
                                 QLatin1Char(':') + boitePort->text() + QStringLiteral(" |Idx: ") +
                                 QString::number(index) + QStringLiteral(" |") +
                                 QString::fromLatin1(Cle::FrmSetup_CheckUDPInActif_Click);
        // The user who ticked the box is told in a box, once the tick's handler has returned;
        // hidden (at the load), it is an incident.
        if (resultat == ErrSocketAdresseNonDisponible && frm_.isVisible())
            MsgBoxDiffere(&frm_, QStringLiteral("Adresse d'écoute non valide."), Mb::Exclamation, CaptionFrmMain());
        else if (resultat == ErrPortNonValide && frm_.isVisible())
            MsgBoxDiffere(&frm_, MessagePortNonValide(nomBoitePort(false, index, 1), boitePort->text()),
                          Mb::Exclamation, CaptionFrmMain());
        else if (!nom.isEmpty())
            LogIncident(incident);
        else
            traite = false;
        return traite;
    });

    const int valeur = ValeurCase(frm_.CheckUDPInActif[k]);
    if (valeur == 1) {
        const QString adresse = boiteAdresse->text(), port = boitePort->text();
        if (!TrimBlancs(adresse).isEmpty() && !TrimBlancs(port).isEmpty()) {
            // Cleared before the steps so an earlier error number cannot be taken for this
            // attempt.
            DerniereErreur.Number = 0;
            p(10, [&] {
                AppelSocket appel(appelsEnCours_[k]);
                sockets_[k]->close();
            });
            p(20, [&] { lier(index, adresse, port); });
            p(30, [&] {
                Log(QStringLiteral("Local IP: ") + frm_.TexteComputerNameAdresse[1]->text() +
                    QStringLiteral(" Listen IP: ") + adresse + QLatin1Char(':') + port);
            });
            // On success the address and port boxes are locked while listening; unticking unlocks
            // them.
            if (resultat == 0) {
                boiteAdresse->setEnabled(false);
                boitePort->setEnabled(false);
                // Shows the port the socket actually holds, read from localPort().
                etat(index, EtatCanal::EnEcoute,
                     adresse.trimmed() + QLatin1Char(':') + QString::number(sockets_[k]->localPort()));
            } else {
                QString texte = description;
                if (resultat == ErrSocketAdresseNonDisponible)
                    texte += QStringLiteral(" | Adresse non valide: ") + adresse + QLatin1Char(':') + port;
                Log(QStringLiteral("Err: SocketUDP # ") + QString::number(index) + QStringLiteral(": Err: ") +
                    QString::number(resultat) + QLatin1Char(' ') + texte);
                etat(index, EtatCanal::Refuse, NomCourtErreurSocket(resultat),
                     resultat == ErrPortNonValide ? MessagePortNonValide(nomBoitePort(false, index, 1), port) : texte);
            }
        } else if (TrimBlancs(adresse).isEmpty()) {
            Log(QStringLiteral("Err: Unable to Check CheckUDPInActif due to IP source is empty"));
            etat(index, EtatCanal::Refuse, QStringLiteral("adresse d'écoute vide"));
        } else {
            Log(QStringLiteral("Err: Unable to Check CheckUDPInActif due to Port source is empty"));
            etat(index, EtatCanal::Refuse, QStringLiteral("port d'écoute vide"));
        }
    } else {
        // Unticking closes the socket inside an AppelSocket, so its errors are ignored, then
        // unlocks the boxes.
        p(40, [&] {
            AppelSocket appel(appelsEnCours_[k]);
            sockets_[k]->close();
        });
        boiteAdresse->setEnabled(true);
        boitePort->setEnabled(true);
        etat(index, EtatCanal::Inactif);
    }
    // Ticking a box counts as a change except during the load.
    if (!bSetupEnChargement) bPeripheriquesModifies = true;
}

// A sending box only marks the table as changed; sending itself reads the box each time.
void LienUDP::CheckUDPOutActif_Click(int /*index*/) {
    if (!bSetupEnChargement) bPeripheriquesModifies = true;
}

void LienUDP::CommandTest_Click(int /*index*/) { Proc p(Cle::FrmSetup_CommandTest_Click); }

// --- sending -----------------------------------------------------------------------------------------

void LienUDP::BtnUDPSend_Click(int index) {
    // Sends only when the row has a target address, a non-zero first port and a non-blank message.
    Proc p(Cle::FrmSetup_BtnUDPSend_Click);
    const size_t k = size_t(index);
    p(10, [&] {
        // The first port's value decides: none (blank, 0, letters) sends nothing; a negative one
        // lets the second port alone be tried.
        const QString message = TrimBlancs(frm_.TexteUDPDonneeEnvoyees[k]->text());
        if (TrimBlancs(frm_.TexteUDPIPCible[k]->text()).isEmpty()) return;
        // Example: first port "-1" and second "5000": the check passes, envoyerVers skips port 1
        // since its value is not positive, and only 5000 is tried.
        if (ValeurNumerique(frm_.TexteUDPPortCible[k]->text()) == 0) return;
        if (message.isEmpty()) return;
        SendMessageUDP(index, message);
    });
}

void LienUDP::envoyerDatagramme(const QHostAddress& destination, int32_t port, const QString& texte) {
    // Every row sends through socket 0, whatever row the message came from.
    QUdpSocket* s = sockets_[0];
    if (port < 1 || port > 65535) Raise(10014, QStringLiteral("Invalid argument"), s->objectName());
    const QByteArray octets = ToCp1252(texte);
    // The size limit applies to the encoded bytes, not the character count.
    if (octets.size() > TailleMaxDatagramme) Raise(10040, QStringLiteral("Message trop long"), s->objectName());
    AppelSocket appel(appelsEnCours_[0]);
    // A socket that does not listen gets a port of the system's choice at its first send.
    if (s->writeDatagram(octets, destination, quint16(port)) < 0) {
        const ErreurSocket e = ErreurDeSocket(s->error(), s->errorString());
        Raise(e.numero, e.description, s->objectName());
    }
}

// A numeric address is sent to at once; any other text is looked up first.
void LienUDP::SendMessageUDP(int index, const QString& message) {
    Proc p(Cle::FrmSetup_SendMessageUDP);
    const size_t k = size_t(index);
    QString adresse;
    p(10, [&] { adresse = frm_.TexteUDPIPCible[k]->text(); });
    QHostAddress destination;
    // The untrimmed box text is kept for the log lines; only the lookup gets it trimmed.
    if (AdresseLitterale(adresse, &destination)) {
        envoyerVers(index, destination, adresse, message);
        return;
    }
    // A name: looked up while the window goes on; the row's button waits for the answer.
    QPushButton* bouton = frm_.BtnUDPSend[k];
    bouton->setEnabled(false);
    resoudre(adresse.trimmed(), this,
             [this, index, adresse, message, bouton](const QList<QHostAddress>& trouvees, const QString& erreur) {
                 bouton->setEnabled(true);
                 // The first IPv4 address is preferred; failing that the first address of any
                 // kind; an empty list means nothing is sent.
                 QHostAddress choisie;
                 for (const QHostAddress& a : trouvees)
                     if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                         choisie = a;
                         break;
                     }
                 if (choisie.isNull() && !trouvees.isEmpty()) choisie = trouvees.first();
                 if (choisie.isNull()) {
                     Proc q(Cle::FrmSetup_SendMessageUDP, Trace::None);
                     q(20, [&] {
                         Log(QStringLiteral("Err: UDP: Adresse introuvable: ") + adresse + QStringLiteral(" |Idx: ") +
                             QString::number(index) + (erreur.isEmpty() ? QString() : QStringLiteral(" |") + erreur) +
                             QStringLiteral(" |Rien n'a été envoyé"));
                         MsgBoxDiffere(&frm_,
                                       QStringLiteral("Adresse introuvable : ") + adresse.trimmed() +
                                           QStringLiteral("\r\n\r\nLe message n'a pas été envoyé."),
                                       Mb::Exclamation, CaptionFrmMain());
                     });
                     return;
                 }
                 envoyerVers(index, choisie, adresse, message);
             });
}

void LienUDP::envoyerVers(int index, const QHostAddress& destination, const QString& adresse, const QString& message) {
    const size_t k = size_t(index);
    Proc p(Cle::FrmSetup_SendMessageUDP, Trace::None);
    // Error 183 is absorbed without a log; 10014 and 10065 are logged with the failing step
    // number; every other error is left unhandled.
    p.handler([&](int erl) {
        const QString source = QStringLiteral(" |Source:") + QString::fromLatin1(Cle::FrmSetup_SendMessageUDP) +
                               QLatin1Char(':') + QString::number(erl);
        switch (DerniereErreur.Number) {
            case 183:
                return true;
            case 10014:
                Log(QStringLiteral("Err: 10014: Invalid argument/Bad address") + source);
                return true;
            case 10065:
                Log(QStringLiteral("Err: 10065: The server is unreachable") + source);
                return true;
            default:
                return false;
        }
    });
    const QString texteJournal = TexteJournalUDP(message);
    QStringList refus;  // what the user is told once the sends are done
    // Each port runs three numbered steps: log, send, log; port 1 uses steps 10, 20 and 30, port 2
    // steps 40, 50 and 60, and the deferred boxes step 70.
    auto envoyerAuPort = [&](QLineEdit* boitePort, int numero, int stmt) {
        const QString port = boitePort->text();
        // A blank, zero, negative or non-numeric port skips this port silently.
        if (ValeurNumerique(port) <= 0) return;
        // A number beyond the ports: only this port is left out, the other one is still tried.
        if (ValeurEntiere(port) > 65535) {
            p(stmt, [&] {
                Log(QStringLiteral("Err: UDP: Port non valide: ") + port.trimmed() + QStringLiteral(" |Idx: ") +
                    QString::number(index) + QStringLiteral(" |Port ") + QString::number(numero) +
                    QStringLiteral(" |Pas d'envoi à ce port"));
            });
            refus << MessagePortNonValide(nomBoitePort(true, index, numero), port) +
                         QStringLiteral("\r\n\r\nLe message n'a pas été envoyé à ce port.");
            return;
        }
        const QString cible = adresse + QLatin1Char(':') + port + QLatin1Char(' ') + texteJournal;
        p(stmt,
          [&] { Log(QStringLiteral("UDP: NoAddress: ") + QString::number(index) + QStringLiteral("| ") + cible); });
        p(stmt + 10, [&] { envoyerDatagramme(destination, ValeurEntiere(port), message); });
        pomper();
        p(stmt + 20, [&] { Log(QStringLiteral("UDP: Send to: ") + cible); });
    };
    // The events run between the sends may unload the window (the end of the session): the link
    // goes with it, and the second port gets nothing.
    const QPointer<LienUDP> garde(this);
    // Both ports get the same message and destination; a port above 65535 (say "70000") is logged
    // and listed for the user, and the other port is still tried.
    envoyerAuPort(frm_.TexteUDPPortCible[k], 1, 10);
    pomper();
    if (!garde) return;
    // A 10 ms pause between the two sends.
    HorlogeSysteme().sleepMs(10);
    envoyerAuPort(frm_.TexteUDPPortBCible[k], 2, 40);
    // The send button's click is still under way.
    for (const QString& texte : refus) p(70, [&] { MsgBoxDiffere(&frm_, texte, Mb::Exclamation, CaptionFrmMain()); });
}

// --- receiving ---------------------------------------------------------------------------------------

void LienUDP::SocketUDP_DataArrival(int index) {
    Proc p(Cle::FrmSetup_SocketUDP_DataArrival);
    QUdpSocket* s = sockets_[size_t(index)];
    // Drains every pending datagram in one call, since readyRead may signal several at once.
    while (s->hasPendingDatagrams()) {
        const qint64 taille = s->pendingDatagramSize();
        QHostAddress expediteur;
        quint16 portExpediteur = 0;
        QByteArray octets;
        qint64 lus = -1;
        {
            // A datagram that cannot be read is dropped without a word.
            AppelSocket appel(appelsEnCours_[size_t(index)]);
            // An oversized datagram is read with no buffer, which discards it, and then only
            // logged.
            if (taille > TailleMaxDatagramme) {
                s->readDatagram(nullptr, 0, &expediteur, &portExpediteur);
            } else {
                // qMax keeps a negative size (no datagram) from being passed to resize.
                octets.resize(qMax<qint64>(taille, 0));
                lus = s->readDatagram(octets.data(), octets.size(), &expediteur, &portExpediteur);
            }
        }
        if (taille > TailleMaxDatagramme) {
            p(10, [&] {
                Log(QStringLiteral(
                        "UDP: Data arrival: Err: datagramme de %1 octets refusé (plus de %2) |From: %3:%4 |Idx: %5")
                        .arg(taille)
                        .arg(TailleMaxDatagramme)
                        .arg(expediteur.toString())
                        .arg(portExpediteur)
                        .arg(index));
            });
            continue;
        }
        if (lus < 0) continue;
        // Keeps only the bytes actually read.
        octets.truncate(lus);
        const QString texte = FromCp1252(octets);
        p(20, [&] { TexteRecu(index, texte); });
    }
}

void LienUDP::TexteRecu(int index, const QString& texte) {
    Proc p(Cle::FrmSetup_SocketUDP_DataArrival, Trace::None);
    // A blank text is ignored entirely: not shown, logged or queued.
    if (TrimBlancs(texte).isEmpty()) return;
    const QString journal = TexteJournalUDP(texte);
    p(10, [&] { Log(QStringLiteral("UDP: Data arrival: ") + journal); });
    p(20, [&] {
        QLineEdit* boite = frm_.TexteUDPDonneeRecues[size_t(index)];
        boite->setText(journal);
        boite->setCursorPosition(0);  // the start of the message, where its action stands
    });
    // Check requests are answered at once and never queued.
    if (EstDemandeCheck(texte)) {
        p(30, [&] { repondreCheck(texte); });
        return;
    }
    p(40, [&] { mettreEnFile(texte); });
}

void LienUDP::repondreCheck(const QString& texte) {
    Proc p(Cle::FrmSetup_SocketUDP_DataArrival, Trace::None);
    // The reply goes to the address and port carried in the request, once
    // ControleDestinationReponse accepts them.
    const DemandeCheck d = LireDemandeCheck(texte);
    const QString reponse = ReponseCheck(d.id);
    const QString cible = TexteJournalUDP(d.adresse) + QLatin1Char(':') + QString::number(d.port);
    QHostAddress destination;
    // A refused destination is logged with its reason, and no reply is sent.
    const RefusReponse refus = ControleDestinationReponse(d.adresse, d.port, &destination);
    if (refus != RefusReponse::Aucun) {
        p(10, [&] {
            Log(QStringLiteral("UDP: Check: Err: réponse refusée: ") + cible + QStringLiteral(" (") +
                TexteRefusReponse(refus) + QStringLiteral(") ") + TexteJournalUDP(reponse));
        });
        return;
    }
    // A reply that cannot leave is a log line, not an incident: the request came from outside.
    p.handler([&](int) {
        Log(QStringLiteral("UDP: Check: Err: ") + QString::number(DerniereErreur.Number) + QLatin1Char(' ') +
            DerniereErreur.Description + QStringLiteral(": ") + cible + QLatin1Char(' ') + TexteJournalUDP(reponse));
        return true;
    });
    p(20, [&] { envoyerDatagramme(destination, int32_t(d.port), reponse); });
    p(30, [&] { Log(QStringLiteral("UDP: Send to: ") + cible + QLatin1Char(' ') + TexteJournalUDP(reponse)); });
}

void LienUDP::mettreEnFile(const QString& texte) {
    // When the queue is full the oldest message is logged and dropped, together with its list row,
    // before the new one is added.
    if (int(file_.size()) >= NbMaxMessagesEnAttente) {
        Log(QStringLiteral("UDP: Err: file d'attente pleine (%1 messages), message le plus ancien abandonné: ")
                .arg(NbMaxMessagesEnAttente) +
            TexteJournalUDP(file_.front()));
        retirerTete();
    }
    file_.push_back(texte);
    if (frm_.ListeUL) frm_.ListeUL->addItem(TexteJournalUDP(texte));
    // During a drain the timer already counts the pause; a new message does not shorten it.
    if (!timer_->isActive() && !bFermetureEnCours) timer_->start(IntervalleTimerUDP);
}

void LienUDP::retirerTete() {
    file_.pop_front();
    // The list row is removed alongside the queue head, so the list mirrors the queue order.
    if (frm_.ListeUL && frm_.ListeUL->count() > 0) delete frm_.ListeUL->takeItem(0);
}

void LienUDP::TimerUDP_Timer() {
    Proc p(Cle::FrmSetup_TimerUDP_Timer);
    // Once shutdown has begun the timer stops and the queue is left as it is.
    if (bFermetureEnCours) {
        timer_->stop();
        return;
    }
    // A timeout that arrives while a round is still running (a new arrival restarts the stopped
    // timer) returns at once instead of handling a second message inside the first.
    if (dansTour_) return;
    // The pause follows every message handled, the last of a drain too: a message that comes
    // soon after the queue emptied waits for the rest of it.
    if (!file_.empty() && finDernierTraitement_) {
        const uint64_t maintenant = HorlogeSysteme().uptimeMs();
        // The difference is taken either way round so it never underflows. Example: the last
        // message ended 300 ms ago, so the timer is restarted for PauseTimerUDP minus 300 ms.
        const uint64_t ecoule = maintenant >= *finDernierTraitement_ ? maintenant - *finDernierTraitement_
                                                                     : *finDernierTraitement_ - maintenant;
        if (ecoule < uint64_t(PauseTimerUDP)) {
            timer_->start(int(uint64_t(PauseTimerUDP) - ecoule));
            return;
        }
    }
    // The timer is stopped for the round; it is restarted below according to what remains.
    dansTour_ = true;
    timer_->stop();
    if (!file_.empty()) {
        enCours_ = true;
        const QString m = file_.front();
        retirerTete();
        const QString journal = QStringLiteral("Processing: ") + TexteJournalUDP(m);
        p(10, [&] { TraceLogEncadre(-1, -1, -1, journal + QStringLiteral(": Start"), QStringLiteral("="), false); });
        p(20, [&] { UDPArrival(m); });
        p(30, [&] { TraceLogEncadre(-1, -1, -1, journal + QStringLiteral(": End"), QStringLiteral("="), false); });
        // The end time is taken after the message is handled, so the pause counts from the end of
        // handling.
        finDernierTraitement_ = HorlogeSysteme().uptimeMs();
    }
    // The next message after the pause; the timer rests when the queue is empty.
    if (!file_.empty() && !bFermetureEnCours) {
        // More messages wait: the next round comes after a full pause; otherwise the normal
        // interval is restored and the drain ends.
        timer_->start(PauseTimerUDP);
    } else {
        timer_->setInterval(IntervalleTimerUDP);
        enCours_ = false;
    }
    dansTour_ = false;
}

void LienUDP::SocketUDP_Error(int index, int32_t numero, const QString& description) {
    Proc p(Cle::FrmSetup_SocketUDP_Error, Trace::None);
    // Logs the error, closes the socket inside an AppelSocket so that close() cannot raise this
    // handler again, then marks the channel closed.
    QUdpSocket* s = sockets_[size_t(index)];
    p(10, [&] {
        Log(QStringLiteral("Err: SocketUDP # ") + QString::number(index) + QStringLiteral(": Err: ") +
            QString::number(numero) + QLatin1Char(' ') + description + QStringLiteral(" Source: ") + s->objectName());
    });
    p(20, [&] {
        AppelSocket appel(appelsEnCours_[size_t(index)]);
        s->close();
    });
    // The closed state's tooltip tells the user to untick and tick the box to listen again.
    etat(index, EtatCanal::Ferme, NomCourtErreurSocket(numero), description);
}
