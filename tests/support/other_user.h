#pragma once
// File permissions do not bind root: what must be tried as an ordinary user runs, when the tests
// run as root, in a child process that has dropped to the user "nobody".
#include <QString>

#include <functional>
#include <gtest/gtest.h>

// Runs fn as an ordinary user and gives its result (a child's exit code: keep it 0..99), or -1
// when the child could not take the user's identity or had not ended after two minutes (then
// killed, and a failure says so). As root fn runs in a fork of this process, which holds only
// the calling thread: fn must take no lock another thread may hold (no network, no thread pool,
// no window); files, records and plain values are fine. What needs more goes through
// TestCommeUtilisateurOrdinaire.
int CommeUtilisateurOrdinaire(const std::function<int()>& fn);

// Runs the test "Suite.DISABLED_Nom" of this executable (no test of its own: it begins with
// `if (!LanceCommeUtilisateurOrdinaire()) GTEST_SKIP();`) in a process started afresh, as an
// ordinary user when the tests run as root, so that it shares no thread, lock or window with
// this one. Success when it passed; otherwise a failure that quotes its output. A process that
// has not ended after two minutes is killed.
::testing::AssertionResult TestCommeUtilisateurOrdinaire(const char* test);

// True only in the process TestCommeUtilisateurOrdinaire starts.
bool LanceCommeUtilisateurOrdinaire();

// When the tests run as root, gives a folder and all it holds to the user fn runs as, so that
// the child reads and writes the test's files as their owner; false when that failed.
bool ConfierAUtilisateurOrdinaire(const QString& dossier);
