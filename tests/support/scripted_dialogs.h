#pragma once
// Dialog answers given by the test; every box shown is recorded. An unscripted box gets the
// style's first answer and is recorded too, so a test never blocks on a dialog.
#include "platform/dialogs.h"

#include <QStringList>
#include <deque>
#include <functional>

struct BoiteAffichee {
    QString prompt;
    int style = 0;
    QString title;
};

class ScriptedDialogs : public DialogProvider {
public:
    std::deque<int> answers;           // message-box answers, in order
    std::deque<QString> inputs;        // input-box values; a null QString means Cancel
    std::deque<QString> folders;       // folder-picker results; empty means Cancel
    std::deque<QString> files;         // file-picker results; empty means Cancel
    std::vector<BoiteAffichee> shown;  // every message box, in order
    std::vector<QString> pickerTitles;
    // Run while a message box is up, before its answer is given (BoucleDeBoiteModale to do
    // what a real box does meanwhile).
    std::function<void()> pendant;

    int msgBox(const QString& prompt, int style, const QString& title) override;
    bool inputBox(const QString& prompt, const QString& title, QString& value) override;
    QString pickFolder(const QString& title, const QString& start) override;
    QString pickOpenFile(const QString& title, const QString& dir, const QString& filter) override;
    void reset() { *this = ScriptedDialogs(); }
};

ScriptedDialogs& TestDialogs();

// What the program goes through while a real modal box is up, without one: a window of its own
// takes the focus from the one that had it, the events waiting run (objects let go of later are
// deleted), then the window goes, the previous one gets the focus back and the events run again.
void BoucleDeBoiteModale();
