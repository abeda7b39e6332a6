/*
 * Implements dialogs for tests from queues the test fills, recording each one shown; TestDialogs
 * holds the single instance for the run. Each call takes the front entry of its queue, and an
 * empty queue gives the style's default answer for a message box or Cancel for the others. msgBox
 * calls the pendant hook first, which BoucleDeBoiteModale can fill to mimic what a real modal box
 * lets run.
 */
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

void evenementsEnAttente() {
    // A few passes: what one pass posts (a queued change, an editor let go of) runs in the next.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        // Objects given to deleteLater are deleted here, which processEvents outside an event loop
        // leaves waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace

void BoucleDeBoiteModale() {
    // Becomes null if that window is deleted meanwhile, and is then skipped.
    QPointer<QWidget> avant = QApplication::activeWindow();
    {
        // Scoped so the box is gone before focus goes back.
        QWidget boite;
        boite.setWindowModality(Qt::ApplicationModal);
        boite.setFocusPolicy(Qt::StrongFocus);
        boite.show();
        boite.activateWindow();
        boite.setFocus(Qt::ActiveWindowFocusReason);
        evenementsEnAttente();
    }
    if (avant) avant->activateWindow();
    evenementsEnAttente();
}

int ScriptedDialogs::msgBox(const QString& prompt, int style, const QString& title) {
    shown.push_back({prompt, style, title});
    if (pendant) pendant();
    if (!answers.empty()) {
        int a = answers.front();
        answers.pop_front();
        return a;
    }
    return Mb::ReponseParDefaut(style);
}

bool ScriptedDialogs::inputBox(const QString& prompt, const QString& title, QString& value) {
    // A style of -1 marks an input box in shown.
    shown.push_back({prompt, -1, title});
    if (inputs.empty()) return false;
    QString v = inputs.front();
    inputs.pop_front();
    // A null value means Cancel and leaves value untouched; an empty non-null one is a valid
    // answer.
    if (v.isNull()) return false;
    value = v;
    return true;
}

QString ScriptedDialogs::pickFolder(const QString& title, const QString&) {
    pickerTitles.push_back(title);
    if (folders.empty()) return {};
    QString v = folders.front();
    folders.pop_front();
    return v;
}

QString ScriptedDialogs::pickOpenFile(const QString& title, const QString&, const QString&) {
    pickerTitles.push_back(title);
    if (files.empty()) return {};
    QString v = files.front();
    files.pop_front();
    return v;
}

ScriptedDialogs& TestDialogs() {
    // One instance for the whole run; tests call reset() to empty it.
    static ScriptedDialogs d;
    return d;
}
