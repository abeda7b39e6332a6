#include "platform/deferred_boxes.h"

#include <QCoreApplication>
#include <QPointer>

void ApresGestionnaire(QObject* contexte, std::function<void()> travail) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        travail();  // no event loop: no handler either
        return;
    }
    // Queued on the application, which outlives every window: the work may delete its context.
    QMetaObject::invokeMethod(
        app,
        [garde = QPointer<QObject>(contexte), lie = contexte != nullptr, travail = std::move(travail)] {
            if (!lie || garde) travail();
        },
        Qt::QueuedConnection);
}

void MsgBoxDiffere(QObject* contexte, const QString& prompt, int style, const QString& title,
                   std::function<void(int)> suite) {
    ApresGestionnaire(contexte, [garde = QPointer<QObject>(contexte), lie = contexte != nullptr, prompt, style, title,
                                 suite = std::move(suite)] {
        const int reponse = MsgBox(prompt, style, title);
        if (suite && (!lie || garde)) suite(reponse);
    });
}
