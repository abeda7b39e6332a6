/*
 * Tests the main window's menu commands. Each test gets a fresh Frm_Main, and a RecordingLauncher
 * keeps every document and program asked of the desktop and returns the results the test sets.
 * Message boxes and file choices go through TestDialogs, which records each box shown and gives
 * back scripted answers. SetUp points the application and log folders into the fixture's temporary
 * folder before the window is built. TearDown deletes a loaded about window, destroys the main
 * window, removes the launcher and empties the system-information settings.
 */
#include "foundation/conversions.h"
#include "foundation/globals.h"
#include "foundation/log_lists.h"
#include "foundation/system_info.h"
#include "options/options_window.h"
#include "platform/clock.h"
#include "platform/external_programs.h"
#include "platform/program_end.h"
#include "platform/registry.h"
#include "shell/about_window.h"
#include "shell/history.h"
#include "shell/main_window.h"
#include "shell/shell_globals.h"
#include "support/scripted_dialogs.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWindow>
#include <functional>
#include <memory>
#include <vector>

namespace {

class MenuCommandsTest : public FenetresTest {
protected:
    void SetUp() override {
        FenetresTest::SetUp();
        // The recording launcher is put in place before the window exists and removed only after
        // it is destroyed.
        SetLanceur(&lanceur);
        // Both folders end with '/' because the tests build paths by appending file names
        // directly.
        DossierApplication = tmp.path() + QStringLiteral("/app/");
        CheminLog = tmp.path() + QStringLiteral("/log/");
        w = std::make_unique<Frm_Main>();
        w->setWindowTitle(Frm_Main::CaptionNormale());
    }
    void TearDown() override {
        // The about window is deleted before the main window, and only when one is loaded.
        if (FrmAbout* a = FrmAboutChargee()) delete a;
        w.reset();
        SetLanceur(nullptr);
        // Emptying the settings keeps the tool paths written by the system-information test out of
        // later tests.
        for (const char* cle : {CleSysInfoChemin, CleSysInfoDossier})
            Reg_SetValue(HKEY_LOCAL_MACHINE, QString::fromLatin1(cle), QStringLiteral("PATH"), QString(), REG_SZ);
        Reg_SetValue(HKEY_LOCAL_MACHINE, QString::fromLatin1(CleSysInfoDossier), QStringLiteral("MSINFO"), QString(),
                     REG_SZ);
        FenetresTest::TearDown();
    }
    RecordingLauncher lanceur;
    std::unique_ptr<Frm_Main> w;
};

}  // namespace

// Each case sets up the local revision page as absent, empty or present, then runs one entry.
// Entries 0 and 1 go through their menu actions; index 2 calls MnuWhatNews_Click directly. Entry 0
// opens the local page or warns that it is missing. Entry 1 opens the web address whatever the
// file. Index 2 opens nothing and shows nothing.
TEST_F(MenuCommandsTest, RevisionHistoryHandsThePageToTheDesktop) {
    const QString page = DossierApplication + QStringLiteral("QD3_Tools_Kirvo_Revisions.htm");
    const QString absent =
        QStringLiteral("Le fichier: ") + page +
        QStringLiteral(
            " est absent.\r\n\r\nVeuillez le mettre en place à partir de la mise-à-jour disponible sur le Net.");
    struct Cas {
        int index;
        QByteArray contenu;  // "<absent>": no file
        QStringList documents;
        QStringList boites;
    };
    const Cas cas[] = {
        {0, "<absent>", {}, {absent}},       {0, "", {}, {absent}},  // an empty page counts as missing
        {0, "<html>3.4</html>", {page}, {}}, {1, "<absent>", {QString::fromLatin1(AdresseRevisionsWeb)}, {}},
        {2, "<html>3.4</html>", {}, {}},
    };
    for (const Cas& c : cas) {
        // The page is removed each time so that no case sees the file the previous case wrote.
        QFile::remove(page);
        if (c.contenu != "<absent>") EcrireFichierTest(page, c.contenu);
        lanceur.documents.clear();
        lanceur.programs.clear();
        // The recordings are reset so that the expectations cover only this case's command.
        TestDialogs().reset();
        if (c.index < 2)
            w->MnuWhatNews[size_t(c.index)]->trigger();
        else
            w->MnuWhatNews_Click(c.index);
        EXPECT_EQ(lanceur.documents, c.documents) << c.index << c.contenu.constData();
        EXPECT_TRUE(lanceur.programs.empty());
        QStringList boites;
        for (const BoiteAffichee& b : TestDialogs().shown) {
            boites << b.prompt;
            // Every box shown here must be an OK-only warning under the normal caption.
            EXPECT_EQ(b.style, Mb::OKOnly | Mb::Exclamation);
            EXPECT_EQ(b.title, Frm_Main::CaptionNormale());
        }
        EXPECT_EQ(boites, c.boites) << c.index << c.contenu.constData();
    }
}

// When the desktop has no application for the page, exactly one box comes up and it names the
// page's path.
TEST_F(MenuCommandsTest, RevisionPageTheDesktopCannotOpenIsReportedOnce) {
    EcrireFichierTest(PageRevisionsLocale(), "<html/>");
    lanceur.documentResult = Lancement::AucuneAssociation;
    w->MnuWhatNews[0]->trigger();
    ASSERT_EQ(TestDialogs().shown.size(), 1u);
    EXPECT_TRUE(TestDialogs().shown[0].prompt.contains(PageRevisionsLocale()));
}

// Refresh is answered Yes, then No. Neither answer opens anything, so its only visible effect is
// the question.
TEST_F(MenuCommandsTest, RefreshOnlyAsks) {
    TestDialogs().answers = {Mb::Yes, Mb::No};
    w->Mnu01Refresh->trigger();
    w->Mnu01Refresh->trigger();
    ASSERT_EQ(TestDialogs().shown.size(), 2u);
    EXPECT_EQ(TestDialogs().shown[0].prompt, QStringLiteral("Voulez-vous réinitialiser les données ?"));
    EXPECT_EQ(TestDialogs().shown[0].style, Mb::YesNo | Mb::Question);
    EXPECT_TRUE(lanceur.documents.isEmpty());
}

// The options window belongs to the main window: a modeless dialog at the window system's level,
// transient for it (which keeps it above the main window), and no window of its own.
TEST_F(MenuCommandsTest, TheOptionsWindowIsOwnedByTheMainWindowAndModeless) {
    // The window is loaded without being shown, and its parent and flags are checked at that
    // point. The transient parent is checked only after showing it, once a window handle exists.
    FrmSetup* s = ChargerFrmSetup();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->parentWidget(), w.get());
    EXPECT_TRUE(s->isWindow());
    EXPECT_EQ(s->windowType(), Qt::Dialog);
    EXPECT_TRUE(s->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(s->windowModality(), Qt::NonModal);
    w->show();
    w->Mnu01Options->trigger();
    ASSERT_TRUE(s->isVisible());
    ASSERT_NE(s->windowHandle(), nullptr);
    EXPECT_EQ(s->windowHandle()->transientParent(), w->windowHandle());
    EXPECT_EQ(s->windowHandle()->modality(), Qt::NonModal);
    // Being modeless, the window leaves the main window enabled while it is up.
    EXPECT_TRUE(w->isEnabled());
    // Unloading clears the loaded window, so nothing is reported loaded afterwards.
    DechargerFrmSetup();
    EXPECT_EQ(FrmSetupCharge(), nullptr);
}

// "Options..." toggles the window: shown and not minimised, it is hidden, even when the user is on
// the main window (the press that hid nothing but only brought it forward is the fault); hidden or
// minimised, it comes back restored, above the main window and active, with what it held.
TEST_F(MenuCommandsTest, OptionsTogglesTheWindowWhereverTheUserIs) {
    FrmSetup* s = ChargerFrmSetup();
    ASSERT_NE(s, nullptr);
    w->show();
    // Processes events up to 200 times until x is the active window. Activation goes through the
    // window system and can lag, so one immediate check could fail too early.
    const auto actif = [](QWidget* x) {
        for (int n = 0; n < 200 && QApplication::activeWindow() != x; ++n) QCoreApplication::processEvents();
        return QApplication::activeWindow() == x;
    };
    const auto surPrincipale = [&] {
        w->activateWindow();
        return actif(w.get());
    };
    struct Cas {
        const char* avant;
        std::function<bool()> preparer;  // false: the state could not be set up
        bool visibleApres;
    };
    const Cas cas[] = {
        {"hidden", [&] { return !s->isVisible(); }, true},
        {"shown, the user on it",
         [&] {
             s->show();
             s->activateWindow();
             return actif(s);
         },
         false},
        {"shown, the user on the main window",
         [&] {
             s->show();
             return surPrincipale() && s->isVisible();
         },
         false},
        {"minimised",
         [&] {
             s->showMinimized();
             return surPrincipale() && s->isMinimized();
         },
         true},
        {"hidden while minimised",
         [&] {
             s->showMinimized();
             s->hide();
             return surPrincipale() && s->isMinimized();
         },
         true},
    };
    // Each case starts from a hidden, unminimised options window with the case's name in
    // TxtURLUser and the main window active, and then sets its own state. Reading the text back
    // after the toggle shows that the same window kept what it held.
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.avant);
        s->hide();
        s->setWindowState(Qt::WindowNoState);
        s->TxtURLUser->setText(QString::fromUtf8(c.avant));
        ASSERT_TRUE(surPrincipale());
        // An assertion is used because a state the window system did not reach would make the
        // toggle's result meaningless.
        ASSERT_TRUE(c.preparer());
        w->Mnu01Options->trigger();
        EXPECT_EQ(s->isVisible(), c.visibleApres);
        EXPECT_EQ(FrmSetupCharge(), s);  // hidden, never unloaded
        EXPECT_EQ(s->TxtURLUser->text(), QString::fromUtf8(c.avant));
        // A window that ends up hidden needs no checks of its state or activation.
        if (!c.visibleApres) continue;
        EXPECT_FALSE(s->isMinimized());
        EXPECT_EQ(s->windowHandle()->transientParent(), w->windowHandle());
        EXPECT_TRUE(actif(s));
    }
    // the command's shortcut also works from the options window itself
    EXPECT_TRUE(s->actions().contains(w->Mnu01Options));

    // once the end is confirmed the command does nothing
    s->hide();
    // The flag is put back right after, so the rest of the test sees the normal state.
    bQuitterConfirme = true;
    w->Mnu01Options->trigger();
    EXPECT_FALSE(s->isVisible());
    bQuitterConfirme = false;
    ReinitialiserOptions();  // nothing to save
}

TEST_F(MenuCommandsTest, LogOpensTheChosenFileWithTheDesktop) {
    // A day file recent enough for the log's purge to keep it.
    const QString choisi = CheminLog + D2S(HorlogeSysteme().now().addDays(-1)) + QStringLiteral(".Log");
    EcrireFichierTest(choisi, "x");
    // The empty string answers the second file dialog as a cancel, so no second document is
    // recorded.
    TestDialogs().files = {choisi, QString()};
    w->Mnu01Log->trigger();
    EXPECT_EQ(lanceur.documents, QStringList{choisi});
    w->Mnu01Log->trigger();  // cancelled
    EXPECT_EQ(lanceur.documents, QStringList{choisi});
    EXPECT_TRUE(TestDialogs().shown.empty());

    // A desktop with nothing to open it says so, as for the revision page.
    lanceur.documentResult = Lancement::AucuneAssociation;
    // The same file is chosen again, but the launcher now reports no association.
    TestDialogs().files = {choisi};
    w->Mnu01Log->trigger();
    ASSERT_EQ(TestDialogs().shown.size(), 1u);
    EXPECT_EQ(TestDialogs().shown[0].prompt,
              QStringLiteral("Il n'y a aucune application associée à ce type de fichier\r\n\r\n") + choisi);
    EXPECT_TRUE(lanceur.programs.empty());
}

// A second trigger reuses the loaded about window instead of making another. OK removes it, and
// that is seen only once deferred deletions have run.
TEST_F(MenuCommandsTest, AboutShowsOneBoxWithTheVersion) {
    w->Mnu99APropos->trigger();
    FrmAbout* a = FrmAboutChargee();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(a->isModal());
    EXPECT_EQ(a->windowTitle(), QStringLiteral("À propos de Ondrune Tools Kirvo"));
    EXPECT_EQ(a->lblVersion->text(), QStringLiteral("Version ") + VersionApplication());
    EXPECT_EQ(a->cmdSysInfo->text(), QStringLiteral("&Infos système..."));
    w->Mnu99APropos->trigger();
    EXPECT_EQ(FrmAboutChargee(), a);
    a->cmdOK->click();
    // The about window is not gone on click; it goes only when the pending DeferredDelete events
    // are delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FrmAboutChargee(), nullptr);
}

// The tool is looked up first through the PATH setting. When that is empty, the MSINFO folder plus
// msinfo32.exe is used, but only when that file exists. The five cases cover a set path that
// starts, a set path that fails, a folder with the file, a folder without it, and no setting at
// all. Every case without a launch shows the message.
TEST_F(MenuCommandsTest, SystemInformationToolFoundThroughTheSettings) {
    const QString dossier = tmp.path() + QStringLiteral("/outils");
    const QString programme = dossier + QStringLiteral("/msinfo32.exe");
    const QString manque = QString::fromUtf8(MessageSysInfoAbsente);
    struct Cas {
        QString chemin, dossierOutil;
        bool fichierPresent;
        int resultat;
        QString lance;  // empty: nothing started, the message shown
    };
    const Cas cas[] = {
        {QStringLiteral("/usr/bin/outil-infos"), QString(), false, Lancement::Reussi,
         QStringLiteral("/usr/bin/outil-infos")},
        {QStringLiteral("/usr/bin/outil-infos"), QString(), false, Lancement::FichierNonTrouve, QString()},
        {QString(), dossier, true, Lancement::Reussi, programme},
        {QString(), dossier, false, Lancement::Reussi, QString()},
        {QString(), QString(), false, Lancement::Reussi, QString()},
    };
    FrmAbout* a = AfficherFrmAbout();
    for (const Cas& c : cas) {
        Reg_SetValue(HKEY_LOCAL_MACHINE, QString::fromLatin1(CleSysInfoChemin), QStringLiteral("PATH"), c.chemin,
                     REG_SZ);
        Reg_SetValue(HKEY_LOCAL_MACHINE, QString::fromLatin1(CleSysInfoDossier), QStringLiteral("MSINFO"),
                     c.dossierOutil, REG_SZ);
        QFile::remove(programme);
        if (c.fichierPresent) {
            // A shell script with owner execute permission, so the file both exists and can be
            // run.
            EcrireFichierTest(programme, "#!/bin/sh\n");
            QFile::setPermissions(programme, QFile::permissions(programme) | QFileDevice::ExeOwner);
        }
        lanceur.programs.clear();
        lanceur.programResult = c.resultat;
        TestDialogs().reset();
        a->cmdSysInfo->click();
        QCoreApplication::processEvents();  // the box, once the click has been handled
        QStringList boites;
        for (const BoiteAffichee& b : TestDialogs().shown) boites << b.prompt;
        // The message is expected when nothing is to be launched, and also when the launcher's
        // result is 32 or lower.
        if (c.lance.isEmpty() || c.resultat <= 32) {
            EXPECT_EQ(boites, QStringList{manque}) << c.chemin.toStdString() << c.dossierOutil.toStdString();
        } else {
            EXPECT_TRUE(boites.isEmpty()) << boites.join('|').toStdString();
            ASSERT_EQ(lanceur.programs.size(), 1u);
            EXPECT_EQ(lanceur.programs[0].program, c.lance);
        }
    }
}

// The end of the session closes the about window, which goes in the event loop of the box its
// button asked for: the box comes up once the click has been handled.
TEST_F(MenuCommandsTest, TheAboutWindowMayGoWhileTheBoxOfItsButtonIsUp) {
    // QPointer becomes null when the window is deleted, so its end can be checked without touching
    // freed memory.
    const QPointer<FrmAbout> a(AfficherFrmAbout());
    bool cliqueFini = false;
    std::vector<bool> finiALaBoite;
    // Runs while the box is up. It records whether the click had already returned, closes the
    // about window, then runs BoucleDeBoiteModale as the box's event loop.
    TestDialogs().pendant = [&] {
        finiALaBoite.push_back(cliqueFini);
        if (a) a->close();
        BoucleDeBoiteModale();
    };
    a->cmdSysInfo->click();  // no tool in the settings: the message
    // This flag is set only after click returns, so recording true proves the box came up
    // afterwards.
    cliqueFini = true;
    QCoreApplication::processEvents();
    ASSERT_EQ(TestDialogs().shown.size(), 1u);
    EXPECT_EQ(TestDialogs().shown[0].prompt, QString::fromUtf8(MessageSysInfoAbsente));
    EXPECT_EQ(finiALaBoite, std::vector<bool>{true});
    // The about window was closed from inside the box's loop and must be gone afterwards.
    EXPECT_TRUE(a.isNull());
}

// A number comes back as decimal text, and 1023 characters still fit. At 1024 characters, or for a
// missing value, the call fails and empties the output instead of leaving the old text.
TEST_F(MenuCommandsTest, GetKeyValueReadsTextAndNumbersUpToTheBuffer) {
    const QString cle = QStringLiteral("SOFTWARE\\Kirvo\\Essai");
    Reg_SetValue(HKEY_LOCAL_MACHINE, cle, QStringLiteral("Nombre"), QStringLiteral("261"), REG_DWORD);
    Reg_SetValue(HKEY_LOCAL_MACHINE, cle, QStringLiteral("Juste"), QString(1023, QLatin1Char('a')), REG_SZ);
    Reg_SetValue(HKEY_LOCAL_MACHINE, cle, QStringLiteral("Long"), QString(1024, QLatin1Char('a')), REG_SZ);
    QString v = QStringLiteral("avant");
    EXPECT_TRUE(GetKeyValue(HKEY_LOCAL_MACHINE, cle, QStringLiteral("Nombre"), v));
    EXPECT_EQ(v, QStringLiteral("261"));
    EXPECT_TRUE(GetKeyValue(HKEY_LOCAL_MACHINE, cle, QStringLiteral("Juste"), v));
    EXPECT_EQ(v.size(), 1023);
    EXPECT_FALSE(GetKeyValue(HKEY_LOCAL_MACHINE, cle, QStringLiteral("Long"), v));
    EXPECT_EQ(v, QString());
    v = QStringLiteral("avant");
    EXPECT_FALSE(GetKeyValue(HKEY_LOCAL_MACHINE, cle, QStringLiteral("Absente"), v));
    EXPECT_EQ(v, QString());
}

// A zero-byte launcher file counts as not found. Nothing is started, no box comes up, and the log
// gets an error line naming the path.
TEST_F(MenuCommandsTest, RestartWithoutTheLauncherOnlyLogs) {
    EcrireFichierTest(DossierApplication + QStringLiteral("QD3_Tools_Kirvo_Launcher.exe"), "");
    w->RelancerApplication();
    EXPECT_TRUE(lanceur.programs.empty());
    EXPECT_TRUE(TestDialogs().shown.empty());
    bool trouve = false;
    for (const QString& l : lignesLog())
        trouve = trouve || l.endsWith(QStringLiteral("Err: Application not found: ") + DossierApplication +
                                      QStringLiteral("QD3_Tools_Kirvo_Launcher.exe"));
    EXPECT_TRUE(trouve);
}

// A non-empty launcher is started with no arguments. The window is then unloaded, and ProgramEnded
// is thrown to end the program.
TEST_F(MenuCommandsTest, RestartStartsTheLauncherThenEndsTheProgram) {
    const QString lanceurExe = DossierApplication + QStringLiteral("QD3_Tools_Kirvo_Launcher.exe");
    EcrireFichierTest(lanceurExe, "MZ");
    EXPECT_THROW(w->RelancerApplication(), ProgramEnded);
    ASSERT_EQ(lanceur.programs.size(), 1u);
    EXPECT_EQ(lanceur.programs[0].program, lanceurExe);
    EXPECT_TRUE(lanceur.programs[0].args.isEmpty());
    EXPECT_TRUE(w->estDecharge());  // the orderly shutdown ran before the end
}
