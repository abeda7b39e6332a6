#pragma once
// The log at the end of the program: every end leaves its reason, in the day's log when it can
// be written, else on the standard error.
#include <QString>

// The reason of the end under way, as the log tells it. The first one given counts: the cause
// comes before the shutdown it sets off.
void NoterRaisonFin(const QString& raison);
QString RaisonFin();

// An end a signal asked for (a logout, a shutdown, kill): no one is there to answer a question,
// so nothing on the way out may wait for one.
void NoterFinParSignal();
bool FinParSignal();

// The last act of every end: the lines still waiting (those logged before the options window
// existed included) go to the day's log. What stays unwritten (no room, no log folder yet) is
// said once on the standard error: the end's reason and how many log lines are lost.
void EcrireJournalFin();

// Tests: no reason given, no signal, nothing said on the standard error yet.
void ReinitialiserJournalFin();
