/*
 * Exercises the UDP table of the options window from the outside: channels loaded from the
 * settings file either listen or are refused, rows send datagrams, check requests get replies, and
 * received messages pass through a queue drained by a timer before the table is saved. Each test
 * writes settings with stockerIn or EcritureIni, then loads the window with charger(), which
 * stores it in f. It then drives the window's boxes or calls LienUDP's handlers directly, and
 * checks the row labels, the recorded dialog boxes, the log and incident lists, and sockets of its
 * own on the loopback. The queue tests call the timer handler by hand and move the fixture's clock
 * horloge forward, so the pause between messages is checked without waiting for it.
 */
#include "foundation/daily_log.h"
#include "foundation/globals.h"
#include "foundation/log_lists.h"
#include "foundation/settings_access.h"
#include "foundation/settings_locations.h"
#include "foundation/system_info.h"
#include "options/options_fixture.h"
#include "options/options_window.h"
#include "options/udp_link.h"
#include "platform/cp1252.h"
#include "support/fixture.h"
#include "support/other_user.h"
#include "support/scripted_dialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QWidget>
#include <QPointer>
#include <QTimer>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <memory>
#include <utility>
#include <unistd.h>

namespace {

// A socket of the test on the loopback, on a port of the system's choice.
struct Pair {
    QUdpSocket s;
    // Port 0 lets the system pick a free port, so two Pair objects never share a port and no test
    // depends on a fixed number.
    Pair() { EXPECT_TRUE(s.bind(QHostAddress::LocalHost, 0)); }
    quint16 port() const { return s.localPort(); }
    // The port as text, ready for a row's port box or a stored "Port_n" value.
    QString portTexte() const { return QString::number(port()); }
};

// Waits (pumping events) until the condition holds; a guard, not a measure.
bool attendre(const std::function<bool()>& condition, int maxMs = 5000) {
    // The timer only bounds the wait; a test that gets false from this function fails through its
    // ASSERT_TRUE.
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > maxMs) return false;
        // Without this call no datagram would ever arrive and no deferred box would be shown,
        // because the test runs on the GUI thread.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A port free at the time of the call.
quint16 portLibre() {
    QUdpSocket s;
    // The result of bind is not checked; if the bind failed, localPort() would return 0.
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

// Fixture for the UDP table. It adds helpers that write the "UDP_IN" section of the settings file,
// read back any key, drain a test socket and fill an output row, and it holds the loaded window in
// f.
class UdpLinkTest : public FenetreOptionsTest {
protected:
    // Writes the three keys of input channel i, for example IP_3, Port_3 and Actif_3 for i = 3. It
    // must run before charger(), because the values are only read when the window loads.
    void stockerIn(int i, const QString& ip, const QString& port, const QString& actif) {
        EcritureIni(programme(), QStringLiteral("UDP_IN"), QStringLiteral("IP_%1").arg(i), ip);
        EcritureIni(programme(), QStringLiteral("UDP_IN"), QStringLiteral("Port_%1").arg(i), port);
        EcritureIni(programme(), QStringLiteral("UDP_IN"), QStringLiteral("Actif_%1").arg(i), actif);
    }
    // "<absent>" marks a key that is missing from the file, so it can be told apart from a key
    // stored empty; the round-trip test expects an empty PortB_2 but an absent IP_1 after a
    // refused save.
    QString lire(const char* section, const QString& cle) const {
        return LectureIni(programme(), QString::fromLatin1(section), cle, QStringLiteral("<absent>"));
    }
    // The datagrams a test socket received, as texts.
    static QStringList recus(QUdpSocket& s) {
        QStringList r;
        while (s.hasPendingDatagrams()) r << QString::fromLatin1(s.receiveDatagram().data());
        return r;
    }
    // Loads the window and keeps it in f. ligne() and every f-> access depend on this call having
    // been made first.
    FrmSetup* charger() {
        f = ChargerFrmSetup();
        return f;
    }
    // An output row ready to send.
    void ligne(int i, const QString& ip, const QString& port1, const QString& port2, const QString& texte) {
        f->TexteUDPIPCible[size_t(i)]->setText(ip);
        f->TexteUDPPortCible[size_t(i)]->setText(port1);
        f->TexteUDPPortBCible[size_t(i)]->setText(port2);
        f->TexteUDPDonneeEnvoyees[size_t(i)]->setText(texte);
    }

    // Null until charger() runs; a test that lets the window be deleted sets it back to null
    // itself.
    FrmSetup* f = nullptr;
};

// --- the channel table ----------------------------------------------------------------------------

TEST_F(UdpLinkTest, ChannelsStoredActiveListenFromTheLoadAndShowTheirState) {
    // Kept bound for the whole test, so channel 2, which is stored with this port, finds the
    // address already in use.
    Pair occupe;
    const quint16 libre = portLibre();
    // One stored channel: what is written to the file, the state the channel must reach, the start
    // of its row label and a log line that must exist (null when no line is required).
    struct Cas {
        int canal;
        QString ip, port, actif;
        LienUDP::EtatCanal etat;
        const char* etatTexte;  // what the row shows
        const char* journal;    // a log line that tells it
    };
    // Each refusal path appears once: a taken port, an address with no local interface, a host
    // name, letters, a port above 65535 and a blank port. Channel 1 listens and channel 7 is
    // stored inactive. Order in the table does not matter because every channel has its own keys.
    const Cas cas[] = {
        {1, QStringLiteral("127.0.0.1"), QString::number(libre), QStringLiteral("1"), LienUDP::EtatCanal::EnEcoute,
         "En écoute", "Listen IP: 127.0.0.1:"},
        {2, QStringLiteral("127.0.0.1"), occupe.portTexte(), QStringLiteral("1"), LienUDP::EtatCanal::Refuse,
         "Refusé : adresse déjà utilisée", "Err: AddressInUse: 127.0.0.1:"},
        {3, QStringLiteral("192.0.2.44"), QStringLiteral("7000"), QStringLiteral("1"), LienUDP::EtatCanal::Refuse,
         "Refusé : adresse d'écoute non valide",
         "Err: AddressNotAvailable: 192.0.2.44:7000 |Idx: 3 |FrmSetup:CheckUDPInActif_Click"},
        {4, QStringLiteral("poste-regie"), QStringLiteral("7001"), QStringLiteral("1"), LienUDP::EtatCanal::Refuse,
         "Refusé : adresse d'écoute non valide", "Err: SocketUDP # 4: Err: 10049"},
        {5, QStringLiteral("127.0.0.1"), QStringLiteral("abc"), QStringLiteral("1"), LienUDP::EtatCanal::Refuse,
         "Refusé : port non valide", "Err: SocketUDP # 5: Err: 380 Port non valide"},
        {8, QStringLiteral("127.0.0.1"), QStringLiteral("70000"), QStringLiteral("1"), LienUDP::EtatCanal::Refuse,
         "Refusé : port non valide", "Err: SocketUDP # 8: Err: 380 Port non valide"},
        {6, QStringLiteral("127.0.0.1"), QStringLiteral(" "), QStringLiteral("1"), LienUDP::EtatCanal::Refuse,
         "Refusé : port d'écoute vide", "Err: Unable to Check CheckUDPInActif due to Port source is empty"},
        {7, QStringLiteral("127.0.0.1"), QString::number(portLibre()), QStringLiteral("0"), LienUDP::EtatCanal::Inactif,
         "Inactif", nullptr},
    };
    // All channels are written before the single load, so every one of them is opened during that
    // load.
    for (const Cas& c : cas) stockerIn(c.canal, c.ip, c.port, c.actif);
    charger();
    EXPECT_FALSE(f->isVisible());
    // While the window is hidden at load, refusals go only to the log and the row label; a box at
    // this point would block the load.
    EXPECT_TRUE(TestDialogs().shown.empty());  // hidden at load: lines, never a box
    // Loading stored values must not count as an edit, or the window would ask about saving
    // changes the user never made.
    EXPECT_FALSE(bPeripheriquesModifies);
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.canal);
        const size_t k = size_t(c.canal);
        EXPECT_EQ(f->UDP->etatCanal(c.canal), c.etat);
        EXPECT_TRUE(f->LabelUDPEtat[k]->text().startsWith(QString::fromUtf8(c.etatTexte)))
            << f->LabelUDPEtat[k]->text().toStdString();
        if (c.journal) {
            EXPECT_TRUE(journalContient(QString::fromUtf8(c.journal)));
        }
        const bool ecoute = c.etat == LienUDP::EtatCanal::EnEcoute;
        // Only the listening channel holds a bound socket; each refused or inactive channel must
        // have released its own.
        EXPECT_EQ(f->UDP->SocketUDP(c.canal)->state() == QAbstractSocket::BoundState, ecoute);
        // a listening channel's address and port cannot be edited
        EXPECT_EQ(f->TexteUDPIPSource[k]->isEnabled(), !ecoute);
        EXPECT_EQ(f->TexteUDPPortSource[k]->isEnabled(), !ecoute);
        EXPECT_EQ(f->CheckUDPInActif[k]->checkState() == Qt::Checked, c.actif == QStringLiteral("1"));
    }
    // every channel that cannot listen while the window is hidden is an incident, named as the
    // channel table names its errors; the row says it in French
    QStringList incidents;
    // Incidents are picked out by the tick handler's tag, so unrelated incident lines in list 0 do
    // not affect the counts.
    for (const QString& l : Listes().incidents(0).lines())
        if (l.contains(QStringLiteral("|FrmSetup:CheckUDPInActif_Click"))) incidents << l;
    // The five refusals that come from the socket or from the port value each give exactly one
    // incident. The blank port of channel 6 and the inactive channel 7 give none, hence the total
    // of five checked below.
    for (const char* attendu :
         {"Err: AddressInUse: 127.0.0.1:", "Err: AddressNotAvailable: 192.0.2.44:7000 |Idx: 3",
          "Err: AddressNotAvailable: poste-regie:7001 |Idx: 4", "Err: InvalidPropertyValue: 127.0.0.1:abc |Idx: 5",
          "Err: InvalidPropertyValue: 127.0.0.1:70000 |Idx: 8"}) {
        EXPECT_EQ(std::count_if(incidents.begin(), incidents.end(),
                                [&](const QString& l) { return l.contains(QString::fromUtf8(attendu)); }),
                  1)
            << attendu;
    }
    EXPECT_EQ(incidents.size(), 5) << incidents.join(QLatin1Char('\n')).toStdString();
    // The tooltip gives the reason at more length than the label; channel 5 is the one stored with
    // "abc".
    EXPECT_TRUE(f->LabelUDPEtat[5]->toolTip().contains(QStringLiteral("« abc » n'est pas un port")));
    // the refused channel's lines come in order: report, listen line, error line
    const QStringList l = journal();
    // The loop keeps the last match of each pattern, so if a line were written twice, the later
    // copy is the one whose order is checked.
    qsizetype rapport = -1, ecoute = -1, erreur = -1;
    for (qsizetype n = 0; n < l.size(); ++n) {
        if (l[n].contains(QStringLiteral("Err: AddressInUse: 127.0.0.1:"))) rapport = n;
        if (l[n].contains(QStringLiteral("Listen IP: 127.0.0.1:") + occupe.portTexte())) ecoute = n;
        if (l[n].contains(QStringLiteral("Err: SocketUDP # 2: Err: 10048"))) erreur = n;
    }
    // For example, rapport 10, ecoute 11 and erreur 12 pass, while a report written after the
    // error line would fail.
    EXPECT_TRUE(rapport >= 0 && rapport < ecoute && ecoute < erreur) << rapport << " " << ecoute << " " << erreur;

    // the listening channel receives
    Pair emetteur;
    // This write goes to the port of channel 1, the only channel that listens.
    emetteur.s.writeDatagram(QByteArray("<Do:Play><SongId:5>"), QHostAddress::LocalHost, libre);
    // Returns as soon as the row's received box is filled, which shows the read happened through
    // the event loop and not on a thread of its own.
    ASSERT_TRUE(attendre([&] { return !f->TexteUDPDonneeRecues[1]->text().isEmpty(); }));
    EXPECT_EQ(f->TexteUDPDonneeRecues[1]->text(), QStringLiteral("<Do:Play><SongId:5>"));
    EXPECT_TRUE(journalContient(QStringLiteral("UDP: Data arrival: <Do:Play><SongId:5>")));
}

TEST_F(UdpLinkTest, UntickingStopsListeningAndTickingAgainRestarts) {
    // The port is free at this point, and the channel that is loaded next takes it.
    const quint16 port = portLibre();
    stockerIn(0, QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("1"));
    charger();
    ASSERT_EQ(f->UDP->etatCanal(0), LienUDP::EtatCanal::EnEcoute);
    // setCheckState runs the same handler as a click, so unticking closes the socket straight
    // away.
    f->CheckUDPInActif[0]->setCheckState(Qt::Unchecked);
    EXPECT_EQ(f->UDP->etatCanal(0), LienUDP::EtatCanal::Inactif);
    EXPECT_EQ(f->LabelUDPEtat[0]->text(), QStringLiteral("Inactif"));
    EXPECT_TRUE(f->TexteUDPPortSource[0]->isEnabled());
    // Unticking is a change to the table, so it sets the flag that a later save or question relies
    // on.
    EXPECT_TRUE(bPeripheriquesModifies);
    // the port is free again
    QUdpSocket autre;
    // DontShareAddress only succeeds if nothing else holds the port, so success shows the channel
    // really gave its socket up.
    EXPECT_TRUE(autre.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress));
    // Closed again so that ticking the box can bind the same port once more.
    autre.close();
    f->CheckUDPInActif[0]->setCheckState(Qt::Checked);
    EXPECT_EQ(f->UDP->etatCanal(0), LienUDP::EtatCanal::EnEcoute);
}

// Ticked by the user in the shown window: a box, in the words the row uses, and no incident.
TEST_F(UdpLinkTest, AChannelTheUserTicksThatCannotListenGetsTheBox) {
    // The window is shown here, unlike at load, so a refusal caused by the user comes up as a box
    // and is not filed as an incident.
    charger();
    f->show();
    struct Cas {
        int canal;
        QString ip, port;
        QString boite, etat, journal;
    };
    const Cas cas[] = {
        {3, QStringLiteral("300.1.1.1"), QStringLiteral("7000"), QStringLiteral("Adresse d'écoute non valide."),
         QStringLiteral("Refusé : adresse d'écoute non valide"), QStringLiteral("Adresse non valide: 300.1.1.1:7000")},
        {4, QStringLiteral("127.0.0.1"), QStringLiteral("x9"),
         QStringLiteral("Réception, ligne 4, Port : « x9 » n'est pas un port.\r\n\r\nUn port est un nombre de 1 à "
                        "65535."),
         QStringLiteral("Refusé : port non valide"), QStringLiteral("Err: SocketUDP # 4: Err: 380")},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.canal);
        // Reset for each case, so shown[0] is always the box that this case's click produced.
        TestDialogs().reset();
        const size_t k = size_t(c.canal);
        f->TexteUDPIPSource[k]->setText(c.ip);
        f->TexteUDPPortSource[k]->setText(c.port);  // as the file may give it
        // cliquer goes through the tick handler just as a user's click would.
        cliquer(f->CheckUDPInActif[k]);
        ASSERT_EQ(TestDialogs().shown.size(), 1u);
        EXPECT_EQ(TestDialogs().shown[0].prompt, c.boite);
        EXPECT_EQ(TestDialogs().shown[0].style, Mb::Exclamation);
        EXPECT_EQ(f->UDP->etatCanal(c.canal), LienUDP::EtatCanal::Refuse);
        EXPECT_EQ(f->LabelUDPEtat[k]->text(), c.etat);
        EXPECT_TRUE(journalContient(c.journal));
        // The box stays ticked after a refusal, and the row label carries the refusal instead.
        EXPECT_TRUE(f->CheckUDPInActif[k]->isChecked());
    }
    // A refusal the user sees in a box is not also filed as an incident.
    EXPECT_TRUE(Listes().incidents(0).lines().isEmpty());
}

// The administrator may listen on any port: the window is loaded by an ordinary user, in a
// process of its own (the test below) that starts afresh, with none of this one's threads.
TEST_F(UdpLinkTest, APrivilegedDefaultPortIsRefusedClearlyForANormalUser) {
    // Runs the disabled test below in a separate process as an ordinary user and passes when that
    // run passes.
    EXPECT_TRUE(TestCommeUtilisateurOrdinaire("UdpLinkTest.DISABLED_APrivilegedDefaultPortAsAnOrdinaryUser"));
}

// Not a test of its own: the run of the test above.
TEST_F(UdpLinkTest, DISABLED_APrivilegedDefaultPortAsAnOrdinaryUser) {
    // Skipped unless it is started by the launcher above; the DISABLED_ prefix keeps a normal run
    // of the suite from running it.
    if (!LanceCommeUtilisateurOrdinaire()) GTEST_SKIP();
    // A process whose effective user id is 0 could bind ports below 1024, and then nothing would
    // be refused.
    ASSERT_NE(::geteuid(), 0u);
    // 96 is the port channel 0 gets when nothing is stored, as DefaultsWithoutSettings checks, and
    // it is below 1024.
    stockerIn(0, QStringLiteral("127.0.0.1"), QStringLiteral("96"), QStringLiteral("1"));  // channel 0's default port
    charger();
    EXPECT_EQ(f->UDP->etatCanal(0), LienUDP::EtatCanal::Refuse);
    EXPECT_EQ(f->LabelUDPEtat[0]->text(), QStringLiteral("Refusé : port réservé à l'administrateur"));
    // the tooltip says why, and the log has the socket's error
    EXPECT_TRUE(f->LabelUDPEtat[0]->toolTip().contains(QStringLiteral("inférieur à 1024")))
        << f->LabelUDPEtat[0]->toolTip().toStdString();
    EXPECT_TRUE(journalContient(QStringLiteral("Err: SocketUDP # 0: Err: 10013")));
}

TEST_F(UdpLinkTest, AnErrorOfTheSocketClosesTheChannelVisibly) {
    stockerIn(2, QStringLiteral("127.0.0.1"), QString::number(portLibre()), QStringLiteral("1"));
    charger();
    ASSERT_EQ(f->UDP->etatCanal(2), LienUDP::EtatCanal::EnEcoute);
    // Calls the error handler as the socket's error signal would, passing an error number and a
    // text. No real network fault has to be produced this way.
    f->UDP->SocketUDP_Error(2, 10054, QStringLiteral("Connexion interrompue par le poste distant"));
    // Ferme is a state of its own, apart from Refuse: the channel was listening and the socket
    // then failed.
    EXPECT_EQ(f->UDP->etatCanal(2), LienUDP::EtatCanal::Ferme);
    EXPECT_TRUE(f->LabelUDPEtat[2]->text().startsWith(QStringLiteral("Fermé : connexion interrompue")));
    EXPECT_NE(f->UDP->SocketUDP(2)->state(), QAbstractSocket::BoundState);
    // The box stays ticked, so the row still shows that the user wanted the channel on.
    EXPECT_TRUE(f->CheckUDPInActif[2]->isChecked());
    EXPECT_TRUE(journalContient(QStringLiteral("Err: SocketUDP # 2: Err: 10054 Connexion interrompue")));
}

// A port box takes digits only; a number out of 1 to 65535 is refused when the box is left, and
// the port it held comes back.
TEST_F(UdpLinkTest, APortBoxTakesAPortOnly) {
    charger();
    f->show();
    // The tab at index 1 is selected and the window activated because setFocus only gives
    // hasFocus() to a widget in the active window.
    f->SftTabsOptions->setCurrentIndex(1);
    f->activateWindow();
    QCoreApplication::processEvents();
    // One reception port box and both ports of one emission row; each carries its own validation,
    // and the names are how the messages refer to them.
    QLineEdit* boites[] = {f->TexteUDPPortSource[3], f->TexteUDPPortCible[4], f->TexteUDPPortBCible[4]};
    const char* noms[] = {"Réception, ligne 3, Port", "Emission, ligne 4, Port 1", "Emission, ligne 4, Port 2"};
    for (size_t n = 0; n < 3; ++n) {
        QLineEdit* b = boites[n];
        SCOPED_TRACE(noms[n]);
        b->setText(QStringLiteral("5101"));
        // Reception boxes sit on sub-tab 0 and emission boxes on sub-tab 1, and a box on a hidden
        // tab could not take focus.
        f->SftTabsUDP->setCurrentIndex(n == 0 ? 0 : 1);
        b->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(b->hasFocus());
        // Ctrl+A selects all, so the typed keys replace the text instead of being added to it.
        QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
        // Only the digits 7, 0, 0 and 2 go in, so the result is "7002".
        QTest::keyClicks(b, QStringLiteral("a7b 0;0-2"));
        EXPECT_EQ(b->text(), QStringLiteral("7002"));  // what is not a digit does not go in
        QTest::keyClick(b, Qt::Key_Return);
        EXPECT_TRUE(TestDialogs().shown.empty());
        QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
        // The sixth digit does not go in, leaving "70000": five digits at most, one more than the
        // largest port needs, so an out-of-range value can still be typed.
        QTest::keyClicks(b, QStringLiteral("700001"));
        EXPECT_EQ(b->text(), QStringLiteral("70000"));
        QTest::keyClick(b, Qt::Key_Return);
        // The box comes up after the key handler returns, so one pass of the event loop is needed
        // before it is recorded.
        QCoreApplication::processEvents();  // the message, once the key has been handled
        ASSERT_EQ(TestDialogs().shown.size(), 1u);
        EXPECT_EQ(TestDialogs().shown[0].prompt,
                  QString::fromUtf8(noms[n]) + QStringLiteral(" : « 70000 » n'est pas un port.\r\n\r\nUn port est "
                                                              "un nombre de 1 à 65535."));
        // The refused value is replaced by the last port the box held, so a bad port never stays
        // in the box.
        EXPECT_EQ(b->text(), QStringLiteral("7002"));
        QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
        // "0" is outside 1 to 65535 as well, and leaving the box with Tab must refuse it just as
        // Return did.
        QTest::keyClicks(b, QStringLiteral("0"));
        QTest::keyClick(b, Qt::Key_Tab);
        EXPECT_FALSE(b->hasFocus());
        QCoreApplication::processEvents();
        // Two boxes in all for this field: the one for 70000 and the one for 0.
        EXPECT_EQ(TestDialogs().shown.size(), 2u);
        EXPECT_EQ(b->text(), QStringLiteral("7002"));
        // Reset so that the next box's count starts from zero.
        TestDialogs().reset();
    }
}

// The end of the session (SIGTERM, SIGHUP, the session manager) while a box is up: the window
// is unloaded, and deleted, from the box's event loop. A box that a key, focus, click or tick
// handler of the window asks for comes up once that handler has returned, so the unload deletes
// nothing under it; each way of ending the typing of a port, each box of the window's handlers.
TEST_F(UdpLinkTest, ABoxOfAHandlerComesUpOnceItHasReturnedAndTheWindowMayGoUnderIt) {
    // Set once the handler that asked for the box has returned: at the next widget's focus-in
    // (the focus leaves the old one first) or once the user's action is over.
    struct FinDuGestionnaire : QObject {
        bool fini = false;
        // Installed on the application, so the focus-in of any widget in any window is seen.
        FinDuGestionnaire() { QCoreApplication::instance()->installEventFilter(this); }
        ~FinDuGestionnaire() override { QCoreApplication::instance()->removeEventFilter(this); }
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::FocusIn) fini = true;
            // Returns false so the event still reaches its widget; the filter only watches.
            return false;
        }
    };
    // Leaves the reception port box of row 3 holding "70000" with the focus still inside it, so
    // nothing has been validated yet; each case then ends the typing its own way.
    const auto taperPort = [](FrmSetup* w, QLineEdit* b) {
        w->show();
        w->activateWindow();
        w->SftTabsOptions->setCurrentIndex(1);
        w->SftTabsUDP->setCurrentIndex(0);
        b->setText(QStringLiteral("7002"));
        b->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(b->hasFocus());
        QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(b, QStringLiteral("70000"));
    };
    // A second top-level window that can take focus away from the whole options window.
    QWidget autre;
    // Port boxes and the tick of channel 3 name the same box in the same words, so all five cases
    // that involve them expect this text.
    const QString portRefuse = QStringLiteral(
        "Réception, ligne 3, Port : « 70000 » n'est pas un port.\r\n\r\nUn port est un nombre de 1 à "
        "65535.");
    struct Cas {
        const char* nom;
        std::function<void(FrmSetup*)> preparer, action;
        QString boite;  // how the box begins
    };
    // Eight ways to get a box from a handler: four ways of leaving a port box, a tick, a send, and
    // two refused saves.
    const Cas cas[] = {
        {"port, Tab", [&](FrmSetup* w) { taperPort(w, w->TexteUDPPortSource[3]); },
         [](FrmSetup* w) { QTest::keyClick(w->TexteUDPPortSource[3], Qt::Key_Tab); }, portRefuse},
        {"port, Entrée", [&](FrmSetup* w) { taperPort(w, w->TexteUDPPortSource[3]); },
         [](FrmSetup* w) { QTest::keyClick(w->TexteUDPPortSource[3], Qt::Key_Return); }, portRefuse},
        {"port, a click on another box", [&](FrmSetup* w) { taperPort(w, w->TexteUDPPortSource[3]); },
         [](FrmSetup* w) { QTest::mouseClick(w->TexteUDPIPSource[5], Qt::LeftButton); }, portRefuse},
        {"port, another window", [&](FrmSetup* w) { taperPort(w, w->TexteUDPPortSource[3]); },
         [&](FrmSetup*) {
             // Focus moves to another window, so the port box loses focus through deactivation of
             // its window and no other widget of that window receives focus-in.
             autre.setFocusPolicy(Qt::StrongFocus);
             autre.show();
             autre.activateWindow();
             autre.setFocus();
             QCoreApplication::processEvents();
         },
         portRefuse},
        {"a channel ticked that cannot listen",
         [](FrmSetup* w) {
             w->show();
             w->TexteUDPIPSource[3]->setText(QStringLiteral("127.0.0.1"));
             // Set directly, bypassing the box's checks, as a value from the file would arrive.
             w->TexteUDPPortSource[3]->setText(QStringLiteral("70000"));  // as the file may give it
         },
         [](FrmSetup* w) { w->CheckUDPInActif[3]->click(); }, portRefuse},
        {"a send to a port beyond the ports",
         [](FrmSetup* w) {
             w->TexteUDPIPCible[4]->setText(QStringLiteral("127.0.0.1"));
             w->TexteUDPPortCible[4]->setText(QStringLiteral("70000"));
             w->TexteUDPDonneeEnvoyees[4]->setText(QStringLiteral("<Do:Play>"));
         },
         [](FrmSetup* w) { w->BtnUDPSend[4]->click(); },
         QStringLiteral("Emission, ligne 4, Port 1 : « 70000 » n'est pas un port.")},
        {"a save with no address", [](FrmSetup* w) { w->TxtURL->clear(); },
         [](FrmSetup* w) { w->CommandSave->click(); }, QStringLiteral("L'adresse du service Web (URL) est vide")},
        {"a save with a stored port that is no port",
         [](FrmSetup* w) {
             w->TexteUDPPortSource[2]->setText(QStringLiteral("abc"));  // as the file may give it
             // The change flag is set by hand so that the save command really tries to write the
             // table.
             bPeripheriquesModifies = true;
         },
         [](FrmSetup* w) { w->MnuMainSave->trigger(); },
         QStringLiteral("Les paramètres UDP n'ont pas été enregistrés")},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        TestDialogs().reset();
        // Each case needs a fresh window, because the previous one was deleted under its box.
        charger();
        c.preparer(f);
        // Created after preparer, so focus changes made while preparing cannot mark the handler as
        // finished.
        FinDuGestionnaire fin;
        bool fait = false;
        std::vector<bool> finiALaBoite;
        // Runs when the first box comes up. It records whether the asking handler had already
        // returned, unloads the window from inside the box, as the end of a session does, and then
        // runs the box's own modal loop, where the window is deleted.
        TestDialogs().pendant = [&] {
            // std::exchange returns the old value, so only the first box is handled here; the
            // unload's question about saving comes back through this hook and simply returns.
            if (std::exchange(fait, true)) return;  // the unload's own question
            finiALaBoite.push_back(fin.fini);
            DechargerFrmSetup();
            BoucleDeBoiteModale();
        };
        // QPointer turns null when the window is deleted, and that shows the deletion took place.
        const QPointer<FrmSetup> fenetre(f);
        c.action(f);
        // Clicks and triggers move no focus, so the handler counts as finished once the action
        // call returns; a box that came up during that call would have recorded false.
        fin.fini = true;
        // Gives the box that was posted after the handler, and the deferred deletion, a chance to
        // run.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        ASSERT_FALSE(TestDialogs().shown.empty());
        EXPECT_TRUE(TestDialogs().shown[0].prompt.startsWith(c.boite)) << TestDialogs().shown[0].prompt.toStdString();
        // Exactly one box was handled, and by the time it came up the asking handler had already
        // returned.
        EXPECT_EQ(finiALaBoite, std::vector<bool>{true});
        EXPECT_EQ(FrmSetupCharge(), nullptr);
        EXPECT_TRUE(fenetre.isNull());
        // The window is gone, so f would dangle if it were left set.
        f = nullptr;
        autre.hide();
    }
}

// Ports the file gave that are not ports: the save writes nothing of the table, says which boxes
// to put right and logs them; put right, the table is saved.
TEST_F(UdpLinkTest, TheTableIsNotSavedWithAPortThatIsNoPort) {
    // Bad ports are written straight to the file, because the boxes would never let them be typed.
    EcritureIni(programme(), QStringLiteral("UDP_IN"), QStringLiteral("Port_2"), QStringLiteral("abc"));
    EcritureIni(programme(), QStringLiteral("UDP_OUT"), QStringLiteral("PortB_7"), QStringLiteral("99999"));
    charger();
    // The load keeps the stored text as it is, so the user can see what needs changing.
    EXPECT_EQ(f->TexteUDPPortSource[2]->text(), QStringLiteral("abc"));
    // A real edit sets the change flag, so the save that follows has something to write.
    f->TexteUDPIPCible[1]->setText(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(bPeripheriquesModifies);
    cliquer(f->CommandSave);
    ASSERT_EQ(TestDialogs().shown.size(), 1u);
    // One box names every bad port with its row and box, with the reception table first and then
    // the emission table.
    EXPECT_EQ(
        TestDialogs().shown[0].prompt,
        QStringLiteral("Les paramètres UDP n'ont pas été enregistrés : un port est un nombre de 1 à 65535.\r\n\r\n"
                       "Réception, ligne 2, Port : « abc »\r\nEmission, ligne 7, Port 2 : « 99999 »\r\n\r\n"
                       "Corrigez ces ports puis enregistrez à nouveau."));
    EXPECT_TRUE(
        journalContient(QStringLiteral("Err: FrmSetup: SaveSettingsPeripheriques: port non valide: "
                                       "Réception, ligne 2, Port : « abc » | Emission, ligne 7, Port 2 : « 99999 »")));
    // The save was refused, so the flag stays set and the user's edit is not lost.
    EXPECT_TRUE(bPeripheriquesModifies);
    // IP_1 is still absent, so no part of the table was written, not even the valid edit.
    EXPECT_EQ(lire("UDP_OUT", QStringLiteral("IP_1")), QStringLiteral("<absent>"));

    f->TexteUDPPortSource[2]->setText(QStringLiteral("7002"));
    // An empty port 2 is accepted, so clearing the bad value is enough.
    f->TexteUDPPortBCible[7]->clear();
    cliquer(f->CommandSave);
    // Still one box in total: the second save succeeds without a message.
    EXPECT_EQ(TestDialogs().shown.size(), 1u);
    EXPECT_FALSE(bPeripheriquesModifies);
    EXPECT_EQ(lire("UDP_OUT", QStringLiteral("IP_1")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(lire("UDP_IN", QStringLiteral("Port_2")), QStringLiteral("7002"));
}

// At the shutdown there is no later save: "Oui" writes the user's edits, and a port the file gave
// that is no port goes back as it was, named in the log.
TEST_F(UdpLinkTest, TheLastSaveWritesTheEditsAndGivesABadStoredPortBackAsItWas) {
    EcritureIni(programme(), QStringLiteral("UDP_OUT"), QStringLiteral("Port_3"), QStringLiteral("abc"));
    charger();
    f->TexteUDPIPCible[1]->setText(QStringLiteral("127.0.0.1"));
    f->TexteUDPPortBCible[1]->setText(QStringLiteral("6001"));
    // A normal save still refuses the bad stored port and keeps the edits in the window.
    cliquer(f->CommandSave);  // refused: the port to put right is named, the edits stay
    ASSERT_EQ(TestDialogs().shown.size(), 1u);
    ASSERT_EQ(lire("UDP_OUT", QStringLiteral("IP_1")), QStringLiteral("<absent>"));
    TestDialogs().reset();
    // The scripted answer "Oui" is given to the unload's question.
    TestDialogs().answers = {Mb::Yes};
    DechargerFrmSetup();
    // Only the question appears; the earlier refusal does not add a box about edits that would be
    // lost.
    ASSERT_EQ(TestDialogs().shown.size(), 1u);  // the question, and nothing about lost changes
    EXPECT_EQ(TestDialogs().shown[0].prompt, QStringLiteral("Voulez-vous enregistrer les options ?"));
    EXPECT_EQ(lire("UDP_OUT", QStringLiteral("IP_1")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(lire("UDP_OUT", QStringLiteral("PortB_1")), QStringLiteral("6001"));
    // At this last save the bad stored port is written back unchanged, so the user's other edits
    // are not held back by it.
    EXPECT_EQ(lire("UDP_OUT", QStringLiteral("Port_3")), QStringLiteral("abc"));
    // Channel 0's default port 96 is written as well, which shows the whole table is saved and not
    // only the rows that changed.
    EXPECT_EQ(lire("UDP_IN", QStringLiteral("Port_0")), QStringLiteral("96"));  // the whole table
    EXPECT_TRUE(journalContient(QStringLiteral(
        "Err: FrmSetup: SaveSettingsPeripheriques: port non valide enregistré tel quel: Emission, ligne 3, Port 1 : "
        "« abc »")));
}

// --- sending ------------------------------------------------------------------------------------------

// The row's ports are taken by their numeric value: port 1 of value 0 (blank, "0", letters) sends
// nothing; a port not positive is left out; a number beyond the ports is left out with a word,
// the other port still getting the text. "P" and "Q" stand for two listeners' ports; texts other
// than digits come from the settings file (the boxes let only digits be typed).
TEST_F(UdpLinkTest, AnOutputRowSendsToEachPortOfPositiveValue) {
    charger();
    // Port 1 and port 2 as text, with P and Q standing for the ports of two listeners; whether
    // each listener must receive the text; and the box expected for a refused port.
    struct Cas {
        const char* port1;
        const char* port2;
        bool recuP, recuQ;
        const char* boite;  // the refused port's words, when one is refused
    };
    // For example, " P" and "Q " still reach both listeners once trimmed, "Pabc" uses the number
    // at its start, and "70000" for port 1 gives a box while Q still receives.
    const Cas cas[] = {
        {"P", "Q", true, true, nullptr},
        {"P", "", true, false, nullptr},
        {"P", "0", true, false, nullptr},
        {"P", "-3", true, false, nullptr},
        {"P", "abc", true, false, nullptr},
        {" P", "Q ", true, true, nullptr},
        {"Pabc", "", true, false, nullptr},  // the number the text begins with
        {"-5", "Q", false, true, nullptr},
        {"0", "Q", false, false, nullptr},
        {"", "Q", false, false, nullptr},
        {"abc", "Q", false, false, nullptr},
        {"70000", "Q", false, true, "Emission, ligne 4, Port 1 : « 70000 » n'est pas un port."},
        {"P", "99999", true, false, "Emission, ligne 4, Port 2 : « 99999 » n'est pas un port."},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(std::string(c.port1) + " / " + c.port2);
        // Each case starts with no boxes recorded, so a box from an earlier case cannot be counted
        // here.
        TestDialogs().reset();
        // New listeners for each case, so nothing left over from an earlier case can be read as
        // received.
        Pair a, b;
        // Replaces every P and Q in the case's text by the two listeners' ports, so the table
        // stays independent of which ports the system picks.
        const auto port = [&](const char* t) {
            return QString::fromLatin1(t)
                .replace(QLatin1Char('P'), a.portTexte())
                .replace(QLatin1Char('Q'), b.portTexte());
        };
        // Lines counted before the click, so only this send's "Send to" lines are compared.
        const int avant = lignesContenant(QStringLiteral("UDP: Send to: "));
        // The text has spaces around it, while the listeners expect it trimmed, as texte below
        // shows.
        ligne(4, QStringLiteral("127.0.0.1"), port(c.port1), port(c.port2), QStringLiteral("  <Do:Play><SongId:9>  "));
        cliquer(f->BtnUDPSend[4]);
        if (c.recuP) {
            ASSERT_TRUE(attendre([&] { return a.s.hasPendingDatagrams(); }));
        }
        if (c.recuQ) {
            ASSERT_TRUE(attendre([&] { return b.s.hasPendingDatagrams(); }));
        }
        // One more pass of events, so that a datagram which should not have been sent would have
        // time to arrive before the checks.
        QCoreApplication::processEvents();
        const QStringList texte{QStringLiteral("<Do:Play><SongId:9>")};
        EXPECT_EQ(recus(a.s), c.recuP ? texte : QStringList{});
        EXPECT_EQ(recus(b.s), c.recuQ ? texte : QStringList{});
        // each send framed by its two lines, which show the port's text
        EXPECT_EQ(lignesContenant(QStringLiteral("UDP: Send to: ")) - avant, int(c.recuP) + int(c.recuQ));
        if (c.recuQ) {
            // The line about port 2 shows the port's text as it was in the box, for example "Q "
            // with its trailing space.
            EXPECT_TRUE(journalContient(QStringLiteral("UDP: NoAddress: 4| 127.0.0.1:") + port(c.port2) +
                                        QStringLiteral(" <Do:Play><SongId:9>")));
        }
        if (c.boite) {
            ASSERT_EQ(TestDialogs().shown.size(), 1u);
            EXPECT_EQ(TestDialogs().shown[0].prompt,
                      QString::fromUtf8(c.boite) +
                          QStringLiteral("\r\n\r\nUn port est un nombre de 1 à 65535.\r\n\r\nLe message n'a pas été "
                                         "envoyé à ce port."));
            // The box names the port it refused, and from that the expected log line picks which
            // box text and which number, 1 or 2, to use.
            const bool premier = QString::fromUtf8(c.boite).contains(QStringLiteral("Port 1"));
            EXPECT_TRUE(journalContient(QStringLiteral("Err: UDP: Port non valide: ") +
                                        port(premier ? c.port1 : c.port2) + QStringLiteral(" |Idx: 4 |Port ") +
                                        (premier ? QStringLiteral("1") : QStringLiteral("2")) +
                                        QStringLiteral(" |Pas d'envoi à ce port")));
        } else {
            EXPECT_TRUE(TestDialogs().shown.empty());
        }
    }
    // A refused port is reported to the user and in the log, and is never filed as an incident.
    EXPECT_TRUE(Listes().incidents(0).lines().isEmpty());
}

TEST_F(UdpLinkTest, ARowWithoutAddressPortOrTextSendsNothing) {
    charger();
    Pair a;
    // A row with no address, and a row whose text is only spaces; each one is clicked in turn.
    const struct {
        QString ip, port, texte;
    } cas[] = {
        {QString(), a.portTexte(), QStringLiteral("x")},
        {QStringLiteral("127.0.0.1"), a.portTexte(), QStringLiteral("   ")},
    };
    for (const auto& c : cas) {
        ligne(1, c.ip, c.port, QString(), c.texte);
        cliquer(f->BtnUDPSend[1]);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(a.s.hasPendingDatagrams());
    // Such a row stops before the send log line is written, not only before any datagram leaves.
    EXPECT_FALSE(journalContient(QStringLiteral("UDP: NoAddress:")));
}

TEST_F(UdpLinkTest, AHostNameIsLookedUpWithoutHoldingTheWindow) {
    charger();
    Pair a;
    ReponseResolution enAttente;
    QString demande;
    // The resolver is replaced by one that keeps the request and its callback, so the answer comes
    // only when the test calls enAttente.
    SetResolveurNomsUDP([&](const QString& nom, QObject*, ReponseResolution r) {
        demande = nom;
        enAttente = std::move(r);
    });
    ligne(2, QStringLiteral("poste-regie"), a.portTexte(), QString(), QStringLiteral("<Do:Stop>"));
    cliquer(f->BtnUDPSend[2]);
    // the click has returned: the row waits for the answer, nothing left yet
    EXPECT_EQ(demande, QStringLiteral("poste-regie"));
    // The row's button stays disabled while the lookup is pending, so a second click cannot start
    // another lookup on the same row.
    EXPECT_FALSE(f->BtnUDPSend[2]->isEnabled());
    EXPECT_FALSE(a.s.hasPendingDatagrams());
    enAttente({QHostAddress(QStringLiteral("::1")), QHostAddress::LocalHost}, QString());
    EXPECT_TRUE(f->BtnUDPSend[2]->isEnabled());
    ASSERT_TRUE(attendre([&] { return a.s.hasPendingDatagrams(); }));
    EXPECT_EQ(recus(a.s), QStringList{QStringLiteral("<Do:Stop>")});

    // an unknown name: told, nothing sent
    f->TexteUDPIPCible[2]->setText(QStringLiteral("inconnu"));
    cliquer(f->BtnUDPSend[2]);
    // An empty list together with an error text is how a failed lookup is answered.
    enAttente({}, QStringLiteral("Host not found"));
    EXPECT_TRUE(f->BtnUDPSend[2]->isEnabled());
    // The box is posted once the answer has been handled, so it is recorded only after events are
    // processed.
    QCoreApplication::processEvents();
    ASSERT_EQ(TestDialogs().shown.size(), 1u);
    EXPECT_TRUE(TestDialogs().shown[0].prompt.startsWith(QStringLiteral("Adresse introuvable : inconnu")));
    EXPECT_TRUE(journalContient(QStringLiteral("Err: UDP: Adresse introuvable: inconnu |Idx: 2")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(a.s.hasPendingDatagrams());
}

TEST_F(UdpLinkTest, AFailedSendIsLoggedAndTheSecondPortStillTried) {
    charger();
    Pair b;
    // A first port of a positive value that rounds to no port: the socket refuses it.
    ligne(0, QStringLiteral("127.0.0.1"), QStringLiteral("0.4"), b.portTexte(), QStringLiteral("x"));
    cliquer(f->BtnUDPSend[0]);
    // Port 2 still receives the text after port 1 has failed.
    ASSERT_TRUE(attendre([&] { return b.s.hasPendingDatagrams(); }));
    EXPECT_TRUE(
        journalContient(QStringLiteral("Err: 10014: Invalid argument/Bad address |Source:FrmSetup:SendMessageUDP:")));
    // The log shows the port's text "0.4" as it was in the box, not the port number it rounded to.
    EXPECT_TRUE(journalContient(QStringLiteral("UDP: Send to: 127.0.0.1:0.4 x")));
    EXPECT_TRUE(TestDialogs().shown.empty());
    EXPECT_TRUE(Listes().incidents(0).lines().isEmpty());
}

// --- check requests -----------------------------------------------------------------------------------

TEST_F(UdpLinkTest, CheckRequestsAreAnsweredOnlyToLiteralUnicastAddresses) {
    // Channel 5 listens on this port and receives the requests.
    const quint16 ecoute = portLibre();
    stockerIn(5, QStringLiteral("127.0.0.1"), QString::number(ecoute), QStringLiteral("1"));
    charger();
    ASSERT_EQ(f->UDP->etatCanal(5), LienUDP::EtatCanal::EnEcoute);
    // The replies go to repondeur, whose port is given in NoPort; demandeur only sends, so
    // anything it receives would be a reply to the wrong socket.
    Pair demandeur, repondeur;
    const QString p = repondeur.portTexte();
    struct Cas {
        QString requete;
        const char* reponse;  // nullptr: refused
        const char* journal;
    };
    // Tags are matched without regard to case, other tags are ignored, and a missing Id gives an
    // empty "<Check:>". A broadcast address, a host name, a multicast address or port 0 are
    // refused, each with its own reason.
    const Cas cas[] = {
        {QStringLiteral("<Do:Check><Id:42><Address:127.0.0.1><NoPort:") + p + QLatin1Char('>'), "<Check:42>",
         "UDP: Send to: 127.0.0.1:"},
        {QStringLiteral("<do:check><SongId:7><Id:43><Address:127.0.0.1><NoPort:") + p + QLatin1Char('>'), "<Check:43>",
         "UDP: Send to: 127.0.0.1:"},
        {QStringLiteral("<Do:Check><Address:127.0.0.1><NoPort:") + p + QLatin1Char('>'), "<Check:>",
         "UDP: Send to: 127.0.0.1:"},
        {QStringLiteral("<Do:Check><Id:1><Address:255.255.255.255><NoPort:") + p + QLatin1Char('>'), nullptr,
         "adresse de diffusion refusée"},
        {QStringLiteral("<Do:Check><Id:2><Address:localhost><NoPort:") + p + QLatin1Char('>'), nullptr,
         "nom d'hôte refusé"},
        {QStringLiteral("<Do:Check><Id:3><Address:224.0.0.1><NoPort:") + p + QLatin1Char('>'), nullptr,
         "multidiffusion refusée"},
        {QStringLiteral("<Do:Check><Id:4><Address:127.0.0.1><NoPort:0>"), nullptr, "port de réponse hors de 1 à 65535"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.requete.toStdString());
        // Log size taken before the request, so the lines this request produces can be checked
        // apart from earlier ones.
        const qsizetype avant = journal().size();
        // the lines this request gave
        auto ligneDuCas = [&](const QString& texte) {
            const QStringList l = journal().mid(avant);
            return std::any_of(l.begin(), l.end(), [&](const QString& x) { return x.contains(texte); });
        };
        demandeur.s.writeDatagram(c.requete.toLatin1(), QHostAddress::LocalHost, ecoute);
        // Waits for the arrival line, which is written before the request is handled and any reply
        // goes out.
        ASSERT_TRUE(attendre([&] { return journalContient(QStringLiteral("UDP: Data arrival: ") + c.requete); }));
        if (c.reponse) {
            ASSERT_TRUE(attendre([&] { return repondeur.s.hasPendingDatagrams(); }));
            EXPECT_EQ(recus(repondeur.s), QStringList{QString::fromLatin1(c.reponse)});
        } else {
            // One pass of events, so a reply that should not have been sent would have time to
            // arrive.
            QCoreApplication::processEvents();
            EXPECT_FALSE(repondeur.s.hasPendingDatagrams());
            EXPECT_TRUE(ligneDuCas(QStringLiteral("UDP: Check: Err: réponse refusée:")));
        }
        EXPECT_TRUE(ligneDuCas(QString::fromUtf8(c.journal)));
        // answered or refused, a check request never waits in the queue
        EXPECT_TRUE(f->UDP->fileAttente().empty());
        EXPECT_EQ(f->TexteUDPDonneeRecues[5]->text(), c.requete);
    }
    // the reply did not go back to the request's sender
    EXPECT_FALSE(demandeur.s.hasPendingDatagrams());
}

TEST_F(UdpLinkTest, AReplyThatCannotLeaveIsALogLineNotAnIncident) {
    // Socket 0 listens on the loopback: a reply to another network cannot leave it.
    const quint16 ecoute = portLibre();
    stockerIn(0, QStringLiteral("127.0.0.1"), QString::number(ecoute), QStringLiteral("1"));
    charger();
    ASSERT_EQ(f->UDP->etatCanal(0), LienUDP::EtatCanal::EnEcoute);
    Pair demandeur;
    demandeur.s.writeDatagram(QByteArray("<Do:Check><Id:5><Address:192.0.2.1><NoPort:7000>"), QHostAddress::LocalHost,
                              ecoute);
    ASSERT_TRUE(attendre([&] { return journalContient(QStringLiteral("UDP: Send to: 192.0.2.1:7000 <Check:5>")); }));
    EXPECT_TRUE(journalContient(QStringLiteral("UDP: Check: Err: ")));
    // A reply that cannot leave is written to the log, and no incident is filed for it.
    EXPECT_TRUE(Listes().incidents(0).lines().isEmpty());
    // the channel keeps listening
    EXPECT_EQ(f->UDP->etatCanal(0), LienUDP::EtatCanal::EnEcoute);
    // The failed send leaves the socket bound, so the channel goes on listening.
    EXPECT_EQ(f->UDP->SocketUDP(0)->state(), QAbstractSocket::BoundState);
}

// --- the receive queue ----------------------------------------------------------------------------

TEST_F(UdpLinkTest, QueuedMessagesAreHandledInOrderOnePerTurnOfTheTimer) {
    charger();
    LienUDP& u = *f->UDP;
    // The timer runs only while messages wait in the queue.
    EXPECT_FALSE(u.TimerUDP()->isActive());
    u.TexteRecu(1, QStringLiteral("<Do:A>"));
    u.TexteRecu(2, QStringLiteral("<Do:B>"));
    // A blank message is neither queued nor shown, so the received box of channel 2 keeps
    // "<Do:B>".
    u.TexteRecu(2, QStringLiteral("   "));  // blank: nothing at all
    EXPECT_EQ(f->TexteUDPDonneeRecues[2]->text(), QStringLiteral("<Do:B>"));
    ASSERT_EQ(u.fileAttente().size(), 2u);
    // The list widget mirrors the queue, one item per waiting message.
    EXPECT_EQ(f->ListeUL->count(), 2);
    EXPECT_TRUE(u.TimerUDP()->isActive());
    EXPECT_EQ(u.TimerUDP()->interval(), IntervalleTimerUDP);

    // Called directly, so exactly one turn runs: A is handled and B keeps waiting for the pause.
    u.TimerUDP_Timer();
    EXPECT_TRUE(journalContient(QStringLiteral("Processing: <Do:A>: End")));
    EXPECT_FALSE(journalContient(QStringLiteral("Processing: <Do:B>: Start")));
    EXPECT_TRUE(u.bTimerUDPEnCours());
    // the next one waits for the pause, without holding the program
    EXPECT_TRUE(u.TimerUDP()->isActive());
    // After a message is handled the timer waits for the pause, which is longer than its normal
    // interval, without blocking the program in the meantime.
    EXPECT_GT(u.TimerUDP()->interval(), 2000);
    EXPECT_EQ(f->ListeUL->count(), 1);

    // a message arriving during the pause joins the end and leaves the pause as it is
    u.TexteRecu(3, QStringLiteral("<Do:C>"));
    // C only joins the end of the queue; its arrival does not restart the pause.
    EXPECT_GT(u.TimerUDP()->interval(), 2000);

    // The fixture's clock is moved by a full pause before each turn, so B and then C are handled
    // with no real wait.
    horloge.advance(PauseTimerUDP);
    u.TimerUDP_Timer();
    horloge.advance(PauseTimerUDP);
    u.TimerUDP_Timer();
    EXPECT_TRUE(u.fileAttente().empty());
    EXPECT_FALSE(u.TimerUDP()->isActive());
    EXPECT_FALSE(u.bTimerUDPEnCours());
    // With the queue empty, the timer stops and gets back its normal interval.
    EXPECT_EQ(u.TimerUDP()->interval(), IntervalleTimerUDP);

    // framed lines, in arrival order
    QStringList ordre;
    const QStringList j = journal();
    // n starts at 1 and stops one before the end, so every line checked has a line before it and a
    // line after it.
    for (qsizetype n = 1; n + 1 < j.size(); ++n) {
        const qsizetype pos = j[n].indexOf(QStringLiteral("Processing: "));
        if (pos < 0) continue;
        ordre << j[n].mid(pos);
        // framed by lines of "=" as long as the text
        const QString cadre = QLatin1Char(':') + QString(j[n].size() - pos, QLatin1Char('='));
        EXPECT_TRUE(j[n - 1].endsWith(cadre) && j[n + 1].endsWith(cadre)) << j[n].toStdString();
    }
    EXPECT_EQ(ordre,
              (QStringList{QStringLiteral("Processing: <Do:A>: Start"), QStringLiteral("Processing: <Do:A>: End"),
                           QStringLiteral("Processing: <Do:B>: Start"), QStringLiteral("Processing: <Do:B>: End"),
                           QStringLiteral("Processing: <Do:C>: Start"), QStringLiteral("Processing: <Do:C>: End")}));
}

TEST_F(UdpLinkTest, AMessageAfterTheQueueEmptiedWaitsForThePauseOfTheLastOne) {
    charger();
    LienUDP& u = *f->UDP;
    u.TexteRecu(0, QStringLiteral("<Do:A>"));
    // A is handled, and the queue is empty, so the timer stops.
    u.TimerUDP_Timer();
    ASSERT_TRUE(journalContient(QStringLiteral("Processing: <Do:A>: End")));
    EXPECT_FALSE(u.TimerUDP()->isActive());

    horloge.advance(500);
    // B arrives 500 ms after A, and the timer starts again at its normal interval.
    u.TexteRecu(0, QStringLiteral("<Do:B>"));
    EXPECT_EQ(u.TimerUDP()->interval(), IntervalleTimerUDP);
    // the timer's tick, 1.5 s after A: B waits for the rest of the pause
    horloge.advance(IntervalleTimerUDP);
    u.TimerUDP_Timer();
    EXPECT_FALSE(journalContient(QStringLiteral("Processing: <Do:B>: Start")));
    EXPECT_TRUE(u.TimerUDP()->isActive());
    // The timer is set to the rest of the pause, so B starts exactly one full pause after A.
    EXPECT_EQ(u.TimerUDP()->interval(), PauseTimerUDP - 1500);
    horloge.advance(PauseTimerUDP - 1500);
    u.TimerUDP_Timer();
    EXPECT_TRUE(journalContient(QStringLiteral("Processing: <Do:B>: End")));
    EXPECT_TRUE(u.fileAttente().empty());
    EXPECT_FALSE(u.TimerUDP()->isActive());
}

TEST_F(UdpLinkTest, TheDrainStopsWhenShutdownBegins) {
    charger();
    LienUDP& u = *f->UDP;
    u.TexteRecu(0, QStringLiteral("<Do:A>"));
    u.TexteRecu(0, QStringLiteral("<Do:B>"));
    u.TimerUDP_Timer();
    // The flag is checked at each turn, so the drain stops as soon as shutdown begins and B is
    // left in the queue.
    bFermetureEnCours = true;
    u.TimerUDP_Timer();
    EXPECT_FALSE(u.TimerUDP()->isActive());
    EXPECT_EQ(u.fileAttente().size(), 1u);
    EXPECT_FALSE(journalContient(QStringLiteral("Processing: <Do:B>")));
}

TEST_F(UdpLinkTest, TheTimerDrainsTheQueueByItself) {
    const quint16 ecoute = portLibre();
    stockerIn(1, QStringLiteral("127.0.0.1"), QString::number(ecoute), QStringLiteral("1"));
    charger();
    Pair e;
    e.s.writeDatagram(QByteArray("<Do:Seul>"), QHostAddress::LocalHost, ecoute);
    // The message is queued through the real read path, and the running timer then handles it on
    // its own, with no direct call.
    ASSERT_TRUE(attendre([&] { return !f->UDP->fileAttente().empty(); }));
    ASSERT_TRUE(attendre([&] { return journalContient(QStringLiteral("Processing: <Do:Seul>: End")); }));
    EXPECT_FALSE(f->UDP->TimerUDP()->isActive());
}

TEST_F(UdpLinkTest, TheQueueKeepsTheNewestThousandMessages) {
    charger();
    LienUDP& u = *f->UDP;
    // With NbMaxMessagesEnAttente at 1000, 1002 messages go in and the two oldest, <Do:1> and
    // <Do:2>, are dropped.
    for (int n = 1; n <= NbMaxMessagesEnAttente + 2; ++n) u.TexteRecu(0, QStringLiteral("<Do:%1>").arg(n));
    ASSERT_EQ(int(u.fileAttente().size()), NbMaxMessagesEnAttente);
    EXPECT_EQ(u.fileAttente().front(), QStringLiteral("<Do:3>"));
    EXPECT_EQ(u.fileAttente().back(), QStringLiteral("<Do:1002>"));
    EXPECT_EQ(f->ListeUL->count(), NbMaxMessagesEnAttente);
    EXPECT_EQ(f->ListeUL->item(0)->text(), QStringLiteral("<Do:3>"));
    // One line is written for each dropped message, and each one names the message it dropped.
    EXPECT_EQ(lignesContenant(QStringLiteral("file d'attente pleine")), 2);
    EXPECT_TRUE(journalContient(QStringLiteral("message le plus ancien abandonné: <Do:1>")));
}

TEST_F(UdpLinkTest, DatagramsBeyondEightKibibytesAreRefused) {
    const quint16 ecoute = portLibre();
    stockerIn(1, QStringLiteral("127.0.0.1"), QString::number(ecoute), QStringLiteral("1"));
    charger();
    Pair e;
    // 6 bytes of tag plus TailleMaxDatagramme − 6 bytes makes exactly 8192, the limit; trop is one
    // byte over, 8193.
    const QByteArray juste = "<Do:X>" + QByteArray(TailleMaxDatagramme - 6, 'a');
    const QByteArray trop = "<Do:Y>" + QByteArray(TailleMaxDatagramme - 5, 'b');
    // The oversized datagram is sent first, so the empty queue and the empty received box show it
    // was dropped before being queued or shown.
    e.s.writeDatagram(trop, QHostAddress::LocalHost, ecoute);
    ASSERT_TRUE(attendre([&] { return journalContient(QStringLiteral("octets refusé")); }));
    EXPECT_TRUE(journalContient(QStringLiteral("datagramme de 8193 octets refusé (plus de 8192)")));
    EXPECT_TRUE(f->UDP->fileAttente().empty());
    EXPECT_TRUE(f->TexteUDPDonneeRecues[1]->text().isEmpty());
    e.s.writeDatagram(juste, QHostAddress::LocalHost, ecoute);
    ASSERT_TRUE(attendre([&] { return !f->UDP->fileAttente().empty(); }));
    // A datagram of exactly the limit is accepted in full.
    EXPECT_EQ(f->UDP->fileAttente().front().size(), TailleMaxDatagramme);
}

TEST_F(UdpLinkTest, AHostileDatagramCannotForgeLogLines) {
    const quint16 ecoute = portLibre();
    stockerIn(1, QStringLiteral("127.0.0.1"), QString::number(ecoute), QStringLiteral("1"));
    charger();
    Pair e;
    // The datagram holds CR LF followed by text shaped like a log line, then a NUL byte and 3000
    // more bytes, so one datagram could otherwise become several lines or one very long line in
    // the log.
    QByteArray hostile("<Do:X>\r\n14:03:22:015 -1 -1 -1    0 Err: faux");
    hostile += '\0';
    hostile += QByteArray(3000, 'z');
    e.s.writeDatagram(hostile, QHostAddress::LocalHost, ecoute);
    ASSERT_TRUE(attendre([&] { return !f->UDP->fileAttente().empty(); }));
    // the message itself is kept whole for its handling
    EXPECT_EQ(f->UDP->fileAttente().front().size(), hostile.size());
    f->UDP->TimerUDP_Timer();
    for (const QString& l : journal()) {
        // Every log line is one line without CR, LF or NUL, and is shorter than 600 characters.
        EXPECT_FALSE(l.contains(QLatin1Char('\n')) || l.contains(QLatin1Char('\r')) || l.contains(QChar(0)));
        EXPECT_LT(l.size(), 600);
    }
    EXPECT_TRUE(
        journalContient(QStringLiteral("UDP: Data arrival: <Do:X>\\r\\n14:03:22:015 -1 -1 -1    0 Err: faux\\0zzz")));
    EXPECT_TRUE(f->UDP->fileAttente().empty());
    // and the day's file holds no line that begins with the forged text
    TraceLogForce(Listes().ListeLog, QString(), false, false, QString());
    QDir d(CheminLog);
    const QStringList jours = d.entryList({QStringLiteral("*.Log")}, QDir::Files);
    // Exactly one day's file, so the check below reads the file that holds this test's lines.
    ASSERT_EQ(jours.size(), 1);
    QFile jour(CheminLog + jours[0]);
    ASSERT_TRUE(jour.open(QIODevice::ReadOnly));
    for (const QByteArray& l : jour.readAll().split('\n'))
        EXPECT_FALSE(l.startsWith("14:03:22:015 -1 -1 -1    0 Err: faux"));
}

// --- settings ---------------------------------------------------------------------------------------------

TEST_F(UdpLinkTest, DefaultsWithoutSettings) {
    charger();
    for (int i = 0; i < NbCanauxUDP; ++i) {
        const size_t k = size_t(i);
        // Each channel's listen address defaults to the text of the second computer-address box.
        EXPECT_EQ(f->TexteUDPIPSource[k]->text(), f->TexteComputerNameAdresse[1]->text());
        // Ports default to 96 plus the channel number, for example 99 for channel 3, for both the
        // listen port and port 1 of the output row.
        EXPECT_EQ(f->TexteUDPPortSource[k]->text(), QString::number(96 + i));
        EXPECT_EQ(f->TexteUDPPortCible[k]->text(), QString::number(96 + i));
        EXPECT_TRUE(f->TexteUDPIPCible[k]->text().isEmpty());
        EXPECT_TRUE(f->TexteUDPPortBCible[k]->text().isEmpty());
        EXPECT_FALSE(f->CheckUDPInActif[k]->isChecked());
        EXPECT_FALSE(f->CheckUDPOutActif[k]->isChecked());
        EXPECT_EQ(f->UDP->etatCanal(i), LienUDP::EtatCanal::Inactif);
    }
    EXPECT_EQ(f->TexteComputerNameAdresse[0]->text(), ComputerName());
    // Loading without settings does not create the settings file.
    EXPECT_FALSE(QFile::exists(programme()));
}

TEST_F(UdpLinkTest, SettingsRoundTrip) {
    stockerIn(0, QStringLiteral("0.0.0.0"), QString::number(portLibre()), QStringLiteral("0"));
    charger();
    // a stored "0.0.0.0" stays as it is
    EXPECT_EQ(f->TexteUDPIPSource[0]->text(), QStringLiteral("0.0.0.0"));
    // only the table's boxes mark a change
    f->TexteUDPDonneeEnvoyees[3]->setText(QStringLiteral("x"));
    // The text to send is not a setting, so editing it does not mark the table as changed.
    EXPECT_FALSE(bPeripheriquesModifies);
    f->TexteUDPIPSource[6]->setText(QStringLiteral(" 127.0.0.1 "));
    f->TexteUDPPortSource[6]->setText(QStringLiteral("5006"));
    f->TexteUDPIPCible[8]->setText(QStringLiteral("poste-regie"));
    f->TexteUDPPortCible[8]->setText(QStringLiteral("6008"));
    f->TexteUDPPortBCible[8]->setText(QStringLiteral("6009"));
    f->CheckUDPOutActif[8]->setCheckState(Qt::Checked);
    EXPECT_TRUE(bPeripheriquesModifies);
    EXPECT_TRUE(f->UDP->SaveSettingsPeripheriques());
    EXPECT_FALSE(bPeripheriquesModifies);
    // The spaces typed around the address are gone when the value is read back.
    EXPECT_EQ(lire("UDP_IN", QStringLiteral("IP_6")), QStringLiteral("127.0.0.1"));  // the reader trims
    EXPECT_EQ(lire("UDP_IN", QStringLiteral("Port_6")), QStringLiteral("5006"));
    // Channel 6 was never ticked, so "0" is written for it.
    EXPECT_EQ(lire("UDP_IN", QStringLiteral("Actif_6")), QStringLiteral("0"));
    EXPECT_EQ(lire("UDP_OUT", QStringLiteral("PortB_8")), QStringLiteral("6009"));
    EXPECT_EQ(lire("UDP_OUT", QStringLiteral("Actif_8")), QStringLiteral("1"));
    // every row is written, unchanged ones included
    EXPECT_EQ(lire("UDP_OUT", QStringLiteral("Port_2")), QStringLiteral("98"));
    EXPECT_EQ(lire("UDP_OUT", QStringLiteral("PortB_2")), QString());

    DechargerFrmSetup();
    // The window was just saved, so the unload has nothing to ask.
    EXPECT_TRUE(TestDialogs().shown.empty());
    charger();
    EXPECT_EQ(f->TexteUDPIPSource[6]->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(f->TexteUDPPortSource[6]->text(), QStringLiteral("5006"));
    EXPECT_EQ(f->TexteUDPIPCible[8]->text(), QStringLiteral("poste-regie"));
    EXPECT_EQ(f->TexteUDPPortCible[8]->text(), QStringLiteral("6008"));
    EXPECT_EQ(f->TexteUDPPortBCible[8]->text(), QStringLiteral("6009"));
    EXPECT_TRUE(f->CheckUDPOutActif[8]->isChecked());
    // A fresh load of the saved values does not set the change flag.
    EXPECT_FALSE(bPeripheriquesModifies);
}

TEST_F(UdpLinkTest, AStoredActiveValueABoxCannotTakeIsReportedAndLoadingGoesOn) {
    // "7" is a value the check box cannot take. The stored Port_2 comes after it, so the load must
    // go on past the bad value.
    EcritureIni(programme(), QStringLiteral("UDP_IN"), QStringLiteral("Actif_1"), QStringLiteral("7"));
    EcritureIni(programme(), QStringLiteral("UDP_IN"), QStringLiteral("Port_2"), QStringLiteral("5002"));
    charger();
    // The box is left unticked, the error is logged under the loading function's name, and the
    // next setting still loads.
    EXPECT_FALSE(f->CheckUDPInActif[1]->isChecked());
    EXPECT_EQ(f->TexteUDPPortSource[2]->text(), QStringLiteral("5002"));
    EXPECT_TRUE(journalContient(QStringLiteral("FrmSetup:InitSettingsPeripheriques")));
}

TEST_F(UdpLinkTest, AFailedSaveKeepsTheChangeFlagAndTellsTheUser) {
    charger();
    f->TexteUDPPortCible[0]->setText(QStringLiteral("6000"));
    // the settings file's name is taken by a folder: nothing can be written there
    QDir().mkpath(programme());
    // The save returns false, so the caller knows the table was not written.
    EXPECT_FALSE(f->UDP->SaveSettingsPeripheriques());
    EXPECT_TRUE(bPeripheriquesModifies);
    ASSERT_EQ(TestDialogs().shown.size(), 1u);
    EXPECT_TRUE(
        TestDialogs().shown[0].prompt.startsWith(QStringLiteral("Les paramètres UDP n'ont pas pu être enregistrés.")));
    // The box names the file that could not be written.
    EXPECT_TRUE(TestDialogs().shown[0].prompt.contains(programme()));
    EXPECT_TRUE(journalContient(QStringLiteral("Err: FrmSetup: SaveSettingsPeripheriques: ")));
    // through the window's save command: the same, once
    TestDialogs().reset();
    cliquer(f->CommandSave);
    // The save command shows only one box for the same failure, so its own message does not repeat
    // the one from the save.
    EXPECT_EQ(TestDialogs().shown.size(), 1u);
    EXPECT_TRUE(bPeripheriquesModifies);
}

}  // namespace
