#pragma once
// Boxes asked for inside a key, focus or mouse handler of a widget. The handler never opens them
// itself: a box's event loop may delete the widget (its window unloaded at the end of the session,
// an editor let go of by a rebuild) under the handler still running. What the handler would open
// runs once it has returned, from the event loop.
#include "platform/dialogs.h"

#include <QString>
#include <functional>

class QObject;

// Runs `travail` once the handler under way has returned, unless `contexte` has gone by then
// (nullptr: whatever goes).
void ApresGestionnaire(QObject* contexte, std::function<void()> travail);

// A message box shown that way; `suite` gets its answer if `contexte` is still there after it.
void MsgBoxDiffere(QObject* contexte, const QString& prompt, int style = Mb::OKOnly, const QString& title = QString(),
                   std::function<void(int)> suite = {});
