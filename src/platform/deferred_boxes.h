#pragma once
// Boxes asked for inside a key, focus or mouse handler of a widget. The handler never opens them
// itself: a box's event loop may delete the widget (its window unloaded at the end of the session,
// an editor let go of by a rebuild) under the handler still running. What the handler would open is
// queued on the application and runs wherever posted events are next processed: in the event loop
// once the handler has returned, unless something processes events before that, later in the same
// handler or in another one the loop runs first: a pump (QCoreApplication::processEvents, which
// GestionDesErreurs and the pumping waits call) or a loop (a box, a web request) then runs it there.
// So a handler queues it as its last step, with no pump or loop after it.
#include "platform/dialogs.h"

#include <QString>
#include <functional>

class QObject;

// Queues `travail` on the application: it runs at the next processing of posted events (see above),
// unless `contexte` has gone by then (nullptr: whatever goes).
void ApresGestionnaire(QObject* contexte, std::function<void()> travail);

// A message box shown that way; `suite` gets its answer if `contexte` is still there after it.
void MsgBoxDiffere(QObject* contexte, const QString& prompt, int style = Mb::OKOnly, const QString& title = QString(),
                   std::function<void(int)> suite = {});
