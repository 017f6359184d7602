#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The system's key store for one test run, as a desktop has it: a D-Bus
// session bus of its own with Debian's gnome-keyring as the Secret Service,
// its keyring unlocked, every file of it in a temporary folder. The test
// process talks to it from then on (DBUS_SESSION_BUS_ADDRESS). Started
// before the first secret is asked for; stopped when it goes.
class PrivateKeyStore {
public:
    PrivateKeyStore();
    ~PrivateKeyStore();
    PrivateKeyStore(const PrivateKeyStore&) = delete;
    PrivateKeyStore& operator=(const PrivateKeyStore&) = delete;

    // Whether the D-Bus daemon and gnome-keyring are installed.
    static bool installed();
    bool running() const { return failure_.isEmpty(); }
    // For a test that needs it: where the set-up installed the key store, it
    // must run (the test fails); elsewhere the test is passed over. False:
    // the test ends here.
    bool runsOrEndsTest() const;
    QString failure() const { return failure_; }
    // Where the keyring keeps its files: a test looks there, and everywhere
    // else, for a secret that must not be in plain text.
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QProcess bus_;
    QProcess keyring_;
    QString failure_;
};
